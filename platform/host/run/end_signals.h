// SIGINT, SIGTERM and SIGHUP end a program the way Ctrl-Break does: the first
// is only noted, and the host presses Ctrl-Break at its next poll, so that a
// program never stops in the middle of its file writes; a second one ends the
// process at once, after putting a terminal's settings back and removing the
// run's temporary files and folders.
#pragma once

#include <termios.h>

namespace pcx16 {

// Installs the handlers (once per process); no signal is noted afterwards.
// With first_ends, the first signal already ends the process as a second
// one does (for work that has no place to stop between two steps).
void CatchEndSignals(bool first_ends = false);
// True once for each signal noted and not yet taken.
bool TakeEndSignal();
// The last signal noted since CatchEndSignals, taken or not; 0 for none.
int EndSignalNoted();
// A terminal whose settings a second signal puts back before the process
// ends; fd -1 forgets it.
void RestoreTerminalOnSignal(int fd, const struct termios* settings);

}  // namespace pcx16
