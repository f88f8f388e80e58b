// Glyphs of code page 437, taken at build time from the system's console fonts:
// 8 x 16 for the text screen and the BIOS, 8 x 8 for the graphics interface.
#pragma once

#include <array>
#include <cstdint>

namespace pcx16 {

// Row r of glyph ch; bit 7 is the leftmost pixel.
extern const std::array<std::array<std::uint8_t, 16>, 256> kFont8x16;
extern const std::array<std::array<std::uint8_t, 8>, 256> kFont8x8;

}  // namespace pcx16
