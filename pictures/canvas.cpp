/*
 * Draws test pictures on a Canvas of colour values, with rectangles, ellipses, rings, polygons,
 * lines and bitmap text. A shape decides which pixels it covers and hands each one to Canvas::Put
 * with a Paint, a function from pixel position to colour, so any shape combines with a solid,
 * dithered or sprinkled fill. Frames and text are built from FillRect, circles from FillEllipse.
 * The helpers keep no state between calls; later shapes simply go over earlier ones.
 */
#include "pictures/canvas.h"

#include <algorithm>
#include <cmath>

#include "platform/pc/font.h"

namespace picturegen {

// 4 x 4 ordered-dither thresholds.
constexpr std::array<std::array<int, 4>, 4> kBayer = {
    {{{0, 8, 2, 10}}, {{12, 4, 14, 6}}, {{3, 11, 1, 9}}, {{15, 7, 13, 5}}}};

// Thresholds run from 0 to 15, so level 0 sets no pixel and level 16 sets all. Level 4 sets the
// four cells holding 0-3, one pixel in four. The pattern depends on position alone, so
// neighbouring areas of the same level join without a seam.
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

// Copies plain values, with no Paint involved. Source and target should be different canvases,
// since pixels are written while later ones are still to be read.
void Canvas::Paste(const Canvas& src, int x, int y) {
  for (int sy = 0; sy < src.h(); ++sy)
    for (int sx = 0; sx < src.w(); ++sx) Set(x + sx, y + sy, src.Get(sx, sy));
}

bool Canvas::Uses(Colour c) const {
  return std::find(p_.values.begin(), p_.values.end(), c) != p_.values.end();
}

// ---- Drawing helpers. Rectangles are inclusive; shapes cover the pixels whose
// centres lie inside them.

void FillRect(Canvas& c, int x0, int y0, int x1, int y1, const Paint& p) {
  // Clipped before the loops, so a rectangle partly outside costs only its visible part, and one
  // with swapped corners draws nothing.
  for (int y = std::max(y0, 0); y <= std::min(y1, c.h() - 1); ++y)
    for (int x = std::max(x0, 0); x <= std::min(x1, c.w() - 1); ++x) c.Put(x, y, p);
}

// The bands grow inwards from the given corners: with x1 = 9 and width 2, the right band covers
// columns 8 and 9.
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
      // A radius of 0 draws nothing: the quotient is infinite or not a number, and the test below
      // fails.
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
      // Squared distances are compared, which saves a root per pixel.
      const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      if (d2 >= r0 * r0 && d2 <= r1 * r1) c.Put(x, y, p);
    }
}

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
      // Half-open in y: a corner where the outline passes on downwards counts once, and level
      // edges never count, so the division is never by zero.
      if ((a.y <= sy && b.y > sy) || (b.y <= sy && a.y > sy))
        xs.push_back(a.x + (sy - a.y) * (b.x - a.x) / (b.y - a.y));
    }
    std::sort(xs.begin(), xs.end());
    // Spans leave out their right end: crossings at 2.0 and 5.0 paint pixels 2, 3 and 4.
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
      // Clamping to the segment's ends gives round caps; a segment of length 0 becomes a dot.
      t = std::clamp(t, 0.0, 1.0);
      const double ex = x0 + t * dx - x, ey = y0 + t * dy - y;
      if (ex * ex + ey * ey <= h * h) c.Put(x, y, p);
    }
}

// Text in code page 437 bytes; scale repeats each glyph pixel.
void Text(Canvas& c, int x, int y, std::string_view cp437, Colour colour, Font font, int scale) {
  const int rows = font == Font::k8x8 ? 8 : 16;
  for (const char ch : cp437) {
    // Char may be signed; without the cast, codes from 80h up could index in front of the font
    // table.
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

// Matches Text's advance of 8 * scale per byte, the same for both fonts.
int TextWidth(std::string_view s, int scale) { return static_cast<int>(s.size()) * 8 * scale; }
}  // namespace picturegen
