// The landscape: evening sky, sun, snowy mountains, a lake with their
// reflection, a house, trees, a signature.
#include <cmath>
#include <string>

#include "pictures/pictures.h"

namespace picturegen {

// Colour value 6 shows entry 4 once the graphics interface has set up the
// palette registers, so the picture never uses it and gives entry 6 the
// colour of entry 4.
namespace land {
constexpr Colour kNight = 0, kDeepBlue = 1, kBlue = 2, kPaleSky = 3, kOrange = 4, kFarHill = 5,
                 kNearHill = 7, kDarkGreen = 8, kGrass = 9, kLightGreen = 10, kBrown = 11,
                 kRoof = 12, kCream = 13, kYellow = 14, kWhite = 15;
constexpr Palette kPalette = {{{16, 16, 40},
                               {32, 56, 136},
                               {72, 120, 200},
                               {164, 200, 236},
                               {236, 144, 40},
                               {140, 140, 184},
                               {236, 144, 40},
                               {92, 88, 120},
                               {28, 84, 40},
                               {76, 148, 56},
                               {156, 204, 88},
                               {112, 68, 36},
                               {188, 48, 36},
                               {232, 216, 172},
                               {252, 236, 112},
                               {252, 252, 252}}};
}  // namespace land

const Palette kLandPalette = land::kPalette;

namespace {

using namespace land;
constexpr int kHorizon = 290;
constexpr double kLakeX = 440, kLakeRx = 260, kLakeRy = 100;

void Sky(Canvas& c) {
  // Sky: deep blue at the top through blue and pale blue to a warm glow.
  for (int y = 0; y < kHorizon; ++y) {
    Paint p;
    if (y < 110)
      p = Dither(kDeepBlue, kBlue, y * 17 / 110);
    else if (y < 215)
      p = Dither(kBlue, kPaleSky, (y - 110) * 17 / 105);
    else
      p = Dither(kPaleSky, kYellow, std::min(6, (y - 215) / 10));
    FillRect(c, 0, y, 639, y, p);
  }
  // Sun with a dithered halo.
  FillCircle(c, 470, 150, 46, Sprinkle(kYellow, 3));
  FillCircle(c, 470, 150, 38, Sprinkle(kYellow, 7));
  FillCircle(c, 470, 150, 29, Solid(kOrange));
  FillCircle(c, 470, 150, 26, Solid(kYellow));
  // Clouds.
  for (const auto& [x, y, s] :
       {std::array{120.0, 70.0, 1.0}, {300.0, 44.0, 0.8}, {590.0, 90.0, 0.7}}) {
    FillEllipse(c, x, y + 6 * s, 70 * s, 14 * s, Dither(kWhite, kPaleSky, 8));
    FillEllipse(c, x - 28 * s, y, 30 * s, 16 * s, Solid(kWhite));
    FillEllipse(c, x + 8 * s, y - 8 * s, 34 * s, 22 * s, Solid(kWhite));
    FillEllipse(c, x + 40 * s, y + 2 * s, 26 * s, 14 * s, Solid(kWhite));
    FillEllipse(c, x, y + 12 * s, 64 * s, 6 * s, Dither(kWhite, kPaleSky, 10));
  }
}

void Mountains(Canvas& c) {
  // Far mountains with snow above a jagged snow line. The sun stands on the
  // right: each mountain is in shade left of the ridge that runs down from its
  // peak.
  const std::vector<Point> far = {{0, kHorizon}, {0, 196},   {70, 160},      {120, 186}, {200, 118},
                                  {260, 170},    {300, 150}, {370, 196},     {430, 176}, {520, 128},
                                  {585, 170},    {640, 150}, {640, kHorizon}};
  const std::vector<Point> peaks = {{70, 160}, {200, 118}, {300, 150}, {520, 128}, {640, 150}};
  FillPolygon(c, far, [&](int x, int y) {
    double ridge = 1e9;
    for (const Point& pk : peaks) {
      const double rx = pk.x - (y - pk.y) * 0.45;
      if (std::abs(rx - x) < std::abs(ridge - x)) ridge = rx;
    }
    const bool shade = x < ridge;
    const double snow = 168 + 6 * std::sin(x * 0.21) + 4 * std::sin(x * 0.057);
    if (y < snow) return shade && DitherBit(x, y, 10) ? kPaleSky : kWhite;
    return shade && DitherBit(x, y, 8) ? kNearHill : kFarHill;
  });
  // Near hills, darker towards their feet.
  const std::vector<Point> near = {{0, kHorizon}, {0, 236},   {60, 222},      {150, 248},
                                   {240, 214},    {330, 252}, {420, 230},     {500, 256},
                                   {580, 226},    {640, 240}, {640, kHorizon}};
  FillPolygon(c, near, [](int x, int y) {
    return DitherBit(x, y, std::clamp((y - 230) / 4, 0, 12)) ? kDarkGreen : kNearHill;
  });
}

// Meadow, lighter in the distance.
void Meadow(Canvas& c) {
  for (int y = kHorizon; y < 480; ++y) {
    Paint p;
    if (y < 330)
      p = Dither(kGrass, kLightGreen, (330 - y) / 5);
    else if (y < 420)
      p = Solid(kGrass);
    else
      p = Dither(kGrass, kDarkGreen, std::min(12, (y - 420) / 5));
    FillRect(c, 0, y, 639, y, p);
  }
}

bool InLake(int x, int y) {
  const double dx = (x - kLakeX) / kLakeRx, dy = (y - kHorizon + 0.5) / kLakeRy;
  return y >= kHorizon && dx * dx + dy * dy <= 1.0;
}

// The water's colour for a colour of the sky and hills it mirrors.
Colour Mirrored(Colour src) {
  switch (src) {
    case kWhite:
      return kPaleSky;
    case kPaleSky:
      return kBlue;
    case kYellow:
      return kPaleSky;
    case kFarHill:
      return kNearHill;
    case kNearHill:
      return kDarkGreen;
    case kDarkGreen:
      return kNight;
    default:
      return kDeepBlue;
  }
}

void Lake(Canvas& c) {
  // The lake mirrors the sky and the hills, with ripples and the sun's glitter.
  const Canvas above = c;
  for (int y = kHorizon; y < kHorizon + static_cast<int>(kLakeRy); ++y)
    for (int x = 0; x < 640; ++x) {
      if (!InLake(x, y)) continue;
      const int depth = y - kHorizon;
      const int ripple = ((y * 7) % 5) - 2;
      const Colour src = above.Get(std::clamp(x + ripple, 0, 639), kHorizon - 1 - depth);
      Colour v = Mirrored(src);
      if (depth % 6 == 3 && ((x + y * 5) / 22) % 3 == 0) v = kPaleSky;
      const int glitter = 10 + depth / 3;
      if (std::abs(x - 470) < glitter && depth % 3 != 0 && DitherBit(x, y, 9 - depth / 12))
        v = depth % 3 == 1 ? kYellow : kOrange;
      c.Set(x, y, v);
    }
  // A light shore around the water.
  for (int y = kHorizon; y < 400; ++y)
    for (int x = 0; x < 640; ++x)
      if (!InLake(x, y) && (InLake(x + 2, y) || InLake(x - 2, y) || InLake(x, y - 2)))
        c.Set(x, y, DitherBit(x, y, 8) ? kCream : kLightGreen);
}

void House(Canvas& c) {
  // The house: cream walls, red roof, lit windows, smoke from the chimney.
  FillRect(c, 78, 304, 192, 366, Solid(kCream));
  FillRect(c, 78, 304, 192, 309, Dither(kCream, kBrown, 6));
  FillRect(c, 164, 258, 176, 290, Solid(kBrown));
  FillRect(c, 162, 256, 178, 259, Solid(kNight));
  FillPolygon(c, {{68, 306}, {135, 252}, {202, 306}}, Solid(kRoof));
  ThickLine(c, 68, 306, 135, 252, 2.5, Solid(kNight));
  ThickLine(c, 135, 252, 202, 306, 2.5, Solid(kNight));
  ThickLine(c, 68, 306, 202, 306, 2, Solid(kNight));
  FillPolygon(c, {{135, 258}, {198, 306}, {135, 306}}, Sprinkle(kNight, 4));
  FillCircle(c, 135, 285, 7, Solid(kYellow));
  FrameRect(c, 127, 277, 143, 293, 1, Solid(kNight));
  FillRect(c, 124, 326, 146, 366, Solid(kBrown));
  FrameRect(c, 124, 326, 146, 366, 1, Solid(kNight));
  FillCircle(c, 141, 347, 1.5, Solid(kYellow));
  for (const int wx : {90, 158}) {
    FillRect(c, wx, 318, wx + 22, 340, Solid(kYellow));
    FillRect(c, wx + 11, 318, wx + 11, 340, Solid(kBrown));
    FillRect(c, wx, 329, wx + 22, 329, Solid(kBrown));
    FrameRect(c, wx - 1, 317, wx + 23, 341, 1, Solid(kNight));
    FillRect(c, wx - 3, 342, wx + 25, 344, Solid(kBrown));
  }
  FrameRect(c, 78, 304, 192, 366, 1, Solid(kNight));
  for (int k = 0; k < 5; ++k)
    FillEllipse(c, 172 + k * 7 + 3 * std::sin(k), 246 - k * 14, 5 + k * 1.6, 4 + k,
                Sprinkle(kWhite, 10 - 2 * k));
  // A path from the door to the front.
  FillPolygon(c, {{126, 367}, {144, 367}, {200, 480}, {100, 480}}, Dither(kCream, kLightGreen, 5));
}

void Trees(Canvas& c) {
  // Pines on the far left.
  for (const auto& [x, base, hgt] : {std::array{26, 372, 96}, {52, 360, 74}, {10, 352, 60}}) {
    FillRect(c, x - 2, base - 10, x + 2, base, Solid(kBrown));
    for (int k = 0; k < 3; ++k) {
      const double top = base - hgt + k * hgt / 4.0, bottom = base - 8 - (2 - k) * hgt / 6.0;
      const double half = 10 + k * 5;
      const int trunk = x;
      FillPolygon(c, {{x + 0.5, top}, {x + 0.5 + half, bottom}, {x + 0.5 - half, bottom}},
                  [trunk](int px, int py) {
                    return px > trunk && DitherBit(px, py, 6) ? kNight : kDarkGreen;
                  });
    }
  }

  // Round trees beside the house.
  for (const auto& [x, y, r] : {std::array{228.0, 316.0, 26.0}, {262.0, 330.0, 18.0}}) {
    FillRect(c, static_cast<int>(x) - 3, static_cast<int>(y), static_cast<int>(x) + 3,
             static_cast<int>(y + r * 2.1), Solid(kBrown));
    FillCircle(c, x, y, r, Solid(kDarkGreen));
    FillCircle(c, x - r * 0.45, y - r * 0.2, r * 0.62, Solid(kGrass));
    FillCircle(c, x + r * 0.35, y - r * 0.45, r * 0.5, Dither(kGrass, kLightGreen, 6));
    FillCircle(c, x + r * 0.3, y + r * 0.3, r * 0.55, Sprinkle(kNight, 5));
  }
  // A big tree in the right foreground.
  FillPolygon(c, {{560, 470}, {584, 470}, {578, 360}, {566, 360}}, Solid(kBrown));
  ThickLine(c, 572, 390, 540, 352, 5, Solid(kBrown));
  ThickLine(c, 574, 380, 606, 340, 5, Solid(kBrown));
  for (const auto& [x, y, r] : {std::array{572.0, 330.0, 46.0},
                                {536.0, 346.0, 30.0},
                                {608.0, 342.0, 32.0},
                                {574.0, 296.0, 32.0}}) {
    FillCircle(c, x, y, r, Solid(kDarkGreen));
    FillCircle(c, x - r * 0.3, y - r * 0.3, r * 0.6, Dither(kDarkGreen, kGrass, 9));
    FillCircle(c, x - r * 0.4, y - r * 0.45, r * 0.3, Dither(kGrass, kLightGreen, 7));
  }
  FillEllipse(c, 576, 472, 60, 6, Sprinkle(kNight, 6));
  // Flowers in the grass.
  for (int k = 0; k < 40; ++k) {
    const int fx = (k * 157 + 23) % 620 + 10, fy = 410 + (k * 89) % 60;
    if (fx > 90 && fx < 210) continue;
    c.Set(fx, fy, k % 3 == 0 ? kRoof : (k % 3 == 1 ? kYellow : kWhite));
    c.Set(fx + 1, fy, kDarkGreen);
  }
}

}  // namespace

Canvas Paysage() {
  Canvas c(640, 480, kDeepBlue);
  Sky(c);
  Mountains(c);
  Meadow(c);
  Lake(c);
  House(c);
  Trees(c);
  // Signature.
  const std::string sig = "Soir d'\x82t\x82 au bord du lac - pcx16";
  Text(c, 632 - TextWidth(sig) + 1, 465, sig, kDarkGreen);
  Text(c, 632 - TextWidth(sig), 464, sig, kCream);
  return c;
}

}  // namespace picturegen
