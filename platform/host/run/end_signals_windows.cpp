// End requests on Windows: the console's Ctrl+C, Ctrl+Break (Ctrl+Pause),
// closing, logging off and shutting down, through SetConsoleCtrlHandler,
// noted as SIGINT. The handler runs on a thread of its own: the first request
// is only noted (unless it is to end the process at once); the ending one
// removes the run's temporaries, puts the console's modes back and ends the
// process.
#include <windows.h>

#include <atomic>
#include <csignal>

#include "output/temporaries.h"
#include "platform/host/run/end_signals.h"

namespace pcx16 {
namespace {

std::atomic<int> g_noted{0};
std::atomic<int> g_count{0};
std::atomic<int> g_last{0};
std::atomic<int> g_ending{2};
std::atomic<void (*)()> g_restore{nullptr};

BOOL WINAPI OnEndRequest(DWORD kind) {
  switch (kind) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  g_noted = 1;
  g_last = SIGINT;
  if (++g_count < g_ending) return TRUE;
  RemoveTemporaries();
  if (void (*restore)() = g_restore.load(); restore != nullptr) restore();
  ::ExitProcess(0xC000013A);  // as the console's own Ctrl+C end
}

}  // namespace

void CatchEndSignals(bool first_ends) {
  g_ending = first_ends ? 1 : 2;
  g_noted = 0;
  g_count = 0;
  g_last = 0;
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  ::SetConsoleCtrlHandler(OnEndRequest, TRUE);
}

int EndSignalNoted() { return g_last; }

bool TakeEndSignal() { return g_noted.exchange(0) != 0; }

void RestoreTerminalOnSignal(void (*restore)()) { g_restore = restore; }

}  // namespace pcx16
