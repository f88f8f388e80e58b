// Interruptions of the command on Windows: the console's Ctrl+C, Ctrl+Break
// and closing, noted as SIGINT; the next one ends the run as it would have
// ended it.
#include <windows.h>

#include <atomic>
#include <csignal>

#include "command/interruption.h"

namespace pcx16cmd {
namespace {

std::atomic<int> asked{0};

BOOL WINAPI OnEndRequest(DWORD kind) {
  if (kind != CTRL_C_EVENT && kind != CTRL_BREAK_EVENT && kind != CTRL_CLOSE_EVENT) return FALSE;
  if (asked.exchange(SIGINT) != 0) return FALSE;  // the system's own end
  return TRUE;
}

}  // namespace

Interruption::Interruption() { ::SetConsoleCtrlHandler(OnEndRequest, TRUE); }

Interruption::~Interruption() { ::SetConsoleCtrlHandler(OnEndRequest, FALSE); }

int Interruption::Asked() { return asked; }

}  // namespace pcx16cmd
