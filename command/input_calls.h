// The system calls under the command's inputs, one file per system
// (input_calls_posix.cpp, input_calls_windows.cpp): opening an input without
// waiting, the scratch file a pipe is read into, reads at an offset and a
// fresh descriptor for a machine. Failures leave their reason in errno.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace pcx16cmd::input_calls {

struct Opened {
  int fd = -1;
  bool folder = false;
  bool regular = false;
  std::int64_t size = 0;
};

// path opened to read (a named pipe nobody writes to reads as empty); false
// with errno. A stream is left to block in its reads.
bool Open(const std::string& path, Opened* out);

// An empty file of the run's own, gone when closed; -1 with errno.
int MakeScratch();

// Up to count bytes at the descriptor's place, through interruptions and
// short reads; -1 with errno on a failure before any byte.
long ReadSome(int fd, std::uint8_t* into, std::size_t count);
bool WriteAll(int fd, const std::uint8_t* p, std::size_t n);

// One read at an offset, the place untouched; -1 with errno.
long ReadAt(int fd, std::uint64_t at, std::uint8_t* into, std::size_t count);

// Another descriptor of the same file, at its start; -1 with errno.
int Reopen(int fd);

void Close(int fd);

}  // namespace pcx16cmd::input_calls
