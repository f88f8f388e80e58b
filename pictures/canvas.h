// The picture generator's canvas: colour values on a grid of pixels, the
// paints that colour them (solid, ordered dither, sprinkles) and the drawing
// helpers the pictures are made with. Everything is integer-friendly and
// fixed, so a picture comes out the same every time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "pcxfile/writer.h"

namespace picturegen {

using Colour = std::uint8_t;
using Rgb = pcxfile::Rgb;
using Palette = std::array<Rgb, 16>;

// A paint gives the colour value of a pixel; kKeep leaves the pixel as it is.
constexpr Colour kKeep = 0xFF;
using Paint = std::function<Colour(int x, int y)>;

Paint Solid(Colour c);
// level 0-16: the share of b in sixteenths.
Paint Dither(Colour a, Colour b, int level);
// Sprinkles c over what is there.
Paint Sprinkle(Colour c, int level);
bool DitherBit(int x, int y, int level);

class Canvas {
 public:
  Canvas(int w, int h, Colour fill) : p_(w, h, fill) {}
  int w() const { return p_.width; }
  int h() const { return p_.height; }
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < w() && y < h(); }
  Colour Get(int x, int y) const { return Inside(x, y) ? p_.at(x, y) : 0; }
  void Set(int x, int y, Colour c) {
    if (c != kKeep && Inside(x, y)) p_.at(x, y) = static_cast<Colour>(c & 0x0F);
  }
  void Put(int x, int y, const Paint& p) {
    if (Inside(x, y)) Set(x, y, p(x, y));
  }
  // Copies another canvas with its top-left corner at (x, y).
  void Paste(const Canvas& src, int x, int y);
  bool Uses(Colour c) const;
  const pcxfile::Picture& picture() const { return p_; }

 private:
  pcxfile::Picture p_;
};

// Rectangles are inclusive; shapes cover the pixels whose centres lie inside them.
void FillRect(Canvas& c, int x0, int y0, int x1, int y1, const Paint& p);
void FrameRect(Canvas& c, int x0, int y0, int x1, int y1, int width, const Paint& p);
// Ellipse centred on (cx, cy), a pixel centre; radii in pixels.
void FillEllipse(Canvas& c, double cx, double cy, double rx, double ry, const Paint& p);
void FillCircle(Canvas& c, double cx, double cy, double r, const Paint& p);
// Pixels whose distance from (cx, cy) lies in [r0, r1].
void FillRing(Canvas& c, double cx, double cy, double r0, double r1, const Paint& p);

struct Point {
  double x, y;
};
// Scanline fill, even-odd rule, sampled at pixel centres.
void FillPolygon(Canvas& c, const std::vector<Point>& pts, const Paint& p);
// A line of the given width: the pixels within width/2 of the segment.
void ThickLine(Canvas& c, double x0, double y0, double x1, double y1, double width, const Paint& p);

enum class Font { k8x8, k8x16 };
// Text in code page 437 bytes; scale repeats each glyph pixel.
void Text(Canvas& c, int x, int y, std::string_view cp437, Colour colour, Font font = Font::k8x8,
          int scale = 1);
int TextWidth(std::string_view s, int scale = 1);

}  // namespace picturegen
