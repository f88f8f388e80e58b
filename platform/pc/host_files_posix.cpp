// The DOS files on a POSIX system: names are bytes (UTF-8), opens are
// O_NONBLOCK and O_CLOEXEC, and the owner's write bit makes a file writable.
#include <fcntl.h>
#include <unistd.h>

#include "platform/pc/host_files.h"

namespace pcx16 {

namespace host_files {

std::filesystem::path FromUtf8(std::string_view utf8) { return std::string(utf8); }

std::string ToUtf8(const std::filesystem::path& path) { return path.string(); }

int OpenFlags() { return O_NONBLOCK | O_CLOEXEC; }

void BlockAgain(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

// (Root may write any file; DOS refuses to write or truncate a read-only one
// whoever asks.)
bool ReadOnly(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0; }

std::tm LocalTime(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

}  // namespace host_files

}  // namespace pcx16
