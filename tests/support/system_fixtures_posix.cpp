// The tests' faults and special files on a POSIX system: /dev/full, the file
// size limit (RLIMIT_FSIZE, SIGXFSZ ignored), FIFOs and /proc/self/fd.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include "tests/support/system_fixtures.h"

namespace pcx16::testing {

std::optional<std::filesystem::path> FullDevice() { return std::filesystem::path("/dev/full"); }

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
  rlimit old{};
  if (getrlimit(RLIMIT_FSIZE, &old) != 0) return;
  saved_ = old.rlim_cur;
  saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = old;
  limited.rlim_cur = bytes;
  active_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
}

FileSizeLimit::~FileSizeLimit() {
  if (!active_) return;
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  old.rlim_cur = saved_;
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, saved_handler_);
}

bool MakeNamedPipe(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0644) == 0; }

std::size_t FeedNamedPipe(const std::filesystem::path& pipe, const std::vector<std::uint8_t>& bytes,
                          std::promise<void>& open) {
  // Read and write: the open does not wait for the reader, whose own open
  // then finds a writer.
  const int fd = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  open.set_value();
  if (fd < 0) return 0;
  std::size_t at = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (at < bytes.size() && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const long n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n > 0) at += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return at;
}

int SetVariable(const char* name, const char* value) {
  return value == nullptr ? ::unsetenv(name) : ::setenv(name, value, 1);
}

std::optional<int> OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

}  // namespace pcx16::testing
