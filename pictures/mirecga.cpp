// The CGA test card: 320 x 200, four colours, two bits per pixel in one plane.
#include <string>
#include <utility>

#include "pictures/pictures.h"

namespace picturegen {

// The colours of the CGA mode 04h as the BIOS sets it (palette 1, bright):
// black, light cyan, light magenta, white.
const std::array<Rgb, 4> kCgaPalette = {
    {{0x00, 0x00, 0x00}, {0x55, 0xFF, 0xFF}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0xFF}}};

// A CGA pixel is 1.2 times as tall as it is wide: circles are drawn that much wider.
constexpr double kCgaAspect = 1.2;

Canvas MireCga() {
  Canvas c(320, 200, 0);
  const std::string title = "pcx16 - mire CGA";
  Text(c, (320 - TextWidth(title)) / 2, 6, title, 3);

  // The four colour values as bars, each with its number.
  constexpr int kBarLeft = 8, kBarW = 76, kBarTop = 20, kBarBottom = 59;
  for (int v = 0; v < 4; ++v) {
    const int x0 = kBarLeft + v * kBarW;
    FillRect(c, x0, kBarTop, x0 + kBarW - 1, kBarBottom, Solid(static_cast<Colour>(v)));
    const std::string label = std::to_string(v);
    Text(c, x0 + (kBarW - TextWidth(label)) / 2, 36, label, v == 0 ? 3 : 0);
  }
  FrameRect(c, kBarLeft - 1, kBarTop - 1, kBarLeft + 4 * kBarW, kBarBottom + 1, 1, Solid(3));

  // Geometry: a grid, rings that come out round on a 4:3 screen, diagonals.
  constexpr int kGeoTop = 66, kGeoBottom = 177, kGeoLeft = 8, kGeoRight = 311;
  for (int x = kGeoLeft; x <= kGeoRight; x += 16) FillRect(c, x, kGeoTop, x, kGeoBottom, Solid(1));
  for (int y = kGeoTop; y <= kGeoBottom; y += 16) FillRect(c, kGeoLeft, y, kGeoRight, y, Solid(1));
  FrameRect(c, kGeoLeft, kGeoTop, kGeoRight, kGeoBottom, 1, Solid(3));
  const double cx = 159.5, cy = 121.5;
  ThickLine(c, kGeoLeft, kGeoTop, kGeoRight, kGeoBottom, 1.2, Solid(2));
  ThickLine(c, kGeoLeft, kGeoBottom, kGeoRight, kGeoTop, 1.2, Solid(2));
  for (const auto& [r, v] : {std::pair{50.0, Colour{3}}, {32.0, Colour{2}}, {14.0, Colour{3}}}) {
    FillEllipse(c, cx, cy, (r + 1.5) * kCgaAspect, r + 1.5, Solid(v));
    FillEllipse(c, cx, cy, (r - 0.5) * kCgaAspect, r - 0.5, Solid(0));
  }
  FillEllipse(c, cx, cy, 3 * kCgaAspect, 3, Solid(2));

  // Alternate lines in colours 1 and 2: the two memory banks, side by side.
  for (int y = 182; y <= 191; ++y) FillRect(c, 8, y, 87, y, Solid(y % 2 == 0 ? 1 : 2));
  Text(c, 96, 183, "320 x 200, 4 couleurs", 3);

  FrameRect(c, 0, 0, 319, 199, 2, Solid(3));
  return c;
}
}  // namespace picturegen
