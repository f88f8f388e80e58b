// The 640 x 480 16-colour screen's bytes as pixel values, as the VGA scans
// them out: bit 7 - k of a plane byte is pixel k of the eight it covers, and
// plane p gives bit p of each pixel's colour value.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace pcx16 {

// Byte k of entry v (in memory order) is bit 7 - k of v: one plane byte spread
// over the eight pixel bytes it covers, leftmost pixel first.
inline constexpr std::array<std::uint64_t, 256> kPlaneByteSpread = [] {
  std::array<std::uint64_t, 256> bits{};
  for (unsigned v = 0; v < 256; ++v) {
    for (unsigned k = 0; k < 8; ++k) {
      const unsigned byte = std::endian::native == std::endian::little ? k : 7 - k;
      bits[v] |= std::uint64_t{(v >> (7 - k)) & 1u} << (8 * byte);
    }
  }
  return bits;
}();

// Eight pixels of the planar screen, the colour value of each in one byte
// (leftmost first, in memory order): one byte of each plane at offset i.
inline std::uint64_t EightPixels(const std::uint8_t* const planes[4], std::size_t i) {
  const auto& spread = kPlaneByteSpread;
  return spread[planes[0][i]] | (spread[planes[1][i]] << 1) | (spread[planes[2][i]] << 2) |
         (spread[planes[3][i]] << 3);
}

}  // namespace pcx16
