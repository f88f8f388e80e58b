#include "command/batch_heap.h"

#if defined(__GLIBC__)
#include <malloc.h>

#include <algorithm>
#include <climits>
#endif

namespace pcx16cmd {

void KeepFreedMemory([[maybe_unused]] std::size_t bound) {
#if defined(__GLIBC__)
  // glibc gives back the top of a heap over the trim threshold, and maps
  // large blocks on their own (each unmapped when freed) over the mmap one;
  // its own sliding thresholds reach a picture's sizes only after a few have
  // gone back. Blocks stay below 32 MiB, the most glibc takes; larger ones
  // (an enlarged screen) are mapped as before.
  const auto trim = static_cast<int>(std::min<std::size_t>(bound, INT_MAX));
  mallopt(M_TRIM_THRESHOLD, trim);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}

}  // namespace pcx16cmd
