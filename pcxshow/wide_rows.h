// The loader's fast path: items taken many at a time from the block buffer
// into a row with room behind it, where a store may run on past the columns
// it gives (the next items overwrite what lies beyond).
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

// 64 bytes of v from p on: any run (at most 63) in one go.
inline void Fill64(std::uint8_t* p, std::uint8_t v) { std::memset(p, v, 64); }

// Items from buffer[index] on into row, from column on up to end: each item
// with one 64-byte store whatever its count, stretches of single writes
// sixteen file bytes at a time where `ssse3`. Goes on while an item lies
// wholly in the buffer (index + 16 <= kBlockBytes); stops once the column
// reaches end, with run keeping what the last item still had to give.
// Leaves index at the next item; index may reach kBlockBytes.
void WideItems(const std::uint8_t* buffer, std::size_t& index, std::uint8_t* row, int end,
               int& column, Run& run, bool ssse3);

}  // namespace pcxshow
