// A bit image as GetImage leaves it (width - 1 and height - 1 as 16-bit
// little-endian words, then each row as four plane rows, planes 3, 2, 1, 0)
// turned into a picture: what pcx16 sprite shows of a constant text. Its
// bytes come from outside: sizes are checked against them before any pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/screen.h"

namespace pcx16cmd {

// The picture in the given colours; false with a reason in error when the
// bytes are too few for the sizes they give.
bool BitImageFrame(const std::vector<std::uint8_t>& b, const std::vector<pcx16::Rgb8>& colours,
                   pcx16::IndexedFrame& f, std::string* error);

}  // namespace pcx16cmd
