// The items of a PCX file's picture data, the one statement of their rule:
// a byte of C0h or more is a count byte, its low six bits the count, and the
// byte after it the data byte written that many times; any other byte is a
// data byte written once. The loaders write a count of 0 once, as 1.
#pragma once

#include <cstdint>

namespace pcxfile {

// The two top bits that mark a count byte, and the count's bits below them.
constexpr std::uint8_t kCountMark = 0xC0;
constexpr std::uint8_t kCountBits = 0x3F;
// The longest run one item gives.
constexpr int kMaxCount = kCountBits;

constexpr bool IsCountByte(std::uint8_t b) { return b >= kCountMark; }
// The count a count byte carries (0-63).
constexpr int CountOf(std::uint8_t count_byte) { return count_byte & kCountBits; }
// The times the loaders write a count byte's data byte: its count, and once
// for a count of 0.
constexpr int Repeats(std::uint8_t count_byte) {
  return CountOf(count_byte) > 1 ? CountOf(count_byte) : 1;
}
// The count byte of a run of n (1-63).
constexpr std::uint8_t CountByte(int n) { return static_cast<std::uint8_t>(kCountMark | n); }

}  // namespace pcxfile
