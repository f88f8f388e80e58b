// The system's side of the table of temporaries, one file per system: the
// removals, safe in a signal or crash handler, and the crash handlers.
#pragma once
#include <cstddef>

namespace pcx16 {

// The longest name the table holds, in bytes, with its end.
inline constexpr std::size_t kHeldPathBytes = 4096;

void RemoveHeldFile(const char* path);
void RemoveHeldFolder(const char* path);

}  // namespace pcx16
