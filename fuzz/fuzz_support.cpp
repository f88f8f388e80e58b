/*
 * Gives a fuzz target a rebuilt machine, a picture file held in memory and copies of the display
 * state to compare. A loader's open goes through MemoryFileIo, which matches the path set by Serve
 * and uses a /dev/null descriptor as the key to a read position; calls on other descriptors fall
 * through to FileIo. Serve must come before the open, and its bytes must outlive the reads, since
 * only the pointer is kept. Machine storage is shared, so one FreshMachine must be gone before the
 * next is built.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <system_error>

#include "platform/runtime/machine.h"

namespace pcx16::fuzz {

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

void KeyHost::PollEvents(Machine& machine, Poll why) {
  // Every run ends with the keys used up; a program that polls this often
  // without taking them hangs.
  Check(++polls < 10'000'000, "the program keeps polling without taking the keys");
  while (next < keys.size() && !machine.keyboard.Full()) {
    if (keys[next] == kBreak) {
      // The break waits until the keys before it are taken; next stays on it, so a later poll
      // tries again.
      if (!machine.keyboard.Empty()) return;
      ++next;
      machine.keyboard.CtrlBreak();
      return;
    }
    machine.keyboard.Push(static_cast<Keystroke>(keys[next++]));
  }
  // No flag records this closing break, so each waiting poll on an empty buffer gets another one.
  if (next >= keys.size() && machine.keyboard.Empty() &&
      (why == Poll::kBlockingRead || why == Poll::kKeyWaiting)) {
    machine.keyboard.CtrlBreak();
  }
}

namespace {

alignas(Machine) unsigned char machine_storage[sizeof(Machine)];
bool machine_in_use = false;

}  // namespace

FreshMachine::FreshMachine(Host& host, MachineConfig config) {
  Check(!machine_in_use, "one machine at a time");
  machine_in_use = true;
  m_ = new (machine_storage) Machine(host, std::move(config));
}

FreshMachine::~FreshMachine() {
  // Placement new needs an explicit destructor call; the flag drops only afterwards, when the
  // storage is free again.
  m_->~Machine();
  machine_in_use = false;
}

namespace {

struct Scratch {
  Scratch() {
    // A file is written for every input: in memory when the system offers a
    // folder there (twice the runs a second of a disk's temporary folder).
    const std::filesystem::path shm = "/dev/shm";
    const std::filesystem::path base =
        ::access(shm.c_str(), W_OK | X_OK) == 0 ? shm : std::filesystem::temp_directory_path();
    std::string pattern = (base / "pcx16-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name only after this call.
    Check(::mkdtemp(pattern.data()) != nullptr, "cannot make a scratch folder");
    dir = pattern;
  }
  ~Scratch() {
    // The error_code form keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path dir;
};

}  // namespace

void TakeDecodePathOf(const std::uint8_t* picture, std::size_t size) {
  const bool plain = size > 1 && (picture[1] & 1) != 0;
  if (setenv("PCX16_SIMD", plain ? "plain" : "auto", 1) != 0) Fail("cannot set PCX16_SIMD");
}

const std::filesystem::path& ScratchDir() {
  static const Scratch scratch;
  return scratch.dir;
}

std::string WriteScratchFile(std::string_view leaf, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(ScratchDir() / leaf, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Closing flushes the last bytes, so a write error at that point still shows in the check below.
  out.close();
  Check(static_cast<bool>(out), "cannot write the scratch file");
  return std::string(leaf);
}

void MemoryFileIo::Serve(std::string_view leaf, const std::uint8_t* data, std::size_t size) {
  // The path as DOS spells a name in its current folder.
  path_ = ScratchDir().string() + "/" + std::string(leaf);
  data_ = data;
  size_ = size;
}

std::pair<int, std::size_t>* MemoryFileIo::Find(int fd) {
  // The pointer returned holds only until positions_ next grows or loses an entry.
  for (auto& p : positions_)
    if (p.first == fd) return &p;
  return nullptr;
}

int MemoryFileIo::Open(const char* path, int flags, unsigned mode) {
  if (path != path_) return FileIo::Open(path, flags, mode);
  if ((flags & O_ACCMODE) != O_RDONLY) {
    errno = EACCES;  // the picture is only read
    return -1;
  }
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) positions_.emplace_back(fd, 0);
  return fd;
}

int MemoryFileIo::Fstat(int fd, struct stat* st) {
  if (Find(fd) == nullptr) return FileIo::Fstat(fd, st);
  *st = {};
  // /dev/null itself would report a character device, not a regular file with the picture's
  // length.
  st->st_mode = S_IFREG | 0644;
  st->st_size = static_cast<off_t>(size_);
  return 0;
}

long MemoryFileIo::Read(int fd, void* buffer, std::size_t count) {
  auto* p = Find(fd);
  if (p == nullptr) return FileIo::Read(fd, buffer, count);
  // With 130 bytes served and 128 read, a request for 1024 gives 2, and the next gives 0, the end
  // of the file. An empty picture skips the copy, as its pointer may be null.
  const std::size_t n = std::min(count, size_ - p->second);
  if (n > 0) std::memcpy(buffer, data_ + p->second, n);
  p->second += n;
  return static_cast<long>(n);
}

long MemoryFileIo::Write(int fd, const void* buffer, std::size_t count) {
  if (Find(fd) == nullptr) return FileIo::Write(fd, buffer, count);
  errno = EBADF;
  return -1;
}

int MemoryFileIo::Close(int fd) {
  auto* p = Find(fd);
  // The entry goes before the real close, after which the system may give the same number to
  // another file.
  if (p != nullptr) positions_.erase(positions_.begin() + (p - positions_.data()));
  return FileIo::Close(fd);
}

void AdapterState::Take(const Vga& vga) {
  AdapterState& s = *this;
  for (int k = 0; k < 4; ++k) s.planes[static_cast<std::size_t>(k)] = vga.plane(k);
  s.b800 = vga.b800();
  s.mode = vga.mode();
  s.seq_index = vga.seq_index();
  s.gc_index = vga.gc_index();
  s.cga_colour = vga.cga_colour_register();
  for (int i = 0; i < 5; ++i) s.seq[static_cast<std::size_t>(i)] = vga.seq(i);
  for (int i = 0; i < 9; ++i) s.gc[static_cast<std::size_t>(i)] = vga.gc(i);
  for (int i = 0; i < 0x15; ++i) s.attr[static_cast<std::size_t>(i)] = vga.palette(i);
  for (int i = 0; i < 256; ++i) s.dac[static_cast<std::size_t>(i)] = vga.dac(i);
}

void FillPattern(Vga& vga) {
  static const auto pattern = [] {
    std::array<std::array<std::uint8_t, Vga::kPlaneBytes>, 5> p{};
    // Byte 0 of the four planes is 35h, 72h, AFh and ECh, so a copy between planes shows. The step
    // of 7 runs through all 256 values, so a constant written over a span matches at most one byte
    // in 256.
    for (std::size_t k = 0; k < 4; ++k)
      for (std::size_t i = 0; i < Vga::kPlaneBytes; ++i)
        p[k][i] = static_cast<std::uint8_t>((i * 7 + k * 61 + 0x35) & 0xFF);
    for (std::size_t i = 0; i < Vga::kPlaneBytes; ++i)
      p[4][i] = static_cast<std::uint8_t>((i * 13 + 0x5A) & 0xFF);
    return p;
  }();
  for (int k = 0; k < 4; ++k)
    std::memcpy(vga.plane(k).data(), pattern[static_cast<std::size_t>(k)].data(), Vga::kPlaneBytes);
  std::memcpy(vga.b800().data(), pattern[4].data(), Vga::kB800Bytes);
}

bool AreMapMaskWrites(const LoaderRun::PortWrites& writes, int lines, bool four_planes) {
  const std::size_t rows = four_planes ? static_cast<std::size_t>(lines) * 4 : 0;
  if (writes.size() != rows + 1) return false;
  for (std::size_t i = 0; i < rows; ++i) {
    const auto mask = static_cast<std::uint16_t>(((1u << (i % 4)) << 8) | 0x02);
    if (writes[i].first != Vga::kSeqIndex || writes[i].second != mask) return false;
  }
  return writes[rows] == std::make_pair(Vga::kSeqIndex, std::uint16_t{0x0F02});
}

}  // namespace pcx16::fuzz
