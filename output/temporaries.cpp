// The table of the run's temporary files and folders; removing them and the
// crash handlers are the system's (temporaries_posix.cpp, temporaries_windows.cpp).
#include "output/temporaries.h"

#include <array>
#include <atomic>
#include <climits>
#include <cstring>

#include "output/temporaries_calls.h"

namespace pcx16 {
namespace {

// A fixed table, so that a signal handler reads it without locks or heap.
struct Slot {
  std::atomic<int> state{0};  // 0 free, 1 being written, 2 held
  Temporary::Kind kind = Temporary::Kind::kFile;
  char path[kHeldPathBytes] = {};
};
std::array<Slot, 64> g_slots;

}  // namespace

Temporary::Temporary(const std::string& path, Kind kind) {
  if (path.size() >= kHeldPathBytes) return;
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
        RemoveHeldFile(s.path);
      else
        RemoveHeldFolder(s.path);
    }
}

}  // namespace pcx16
