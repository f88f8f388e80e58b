// The loaders' item reader: decoding into rows, and taking the items of the
// columns and lines that cannot reach the display without storing them.
#include "pcxshow/item_reader.h"

#include <algorithm>

#include "platform/simd/simd.h"

namespace pcxshow {

ItemReader::ItemReader(std::uint8_t* buffer, std::size_t index, BlockSource& source)
    : buffer_(buffer), index_(index), source_(source), ssse3_(pcx16::UseSsse3()) {}

ItemReader::ItemReader(std::uint8_t* buffer, ReaderPlace place, BlockSource& source)
    : ItemReader(buffer, place.index, source) {
  exhausted_ = place.exhausted;
  if (exhausted_) MeasurePasses();
}

void ItemReader::Refill() {
  index_ = 0;
  if (exhausted_) return;
  if (source_.ReadBlock(buffer_) != 0) return;
  exhausted_ = true;
  MeasurePasses();
}

void ItemReader::MeasurePasses() {
  // From now on the buffer is taken round and round: what one pass gives
  // from an item at 0 or 1 (a count byte at 1023 takes its data byte from 0).
  for (std::size_t start = 0; start < passes_.size(); ++start) {
    std::size_t i = start;
    std::int64_t columns = 0;
    while (i < kBlockBytes) {
      const std::uint8_t b = buffer_[i];
      const bool counted = pcxfile::IsCountByte(b);
      columns += counted ? pcxfile::Repeats(b) : 1;
      i += counted ? 2 : 1;
    }
    passes_[start] = {columns, i - kBlockBytes};
  }
}

void ItemReader::Decode(std::uint8_t* row, int columns, Run& run) {
  int column = 0;
  if (run.repeats > 0) {
    column = std::min(run.repeats, columns);
    FillRun(row, run.data, column);
    run.repeats -= column;
  }
  while (column < columns) {
    WideItems(buffer_, index_, row, columns, column, run, ssse3_);
    if (index_ >= kBlockBytes) {
      Refill();
    } else if (column < columns) {
      // Near the buffer's end: an item at a time, into the next block.
      do {
        const Item item = TakeItem();
        FillRun(row + column, item.data, item.count);
        column += item.count;
        if (column >= columns) {
          run = {item.data, column - columns};
          break;
        }
      } while (index_ + 16 > kBlockBytes);
    }
  }
}

// Items while they lie wholly in the buffer, until the columns are done.
void ItemReader::SkipInBuffer(std::int64_t& columns, Run& run) {
  SkipWindows(buffer_, index_, columns, ssse3_);
  std::size_t i = index_;
  while (columns > 0 && i + 1 < kBlockBytes) {
    const std::uint8_t b = buffer_[i];
    int count = 1;
    std::uint8_t data = b;
    if (pcxfile::IsCountByte(b)) {
      count = pcxfile::Repeats(b);
      data = buffer_[++i];
    }
    ++i;
    if (count >= columns) {
      run = {data, static_cast<int>(count - columns)};
      columns = 0;
    } else {
      columns -= count;
    }
  }
  index_ = i;
}

// Whole passes through the unchanging buffer at once. With two possible
// starts, the start after one pass lies on a cycle of one pass or two; as
// many whole cycles as leave some columns are dropped (the index comes back
// to where it was), the rest is walked.
void ItemReader::SkipPasses(std::int64_t& columns) {
  if (columns > passes_[index_].columns) {
    columns -= passes_[index_].columns;
    index_ = passes_[index_].next;
  }
  const Pass& pass = passes_[index_];
  std::int64_t cycle = pass.columns;
  if (pass.next != index_) cycle += passes_[pass.next].columns;
  if (columns > cycle) columns -= (columns - 1) / cycle * cycle;
}

void ItemReader::Skip(std::int64_t columns, Run& run) {
  const std::int64_t carried = std::min<std::int64_t>(run.repeats, columns);
  run.repeats -= static_cast<int>(carried);
  columns -= carried;
  while (columns > 0) {
    if (exhausted_ && index_ < 2) SkipPasses(columns);
    SkipInBuffer(columns, run);
    if (index_ >= kBlockBytes) {
      Refill();
    } else if (columns > 0) {
      // The item at byte 1023, whose data byte may come with the next block.
      const Item item = TakeItem();
      if (item.count >= columns) {
        run = {item.data, static_cast<int>(item.count - columns)};
        columns = 0;
      } else {
        columns -= item.count;
      }
    }
  }
}

void ItemReader::SkipLines(std::int64_t lines, std::int64_t columns) {
  // Once the buffer no longer changes, where a line ends depends only on
  // where it began: when a beginning comes round again, the lines since then
  // repeat, and whole rounds of them are dropped.
  std::array<std::int64_t, kBlockBytes> begun_at;
  begun_at.fill(-1);
  for (std::int64_t n = 0; n < lines; ++n) {
    if (exhausted_) {
      if (begun_at[index_] >= 0) {
        const std::int64_t round = n - begun_at[index_];
        n += (lines - n) / round * round;
        if (n >= lines) break;
      }
      begun_at[index_] = n;
    }
    Run dropped;
    Skip(columns, dropped);
  }
}

}  // namespace pcxshow
