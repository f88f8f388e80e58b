// End requests on a POSIX system: SIGINT, SIGTERM and SIGHUP.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>

#include "output/temporaries.h"
#include "platform/host/run/end_signals.h"

namespace pcx16 {
namespace {

// The process's signal state: handlers can reach nothing else.
volatile sig_atomic_t g_noted = 0;   // signals not yet taken
volatile sig_atomic_t g_count = 0;   // signals since the last one was taken
volatile sig_atomic_t g_last = 0;    // the last signal noted, taken or not
volatile sig_atomic_t g_ending = 2;  // the count of signals that ends the process
void (*volatile g_restore)() = nullptr;

void OnEndSignal(int sig) {
  g_noted = 1;
  g_count = g_count + 1;
  g_last = sig;
  if (g_count < g_ending) return;
  RemoveTemporaries();
  if (g_restore != nullptr) g_restore();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

void CatchEndSignals(bool first_ends) {
  g_ending = first_ends ? 1 : 2;
  g_noted = 0;
  g_count = 0;
  g_last = 0;
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a read waiting for keys returns to the host
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

int EndSignalNoted() { return g_last; }

bool TakeEndSignal() {
  if (g_noted == 0) return false;
  g_noted = 0;
  return true;
}

void RestoreTerminalOnSignal(void (*restore)()) { g_restore = restore; }

}  // namespace pcx16
