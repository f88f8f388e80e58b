// End requests on Windows: the console's Ctrl+C, Ctrl+Break (Ctrl+Pause),
// closing, logging off and shutting down, through SetConsoleCtrlHandler.
// The handler runs on a thread of its own: the first request is only noted;
// a second one ends the process at once, the console's modes put back.
#include <windows.h>

#include <atomic>

#include "platform/host/run/end_signals.h"

namespace pcx16 {
namespace {

std::atomic<int> g_noted{0};
std::atomic<int> g_count{0};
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
  if (++g_count < 2) return TRUE;
  if (void (*restore)() = g_restore.load(); restore != nullptr) restore();
  ::ExitProcess(0xC000013A);  // as the console's own Ctrl+C end
}

}  // namespace

void CatchEndSignals() {
  g_noted = 0;
  g_count = 0;
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  ::SetConsoleCtrlHandler(OnEndRequest, TRUE);
}

bool TakeEndSignal() { return g_noted.exchange(0) != 0; }

void RestoreTerminalOnSignal(void (*restore)()) { g_restore = restore; }

}  // namespace pcx16
