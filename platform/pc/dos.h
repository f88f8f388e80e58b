// DOS (interrupt 21h) services: the handle table of the program's files over
// the host's file system, with DOS error codes; the console's handles; and
// the time of day.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/pc/file_io.h"
#include "platform/pc/hand_over.h"
#include "platform/pc/read_ahead.h"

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
  // Function 2Ch, from the BIOS tick count; under virtual time each call
  // moves the clock on by a tick.
  DosTime GetTime();

  // The host path a DOS name stands for: '\' and '/' separate directories,
  // and every component is matched without regard to case.
  std::filesystem::path ResolvePath(std::string_view name) const;

  int open_files() const;

 private:
  DosResult OpenFile(std::string_view name, std::uint8_t access);
  int FreeHandle() const;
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
