// A raw terminal on a POSIX system: termios without canonical mode, echo or
// the stop and quit keys, and poll for the bytes.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/keys/terminal.h"
#include "platform/host/run/end_signals.h"

namespace pcx16 {
namespace {

// What a second signal puts back: a handler can reach nothing but these.
int g_fd = -1;
struct termios g_settings {};

void RestoreSettings() {
  if (g_fd >= 0) ::tcsetattr(g_fd, TCSANOW, &g_settings);
}

}  // namespace

struct RawTerminal::Saved {
  struct termios settings {};
};

bool IsTerminal(int fd) { return ::isatty(fd) != 0; }

RawTerminal::RawTerminal(int fd) : fd_(fd) {
  auto saved = std::make_unique<Saved>();
  if (::tcgetattr(fd_, &saved->settings) != 0) return;
  struct termios raw = saved->settings;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Ctrl-C stays the interrupt; Ctrl-Z and Ctrl-\ reach the program as keys,
  // since stopping or dumping would leave the terminal raw.
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  g_settings = saved->settings;
  g_fd = fd_;
  RestoreTerminalOnSignal(RestoreSettings);
  if (::tcsetattr(fd_, TCSANOW, &raw) == 0) {
    saved_ = std::move(saved);
  } else {
    RestoreTerminalOnSignal(nullptr);
    g_fd = -1;
  }
}

RawTerminal::~RawTerminal() {
  if (!saved_) return;
  ::tcsetattr(fd_, TCSANOW, &saved_->settings);
  RestoreTerminalOnSignal(nullptr);
  g_fd = -1;
}

long RawTerminal::Read(char* buffer, std::size_t size, int ms) {
  struct pollfd p {
    fd_, POLLIN, 0
  };
  const int ready = ::poll(&p, 1, ms);
  if (ready < 0) return kInterrupted;
  if (ready == 0) return 0;
  const ssize_t n = ::read(fd_, buffer, size);
  if (n < 0 && errno == EINTR) return kInterrupted;
  // The terminal went away, or Ctrl-D on a closed line.
  return n <= 0 ? kEnded : static_cast<long>(n);
}

}  // namespace pcx16
