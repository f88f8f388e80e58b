// The DOS files' system calls on Windows: names in UTF-8 go to the wide
// calls as UTF-16.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>

#include "platform/pc/file_io.h"
#include "platform/pc/host_files.h"

namespace pcx16 {

int FileIo::Open(const char* path, int flags, unsigned mode) {
  // Keeps the owner's read and write bits, the two permissions _wopen knows: 0666 becomes 0600.
  return ::_wopen(host_files::FromUtf8(path).c_str(), flags, static_cast<int>(mode & 0600));
}

int FileIo::Stat(const char* path, struct stat* st) {
  // _wstat64 fills its own structure, so the mode and size are copied over and the other fields
  // stay zero.
  struct _stat64 wide {};
  if (::_wstat64(host_files::FromUtf8(path).c_str(), &wide) != 0) return -1;
  *st = {};
  st->st_mode = wide.st_mode;
  // Clamped because long has 32 bits here: a size of 3000000000 becomes 2147483647 instead of
  // turning negative.
  st->st_size = static_cast<decltype(st->st_size)>(std::min<long long>(wide.st_size, LONG_MAX));
  return 0;
}

int FileIo::Fstat(int fd, struct stat* st) { return ::fstat(fd, st); }

long FileIo::Read(int fd, void* buffer, std::size_t count) {
  // _read returns an int, so a larger count could not be reported back.
  return ::_read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(count, INT_MAX)));
}

long FileIo::Write(int fd, const void* buffer, std::size_t count) {
  return ::_write(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(count, INT_MAX)));
}

int FileIo::Close(int fd) { return ::_close(fd); }

FileIo& SystemFileIo() {
  static FileIo io;
  return io;
}

}  // namespace pcx16
