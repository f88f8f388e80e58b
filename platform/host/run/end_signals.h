// SIGINT, SIGTERM and SIGHUP end a program the way Ctrl-Break does: the first
// is only noted, and the host presses Ctrl-Break at its next poll, so that a
// program never stops in the middle of its file writes; a second one ends the
// process at once, after putting a terminal's settings back and removing the
// run's temporary files and folders.
// On Windows the console's Ctrl+C, Ctrl+Break (Ctrl+Pause) and closing are
// the end requests (run/end_signals_windows.cpp).
#pragma once

namespace pcx16 {

// Installs the handlers (once per process); no signal is noted afterwards.
// With first_ends, the first signal already ends the process as a second
// one does (for work that has no place to stop between two steps).
void CatchEndSignals(bool first_ends = false);
// True once for each signal noted and not yet taken.
bool TakeEndSignal();
// The last signal noted since CatchEndSignals, taken or not; 0 for none.
int EndSignalNoted();
// What puts a terminal's settings back when a signal ends the process
// (async-signal-safe); nullptr forgets it.
void RestoreTerminalOnSignal(void (*restore)());

}  // namespace pcx16
