// Interruptions of the command on a POSIX system: SIGINT, SIGHUP and SIGTERM.
#include <signal.h>

#include <array>

#include "command/interruption.h"

namespace pcx16cmd {
namespace {

volatile sig_atomic_t asked = 0;
constexpr std::array<int, 3> kSignals = {SIGINT, SIGHUP, SIGTERM};
std::array<struct sigaction, 3> saved{};

void OnSignal(int signo) {
  asked = signo;
  // The next one ends the run as it would have ended it.
  signal(signo, SIG_DFL);
}

}  // namespace

Interruption::Interruption() {
  struct sigaction act {};
  act.sa_handler = OnSignal;
  sigemptyset(&act.sa_mask);
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &act, &saved[i]);
}

Interruption::~Interruption() {
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &saved[i], nullptr);
}

int Interruption::Asked() { return asked; }

}  // namespace pcx16cmd
