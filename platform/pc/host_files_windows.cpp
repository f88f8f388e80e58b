// The DOS files on Windows: names go to the wide calls as UTF-16, every file
// is binary and not inherited, and the read-only attribute makes a file
// read-only. (Opening a pipe does not wait there: nothing to undo.)
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <climits>

#include "platform/pc/host_files.h"

namespace pcx16 {

namespace host_files {

std::filesystem::path FromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string ToUtf8(const std::filesystem::path& path) {
  const std::u8string u8 = path.generic_u8string();
  return std::string(u8.begin(), u8.end());
}

int OpenFlags() { return _O_BINARY | _O_NOINHERIT; }

void BlockAgain(int) {}

bool ReadOnly(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & _S_IWRITE) == 0;
}

std::tm LocalTime(std::time_t t) {
  std::tm local{};
  localtime_s(&local, &t);
  return local;
}

}  // namespace host_files

}  // namespace pcx16
