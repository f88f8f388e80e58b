// The 16-colour picture's last steps, done as the eye sees colours (CIELAB):
// moving the palette's entries among the colours the DAC shows to where the
// dithered picture comes nearest the photograph, and the dithering itself.
#pragma once

#include <cstdint>
#include <vector>

#include "pcxfile/header.h"

namespace pcx16cmd {

// A colour in CIELAB (D65), each component in 1/64ths of a unit, in integers
// so that every machine and the page's build make the same choices.
struct Lab {
  std::int32_t l = 0, a = 0, b = 0;
  bool operator==(const Lab&) const = default;
};

Lab ToLab(const pcxfile::Rgb& c);

// Pixels given as red, green, blue, alpha (alpha ignored), width * height.
struct RgbPixels {
  const std::uint8_t* px = nullptr;
  int width = 0, height = 0;
};

// Moves the palette's entries other than the fixed colours, each among the
// colours the DAC shows, over a few rounds: the picture is dithered (or
// mapped to the nearest entries without dither), each entry goes to the mean
// of the picture's colours that took it, and the palette whose result comes
// nearest the picture (mean CIE76 difference) is kept. Returns one palette
// index a pixel, for the palette left.
std::vector<std::uint8_t> ShadeToPalette(const RgbPixels& img, std::vector<pcxfile::Rgb>& palette,
                                         const std::vector<pcxfile::Rgb>& fixed, bool dither);

}  // namespace pcx16cmd
