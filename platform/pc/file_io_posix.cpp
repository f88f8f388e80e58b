// The DOS files' system calls on a POSIX system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/pc/file_io.h"

namespace pcx16 {

// The mode matters only when flags contain O_CREAT, and the process's umask still applies.
int FileIo::Open(const char* path, int flags, unsigned mode) { return ::open(path, flags, mode); }

int FileIo::Stat(const char* path, struct stat* st) { return ::stat(path, st); }

int FileIo::Fstat(int fd, struct stat* st) { return ::fstat(fd, st); }

long FileIo::Read(int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); }

// Short counts and EINTR go back unchanged; Dos::Write loops over them.
long FileIo::Write(int fd, const void* buffer, std::size_t count) {
  return ::write(fd, buffer, count);
}

int FileIo::Close(int fd) { return ::close(fd); }

FileIo& SystemFileIo() {
  // Built on the first call, then shared by all later ones.
  static FileIo io;
  return io;
}

}  // namespace pcx16
