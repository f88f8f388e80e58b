// The DOS files on Windows: names go to the wide calls as UTF-16, every file
// is binary and not inherited, and the read-only attribute makes a file
// read-only. (Opening a pipe does not wait there: nothing to undo.)
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <climits>

#include "platform/pc/dos.h"
#include "platform/pc/host_files.h"

namespace pcx16 {

namespace host_files {

std::filesystem::path FromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string ToUtf8(const std::filesystem::path& path) {
  const std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

int OpenFlags() { return _O_BINARY | _O_NOINHERIT; }

void BlockAgain(int) {}

bool ReadOnly(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & _S_IWRITE) == 0;
}

int Stat(const std::string& utf8, struct stat* st) {
  struct _stat64 wide {};
  if (::_wstat64(FromUtf8(utf8).c_str(), &wide) != 0) return -1;
  *st = {};
  st->st_mode = wide.st_mode;
  st->st_size = static_cast<decltype(st->st_size)>(std::min<long long>(wide.st_size, LONG_MAX));
  return 0;
}

std::tm LocalTime(std::time_t t) {
  std::tm local{};
  localtime_s(&local, &t);
  return local;
}

}  // namespace host_files

int FileIo::Open(const char* path, int flags, unsigned mode) {
  return ::_wopen(host_files::FromUtf8(path).c_str(), flags, static_cast<int>(mode & 0600));
}

int FileIo::Fstat(int fd, struct stat* st) { return ::fstat(fd, st); }

long FileIo::Read(int fd, void* buffer, std::size_t count) {
  return ::_read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(count, INT_MAX)));
}

long FileIo::Write(int fd, const void* buffer, std::size_t count) {
  return ::_write(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(count, INT_MAX)));
}

int FileIo::Close(int fd) { return ::_close(fd); }

}  // namespace pcx16
