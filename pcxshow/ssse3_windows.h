// The loader's SSSE3 windows, beside its plain item loop (wide_rows.cpp):
// items taken sixteen file bytes at a time. Only in builds that can hold
// SSSE3 code, and called only where UseSsse3() said yes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pcxshow/wide_rows.h"
#include "platform/simd/simd.h"

#if PCX16_SSSE3

namespace pcxshow {

// Where a stretch of short items ended.
struct Place {
  std::size_t index;
  int column;
};

// Items that write once or twice (data bytes, and count bytes with a count
// of 0, 1 or 2) from buffer[i] on into row at column, up to end; stops in
// front of a count of 3 or more, at an item, or near the buffer's end.
// Stores may run on up to 63 bytes past `end` (the row's slack).
PCX16_TARGET_SSSE3 Place ShortItems(const std::uint8_t* buffer, std::size_t i, std::uint8_t* row,
                                    int column, int end);

// SkipWindows (wide_rows.h) on this processor.
PCX16_TARGET_SSSE3 void SkipWindowsSsse3(const std::uint8_t* buffer, std::size_t& index,
                                         std::int64_t& columns);

}  // namespace pcxshow

#endif
