// The loader's fast paths: items taken many at a time from the block buffer
// into a row with room behind it, where a store may run on past the columns
// it gives (the next items overwrite what lies beyond), or only counted where
// they cannot reach the display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pcxshow {

// Bytes in one block of the file, the size of ReadBuffer.
constexpr std::size_t kBlockBytes = 1024;
// What a row must have behind its last column for the wide stores.
constexpr std::size_t kRowSlack = 64;

// A run under way: its data byte and the repetitions still due.
struct Run {
  std::uint8_t data = 0;
  int repeats = 0;
};

// At least `count` (1-63) bytes of v from p on, and at most 64: one 16-byte
// store for the short runs most items are, four for the longest.
inline void FillRun(std::uint8_t* p, std::uint8_t v, int count) {
  std::memset(p, v, 16);
  if (count > 16) std::memset(p + 16, v, 48);
}

// Items from buffer[index] on into row, from column on up to end: each item
// with one wide store (FillRun), stretches of items that write once or twice
// sixteen file bytes at a time where `ssse3`. Goes on while an item lies
// wholly in the buffer (index + 16 <= kBlockBytes); stops once the column
// reaches end, with run keeping what the last item still had to give.
// Leaves index at the next item; index may reach kBlockBytes.
void WideItems(const std::uint8_t* buffer, std::size_t& index, std::uint8_t* row, int end,
               int& column, Run& run, bool ssse3);

// Takes whole items from buffer[index] on without storing them, 32 file
// bytes at a time, while a window lies wholly in the buffer and gives fewer
// than `columns` columns; takes those columns off. Starts at an item and
// stops at one, in front of the item that reaches `columns` or near the
// buffer's end. Does nothing without `ssse3`.
void SkipWindows(const std::uint8_t* buffer, std::size_t& index, std::int64_t& columns, bool ssse3);

}  // namespace pcxshow
