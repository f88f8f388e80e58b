// The clock's background: a wooden long-case clock with a brass dial plate
// and the pendulum window's inside.
#include <cmath>
#include <string>

#include "pictures/clock_parts.h"
#include "pictures/pictures.h"

namespace picturegen {

const Palette kClockPalette = clockpal::kPalette;

// The inside of the pendulum window: a dark back board with a brass hanger at
// the top; the pendulum images share it.
Canvas WindowInterior() {
  using namespace clockpal;
  Canvas c(kWindowW, kWindowH, kInterior);
  for (int x = 0; x < kWindowW; ++x)
    if (x % 12 == 5) FillRect(c, x, 0, x, kWindowH - 1, Dither(kInterior, kDarkWood, 4));
  FillRect(c, 0, 0, 2, kWindowH - 1, Dither(kInterior, kBlack, 10));
  FillRect(c, kWindowW - 3, 0, kWindowW - 1, kWindowH - 1, Dither(kInterior, kBlack, 10));
  FillRect(c, 0, kWindowH - 6, kWindowW - 1, kWindowH - 1, Dither(kInterior, kBlack, 8));
  FillRect(c, 18, 0, 29, 2, Solid(kDarkBrass));
  FillRect(c, 19, 0, 28, 0, Solid(kBrass));
  return c;
}

namespace {

using namespace clockpal;

void Room(Canvas& c) {
  // Wallpaper with soft stripes, a skirting board and a wooden floor.
  for (int x = 0; x < 640; x += 40) FillRect(c, x, 0, x + 7, 419, Dither(kWall, kNeutral, 3));
  for (int x = 20; x < 640; x += 40)
    for (int y = 20; y < 420; y += 40) FillCircle(c, x, y, 2, Dither(kWall, kNeutral, 6));
  FillRect(c, 0, 0, 639, 12, Dither(kWall, kDarkWood, 6));
  FillRect(c, 0, 412, 639, 429, Solid(kDarkWood));
  FillRect(c, 0, 412, 639, 413, Solid(kWood));
  for (int y = 430; y < 480; ++y) {
    const int board = (y - 430) / 10;
    FillRect(c, 0, y, 639, y,
             (y - 430) % 10 == 9 ? Solid(kDarkWood) : Dither(kWood, kLightWood, 2 + board));
  }
  for (int y = 430; y < 480; y += 10)
    for (int x = (y / 10 % 3) * 70; x < 640; x += 210)
      FillRect(c, x, y, x, y + 8, Solid(kDarkWood));

  // The clock's shadow on the wall.
  FillPolygon(c, {{402, 60}, {414, 72}, {414, 420}, {392, 420}, {392, 60}}, Sprinkle(kBlack, 6));
}

void ClockCase(Canvas& c) {
  // Base, with bracket feet on the floor.
  FillRect(c, 268, 376, 376, 426, Solid(kWood));
  FillRect(c, 262, 370, 382, 378, Solid(kLightWood));
  FillRect(c, 262, 378, 382, 379, Solid(kDarkWood));
  FrameRect(c, 280, 388, 364, 416, 2, Dither(kDarkWood, kWood, 4));
  FillRect(c, 268, 426, 286, 438, Solid(kDarkWood));
  FillRect(c, 358, 426, 376, 438, Solid(kDarkWood));
  FillRect(c, 268, 420, 376, 426, Solid(kDarkWood));
  FillRect(c, 370, 380, 376, 426, Dither(kWood, kDarkWood, 8));

  // Trunk with the pendulum window.
  FillRect(c, 282, 214, 362, 370, Dither(kWood, kLightWood, 3));
  for (int x = 286; x < 360; x += 9) FillRect(c, x, 214, x, 370, Dither(kWood, kDarkWood, 6));
  FillRect(c, 282, 214, 284, 370, Solid(kLightWood));
  FillRect(c, 358, 214, 362, 370, Solid(kDarkWood));
  FillRect(c, 294, 221, 353, 352, Solid(kDarkWood));
  FrameRect(c, 296, 223, 351, 350, 2, Solid(kBrass));
  FillRect(c, 296, 223, 351, 223, Solid(kBrassLight));
  FillRect(c, 298, 225, 349, 348, Solid(kBlack));
  FillRect(c, 322, 357, 325, 362, Solid(kBrass));  // keyhole escutcheon
  c.Set(323, 359, kBlack);
  c.Set(324, 359, kBlack);

  // Moulding between trunk and hood.
  FillRect(c, 246, 204, 398, 214, Solid(kWood));
  FillRect(c, 246, 204, 398, 205, Solid(kLightWood));
  FillRect(c, 246, 213, 398, 214, Solid(kDarkWood));
  FillRect(c, 258, 214, 386, 216, Solid(kDarkWood));

  // Hood: body, columns with brass capitals, pediment with finials.
  FillRect(c, 252, 62, 392, 204, Solid(kWood));
  FrameRect(c, 252, 62, 392, 204, 1, Solid(kDarkWood));
  for (const int colx : {254, 382}) {
    FillRect(c, colx, 72, colx + 8, 196, Solid(kLightWood));
    FillRect(c, colx + 6, 72, colx + 8, 196, Solid(kWood));
    FillRect(c, colx - 1, 66, colx + 9, 72, Solid(kBrass));
    FillRect(c, colx - 1, 196, colx + 9, 202, Solid(kBrass));
    FillRect(c, colx - 1, 66, colx + 9, 66, Solid(kBrassLight));
  }
  FillPolygon(c, {{242, 64}, {322, 24}, {402, 64}}, Solid(kWood));
  FillPolygon(c, {{262, 60}, {322, 31}, {382, 60}}, Dither(kWood, kDarkWood, 7));
  ThickLine(c, 242, 63, 322, 24, 2.5, Solid(kLightWood));
  ThickLine(c, 322, 24, 402, 63, 2.5, Solid(kDarkWood));
  FillRect(c, 242, 60, 402, 64, Solid(kLightWood));
  FillRect(c, 242, 64, 402, 65, Solid(kDarkWood));
  for (const auto& [fx, fy, r] :
       {std::array{322.0, 17.0, 7.0}, {248.0, 53.0, 5.0}, {396.0, 53.0, 5.0}}) {
    FillRect(c, static_cast<int>(fx) - 2, static_cast<int>(fy + r) - 1, static_cast<int>(fx) + 2,
             static_cast<int>(fy + r) + 5, Solid(kDarkBrass));
    FillCircle(c, fx, fy, r, Solid(kBrass));
    FillCircle(c, fx - r * 0.35, fy - r * 0.35, r * 0.4, Solid(kBrassLight));
  }
}

void DialPlate(Canvas& c) {
  const double cx = kCentreX, cy = kCentreY;
  // Door frame around the square brass dial plate, with spandrel ornaments.
  FillRect(c, 264, 76, 380, 194, Solid(kDarkWood));
  FillRect(c, 264, 76, 380, 77, Solid(kLightWood));
  FillRect(c, 266, 80, 378, 192, Solid(kBrass));
  FrameRect(c, 266, 80, 378, 192, 1, Solid(kDarkBrass));
  for (const auto& [sx, sy] :
       {std::pair{271.0, 85.0}, {373.0, 85.0}, {271.0, 187.0}, {373.0, 187.0}}) {
    const double dx = sx < cx ? 1 : -1, dy = sy < cy ? 1 : -1;
    FillCircle(c, sx + dx * 4, sy + dy * 4, 5, Solid(kDarkBrass));
    FillCircle(c, sx + dx * 3, sy + dy * 3, 3, Solid(kBrassLight));
    ThickLine(c, sx + dx * 8, sy + dy * 2, sx + dx * 20, sy, 2, Solid(kDarkBrass));
    ThickLine(c, sx + dx * 2, sy + dy * 8, sx, sy + dy * 20, 2, Solid(kDarkBrass));
  }
}

void Face(Canvas& c) {
  const double cx = kCentreX, cy = kCentreY;
  // Bezel, face and chapter ring. Within radius 40 the face stays plain: the
  // numerals and hands are drawn there.
  FillCircle(c, cx, cy, 56, Solid(kDarkBrass));
  FillRing(c, cx, cy, 51, 55, Solid(kBrass));
  FillPolygon(c, {{cx - 40, cy - 56}, {cx + 10, cy - 56}, {cx - 56, cy + 10}, {cx - 56, cy - 40}},
              [&](int x, int y) {
                const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                return d2 >= 51.5 * 51.5 && d2 <= 54.5 * 54.5 ? kBrassLight : kKeep;
              });
  FillCircle(c, cx, cy, 50.5, Solid(kFace));
  FillRing(c, cx, cy, 49, 50.5, Solid(kFaceShade));
  FillRing(c, cx, cy, 47.6, 48.4, Solid(kHand));
  for (int i = 0; i < 60; ++i) {
    const double a = i * 6 * 3.14159265358979 / 180;
    const bool hour = i % 5 == 0;
    const double r0 = hour ? 42 : 44.5, r1 = 47.5;
    ThickLine(c, cx + r0 * std::cos(a), cy + r0 * std::sin(a), cx + r1 * std::cos(a),
              cy + r1 * std::sin(a), hour ? 2.4 : 1.1, Solid(hour ? kNumeral : kHand));
  }
}

}  // namespace

Canvas DialFace() {
  Canvas c(640, 480, kWall);
  Room(c);
  ClockCase(c);
  DialPlate(c);
  Face(c);
  // The pendulum window's inside; the clock puts the pendulum there.
  c.Paste(WindowInterior(), kWindowX, kWindowY);
  return c;
}

}  // namespace picturegen
