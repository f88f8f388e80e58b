#include "command/input_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/run/process.h"

namespace pcx16cmd {

bool ReadInput(const std::string& path, std::vector<std::uint8_t>& bytes, std::string* error) {
  bytes.clear();
  const int fd = pcx16::OpenToRead(path);
  int err = fd < 0 ? errno : 0;
  std::uint8_t buf[1 << 16];
  while (fd >= 0) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
  }
  if (fd >= 0) ::close(fd);
  if (err != 0) *error = "cannot read " + path + ": " + std::strerror(err);
  return err == 0;
}

}  // namespace pcx16cmd
