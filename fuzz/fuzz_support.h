// Shared pieces of the fuzz targets: hosts, a scratch folder, and a copy of
// the adapter's state to compare before and after a loader ran.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pc/keyboard.h"
#include "platform/pc/vga.h"
#include "platform/runtime/host.h"
#include "platform/runtime/machine.h"
#include "platform/runtime/pstring.h"

namespace pcx16::fuzz {

// Stops the run with a message libFuzzer keeps next to the crashing input.
[[noreturn]] void Fail(const char* what);
inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// A host that offers nothing: no keys, no screen, no sound.
class QuietHost : public Host {
 public:
  void PollEvents(Machine&, Poll) override {}
  void ConsoleOutput(std::string_view cp437) override { console.append(cp437); }
  void Speaker(Machine&, std::uint32_t) override {}
  void Pause(Machine&, std::uint32_t) override {}
  void GraphicsEnded(Machine&) override {}
  void ProgramEnded(Machine&, int, std::string_view) override {}
  std::string console;
};

// Types the given keystrokes as the buffer has room, a Ctrl-Break where one is
// queued (once the keys before it are taken), and a Ctrl-Break once all are
// used up and the program waits for more.
class KeyHost : public QuietHost {
 public:
  static constexpr std::uint32_t kBreak = 0x10000;
  void PollEvents(Machine& machine, Poll why) override;
  std::vector<std::uint32_t> keys;
  std::size_t next = 0;
  std::uint64_t polls = 0;
};

// A fresh machine for each input, built in the same static storage every time
// (a machine holds some 300 KiB of display memory; fresh pages for each input
// would cost more than the run).
class FreshMachine {
 public:
  FreshMachine(Host& host, MachineConfig config);
  ~FreshMachine();
  FreshMachine(const FreshMachine&) = delete;
  FreshMachine& operator=(const FreshMachine&) = delete;
  Machine& operator*() { return *m_; }

 private:
  Machine* m_;
};

// Sets the decode path for one input's picture: the plain one when the
// picture's version byte (byte 1, which no loader reads) is odd, else the
// fastest the processor runs. Both paths are fuzzed, and a finding replays
// on the path it was found on.
void TakeDecodePathOf(const std::uint8_t* picture, std::size_t size);

// A folder of this process's own (in /dev/shm when it can be written, else
// under the temporary directory), removed at exit.
const std::filesystem::path& ScratchDir();
// Writes bytes to a file in the scratch folder; returns its leaf name.
std::string WriteScratchFile(std::string_view leaf, const std::uint8_t* data, std::size_t size);

// One picture file served from memory under DOS's file calls, at the path
// DOS makes of its name in the scratch folder; every other path goes to the
// system. Each open takes a descriptor of /dev/null of its own, so that no
// system call made on it can reach another file.
class MemoryFileIo : public FileIo {
 public:
  // The file leaf in the scratch folder now holds these bytes (kept by the caller).
  void Serve(std::string_view leaf, const std::uint8_t* data, std::size_t size);
  int Open(const char* path, int flags, unsigned mode) override;
  int Fstat(int fd, struct stat* st) override;
  long Read(int fd, void* buffer, std::size_t count) override;
  long Write(int fd, const void* buffer, std::size_t count) override;
  int Close(int fd) override;
  // Descriptors of the memory file still open.
  std::size_t open() const { return positions_.size(); }

 private:
  std::string path_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::vector<std::pair<int, std::size_t>> positions_;  // descriptor, bytes read
  std::pair<int, std::size_t>* Find(int fd);
};

// Everything of the adapter a loader may or may not change.
struct AdapterState {
  std::array<std::array<std::uint8_t, Vga::kPlaneBytes>, 4> planes;
  std::array<std::uint8_t, Vga::kB800Bytes> b800;
  std::uint8_t mode, seq_index, gc_index, cga_colour;
  std::array<std::uint8_t, 5> seq;
  std::array<std::uint8_t, 9> gc;
  std::array<std::uint8_t, 0x15> attr;
  std::array<Rgb6, 256> dac;

  // Copies the adapter's state in (an object of some 300 KiB: keep it static).
  void Take(const Vga& vga);
};

// True when bytes [from, to) of a and b are alike.
inline bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t from,
                      std::size_t to) {
  return from >= to || std::memcmp(a + from, b + from, to - from) == 0;
}

// Fills the planes and B800h memory with a pattern, so that any write that
// changes a byte shows.
void FillPattern(Vga& vga);

// One loader run on the input as its picture file (served from memory), on a
// fresh machine, on the decode path the input picks: Run
// fills display memory with the pattern, takes the adapter's state before and
// after, records the port writes of the load (unless the input's version
// byte has bit 1 set: the load then runs unwatched, as a program runs it, and
// none are recorded), and checks that the load gives
// 0 and leaves no DOS handle open, and that no host file is left open once
// the loader is gone (it may keep a picture taller than the display open
// until then, to take its last lines when they are looked at).
class LoaderRun {
 public:
  using PortWrites = std::vector<std::pair<std::uint16_t, std::uint16_t>>;
  // Some 300 KiB each: kept static.
  static inline AdapterState before, after;
  // Kept from one run to the next, so that its room is not asked for again.
  static inline PortWrites ports;

  LoaderRun(std::string_view leaf, const std::uint8_t* data, std::size_t size)
      : name_(Served(leaf, data, size)),
        watched_(size < 2 || (data[1] & 2) == 0),
        machine_(host_, MachineConfig{ScratchDir(), true, nullptr, &io_}) {
    ports.clear();
    TakeDecodePathOf(data, size);
  }
  // The port writes of the load are recorded.
  bool watched() const { return watched_; }
  // Declared before the loader, so gone after it.
  ~LoaderRun() { Check(io_.open() == 0, "no host file left open once the loader is gone"); }
  Machine& machine() { return *machine_; }

  // load(name) runs the loader on the picture file and returns its result.
  template <class Load>
  void Run(Load load) {
    Machine& m = *machine_;
    FillPattern(m.vga);
    before.Take(m.vga);
    m.port_writes = watched_ ? &ports : nullptr;
    Check(load(PString<255>(name_)) == 0, "an existing file gives result 0");
    m.port_writes = nullptr;
    Check(m.dos.open_files() == 0 && io_.open() <= 1, "the picture file is closed");
    after.Take(m.vga);
  }

 private:
  static std::string Served(std::string_view leaf, const std::uint8_t* data, std::size_t size) {
    io_.Serve(leaf, data, size);
    return std::string(leaf);
  }
  static inline MemoryFileIo io_;
  std::string name_;
  bool watched_;
  QuietHost host_;
  FreshMachine machine_;
};

// Whether the writes are the map-mask writes of lines decoded: 0102h, 0202h,
// 0402h, 0802h for each line of a four-plane picture, then 0F02h.
bool AreMapMaskWrites(const LoaderRun::PortWrites& writes, int lines, bool four_planes);

// The 128 header bytes as the loader sees them on a fresh machine: what the
// file holds, zeros where it is shorter (the block buffer starts cleared).
struct Header {
  std::array<std::uint8_t, 128> b{};
  Header(const std::uint8_t* data, std::size_t size) {
    std::memcpy(b.data(), data, size < b.size() ? size : b.size());
  }
  std::uint16_t Word(std::size_t at) const {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
  }
  std::int16_t Signed(std::size_t at) const { return static_cast<std::int16_t>(Word(at)); }
};

}  // namespace pcx16::fuzz
