// End requests on a POSIX system: SIGINT, SIGTERM and SIGHUP.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>

#include "platform/host/run/end_signals.h"

namespace pcx16 {
namespace {

// The process's signal state: handlers can reach nothing else.
volatile sig_atomic_t g_noted = 0;  // signals not yet taken
volatile sig_atomic_t g_count = 0;  // signals since the last one was taken
void (*volatile g_restore)() = nullptr;

void OnEndSignal(int sig) {
  g_noted = 1;
  g_count = g_count + 1;
  if (g_count < 2) return;
  if (g_restore != nullptr) g_restore();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

void CatchEndSignals() {
  g_noted = 0;
  g_count = 0;
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a read waiting for keys returns to the host
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

bool TakeEndSignal() {
  if (g_noted == 0) return false;
  g_noted = 0;
  return true;
}

void RestoreTerminalOnSignal(void (*restore)()) { g_restore = restore; }

}  // namespace pcx16
