// DOS (interrupt 21h) services: file handles over the host's file system, with
// DOS error codes, and the time of day.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace pcx16 {

class Pc;

namespace doserr {
constexpr std::uint16_t kFileNotFound = 2, kPathNotFound = 3, kNoHandle = 4, kAccessDenied = 5,
                        kInvalidHandle = 6;
}  // namespace doserr

// A DOS call's outcome: the carry flag clear with a value, or set with an error code.
struct DosResult {
  std::uint16_t value = 0;  // handle, byte count
  std::uint16_t error = 0;  // 0: success
  bool ok() const { return error == 0; }
};

struct DosTime {
  std::uint16_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

// The time of day: the host's local time, or a virtual time that moves on one
// hundredth of a second each time the program polls it.
class TimeSource {
 public:
  static constexpr std::uint32_t kDay = 24u * 3600u * 100u;  // hundredths

  void SetVirtual(std::uint32_t hundredths) {
    virtual_ = true;
    now_ = hundredths % kDay;
  }
  bool is_virtual() const { return virtual_; }
  // Current time of day in hundredths since midnight.
  std::uint32_t Now() const;
  // One poll: under virtual time the clock moves on by one hundredth.
  void Tick() {
    if (virtual_) now_ = (now_ + 1) % kDay;
  }
  // Real time: microseconds until the time of day next moves on, so that a
  // host with nothing to do can sleep until then (0 under virtual time).
  std::uint32_t MicrosecondsToNextStep() const;
  // Virtual time only: moves the clock on (a host that waits).
  void Advance(std::uint32_t hundredths) {
    if (virtual_) now_ = (now_ + hundredths) % kDay;
  }

 private:
  bool virtual_ = false;
  std::uint32_t now_ = 0;
  // The local time of the last whole second asked for: the programs read the
  // clock thousands of times a second, and the time zone is looked at only
  // when the second changes.
  mutable std::int64_t cached_second_ = -1;
  mutable std::uint32_t cached_second_of_day_ = 0;
};

// Parses "HH:MM:SS" or "HH:MM:SS.cc"; nullopt when malformed.
std::optional<std::uint32_t> ParseTimeOfDay(std::string_view text);

// The host's file calls under DOS's file functions, each as the system's call
// of that name (-1 and errno on failure): a test gives DOS one whose reads
// return short counts or EINTR, a fuzz target one that serves a file from
// memory.
class FileIo {
 public:
  virtual ~FileIo() = default;
  virtual int Open(const char* path, int flags, unsigned mode);
  virtual int Fstat(int fd, struct stat* st);
  virtual long Read(int fd, void* buffer, std::size_t count);
  virtual long Write(int fd, const void* buffer, std::size_t count);
  virtual int Close(int fd);
};

// How a file opened for reading only is read: from the host in large pieces,
// the bytes not yet handed out waiting here.
class ReadAhead {
 public:
  void Start(bool regular, std::uint64_t size);
  // Up to count bytes, as function 3Fh gives them; false on a host error
  // before any byte.
  bool Read(FileIo& io, int fd, std::uint8_t* buffer, std::size_t count, std::size_t& total);

 private:
  static constexpr std::size_t kBytes = 0x10000;
  bool regular_ = false;                   // a plain file, not a pipe or device
  bool at_end_ = false;                    // a plain file read up to its size
  std::uint64_t size_ = 0, position_ = 0;  // a plain file's size when opened; bytes read
  std::unique_ptr<std::uint8_t[]> bytes_;  // kBytes, kept from one file to the next
  std::size_t next_ = 0, end_ = 0;

  friend class Dos;
};

// A plain file whose DOS handle has been freed, still read on from where the
// handle stood by whoever took it over (Dos::HandOver); closed when dropped.
// It must not outlive its Dos.
class HandedOverFile {
 public:
  HandedOverFile(FileIo& io, int fd, ReadAhead ahead);
  ~HandedOverFile();
  HandedOverFile(const HandedOverFile&) = delete;
  HandedOverFile& operator=(const HandedOverFile&) = delete;

  // As function 3Fh would have read on the handle: the count read, 0 at the
  // end of the file or on an error.
  std::uint16_t Read(std::uint8_t* buffer, std::uint16_t count);

 private:
  FileIo& io_;
  int fd_;
  ReadAhead ahead_;
};

class Dos {
 public:
  static constexpr int kHandles = 20;  // per program, as in the PSP; 0-4 are the standard devices

  explicit Dos(Pc& pc);
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // Function 3Dh, open an existing file; access 0 read, 1 write, 2 read/write.
  DosResult Open(std::string_view name, std::uint8_t access);
  // Function 3Ch, create or truncate a file.
  DosResult Create(std::string_view name);
  // Function 3Fh: reads up to count bytes; value = bytes read.
  DosResult Read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count);
  // Function 40h: writes count bytes; value = bytes written (fewer on a full disk).
  // Handles 1 and 2 write to the console.
  DosResult Write(std::uint16_t handle, const std::uint8_t* buffer, std::uint16_t count);
  // Function 3Eh.
  DosResult Close(std::uint16_t handle);
  // Frees the handle as function 3Eh does, and hands its open file over to the
  // caller, to read on from where the handle stood. Only a plain file opened
  // for reading can be handed over: for anything else (a pipe, a device, a
  // file open for writing, a free handle) nothing happens and the result is
  // empty.
  std::unique_ptr<HandedOverFile> HandOver(std::uint16_t handle);
  // Function 2Ch; under virtual time each call moves the clock on.
  DosTime GetTime();

  // The host path a DOS name stands for: '\' and '/' separate directories,
  // and every component is matched without regard to case.
  std::filesystem::path ResolvePath(std::string_view name) const;

  int open_files() const;

 private:
  DosResult OpenFile(std::string_view name, std::uint8_t access);
  int FreeHandle() const;
  // The host path of a DOS name spelt exactly as given.
  std::string DirectPath(std::string_view name) const;
  // Opens without waiting: a named pipe with no one at its other end would
  // block the open for ever.
  int OpenNoWait(const char* path, int flags);

  Pc& m_;
  FileIo& io_;
  std::array<int, kHandles> fds_{};  // host descriptors, -1 when free
  // Files opened for reading only are read ahead; `reading` says which.
  std::array<bool, kHandles> reading_{};
  std::array<ReadAhead, kHandles> ahead_{};
};

}  // namespace pcx16
