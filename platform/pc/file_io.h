// The host's file calls under DOS's file functions: the one seam between
// DOS and the system's file calls.
#pragma once

#include <cstddef>

struct stat;

namespace pcx16 {

// Each call as the system's call of that name (-1 and errno on failure): a
// test gives DOS one whose reads return short counts or EINTR, a fuzz target
// one that serves a file from memory.
class FileIo {
 public:
  virtual ~FileIo() = default;
  virtual int Open(const char* path, int flags, unsigned mode);
  virtual int Stat(const char* path, struct stat* st);
  virtual int Fstat(int fd, struct stat* st);
  virtual long Read(int fd, void* buffer, std::size_t count);
  virtual long Write(int fd, const void* buffer, std::size_t count);
  virtual int Close(int fd);
};

// The system's own calls (the object holds no state).
FileIo& SystemFileIo();

}  // namespace pcx16
