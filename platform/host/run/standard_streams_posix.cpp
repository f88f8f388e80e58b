// The standard streams on a POSIX system: bytes already; a closed one gets
// /dev/null.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/run/standard_streams.h"

namespace pcx16 {

void PrepareStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one.
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) ::close(null);
  }
}

}  // namespace pcx16
