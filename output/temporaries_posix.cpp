// The table of temporaries on a POSIX system: unlink and rmdir, and the
// crash signals' handlers.
#include <signal.h>
#include <unistd.h>

#include <initializer_list>

#include "output/temporaries.h"
#include "output/temporaries_calls.h"

namespace pcx16 {
namespace {

void OnCrash(int sig) {
  RemoveTemporaries();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

void RemoveHeldFile(const char* path) { ::unlink(path); }

void RemoveHeldFolder(const char* path) { ::rmdir(path); }

void RemoveTemporariesOnCrash() {
  for (const int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL ||
        (old.sa_flags & SA_SIGINFO) != 0)
      continue;
    struct sigaction action {};
    action.sa_handler = OnCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    ::sigaction(sig, &action, nullptr);
  }
}

}  // namespace pcx16
