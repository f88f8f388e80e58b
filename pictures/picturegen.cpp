// picturegen: draws the pictures that come with pcx16 and writes them as
// 16-colour, four-plane PCX files. Run it with the folder to write into:
//   build/bin/picturegen pictures
// Everything is drawn with integer-friendly helpers and fixed choices, so a run
// gives the same bytes every time.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pc/font.h"

namespace picturegen {

using Colour = std::uint8_t;

struct Rgb {
  std::uint8_t r, g, b;
};
using Palette = std::array<Rgb, 16>;

// A paint gives the colour value of a pixel; kKeep leaves the pixel as it is.
constexpr Colour kKeep = 0xFF;
using Paint = std::function<Colour(int x, int y)>;

// 4 x 4 ordered-dither thresholds.
constexpr std::array<std::array<int, 4>, 4> kBayer = {
    {{{0, 8, 2, 10}}, {{12, 4, 14, 6}}, {{3, 11, 1, 9}}, {{15, 7, 13, 5}}}};

bool DitherBit(int x, int y, int level) { return kBayer[y & 3][x & 3] < level; }

Paint Solid(Colour c) {
  return [c](int, int) { return c; };
}
// level 0-16: the share of b in sixteenths.
Paint Dither(Colour a, Colour b, int level) {
  return [a, b, level](int x, int y) { return DitherBit(x, y, level) ? b : a; };
}
// Sprinkles c over what is there.
Paint Sprinkle(Colour c, int level) {
  return [c, level](int x, int y) { return DitherBit(x, y, level) ? c : kKeep; };
}

class Canvas {
 public:
  Canvas(int w, int h, Colour fill) : w_(w), h_(h), px_(static_cast<std::size_t>(w * h), fill) {}
  int w() const { return w_; }
  int h() const { return h_; }
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < w_ && y < h_; }
  Colour Get(int x, int y) const { return Inside(x, y) ? px_[Index(x, y)] : 0; }
  void Set(int x, int y, Colour c) {
    if (c != kKeep && Inside(x, y)) px_[Index(x, y)] = static_cast<Colour>(c & 0x0F);
  }
  void Put(int x, int y, const Paint& p) {
    if (Inside(x, y)) Set(x, y, p(x, y));
  }
  // Copies another canvas with its top-left corner at (x, y).
  void Paste(const Canvas& src, int x, int y) {
    for (int sy = 0; sy < src.h(); ++sy)
      for (int sx = 0; sx < src.w(); ++sx) Set(x + sx, y + sy, src.Get(sx, sy));
  }
  bool Uses(Colour c) const { return std::find(px_.begin(), px_.end(), c) != px_.end(); }

 private:
  std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y * w_ + x); }
  int w_, h_;
  std::vector<Colour> px_;
};

// ---- Drawing helpers. Rectangles are inclusive; shapes cover the pixels whose
// centres lie inside them.

void FillRect(Canvas& c, int x0, int y0, int x1, int y1, const Paint& p) {
  for (int y = std::max(y0, 0); y <= std::min(y1, c.h() - 1); ++y)
    for (int x = std::max(x0, 0); x <= std::min(x1, c.w() - 1); ++x) c.Put(x, y, p);
}

void FrameRect(Canvas& c, int x0, int y0, int x1, int y1, int width, const Paint& p) {
  FillRect(c, x0, y0, x1, y0 + width - 1, p);
  FillRect(c, x0, y1 - width + 1, x1, y1, p);
  FillRect(c, x0, y0, x0 + width - 1, y1, p);
  FillRect(c, x1 - width + 1, y0, x1, y1, p);
}

// Ellipse centred on (cx, cy), a pixel centre; radii in pixels.
void FillEllipse(Canvas& c, double cx, double cy, double rx, double ry, const Paint& p) {
  const int x0 = static_cast<int>(std::floor(cx - rx)), x1 = static_cast<int>(std::ceil(cx + rx));
  const int y0 = static_cast<int>(std::floor(cy - ry)), y1 = static_cast<int>(std::ceil(cy + ry));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const double dx = (x - cx) / rx, dy = (y - cy) / ry;
      if (dx * dx + dy * dy <= 1.0) c.Put(x, y, p);
    }
}

void FillCircle(Canvas& c, double cx, double cy, double r, const Paint& p) {
  FillEllipse(c, cx, cy, r, r, p);
}

// Pixels whose distance from (cx, cy) lies in [r0, r1].
void FillRing(Canvas& c, double cx, double cy, double r0, double r1, const Paint& p) {
  const int x0 = static_cast<int>(std::floor(cx - r1)), x1 = static_cast<int>(std::ceil(cx + r1));
  const int y0 = static_cast<int>(std::floor(cy - r1)), y1 = static_cast<int>(std::ceil(cy + r1));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      if (d2 >= r0 * r0 && d2 <= r1 * r1) c.Put(x, y, p);
    }
}

struct Point {
  double x, y;
};

// Scanline fill, even-odd rule, sampled at pixel centres.
void FillPolygon(Canvas& c, const std::vector<Point>& pts, const Paint& p) {
  if (pts.size() < 3) return;
  double ymin = pts[0].y, ymax = pts[0].y;
  for (const Point& q : pts) {
    ymin = std::min(ymin, q.y);
    ymax = std::max(ymax, q.y);
  }
  std::vector<double> xs;
  for (int y = static_cast<int>(std::floor(ymin)); y <= static_cast<int>(std::ceil(ymax)); ++y) {
    const double sy = y;
    xs.clear();
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const Point& a = pts[i];
      const Point& b = pts[(i + 1) % pts.size()];
      if ((a.y <= sy && b.y > sy) || (b.y <= sy && a.y > sy))
        xs.push_back(a.x + (sy - a.y) * (b.x - a.x) / (b.y - a.y));
    }
    std::sort(xs.begin(), xs.end());
    for (std::size_t i = 0; i + 1 < xs.size(); i += 2)
      for (int x = static_cast<int>(std::ceil(xs[i])); x < xs[i + 1]; ++x) c.Put(x, y, p);
  }
}

// A line of the given width: the pixels within width/2 of the segment.
void ThickLine(Canvas& c, double x0, double y0, double x1, double y1, double width,
               const Paint& p) {
  const double h = width / 2;
  const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
  for (int y = static_cast<int>(std::floor(std::min(y0, y1) - h));
       y <= static_cast<int>(std::ceil(std::max(y0, y1) + h)); ++y)
    for (int x = static_cast<int>(std::floor(std::min(x0, x1) - h));
         x <= static_cast<int>(std::ceil(std::max(x0, x1) + h)); ++x) {
      double t = len2 > 0 ? ((x - x0) * dx + (y - y0) * dy) / len2 : 0;
      t = std::clamp(t, 0.0, 1.0);
      const double ex = x0 + t * dx - x, ey = y0 + t * dy - y;
      if (ex * ex + ey * ey <= h * h) c.Put(x, y, p);
    }
}

enum class Font { k8x8, k8x16 };

// Text in code page 437 bytes; scale repeats each glyph pixel.
void Text(Canvas& c, int x, int y, std::string_view cp437, Colour colour, Font font = Font::k8x8,
          int scale = 1) {
  const int rows = font == Font::k8x8 ? 8 : 16;
  for (const char ch : cp437) {
    const auto code = static_cast<std::uint8_t>(ch);
    for (int r = 0; r < rows; ++r) {
      const std::uint8_t bits = font == Font::k8x8
                                    ? pcx16::kFont8x8[code][static_cast<std::size_t>(r)]
                                    : pcx16::kFont8x16[code][static_cast<std::size_t>(r)];
      for (int b = 0; b < 8; ++b)
        if (bits & (0x80 >> b))
          FillRect(c, x + b * scale, y + r * scale, x + b * scale + scale - 1,
                   y + r * scale + scale - 1, Solid(colour));
    }
    x += 8 * scale;
  }
}

int TextWidth(std::string_view s, int scale = 1) { return static_cast<int>(s.size()) * 8 * scale; }

// ---- The PCX file: header with the colour map, then each line's four plane
// rows run-length coded, no run crossing a plane row.

void EncodeRow(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& row) {
  std::size_t i = 0;
  while (i < row.size()) {
    const std::uint8_t b = row[i];
    std::size_t n = 1;
    while (i + n < row.size() && row[i + n] == b && n < 63) ++n;
    if (n > 1 || b >= 0xC0) out.push_back(static_cast<std::uint8_t>(0xC0 | n));
    out.push_back(b);
    i += n;
  }
}

void PutWord(std::vector<std::uint8_t>& out, std::size_t at, int v) {
  out[at] = static_cast<std::uint8_t>(v & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

// The 128-byte header: version 5, run-length coded, the picture from (0, 0),
// 72 dpi, the colour map's first entries, colour palette information.
std::vector<std::uint8_t> PcxHeader(int w, int h, int bits_per_pixel, int planes,
                                    int bytes_per_line, const Rgb* colours, std::size_t count) {
  std::vector<std::uint8_t> out(128, 0);
  out[0] = 0x0A;  // Manufacturer
  out[1] = 5;     // Version
  out[2] = 1;     // Encoding: run-length
  out[3] = static_cast<std::uint8_t>(bits_per_pixel);
  PutWord(out, 4, 0);
  PutWord(out, 6, 0);
  PutWord(out, 8, w - 1);
  PutWord(out, 10, h - 1);
  PutWord(out, 12, 72);
  PutWord(out, 14, 72);
  for (std::size_t i = 0; i < count; ++i) {
    out[16 + i * 3] = colours[i].r;
    out[17 + i * 3] = colours[i].g;
    out[18 + i * 3] = colours[i].b;
  }
  out[65] = static_cast<std::uint8_t>(planes);  // NPlanes
  PutWord(out, 66, bytes_per_line);
  PutWord(out, 68, 1);  // PaletteInfo: colour
  return out;
}

std::vector<std::uint8_t> PcxBytes(const Canvas& c, const Palette& pal) {
  const int bytes_per_line = (c.w() + 15) / 16 * 2;  // even, as the format wants
  std::vector<std::uint8_t> out =
      PcxHeader(c.w(), c.h(), 1, 4, bytes_per_line, pal.data(), pal.size());
  std::vector<std::uint8_t> row(static_cast<std::size_t>(bytes_per_line));
  for (int y = 0; y < c.h(); ++y)
    for (int k = 0; k < 4; ++k) {
      std::fill(row.begin(), row.end(), 0);
      for (int x = 0; x < c.w(); ++x)
        if (c.Get(x, y) & (1 << k))
          row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      EncodeRow(out, row);
    }
  return out;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// ---- Palettes. Components keep their low two bits clear, so the 6-bit DAC
// shows exactly these colours.

constexpr Palette kVgaPalette = {{{0x00, 0x00, 0x00},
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

// Colour value 6 shows entry 4 once the graphics interface has set up the
// palette registers, so the other pictures never use it and give entry 6 the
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

// The clock: the face is value 15; a hand drawn in XOR with 4 shows 15 ^ 4 = 11
// on it (near black) and 13 ^ 4 = 9 over a numeral (dark too); 13 is the deep
// red of the numerals; 4, brass, is also the colour of the centre mark.
namespace clockpal {
constexpr Colour kBlack = 0, kDarkWood = 1, kWood = 2, kLightWood = 3, kBrass = 4, kDarkBrass = 5,
                 kFaceShade = 7, kInterior = 8, kWall = 10, kHand = 11, kNeutral = 12,
                 kNumeral = 13, kBrassLight = 14, kFace = 15;
constexpr Palette kPalette = {{{0, 0, 0},
                               {72, 36, 20},
                               {124, 64, 32},
                               {176, 108, 56},
                               {200, 160, 60},
                               {132, 96, 32},
                               {200, 160, 60},
                               {200, 188, 160},
                               {28, 20, 16},
                               {56, 16, 28},
                               {64, 88, 84},
                               {20, 20, 36},
                               {148, 152, 148},
                               {168, 24, 24},
                               {252, 228, 140},
                               {244, 236, 212}}};
constexpr int kCentreX = 322, kCentreY = 136;
constexpr int kWindowX = 300, kWindowY = 227, kWindowW = 48, kWindowH = 120;
}  // namespace clockpal

int Luma(const Rgb& c) { return (c.r * 30 + c.g * 59 + c.b * 11) / 100; }

// ---- Test card.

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

// ---- Landscape.

Canvas Paysage() {
  using namespace land;
  Canvas c(640, 480, kDeepBlue);
  constexpr int kHorizon = 290;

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

  // Meadow, lighter in the distance.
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

  // The lake mirrors the sky and the hills, with ripples and the sun's glitter.
  constexpr double kLakeX = 440, kLakeRx = 260, kLakeRy = 100;
  const Canvas above = c;
  auto in_lake = [&](int x, int y) {
    const double dx = (x - kLakeX) / kLakeRx, dy = (y - kHorizon + 0.5) / kLakeRy;
    return y >= kHorizon && dx * dx + dy * dy <= 1.0;
  };
  for (int y = kHorizon; y < kHorizon + static_cast<int>(kLakeRy); ++y)
    for (int x = 0; x < 640; ++x) {
      if (!in_lake(x, y)) continue;
      const int depth = y - kHorizon;
      const int ripple = ((y * 7) % 5) - 2;
      const Colour src = above.Get(std::clamp(x + ripple, 0, 639), kHorizon - 1 - depth);
      Colour v;
      switch (src) {
        case kWhite:
          v = kPaleSky;
          break;
        case kPaleSky:
          v = kBlue;
          break;
        case kYellow:
          v = kPaleSky;
          break;
        case kFarHill:
          v = kNearHill;
          break;
        case kNearHill:
          v = kDarkGreen;
          break;
        case kDarkGreen:
          v = kNight;
          break;
        default:
          v = kDeepBlue;
          break;
      }
      if (depth % 6 == 3 && ((x + y * 5) / 22) % 3 == 0) v = kPaleSky;
      const int glitter = 10 + depth / 3;
      if (std::abs(x - 470) < glitter && depth % 3 != 0 && DitherBit(x, y, 9 - depth / 12))
        v = depth % 3 == 1 ? kYellow : kOrange;
      c.Set(x, y, v);
    }
  // A light shore around the water.
  for (int y = kHorizon; y < 400; ++y)
    for (int x = 0; x < 640; ++x)
      if (!in_lake(x, y) && (in_lake(x + 2, y) || in_lake(x - 2, y) || in_lake(x, y - 2)))
        c.Set(x, y, DitherBit(x, y, 8) ? kCream : kLightGreen);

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

  // Signature.
  const std::string sig = "Soir d'\x82t\x82 au bord du lac - pcx16";
  Text(c, 632 - TextWidth(sig) + 1, 465, sig, kDarkGreen);
  Text(c, 632 - TextWidth(sig), 464, sig, kCream);
  return c;
}

// ---- The clock and its pendulum.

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

// The pendulum swung by the given angle (positive: to the right).
Canvas PendulumImage(double degrees) {
  using namespace clockpal;
  Canvas c = WindowInterior();
  const double a = degrees * 3.14159265358979 / 180;
  const double px = 23.5, py = 2, len = 93;
  const double bx = px + len * std::sin(a), by = py + len * std::cos(a);
  ThickLine(c, px, py, bx, by, 2.2, Solid(kDarkBrass));
  ThickLine(c, px, py, px + (len - 10) * std::sin(a), py + (len - 10) * std::cos(a), 0.9,
            Solid(kBrass));
  FillCircle(c, bx, by, 9.4, Solid(kDarkBrass));
  FillCircle(c, bx - 0.5, by - 0.5, 8, Solid(kBrass));
  FillCircle(c, bx - 3, by - 3, 3.2, Dither(kBrass, kBrassLight, 9));
  FillCircle(c, bx - 3.5, by - 3.5, 1.5, Solid(kBrassLight));
  FillCircle(c, px, py + 1, 1.6, Solid(kBrassLight));
  return c;
}

constexpr double kPendulumSwing = 8.0;

Canvas DialFace() {
  using namespace clockpal;
  Canvas c(640, 480, kWall);
  const double cx = kCentreX, cy = kCentreY;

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

  // The pendulum window's inside; the clock puts the pendulum there.
  c.Paste(WindowInterior(), kWindowX, kWindowY);
  return c;
}

// The sheet the two pendulum images are captured from with converter.
struct Capture {
  const char* name;
  const char* side;
  int x, y;
  double swing;
};
constexpr std::array<Capture, 2> kCaptures = {
    {{"bald", "droite", 100, 100, kPendulumSwing}, {"balg", "gauche", 300, 100, -kPendulumSwing}}};

// "(x,y)", built by appending: g++ 12 at -O3 takes the chain of string
// operator+ for overlapping copies (-Wrestrict).
std::string PointText(int x, int y) {
  std::string s = "(";
  s += std::to_string(x);
  s += ',';
  s += std::to_string(y);
  s += ')';
  return s;
}

Canvas PendulumSheet() {
  using namespace clockpal;
  Canvas c(640, 480, kNeutral);
  Text(c, 40, 24, "pcx16 - balanciers de l'horloge", kBlack, Font::k8x16);
  for (const Capture& cap : kCaptures) {
    Text(c, cap.x, 78, std::string(cap.name) + " - " + cap.side, kBlack);
    Text(c, cap.x, 88, PointText(cap.x, cap.y), kBlack);
    FrameRect(c, cap.x - 3, cap.y - 3, cap.x + kWindowW + 2, cap.y + kWindowH + 2, 1,
              Solid(kDarkWood));
    c.Paste(PendulumImage(cap.swing), cap.x, cap.y);
    const std::string corner = PointText(cap.x + kWindowW - 1, cap.y + kWindowH - 1);
    Text(c, cap.x + kWindowW - TextWidth(corner), cap.y + kWindowH + 6, corner, kBlack);
  }
  int y = 260;
  for (const std::string line :
       {"Images du balancier (48 x 120) pour converter :",
        "bald (droite) : X1 Y1 X2 Y2 = 100 100 147 219",
        "balg (gauche) : X1 Y1 X2 Y2 = 300 100 347 219", "Palette de dialface.pcx."}) {
    Text(c, 40, y, line, kBlack, Font::k8x16);
    y += 20;
  }
  return c;
}

// ---- CGA test card: 320 x 200, four colours, two bits per pixel in one plane.

// The colours of the CGA mode 04h as the BIOS sets it (palette 1, bright):
// black, light cyan, light magenta, white.
constexpr std::array<Rgb, 4> kCgaPalette = {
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

std::vector<std::uint8_t> PcxCgaBytes(const Canvas& c, const std::array<Rgb, 4>& pal) {
  const int bytes_per_line = (c.w() + 7) / 8 * 2;  // four pixels a byte, even
  std::vector<std::uint8_t> out =
      PcxHeader(c.w(), c.h(), 2, 1, bytes_per_line, pal.data(), pal.size());
  std::vector<std::uint8_t> row(static_cast<std::size_t>(bytes_per_line));
  for (int y = 0; y < c.h(); ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < c.w(); ++x)
      row[static_cast<std::size_t>(x / 4)] |=
          static_cast<std::uint8_t>((c.Get(x, y) & 3) << (6 - 2 * (x % 4)));
    EncodeRow(out, row);
  }
  return out;
}

int Run(const std::filesystem::path& dir) {
  struct Out {
    const char* file;
    Canvas canvas;
    const Palette& palette;
  };
  const Canvas sheet = PendulumSheet();
  const std::vector<Out> outs = {{"mire.pcx", Mire(), kVgaPalette},
                                 {"paysage.pcx", Paysage(), land::kPalette},
                                 {"dialface.pcx", DialFace(), clockpal::kPalette},
                                 {"bald.pcx", sheet, clockpal::kPalette},
                                 {"balg.pcx", sheet, clockpal::kPalette}};
  for (const Out& o : outs) {
    if (&o.palette != &kVgaPalette && o.canvas.Uses(6)) {
      std::fprintf(stderr, "picturegen: %s uses colour value 6\n", o.file);
      return 1;
    }
    if (!WriteFile(dir / o.file, PcxBytes(o.canvas, o.palette))) {
      std::fprintf(stderr, "picturegen: cannot write %s\n", (dir / o.file).string().c_str());
      return 1;
    }
  }
  const char* cga = "mirecga.pcx";
  if (!WriteFile(dir / cga, PcxCgaBytes(MireCga(), kCgaPalette))) {
    std::fprintf(stderr, "picturegen: cannot write %s\n", (dir / cga).string().c_str());
    return 1;
  }
  return 0;
}

}  // namespace picturegen

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: picturegen OUTPUT-FOLDER\n");
    return 2;
  }
  return picturegen::Run(argv[1]);
}
