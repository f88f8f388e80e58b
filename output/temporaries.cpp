#include "output/temporaries.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstring>

namespace pcx16 {
namespace {

// A fixed table, so that a signal handler reads it without locks or heap.
struct Slot {
  std::atomic<int> state{0};  // 0 free, 1 being written, 2 held
  Temporary::Kind kind = Temporary::Kind::kFile;
  char path[PATH_MAX] = {};
};
std::array<Slot, 64> g_slots;

void OnCrash(int sig) {
  RemoveTemporaries();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

Temporary::Temporary(const std::string& path, Kind kind) {
  if (path.size() >= PATH_MAX) return;
  for (std::size_t i = 0; i < g_slots.size(); ++i) {
    int free = 0;
    if (!g_slots[i].state.compare_exchange_strong(free, 1)) continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    g_slots[i].kind = kind;
    g_slots[i].state.store(2);
    slot_ = static_cast<int>(i);
    return;
  }
}

Temporary& Temporary::operator=(Temporary&& other) noexcept {
  if (this != &other) {
    Release();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

void Temporary::Release() {
  if (slot_ >= 0) g_slots[static_cast<std::size_t>(slot_)].state.store(0);
  slot_ = -1;
}

void RemoveTemporaries() {
  for (const Temporary::Kind kind : {Temporary::Kind::kFile, Temporary::Kind::kFolder})
    for (Slot& s : g_slots) {
      if (s.state.load() != 2 || s.kind != kind) continue;
      if (kind == Temporary::Kind::kFile)
        ::unlink(s.path);
      else
        ::rmdir(s.path);
    }
}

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
