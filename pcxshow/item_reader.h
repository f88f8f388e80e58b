// The loaders' one reader of picture items: bytes from the 1024-byte block
// buffer, the next block brought in right after byte 1023 has been taken
// (also when that byte is a count byte), items decoded into rows or only
// taken where they cannot reach the display.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pcxfile/items.h"
#include "pcxshow/wide_rows.h"
#include "platform/simd/simd.h"

namespace pcxshow {

// Where the blocks come from: the picture file through DOS, or memory.
class BlockSource {
 public:
  virtual ~BlockSource() = default;
  // Up to 1024 bytes into buffer from its first byte on; how many came.
  virtual std::size_t ReadBlock(std::uint8_t* buffer) = 0;
};

// One item: its data byte and how many times it is written (1-63).
struct Item {
  std::uint8_t data;
  int count;
};

// Where a reader stands between two pieces of work on the same buffer.
struct ReaderPlace {
  std::size_t index = 0;
  // A block read brought nothing: the buffer is taken round and round.
  bool exhausted = false;
};

class ItemReader {
 public:
  ItemReader(std::uint8_t* buffer, std::size_t index, BlockSource& source);
  // Goes on from where another reader left the same, unchanged buffer.
  ItemReader(std::uint8_t* buffer, ReaderPlace place, BlockSource& source);
  ItemReader(const ItemReader&) = delete;
  ItemReader& operator=(const ItemReader&) = delete;

  std::size_t index() const { return index_; }
  ReaderPlace place() const { return {index_, exhausted_}; }
  // The path the reader's wide loops take, fixed when it was made.
  pcx16::SimdPath path() const {
    return ssse3_ ? pcx16::SimdPath::kSsse3 : pcx16::SimdPath::kPlain;
  }

  std::uint8_t TakeByte() {
    const std::uint8_t b = buffer_[index_];
    if (++index_ >= kBlockBytes) Refill();
    return b;
  }
  // A data byte written once, or a count byte and its data byte written
  // max(count, 1) times.
  Item TakeItem() {
    const std::uint8_t b = TakeByte();
    if (!pcxfile::IsCountByte(b)) return {b, 1};
    return {TakeByte(), pcxfile::Repeats(b)};
  }

  // Decodes `columns` columns into row (which has kRowSlack bytes behind
  // them), the run under way first; run keeps what the last item still had
  // to give.
  void Decode(std::uint8_t* row, int columns, Run& run);
  // Takes the items of `columns` columns without storing them, the run under
  // way first; run keeps what the last item still had to give.
  void Skip(std::int64_t columns, Run& run);
  // Takes `lines` lines of `columns` columns each, every line beginning with
  // a new item.
  void SkipLines(std::int64_t lines, std::int64_t columns);

 private:
  // What one pass through an unchanging buffer gives, from an item at 0 or 1
  // to the next pass's first item (again at 0 or 1).
  struct Pass {
    std::int64_t columns = 0;
    std::size_t next = 0;
  };

  void Refill();
  void MeasurePasses();
  void SkipInBuffer(std::int64_t& columns, Run& run);
  void SkipPasses(std::int64_t& columns);

  std::uint8_t* buffer_;
  std::size_t index_;
  BlockSource& source_;
  bool ssse3_;
  // A block read brought nothing: the file is at its end, so every later read
  // would bring nothing and the buffer keeps what it holds. Such reads are
  // not made; the buffer is then taken round and round as it is.
  bool exhausted_ = false;
  std::array<Pass, 2> passes_{};
};

}  // namespace pcxshow
