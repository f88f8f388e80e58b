// The C library's heap during a batch of pictures: what one picture frees
// stays in the process for the next instead of going back to the system.
#pragma once

#include <cstddef>

namespace pcx16cmd {

// Keeps freed blocks of up to `bound` bytes in all in the heap (glibc; a no-op
// elsewhere). Each picture allocates the same machine, screen and compressor
// afresh; without this, each is faulted in page by page again.
void KeepFreedMemory(std::size_t bound);

}  // namespace pcx16cmd
