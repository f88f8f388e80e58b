// The loader's plain item loop: one wide store per item, with the stretches
// of short items handed to the SSSE3 windows (ssse3_windows.cpp) where the
// switch allows them.
#include "pcxshow/wide_rows.h"

#include "pcxfile/items.h"
#include "pcxshow/ssse3_windows.h"
#include "platform/simd/simd.h"

namespace pcxshow {

void SkipWindows(const std::uint8_t* buffer, std::size_t& index, std::int64_t& columns,
                 bool ssse3) {
#if PCX16_SSSE3
  if (ssse3) SkipWindowsSsse3(buffer, index, columns);
#else
  (void)buffer, (void)index, (void)columns, (void)ssse3;
#endif
}

void WideItems(const std::uint8_t* buffer, std::size_t& index, std::uint8_t* row, int end,
               int& column_io, Run& run, bool ssse3) {
  // Index and column in registers: the byte stores into the row could alias
  // anything reached by address.
  std::size_t i = index;
  int column = column_io;
  while (column < end && i + 16 <= kBlockBytes) {
    const std::uint8_t b = buffer[i];
    const std::size_t counted = pcxfile::IsCountByte(b) ? 1 : 0;
    const int count = counted != 0 ? pcxfile::Repeats(b) : 1;
    const std::uint8_t data = buffer[i + counted];
#if PCX16_SSSE3
    // Two short items in a row: likely a stretch of them (noise, dithering,
    // fine patterns), taken sixteen file bytes at a time.
    if (count <= 2 && ssse3) {
      const std::uint8_t next = buffer[i + counted + 1];
      if (!pcxfile::IsCountByte(next) || pcxfile::CountOf(next) <= 2) {
        // Values in and out: the index and column stay in registers.
        const Place done = ShortItems(buffer, i, row, column, end);
        if (done.index != i) {
          i = done.index;
          column = done.column;
          continue;
        }
      }
    }
#else
    (void)ssse3;
#endif
    FillRun(row + column, data, count);
    i += 1 + counted;
    column += count;
    if (column >= end) {
      run = {data, column - end};
      column = end;
      break;
    }
  }
  index = i;
  column_io = column;
}

}  // namespace pcxshow
