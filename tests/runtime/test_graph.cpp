// The graphics interface, checked on the display memory of the model: images,
// lines, circles, text, start-up and the adapter state left between calls.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/pc/font.h"
#include "platform/runtime/graph.h"
#include "platform/runtime/machine.h"
#include "platform/runtime/runtime.h"
#include "tests/support/test_host.h"

namespace pcx16 {
namespace {

using testing::TestHost;
using testing::TestMachine;

// A copy of the four planes, and a pixel model over it written independently
// of the interface.
using Planes = std::vector<std::vector<std::uint8_t>>;

// The copy is independent of the adapter, so later drawing does not alter it. It takes in whole
// planes, including the memory behind the visible rows.
Planes Snapshot(const Vga& vga) {
  Planes p(4);
  for (int k = 0; k < 4; ++k)
    p[static_cast<std::size_t>(k)].assign(vga.plane(k).begin(), vga.plane(k).end());
  return p;
}

// A row is 80 bytes, so (10, 2) lies at offset 161 under bit 0x20. Nothing is clipped here:
// callers must keep x from 0 to 639, or the offset falls into a neighbouring row.
std::size_t At(int x, int y) { return static_cast<std::size_t>(y * 80 + x / 8); }
std::uint8_t Bit(int x) { return static_cast<std::uint8_t>(0x80 >> (x % 8)); }

// Plane k supplies bit k of the colour, so a pixel set in planes 0 and 3 reads as 9.
std::uint8_t PixelOf(const Planes& p, int x, int y) {
  std::uint8_t c = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    if (p[k][At(x, y)] & Bit(x)) c = static_cast<std::uint8_t>(c | (1 << k));
  }
  return c;
}

// Bits are cleared as well as set, so the new colour replaces the old one completely. Only this
// pixel's bit changes in each byte.
void SetPixelOf(Planes& p, int x, int y, std::uint8_t c) {
  for (std::size_t k = 0; k < 4; ++k) {
    std::uint8_t& b = p[k][At(x, y)];
    b = (c >> k) & 1 ? static_cast<std::uint8_t>(b | Bit(x))
                     : static_cast<std::uint8_t>(b & ~Bit(x));
  }
}

// Writes the plane arrays directly, past the adapter's registers, so the result does not depend on
// the write mode, map mask or bit mask a test has left behind.
void SetPixel(Vga& vga, int x, int y, std::uint8_t c) {
  for (int k = 0; k < 4; ++k) {
    std::uint8_t& b = vga.plane(k)[At(x, y)];
    b = (c >> k) & 1 ? static_cast<std::uint8_t>(b | Bit(x))
                     : static_cast<std::uint8_t>(b & ~Bit(x));
  }
}

// "" when equal, else where the first difference lies.
std::string FirstDifference(const Planes& want, const Vga& vga) {
  // The comparison runs over whole planes and not just the 480 visible rows, so a stray write
  // behind the screen is found too. The x reported is that of the byte's leftmost pixel, a
  // multiple of 8.
  for (int k = 0; k < 4; ++k) {
    for (std::size_t i = 0; i < Vga::kPlaneBytes; ++i) {
      const std::uint8_t got = vga.plane(k)[i];
      const std::uint8_t exp = want[static_cast<std::size_t>(k)][i];
      if (got != exp) {
        std::ostringstream s;
        s << "plane " << k << " offset " << i << " (x " << (i % 80) * 8 << ", y " << i / 80
          << "): got " << int{got} << ", want " << int{exp};
        return s.str();
      }
    }
  }
  return "";
}

using PixelSet = std::set<std::pair<int, int>>;

// Colour 0 counts as not drawn, and only the visible screen is searched. Tests using this need a
// blank background and a drawing colour other than 0.
PixelSet SetPixels(const Vga& vga) {
  PixelSet s;
  for (int y = 0; y < Vga::kHeight; ++y) {
    for (int x = 0; x < Vga::kWidth; ++x) {
      if (vga.Pixel(x, y) != 0) s.insert({x, y});
    }
  }
  return s;
}

// Both corners belong to the rectangle. Corners given in the wrong order yield an empty set and
// are not swapped.
PixelSet Rect(int x1, int y1, int x2, int y2) {
  PixelSet s;
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) s.insert({x, y});
  }
  return s;
}

// The bit image of a rectangle, built pixel by pixel from the model.
std::vector<std::uint8_t> ImageOf(const Vga& vga, int left, int top, int w, int h) {
  // Plane rows are padded to whole bytes: 13 pixels take 2 bytes. The result stops at the last
  // plane row and leaves out the two extra bytes that ImageSize counts, so callers must add or cut
  // them before comparing.
  const int b = (w + 7) / 8;
  std::vector<std::uint8_t> img(static_cast<std::size_t>(4 + 4 * b * h), 0);
  // The size fields hold width - 1 and height - 1, low byte first. A width of 640 is stored as
  // 7Fh, 02h.
  img[0] = static_cast<std::uint8_t>((w - 1) & 0xFF);
  img[1] = static_cast<std::uint8_t>((w - 1) >> 8);
  img[2] = static_cast<std::uint8_t>((h - 1) & 0xFF);
  img[3] = static_cast<std::uint8_t>((h - 1) >> 8);
  for (int r = 0; r < h; ++r) {
    // Within a pixel row the planes run from 3 down to 0. With b = 2, plane 2 of row 1 starts at 4
    // + (4 + 1) * 2 = 14.
    for (int plane = 3; plane >= 0; --plane) {
      const std::size_t row = static_cast<std::size_t>(4 + (r * 4 + (3 - plane)) * b);
      for (int c = 0; c < w; ++c) {
        if ((vga.Pixel(left + c, top + r) >> plane) & 1) {
          img[row + static_cast<std::size_t>(c / 8)] |= Bit(c);
        }
      }
    }
  }
  return img;
}

// Reads the layout that ImageOf builds, taking the width from the image itself. c and r count from
// the image's top left corner and must lie inside it, as nothing is checked.
std::uint8_t ImagePixel(const std::vector<std::uint8_t>& img, int c, int r) {
  const int w = img[0] + 256 * img[1] + 1;
  const int b = (w + 7) / 8;
  std::uint8_t v = 0;
  for (int plane = 3; plane >= 0; --plane) {
    const std::size_t at = static_cast<std::size_t>(4 + (r * 4 + (3 - plane)) * b + c / 8);
    if (img[at] & Bit(c)) v = static_cast<std::uint8_t>(v | (1 << plane));
  }
  return v;
}

class GraphTest : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture object for each test, so each starts on its own machine with
  // graphics already on and default drawing settings.
  void SetUp() override { InitGraphics(m()); }
  Machine& m() { return *tm.machine; }
  Graph& g() { return tm->graph; }
  Vga& vga() { return tm->vga; }
  // Random bytes in all of display memory, the part behind the screen too.
  void Noise(unsigned seed) {
    // A generator seeded afresh gives the same bytes for the same seed. Loops that call this again
    // with one seed therefore get an identical background for each case.
    std::mt19937 rng(seed);
    for (int k = 0; k < 4; ++k) {
      for (auto& b : vga().plane(k)) b = static_cast<std::uint8_t>(rng());
    }
  }
  // Clears the planes directly and leaves the colour, line style and write mode alone, so a test
  // can blank the screen between cases without setting them again.
  void Blank() {
    for (int k = 0; k < 4; ++k) vga().plane(k).fill(0);
  }
  TestMachine tm;
};

// --- ImageSize ---

TEST(GraphImageSize, Table) {
  // The size is 4 + 4 * ((w + 7) / 8) * h + 2, or 0 when that does not fit in 16 bits: 640 x 204
  // gives 65286, and one more row would make 65606. The widest case spans 65536 pixels, 8192 bytes
  // per plane row, so 32774.
  struct Case {
    int x1, y1, x2, y2;
    std::uint16_t size;
  } const cases[] = {
      {0, 0, 47, 119, 2886},       // the pendulum images
      {300, 227, 347, 346, 2886},  // the same size elsewhere
      {47, 119, 0, 0, 2886},       // corners swapped
      {5, 5, 5, 5, 10},            // one pixel
      {0, 0, 7, 0, 10},            // eight pixels still one byte
      {0, 0, 8, 0, 14},            // nine pixels two bytes
      {0, 0, 639, 203, 65286},     // full width, 204 rows: the largest
      {0, 0, 639, 204, 0},         // 205 rows: too large
      {639, 204, 0, 0, 0},
      {-5, 0, 5, 0, 14},  // absolute differences of signed values
      {-32768, 0, 32767, 0, 32774},
      {0, -32768, 0, 32767, 0},
  };
  // Graphics are not started on this machine: ImageSize works from its arguments alone.
  TestMachine tm;
  for (const Case& c : cases) {
    EXPECT_EQ(tm->graph.ImageSize(c.x1, c.y1, c.x2, c.y2), c.size)
        << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }
}

// The refused style leaves an error pending. Neither a size of 0 nor a valid size may replace it,
// and the first GraphResult call returns it and resets the state, so the second reads kOk.
TEST_F(GraphTest, ImageSizeLeavesGraphResultAlone) {
  g().SetLineStyle(7, 0, 1);  // refused: GraphResult -11
  EXPECT_EQ(g().ImageSize(0, 0, 639, 479), 0);
  EXPECT_EQ(g().ImageSize(0, 0, 1, 1), 14);
  EXPECT_EQ(g().GraphResult(), grerr::kError);
  EXPECT_EQ(g().GraphResult(), grerr::kOk);
}

// --- GetImage ---

TEST_F(GraphTest, GetImageLayoutOfAKnownRectangleInEveryCornerOrder) {
  Noise(1);
  // Across a byte boundary: (7,0)=9 (8,0)=6 / (7,1)=15 (8,1)=0, noise around.
  SetPixel(vga(), 7, 0, 9);
  SetPixel(vga(), 8, 0, 6);
  SetPixel(vga(), 7, 1, 15);
  SetPixel(vga(), 8, 1, 0);
  // Column 0 of the image is bit 0x80 and column 1 is 0x40. Colour 9 sets planes 3 and 0, colour 6
  // planes 2 and 1, so row 0 reads 0x80, 0x40, 0x40, 0x80. The rectangle starts at x = 7, so the
  // bits must be shifted to the front.
  const std::vector<std::uint8_t> want = {0x01, 0x00, 0x01, 0x00,  // width-1, height-1
                                          0x80, 0x40, 0x40, 0x80,  // row 0: planes 3,2,1,0
                                          0x80, 0x80, 0x80, 0x80,  // row 1
                                          0xEE, 0xEE};             // behind the data: kept
  ASSERT_EQ(g().ImageSize(7, 0, 8, 1), 14);
  const int orders[4][4] = {{7, 0, 8, 1}, {8, 1, 7, 0}, {8, 0, 7, 1}, {7, 1, 8, 0}};
  for (const auto& o : orders) {
    std::vector<std::uint8_t> buf(14, 0xEE);
    g().GetImage(o[0], o[1], o[2], o[3], buf.data());
    EXPECT_EQ(buf, want) << o[0] << "," << o[1] << " " << o[2] << "," << o[3];
  }
}

TEST_F(GraphTest, GetImageMatchesThePixelsAtEveryAlignment) {
  Noise(2);
  struct Case {
    int x, y, w, h;
  } const cases[] = {{0, 0, 1, 1},   {3, 5, 10, 3},  {7, 9, 17, 4},
                     {13, 2, 8, 2},  {8, 0, 16, 2},  {601, 470, 39, 10},
                     {632, 0, 8, 3}, {0, 0, 640, 2}, {300, 227, 48, 120}};
  for (const Case& c : cases) {
    const std::size_t size = g().ImageSize(c.x, c.y, c.x + c.w - 1, c.y + c.h - 1);
    // Four marker bytes must survive: the two that ImageSize counts behind the data, and two
    // beyond the reported size that catch an overrun.
    std::vector<std::uint8_t> buf(size + 2, 0x5A);
    // The corners are passed bottom right first, so each alignment is tested together with the
    // swap.
    g().GetImage(c.x + c.w - 1, c.y + c.h - 1, c.x, c.y, buf.data());
    std::vector<std::uint8_t> want = ImageOf(vga(), c.x, c.y, c.w, c.h);
    want.insert(want.end(), {0x5A, 0x5A, 0x5A, 0x5A});
    EXPECT_EQ(buf, want) << c.x << "," << c.y << " " << c.w << "x" << c.h;
  }
}

TEST_F(GraphTest, GetImageReadsDisplayMemoryBehindTheScreenAndWrapsAtTheSegmentEnd) {
  Noise(3);
  // Rows 478-481: the last two lie behind the screen in display memory.
  std::vector<std::uint8_t> buf(g().ImageSize(0, 478, 15, 481));
  g().GetImage(0, 478, 15, 481, buf.data());
  // ImageOf has no bytes behind the data, so they are cut off before the two are compared.
  buf.resize(buf.size() - 2);  // the two bytes behind the data
  EXPECT_EQ(buf, ImageOf(vga(), 0, 478, 16, 4));

  // Line 819 starts at offset 65520; its bytes past FFFFh wrap to offset 0.
  std::vector<std::uint8_t> wrap(g().ImageSize(624, 819, 639, 819));
  g().GetImage(624, 819, 639, 819, wrap.data());
  ASSERT_EQ(wrap.size(), 14u);
  for (int plane = 3; plane >= 0; --plane) {
    // The image has a single row, so each plane's two bytes follow directly on the four size
    // bytes, plane 3 at index 4 and plane 0 at index 10.
    const std::size_t row = static_cast<std::size_t>(4 + (3 - plane) * 2);
    EXPECT_EQ(wrap[row], vga().plane(plane)[62]) << plane;  // 65520 + 78 - 65536
    EXPECT_EQ(wrap[row + 1], vga().plane(plane)[63]) << plane;
  }
}

// --- PutImage ---

TEST_F(GraphTest, GetImageThenPutImageCopyLeavesTheScreenUnchanged) {
  Noise(4);
  // Taken once for all cases: each copy has to restore the screen fully, so damage from one case
  // cannot be hidden by the next.
  const Planes before = Snapshot(vga());
  struct Case {
    int x1, y1, x2, y2;
  } const cases[] = {{0, 0, 0, 0},         {3, 7, 20, 30},   {300, 227, 347, 346},
                     {599, 400, 639, 479}, {0, 0, 639, 100}, {631, 10, 639, 12}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> buf(g().ImageSize(c.x1, c.y1, c.x2, c.y2));
    g().GetImage(c.x1, c.y1, c.x2, c.y2, buf.data());
    g().PutImage(c.x1, c.y1, buf.data(), 0);
    EXPECT_EQ(FirstDifference(before, vga()), "") << c.x1 << "," << c.y1;
  }
}

// A 13 x 3 image of noise whose padding bits are all set, to show they are not drawn.
std::vector<std::uint8_t> NoisyImage() {
  // Size bytes 12 and 2 stand for 13 x 3 pixels. With 2 bytes per plane row the data fill 4 + 4 *
  // 2 * 3 = 28 bytes.
  std::mt19937 rng(99);
  std::vector<std::uint8_t> img(4 + 4 * 2 * 3);
  img[0] = 12;
  img[2] = 2;
  for (std::size_t i = 4; i < img.size(); ++i) {
    img[i] = static_cast<std::uint8_t>(rng());
    // Odd positions hold the second byte of a plane row. The 13 pixels use its upper five bits, so
    // 0x07 covers the three padding bits.
    if ((i - 4) % 2 == 1) img[i] |= 0x07;  // bits 13-15 of each plane row
  }
  return img;
}

TEST_F(GraphTest, PutImageModes) {
  // op takes the screen pixel first and the image pixel second. Mode 4 inverts the image and cuts
  // it to four bits, since colours stop at 15.
  struct Case {
    int mode;
    std::function<std::uint8_t(std::uint8_t, std::uint8_t)> op;
  } const cases[] = {
      {0, [](std::uint8_t, std::uint8_t i) { return i; }},
      {1, [](std::uint8_t b, std::uint8_t i) { return static_cast<std::uint8_t>(b ^ i); }},
      {2, [](std::uint8_t b, std::uint8_t i) { return static_cast<std::uint8_t>(b | i); }},
      {3, [](std::uint8_t b, std::uint8_t i) { return static_cast<std::uint8_t>(b & i); }},
      {4, [](std::uint8_t, std::uint8_t i) { return static_cast<std::uint8_t>(~i & 15); }},
  };
  const std::vector<std::uint8_t> img = NoisyImage();
  const int x0s[] = {21, 24, 627};  // shifted, byte aligned, at the right edge
  for (const Case& c : cases) {
    for (const int x0 : x0s) {
      // Without fresh noise the next case would start from the previous result, and the modes that
      // combine with the screen would be tested on an already altered background.
      Noise(5);
      Planes want = Snapshot(vga());
      for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 13; ++col) {
          // Only the 13 real columns go into the expected planes, so a padding bit drawn by
          // PutImage appears as a difference. At x = 627 the last column is 639, the edge of the
          // screen.
          SetPixelOf(want, x0 + col, 30 + r,
                     c.op(PixelOf(want, x0 + col, 30 + r), ImagePixel(img, col, r)));
        }
      }
      g().PutImage(x0, 30, img.data(), c.mode);
      EXPECT_EQ(FirstDifference(want, vga()), "") << "mode " << c.mode << " at x " << x0;
    }
  }
}

TEST_F(GraphTest, PutImageRefusesImagesOffTheLeftTopOrRightAndCutsRowsBelow) {
  // 16 x 20 pixels of colour 15.
  std::vector<std::uint8_t> img(4 + 4 * 2 * 20, 0xFF);
  // The size bytes replace part of the FFh fill: 15 and 19 mean 16 x 20 pixels.
  img[0] = 15;
  img[1] = 0;
  img[2] = 19;
  img[3] = 0;
  // At x = 624 the image ends on column 639 and is drawn; at 625 it would reach 640 and is refused
  // whole. Downwards it is cut instead: from y = 470 ten of its twenty rows fit, from 480 none.
  struct Case {
    int x, y;
    int rows;  // rows drawn; 0: refused
  } const cases[] = {{-1, 0, 0},   {0, -1, 0},  {625, 0, 0}, {624, 0, 20},
                     {0, 470, 10}, {0, 479, 1}, {0, 480, 0}, {-32768, 5, 0}};
  for (const Case& c : cases) {
    Noise(6);
    // For a refused image the row count is 0, so the expected planes stay equal to the noise and a
    // single changed byte fails the test.
    Planes want = Snapshot(vga());
    for (int r = 0; r < c.rows; ++r) {
      for (int col = 0; col < 16; ++col) SetPixelOf(want, c.x + col, c.y + r, 15);
    }
    g().PutImage(c.x, c.y, img.data(), 0);
    EXPECT_EQ(FirstDifference(want, vga()), "") << c.x << "," << c.y;
  }
}

// --- Line ---

TEST_F(GraphTest, LineIsOneBresenhamLineWithBothEndPoints) {
  // The exact y is 0.4 * x, giving 0.4, 0.8, 1.2 and 1.6 at x = 1 to 4, rounded to 0, 1, 1, 2. No
  // value falls half-way, so the line drawn backwards has the same pixels.
  const PixelSet want = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}};
  g().Line(0, 0, 5, 2);
  EXPECT_EQ(SetPixels(vga()), want);
  Blank();
  g().Line(5, 2, 0, 0);
  EXPECT_EQ(SetPixels(vga()), want);
  Blank();
  g().Line(7, 7, 7, 7);
  EXPECT_EQ(SetPixels(vga()), (PixelSet{{7, 7}}));
  EXPECT_EQ(g().current_x(), 0);  // Line leaves the current position
  EXPECT_EQ(g().current_y(), 0);
}

TEST_F(GraphTest, EachLinePixelIsTheNearestAndTiesGoToTheStartsSide) {
  // Every pixel lies within half a pixel of the exact line across the minor
  // axis; where the line passes exactly half-way, the pixel nearer the start
  // is taken, in whichever direction the line is drawn.
  struct Case {
    int x1, y1, x2, y2;
    PixelSet want;
  };
  // From (0, 0) to (2, 1) the line passes y = 0.5 at x = 1 and takes 0, the start's side; drawn
  // from the other end it takes 1. The remaining cases cover steep lines and lines with a falling
  // axis.
  const Case cases[] = {
      {0, 0, 2, 1, {{0, 0}, {1, 0}, {2, 1}}},
      {2, 1, 0, 0, {{2, 1}, {1, 1}, {0, 0}}},
      {0, 0, 1, 2, {{0, 0}, {0, 1}, {1, 2}}},
      {1, 2, 0, 0, {{1, 2}, {1, 1}, {0, 0}}},
      {10, 10, 6, 12, {{10, 10}, {9, 10}, {8, 11}, {7, 11}, {6, 12}}},
      {10, 10, 14, 8, {{10, 10}, {11, 10}, {12, 9}, {13, 9}, {14, 8}}},
  };
  for (const Case& c : cases) {
    Blank();
    g().Line(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(SetPixels(vga()), c.want) << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
  }
  std::mt19937 rng(3);
  for (int i = 0; i < 300; ++i) {
    // End points lie at most 40 pixels from the screen's centre, so no clipping can remove pixels
    // from the check.
    const int x1 = 320, y1 = 240;
    const int x2 = x1 + static_cast<int>(rng() % 81) - 40;
    const int y2 = y1 + static_cast<int>(rng() % 81) - 40;
    const bool x_major = std::abs(x2 - x1) >= std::abs(y2 - y1);
    const int major = x_major ? x2 - x1 : y2 - y1;
    const int minor = x_major ? y2 - y1 : x2 - x1;
    // The major distance is the larger one, so 0 here means both ends coincide and there is no
    // direction to check.
    if (major == 0) continue;
    Blank();
    g().Line(x1, y1, x2, y2);
    for (const auto& [x, y] : SetPixels(vga())) {
      const int along = x_major ? x - x1 : y - y1;
      const int across = x_major ? y - y1 : x - x1;
      // (across - exact) * major, doubled: within one major length of 0.
      const int off = 2 * (across * major - minor * along);
      ASSERT_LE(std::abs(off), std::abs(major)) << x2 << "," << y2 << " at " << x << "," << y;
      // For a line by (2, 1), the pixel one step along at across 0 gives off = 2 * (0 * 2 - 1 * 1)
      // = -2, equal in size to the major length: a tie. The sign of off against major tells on
      // which side of the line the pixel lies.
      if (std::abs(off) == std::abs(major)) {
        // A tie: nearer the start, so off the exact line against the minor direction.
        EXPECT_LT((off > 0) == (major > 0) ? minor : -minor, 0)
            << x2 << "," << y2 << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(GraphTest, LinesInEveryOctantHaveOnePixelPerMajorStepAndThickCopiesNeverMeet) {
  std::mt19937 rng(7);
  // Leaving out the outermost columns and rows lets the two extra copies of a thick line stay on
  // the screen. Clipping would otherwise spoil the count of 3 * n below.
  std::uniform_int_distribution<int> xs(1, 638), ys(1, 478);
  for (int i = 0; i < 200; ++i) {
    const int x1 = xs(rng), y1 = ys(rng);
    // Short and long lines in all directions, kept one pixel off the edges.
    const int x2 = i % 2 ? xs(rng) : std::clamp(x1 + static_cast<int>(rng() % 21) - 10, 1, 638);
    const int y2 = i % 2 ? ys(rng) : std::clamp(y1 + static_cast<int>(rng() % 21) - 10, 1, 478);
    const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    // A line covers both ends, so its pixel count is the larger distance plus one.
    const int n = std::max(dx, dy) + 1;
    SCOPED_TRACE(::testing::Message() << x1 << "," << y1 << " - " << x2 << "," << y2);

    Blank();
    g().SetLineStyle(0, 0, 1);
    g().Line(x1, y1, x2, y2);
    const PixelSet one = SetPixels(vga());
    ASSERT_EQ(static_cast<int>(one.size()), n);
    EXPECT_TRUE(one.count({x1, y1}) && one.count({x2, y2}));
    // n pixels with n different major coordinates mean exactly one pixel per step, with neither
    // gaps nor doubled steps.
    std::set<int> majors;
    for (const auto& [x, y] : one) majors.insert(dx >= dy ? x : y);
    EXPECT_EQ(static_cast<int>(majors.size()), n);

    Blank();
    g().SetLineStyle(0, 0, 3);
    g().Line(x1, y1, x2, y2);
    // The set counts a pixel once however often it is drawn, so reaching 3 * n shows that the
    // three copies share no pixel.
    EXPECT_EQ(static_cast<int>(SetPixels(vga()).size()), 3 * n);
  }
}

TEST_F(GraphTest, ThickLinesAddCopiesAcrossTheMinorAxisClippedToTheScreen) {
  struct Case {
    int x1, y1, x2, y2;
    PixelSet want;
  } const cases[] = {
      {0, 10, 9, 10, Rect(0, 9, 9, 11)},
      {5, 0, 5, 9, Rect(4, 0, 6, 9)},
      {0, 0, 9, 0, Rect(0, 0, 9, 1)},  // the copy above is off the screen
      {0, 0, 0, 9, Rect(0, 0, 1, 9)},  // the copy to the left too
      {630, 479, 639, 479, Rect(630, 478, 639, 479)},
  };
  // Style 4 with pattern FFFFh gives a solid line, so the expected shapes are full rectangles.
  g().SetLineStyle(4, 0xFFFF, 3);
  for (const Case& c : cases) {
    Blank();
    g().Line(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(SetPixels(vga()), c.want) << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
    // SetPixels sees the visible rows only. The copy below a line on row 479 would land at offset
    // 480 * 80 = 38400, so the memory from there on is checked separately.
    for (int k = 0; k < 4; ++k) {  // nothing behind the screen
      for (std::size_t i = 480 * 80; i < Vga::kPlaneBytes; ++i) ASSERT_EQ(vga().plane(k)[i], 0);
    }
  }
}

TEST_F(GraphTest, XorLineDrawnTwiceLeavesTheScreenAsItWas) {
  // Several segments leave the screen. They must be clipped the same way both times, or the second
  // pass would not cancel the first.
  struct Seg {
    int x1, y1, x2, y2;
  } const segs[] = {{322, 136, 322, 66},  {322, 136, 392, 136}, {322, 136, 270, 180},
                    {322, 136, 330, 60},  {322, 136, 250, 120}, {0, 0, 639, 479},
                    {-50, -20, 700, 500}, {639, 0, 0, 479},     {600, 470, 660, 490}};
  g().SetWriteMode(1);
  for (const int thickness : {1, 3}) {
    g().SetLineStyle(4, 0xFFFF, thickness);
    for (const int colour : {4, 13}) {
      // Noise makes sure the old pixels matter: on a blank screen, wiping the line with colour 0
      // would pass as well.
      Noise(8);
      const Planes before = Snapshot(vga());
      g().SetColor(colour);
      for (const Seg& s : segs) {
        g().Line(s.x1, s.y1, s.x2, s.y2);
        // Proves that the first pass drew something; a Line that did nothing would also leave the
        // screen as it was.
        EXPECT_NE(FirstDifference(before, vga()), "");
        g().Line(s.x1, s.y1, s.x2, s.y2);
        EXPECT_EQ(FirstDifference(before, vga()), "")
            << "thickness " << thickness << " colour " << colour << " line " << s.x1 << "," << s.y1
            << " - " << s.x2 << "," << s.y2;
      }
    }
  }
}

TEST_F(GraphTest, XorLineCombinesTheColourWithThePixel) {
  Noise(9);
  const Planes before = Snapshot(vga());
  g().SetWriteMode(1);
  g().SetColor(4);
  g().Line(10, 20, 30, 20);
  // Colour 4 is bit 2 alone, so the line flips plane 2 and keeps the others: 5 becomes 1, 1
  // becomes 5.
  for (int x = 10; x <= 30; ++x) EXPECT_EQ(vga().Pixel(x, 20), PixelOf(before, x, 20) ^ 4) << x;
}

TEST_F(GraphTest, LinePatternsStartAtBitFifteen) {
  struct Case {
    int style;
    std::uint16_t user, expect;
  } const cases[] = {{0, 0, 0xFFFF}, {1, 0, 0xCCCC},      {2, 0, 0xFC78},
                     {3, 0, 0xF8F8}, {4, 0x8001, 0x8001}, {4, 0x1234, 0x1234}};
  // The user pattern counts only for style 4; the other styles are given 0 here and still have to
  // report their own pattern.
  for (const Case& c : cases) {
    Noise(10);
    const Planes before = Snapshot(vga());
    g().SetLineStyle(c.style, c.user, 1);
    EXPECT_EQ(g().line_pattern(), c.expect);
    g().SetColor(6);
    g().Line(0, 3, 39, 3);
    for (int x = 0; x < 40; ++x) {
      // The line starts at x = 0, so x % 16 is also the position in the pattern. FC78h draws x 0
      // to 5, skips 6 to 8, draws 9 to 12 and skips 13 to 15. The 40 pixels show the pattern
      // repeating, and skipped pixels keep the background.
      const bool on = (c.expect >> (15 - x % 16)) & 1;
      EXPECT_EQ(vga().Pixel(x, 3), on ? 6 : PixelOf(before, x, 3))
          << "style " << c.style << " x " << x;
    }
  }
}

TEST_F(GraphTest, SetLineStyleRefusesUnknownStylesAndThicknesses) {
  // A valid style and thickness that differ from the defaults come first, so a refused call that
  // fell back to the defaults would be noticed.
  g().SetLineStyle(1, 0, 3);
  const std::pair<int, int> bad[] = {{5, 1}, {-1, 1}, {0, 2}, {0, 0}, {4, 4}};
  for (const auto& [style, thickness] : bad) {
    g().SetLineStyle(style, 0x1234, thickness);
    // Reading the result also resets it, so each refused call has to raise the error again.
    EXPECT_EQ(g().GraphResult(), grerr::kError) << style << " " << thickness;
    EXPECT_EQ(g().line_pattern(), 0xCCCC);
    EXPECT_EQ(g().thickness(), 3);
  }
}

// --- Circle ---

TEST_F(GraphTest, CircleIsASymmetricRingInCopyModeWhateverTheWriteMode) {
  g().SetColor(4);
  g().SetWriteMode(1);
  // If the circle obeyed write mode 1, the second one would erase the first and leave the ring
  // empty.
  g().Circle(322, 136, 5);
  g().Circle(322, 136, 5);  // copy mode: a second circle changes nothing
  const PixelSet ring = SetPixels(vga());
  ASSERT_FALSE(ring.empty());
  for (const auto& p : {std::pair{327, 136}, {317, 136}, {322, 131}, {322, 141}}) {
    EXPECT_TRUE(ring.count(p)) << p.first << "," << p.second;
  }
  EXPECT_FALSE(ring.count({322, 136}));
  for (const auto& [x, y] : ring) {
    const int dx = x - 322, dy = y - 136;
    EXPECT_EQ(vga().Pixel(x, y), 4);
    EXPECT_LT(std::abs(std::hypot(dx, dy) - 5.0), 1.0) << x << "," << y;
    // Mirroring in x, mirroring in y and swapping the axes together reach all eight octants, so
    // holding for each pixel they prove the full symmetry.
    for (const auto& q : {std::pair{-dx, dy}, {dx, -dy}, {dy, dx}}) {
      EXPECT_TRUE(ring.count({322 + q.first, 136 + q.second})) << x << "," << y;
    }
  }
}

TEST_F(GraphTest, CircleIsClippedToTheScreen) {
  // The ring drawn in the middle, moved to a corner, keeps only its on-screen part.
  g().SetColor(13);
  g().Circle(320, 240, 10);
  // The ring is recorded on the blank screen before the noise goes in; afterwards its pixels could
  // not be told from the background.
  const PixelSet ring = SetPixels(vga());
  Noise(11);
  Planes want = Snapshot(vga());
  for (const auto& [x, y] : ring) {
    // The centre moves from (320, 240) to (2, 477), which is 318 to the left and 237 down. A row
    // past 479 would still hit real display memory, where FirstDifference would find it.
    const int cx = x - 318, cy = y + 237;
    if (cx >= 0 && cx < 640 && cy >= 0 && cy < 480) SetPixelOf(want, cx, cy, 13);
  }
  g().Circle(2, 477, 10);
  EXPECT_EQ(FirstDifference(want, vga()), "");
}

// --- OutTextXY ---

struct TextCase {
  // drawn needs one entry for each character of text, since the test indexes it by the character's
  // position.
  int x, y;
  std::string text;
  int size;
  std::vector<bool> drawn;  // per character
};

TEST_F(GraphTest, OutTextXYDrawsWholeGlyphCellsInsideTheViewportOnly) {
  const TextCase cases[] = {
      {100, 100, "10", 0, {true, true}},       // 16 pixels wide in all
      {630, 0, "AB", 1, {true, false}},        // B would reach x 645
      {-4, 0, "AB", 1, {false, true}},         // A starts off the left edge
      {0, 472, "X", 1, {true}},                // the last row of cells
      {0, 473, "XY", 1, {false, false}},       // one row below the screen
      {10, 10, "A", 2, {true}},                // doubled glyph
      {200, 50, "\x82\x85", 0, {true, true}},  // é, à
  };
  // A character is drawn whole or not at all. At x = 630 A fills 630 to 637, while B would need
  // 638 to 645 and is left out; at x = -4 A is dropped, yet B still stands in its own place at x =
  // 4.
  for (const TextCase& c : cases) {
    Noise(12);
    Planes want = Snapshot(vga());
    // Size 0 draws glyphs at their normal 8 x 8 size, just as size 1 does.
    const int s = c.size == 0 ? 1 : c.size;
    for (std::size_t i = 0; i < c.text.size(); ++i) {
      if (!c.drawn[i]) continue;
      // The cast to an unsigned byte matters for codes from 80h up, which would be negative
      // indices where char is signed.
      const auto& glyph = kFont8x8[static_cast<std::uint8_t>(c.text[i])];
      const int cx = c.x + static_cast<int>(i) * 8 * s;
      for (int r = 0; r < 8 * s; ++r) {
        for (int col = 0; col < 8 * s; ++col) {
          // Dividing by the scale turns each font bit into a block of s x s pixels. Clear bits are
          // skipped, so the background shows through the cell.
          if (glyph[static_cast<std::size_t>(r / s)] & Bit(col / s)) {
            SetPixelOf(want, cx + col, c.y + r, 13);
          }
        }
      }
    }
    g().SetColor(13);
    g().SetTextStyle(0, 0, c.size);
    g().OutTextXY(c.x, c.y, c.text);
    EXPECT_EQ(FirstDifference(want, vga()), "") << c.text << " at " << c.x << "," << c.y;
  }
}

TEST_F(GraphTest, TenIsTwoCellsSideBySide) {
  g().SetTextStyle(0, 0, 0);
  g().OutTextXY(100, 100, "10");
  const PixelSet set = SetPixels(vga());
  ASSERT_FALSE(set.empty());
  // The limits start outside the possible range, so the first pixel found replaces both.
  int left = 640, right = -1;
  for (const auto& [x, y] : set) {
    left = std::min(left, x);
    right = std::max(right, x);
    EXPECT_GE(y, 100);
    EXPECT_LT(y, 108);
  }
  EXPECT_GE(left, 100);
  EXPECT_GE(right, 108);  // the "0" stands in the second cell
  EXPECT_LT(right, 116);
}

// --- Colours ---

TEST_F(GraphTest, UnderSixteenColourPagingColourSixShowsLikeFour) {
  g().SetColor(6);
  g().Line(0, 0, 9, 0);
  g().SetColor(4);
  g().Line(0, 1, 9, 1);
  ASSERT_EQ(vga().Pixel(0, 0), 6);
  ASSERT_EQ(vga().Pixel(0, 1), 4);
  // Before paging the two colours use different DAC registers, so the equality below must come
  // from the paging.
  EXPECT_NE(vga().DacIndex(6), vga().DacIndex(4));  // 14h and 04h after start-up
  // With pages of 16 registers and page 0 chosen, only the low four bits of a palette entry count,
  // so 14h and 04h both lead to register 4. The pixel values in display memory stay 6 and 4.
  m().bios.SelectDacPaging(0x00, 0x01);
  EXPECT_EQ(vga().ShownColour(vga().Pixel(0, 0)), vga().ShownColour(vga().Pixel(0, 1)));
  EXPECT_EQ(vga().DacIndex(6), 4);
}

// --- ClearDevice and adapter state ---

TEST_F(GraphTest, ClearDeviceClearsTheScreenLinesOfAllPlanes) {
  Noise(13);
  Planes want = Snapshot(vga());
  // The 480 visible rows take 38400 bytes of each plane. The noise after them is expected to
  // survive.
  for (auto& plane : want) std::fill(plane.begin(), plane.begin() + 480 * 80, std::uint8_t{0});
  g().ClearDevice();
  EXPECT_EQ(FirstDifference(want, vga()), "");
  EXPECT_EQ(g().current_x(), 0);
  EXPECT_EQ(g().current_y(), 0);
}

TEST_F(GraphTest, EveryOperationReturnsWithTheAdapterInItsRestingState) {
  // GetImage fills this buffer before PutImage uses it, so the order of the table entries below
  // matters.
  std::vector<std::uint8_t> img(g().ImageSize(0, 0, 9, 9));
  struct Op {
    const char* name;
    std::function<void()> run;
    bool draws;
  } const ops[] = {
      {"ClearDevice", [&] { g().ClearDevice(); }, true},
      {"Line", [&] { g().Line(1, 1, 50, 20); }, true},
      {"Circle", [&] { g().Circle(100, 100, 20); }, true},
      {"OutTextXY", [&] { g().OutTextXY(10, 10, "12"); }, true},
      {"GetImage", [&] { g().GetImage(0, 0, 9, 9, img.data()); }, false},
      {"PutImage", [&] { g().PutImage(3, 3, img.data(), 1); }, true},
      {"InitGraphics", [&] { InitGraphics(m()); }, true},
  };
  for (const Op& op : ops) {
    // Registers as a program writing display memory itself might leave them.
    m().Out16(Vga::kSeqIndex, 0x0302);
    // A 16-bit write puts the register index in the low byte and its value in the high byte:
    // 0x0A05 writes 0Ah to register 5.
    m().Out16(Vga::kGcIndex, 0x0A05);  // write mode 2, read mode 1
    m().Out16(Vga::kGcIndex, 0x1B03);  // XOR function, rotate 3
    m().Out16(Vga::kGcIndex, 0x0F01);  // set/reset enabled
    m().Out16(Vga::kGcIndex, 0x0F08);  // bit mask
    // Taken after the register writes, so any increase seen later is due to the operation itself.
    const std::uint64_t generation = vga().generation();
    op.run();
    SCOPED_TRACE(op.name);
    EXPECT_EQ(vga().map_mask(), 0x0F);
    // The mask 0Bh keeps the two write-mode bits and the read-mode bit, the fields disturbed
    // above.
    EXPECT_EQ(vga().gc(Vga::kGcMode) & 0x0B, 0);
    EXPECT_EQ(vga().gc(Vga::kGcDataRotate), 0);
    EXPECT_EQ(vga().gc(Vga::kGcEnableSetReset) & 0x0F, 0);
    EXPECT_EQ(vga().gc(Vga::kGcBitMask), 0xFF);
    if (op.draws) {
      EXPECT_GT(vga().generation(), generation);
    }
    // A processor write now reaches all four planes unchanged.
    vga().WriteA000(40000, 0xA5);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(vga().plane(k)[40000], 0xA5);
  }
}

// --- Start-up and end ---

void ExpectStartUpState(Machine& m) {
  // Entry 6 is 14h and the upper eight entries start at 38h, so palette values are not simply the
  // colour numbers.
  const std::uint8_t palette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                    0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  EXPECT_TRUE(m.graph.active());
  EXPECT_EQ(m.vga.mode(), 0x12);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.vga.palette(i), palette[i]) << i;
  EXPECT_EQ(m.vga.overscan(), 0);
  EXPECT_EQ(m.vga.colour_select(), 0);
  EXPECT_FALSE(m.vga.palette_select_bit());
  EXPECT_EQ(m.graph.colour(), 15);
  EXPECT_EQ(m.graph.write_mode(), 0);
  EXPECT_EQ(m.graph.thickness(), 1);
  EXPECT_EQ(m.graph.line_pattern(), 0xFFFF);
  EXPECT_EQ(m.graph.current_x(), 0);
  EXPECT_EQ(m.graph.current_y(), 0);
  EXPECT_EQ(m.graph.GraphResult(), grerr::kOk);
}

// Records what the screen holds when the host hears that the graphics end.
struct EndWatchingHost : TestHost {
  void GraphicsEnded(Machine& m) override {
    // The base class goes first to keep its count of endings, which the test reads as well. The
    // fields below start at -1, so a call that never came can be told from mode 0 or pixel 0.
    TestHost::GraphicsEnded(m);
    mode_at_end = m.vga.mode();
    pixel_at_end = m.vga.Pixel(5, 5);
  }
  int mode_at_end = -1;
  int pixel_at_end = -1;
};

TEST(GraphStart, InitGraphicsTwiceStartsAgainAndCloseGraphRestoresTextMode) {
  EndWatchingHost host;
  Machine m(host);
  ASSERT_EQ(m.vga.mode(), 0x03);
  InitGraphics(m);
  ExpectStartUpState(m);

  // Each setting is moved away from its default, along with the DAC paging and a palette entry, so
  // the second start has to restore them and cannot pass by leaving them alone.
  m.graph.SetColor(4);
  m.graph.SetLineStyle(4, 0xF0F0, 3);
  m.graph.SetWriteMode(1);
  m.graph.SetTextStyle(0, 0, 3);
  m.graph.Line(0, 5, 100, 5);
  m.bios.SelectDacPaging(0x00, 0x01);
  m.bios.SelectDacPaging(0x01, 0x02);
  m.vga.set_palette(6, 0x06);

  InitGraphics(m);  // returns: the second start succeeds
  ExpectStartUpState(m);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(m.vga.plane(k)[At(0, 5)], 0) << "screen cleared";
  m.graph.SetColor(9);
  // A single pixel of colour 9, drawn where the host looks, shows that the picture is still in
  // display memory when the host is told of the end.
  m.graph.Line(5, 5, 5, 5);

  m.graph.CloseGraph();
  EXPECT_EQ(host.graphics_ended, 1);
  EXPECT_EQ(host.mode_at_end, 0x12);  // told before the mode set
  EXPECT_EQ(host.pixel_at_end, 9);
  EXPECT_FALSE(m.graph.active());
  EXPECT_EQ(m.vga.mode(), 0x03);
  // The first cell holds a space (20h) with attribute 07h, light grey on black.
  EXPECT_EQ(m.vga.b800()[0], 0x20);  // an empty text screen
  EXPECT_EQ(m.vga.b800()[1], 0x07);
}

TEST(GraphStart, TheModeSavedIsTheOneBeforeTheFirstStart) {
  TestMachine tm;
  // Mode 4 differs from the usual 03h, so a CloseGraph that always set 03h would fail. The second
  // start happens in mode 12h and must not save that as the mode to return to.
  tm->bios.SetMode(0x04);
  InitGraphics(*tm);
  InitGraphics(*tm);
  tm->graph.CloseGraph();
  EXPECT_EQ(tm->vga.mode(), 0x04);
  tm->graph.CloseGraph();  // not in graphics: nothing happens
  EXPECT_EQ(tm.host.graphics_ended, 1);
}

TEST(GraphStart, AFailedStartEndsTheProgramWithCodeOneAndNoMessage) {
  TestMachine tm({}, /*vga_present=*/false);
  int code = -1;
  // InitGraphics reports the end of the program by throwing. If it returned normally, code would
  // keep its -1 and the check below would fail.
  try {
    InitGraphics(*tm);
  } catch (const ProgramEnd& end) {
    code = end.code;
  }
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(tm->graph.active());
  EXPECT_EQ(tm->vga.mode(), 0x03);
  EXPECT_EQ(tm.host.console, "");
}

TEST(GraphStart, InitGraphFailures) {
  struct Case {
    const char* name;
    bool vga_present, registered;
    int driver, mode, result;
  } const cases[] = {
      {"no VGA", false, true, kVgaDriver, kVgaHi, grerr::kNotDetected},
      {"no driver registered", true, false, kVgaDriver, kVgaHi, grerr::kFileNotFound},
      {"another mode", true, true, kVgaDriver, 1, grerr::kInvalidMode},
      {"another driver", true, true, 3, kVgaHi, grerr::kInvalidDriver},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine tm({}, c.vga_present);
    Graph& g = tm->graph;
    if (c.registered) {
      EXPECT_GE(g.RegisterBGIdriver(&kEgaVgaDriver), 0);
    }
    // InitGraph writes its error into the driver variable, so the constant table entry is copied
    // first.
    int driver = c.driver, mode = c.mode;
    g.InitGraph(driver, mode, "");
    EXPECT_EQ(driver, c.result);
    // The first call returns the error and clears it, which the second call confirms.
    EXPECT_EQ(g.GraphResult(), c.result);
    EXPECT_EQ(g.GraphResult(), grerr::kOk);
    EXPECT_FALSE(g.active());
    EXPECT_EQ(tm->vga.mode(), 0x03);
  }
}

TEST_F(GraphTest, RegisterWhileActiveFailsAndChangesNothing) {
  g().SetColor(3);
  g().Line(0, 0, 3, 0);
  const Planes before = Snapshot(vga());
  // The driver is the same one that was registered successfully at start-up, so the refusal comes
  // from graphics being active and not from the driver.
  EXPECT_EQ(g().RegisterBGIdriver(&kEgaVgaDriver), grerr::kError);
  EXPECT_EQ(g().GraphResult(), grerr::kError);
  EXPECT_EQ(g().GraphResult(), grerr::kOk);
  EXPECT_TRUE(g().active());
  EXPECT_EQ(g().colour(), 3);
  EXPECT_EQ(FirstDifference(before, vga()), "");
}

}  // namespace
}  // namespace pcx16
