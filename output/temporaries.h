// The files and folders a run is making and has not yet put in place, so
// that an end the process still controls but cannot unwind (a second end
// signal, an abort, a crash) removes them: RemoveTemporaries is safe to call
// from a signal handler. A name is held while its Temporary lives.
#pragma once

#include <string>

namespace pcx16 {

class Temporary {
 public:
  enum class Kind { kFile, kFolder };  // folders go after the files in them

  Temporary() = default;
  Temporary(const std::string& path, Kind kind);
  ~Temporary() { Release(); }
  Temporary(Temporary&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
  Temporary& operator=(Temporary&& other) noexcept;
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  // No longer this run's to remove (it is in place, or removed already).
  void Release();

 private:
  int slot_ = -1;  // -1: nothing held (also when the table is full)
};

// Removes every name held: files first, then folders (when empty).
void RemoveTemporaries();

// For SIGABRT, SIGSEGV, SIGBUS, SIGFPE and SIGILL: removes the temporaries,
// then ends as the signal would have. A handler already there (a
// sanitizer's) is left as it is.
void RemoveTemporariesOnCrash();

}  // namespace pcx16
