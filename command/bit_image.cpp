// A bit image back to a picture, for pcx16 sprite --from-const.
#include "command/bit_image.h"

namespace pcx16cmd {

// Works pixel by pixel, gathering the four bits of each colour value from four separate plane
// rows. f is assigned only after both size checks have passed, so a refusal leaves it as it was.
bool BitImageFrame(const std::vector<std::uint8_t>& b, const std::vector<pcx16::Rgb8>& colours,
                   pcx16::IndexedFrame& f, std::string* error) {
  if (b.size() < 4) {
    *error = "the array is too short for a bit image";
    return false;
  }
  // The words hold sizes less one: bytes 2F 00 77 00 give 47 + 1 = 48 wide and 119 + 1 = 120 high.
  const int w = (b[0] | b[1] << 8) + 1, h = (b[2] | b[3] << 8) + 1;
  // Rows end on whole bytes: 48 pixels take 6 bytes, 49 take 7.
  const std::size_t row = static_cast<std::size_t>((w + 7) / 8);
  if (b.size() < 4 + 4 * row * static_cast<std::size_t>(h)) {
    *error = "the array is too short for a " + std::to_string(w) + " x " + std::to_string(h) +
             " bit image";
    return false;
  }
  f = {w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * static_cast<std::size_t>(h)),
       colours};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t v = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        // Plane 3 comes first in a row, so bit k lies in plane row 3 - k. With 6-byte rows, bit 0
        // of the pixel x = 10, y = 1 is in byte 4 + (4 + 3) * 6 + 1 = 47, under mask 20h.
        const std::size_t at =
            4 + (static_cast<std::size_t>(y) * 4 + (3 - k)) * row + static_cast<std::size_t>(x / 8);
        if (b[at] & (0x80 >> (x % 8))) v = static_cast<std::uint8_t>(v | (1u << k));
      }
      f.pixels[static_cast<std::size_t>(y * w + x)] = v;
    }
  return true;
}

}  // namespace pcx16cmd
