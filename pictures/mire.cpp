// The 16-colour test card: the 16 colour values as numbered bars, a grid with
// circles and diagonals, a dithered grey ramp.
#include <string>

#include "pictures/pictures.h"

namespace picturegen {

// The standard VGA colours; components keep their low two bits clear, so the
// 6-bit DAC shows exactly these colours.
const Palette kVgaPalette = {{{0x00, 0x00, 0x00},
                              {0x00, 0x00, 0xA8},
                              {0x00, 0xA8, 0x00},
                              {0x00, 0xA8, 0xA8},
                              {0xA8, 0x00, 0x00},
                              {0xA8, 0x00, 0xA8},
                              {0xA8, 0x54, 0x00},
                              {0xA8, 0xA8, 0xA8},
                              {0x54, 0x54, 0x54},
                              {0x54, 0x54, 0xFC},
                              {0x54, 0xFC, 0x54},
                              {0x54, 0xFC, 0xFC},
                              {0xFC, 0x54, 0x54},
                              {0xFC, 0x54, 0xFC},
                              {0xFC, 0xFC, 0x54},
                              {0xFC, 0xFC, 0xFC}}};

namespace {

int Luma(const Rgb& c) { return (c.r * 30 + c.g * 59 + c.b * 11) / 100; }

}  // namespace

Canvas Mire() {
  Canvas c(640, 480, 0);
  const std::string title = "pcx16 - mire 16 couleurs";
  Text(c, (640 - TextWidth(title, 2)) / 2, 8, title, 15, Font::k8x16, 2);

  // The 16 colour values as bars, each with its number.
  constexpr int kBarLeft = 8, kBarW = 39, kBarTop = 48, kBarBottom = 191;
  for (int v = 0; v < 16; ++v) {
    const int x0 = kBarLeft + v * kBarW;
    FillRect(c, x0, kBarTop, x0 + kBarW - 1, kBarBottom, Solid(static_cast<Colour>(v)));
    const std::string label = std::to_string(v);
    // Value 6 shows entry 4 on the screen: contrast against what is shown.
    const Rgb shown = kVgaPalette[static_cast<std::size_t>(v == 6 ? 4 : v)];
    const Colour ink = Luma(shown) > 110 ? 0 : 15;
    Text(c, x0 + (kBarW - TextWidth(label)) / 2, 112, label, ink, Font::k8x16);
  }
  FrameRect(c, kBarLeft - 1, kBarTop - 1, kBarLeft + 16 * kBarW, kBarBottom + 1, 1, Solid(7));

  // Geometry: a grid, circles that must come out round, diagonals.
  constexpr int kGeoTop = 200, kGeoBottom = 399, kGeoLeft = 8, kGeoRight = 631;
  for (int x = kGeoLeft; x <= kGeoRight; x += 16)
    FillRect(c, x, kGeoTop, x, kGeoBottom, Solid((x - kGeoLeft) % 80 == 0 ? 7 : 8));
  for (int y = kGeoTop; y <= kGeoBottom; y += 16)
    FillRect(c, kGeoLeft, y, kGeoRight, y, Solid((y - kGeoTop) % 80 == 0 ? 7 : 8));
  FrameRect(c, kGeoLeft, kGeoTop, kGeoRight, kGeoBottom, 1, Solid(7));
  const double cx = 319.5, cy = 299.5;
  ThickLine(c, kGeoLeft, kGeoTop, kGeoRight, kGeoBottom, 1.5, Solid(1));
  ThickLine(c, kGeoLeft, kGeoBottom, kGeoRight, kGeoTop, 1.5, Solid(1));
  FillRing(c, cx, cy, 94, 97, Solid(15));
  FillRing(c, cx, cy, 62, 64, Solid(14));
  FillRing(c, cx, cy, 30, 32, Solid(11));
  ThickLine(c, cx - 100, cy, cx + 100, cy, 1.5, Solid(12));
  ThickLine(c, cx, cy - 100, cx, cy + 100, 1.5, Solid(12));
  FillCircle(c, cx, cy, 3, Solid(12));
  for (const auto& [px, py] :
       {std::pair{56.0, 248.0}, {583.0, 248.0}, {56.0, 351.0}, {583.0, 351.0}}) {
    FillRing(c, px, py, 36, 38, Solid(10));
    FillCircle(c, px, py, 20, Solid(9));
    FillCircle(c, px, py, 8, Solid(13));
  }

  // Grey ramp: black, dark grey, light grey, white, dithered between.
  constexpr int kRampTop = 410, kRampBottom = 455;
  constexpr std::array<Colour, 4> kGreys = {0, 8, 7, 15};
  for (int x = kGeoLeft; x <= kGeoRight; ++x) {
    const int t = (x - kGeoLeft) * 48 / (kGeoRight - kGeoLeft + 1);
    const std::size_t seg = static_cast<std::size_t>(t / 16);
    FillRect(c, x, kRampTop, x, kRampBottom,
             Dither(kGreys[seg], kGreys[std::min<std::size_t>(seg + 1, 3)], t % 16));
  }
  FrameRect(c, kGeoLeft - 1, kRampTop - 1, kGeoRight + 1, kRampBottom + 1, 1, Solid(7));
  Text(c, kGeoLeft, 462, "rampe de gris : 0 - 8 - 7 - 15", 7);
  const std::string size = "640 x 480, 16 couleurs";
  Text(c, kGeoRight + 1 - TextWidth(size), 462, size, 7);

  FrameRect(c, 0, 0, 639, 479, 2, Solid(15));
  FrameRect(c, 3, 3, 636, 476, 1, Solid(8));
  return c;
}
}  // namespace picturegen
