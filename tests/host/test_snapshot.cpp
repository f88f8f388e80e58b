// Rendering the three modes into indexed frames, and the PNG snapshots of them.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/host/outputs/snapshot.h"
#include "platform/host/present/rgba.h"
#include "platform/pc/font.h"
#include "platform/pc/screen.h"
#include "tests/support/netpbm.h"
#include "tests/support/png_phys.h"
#include "tests/support/run_program.h"
#include "tests/support/system_fixtures.h"
#include "tests/support/test_host.h"

namespace pcx16 {
namespace {

namespace fs = std::filesystem;
using testing::FreshDir;
using testing::TestMachine;

std::uint8_t At(const IndexedFrame& f, int x, int y) {
  return f.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(f.width) +
                  static_cast<std::size_t>(x)];
}

IndexedFrame WriteAndReadBack(const IndexedFrame& frame, const std::string& leaf) {
  const auto file = FreshDir("png") / leaf;
  std::string error;
  EXPECT_TRUE(WritePng(frame, file, &error)) << error;
  IndexedFrame back;
  EXPECT_TRUE(ReadPng(file, back, &error)) << error;
  return back;
}

void FillPlanesRandomly(Vga& vga, unsigned seed) {
  std::mt19937 rng(seed);
  for (int k = 0; k < 4; ++k) {
    for (auto& b : vga.plane(k)) b = static_cast<std::uint8_t>(rng());
  }
}

TEST(Screen, PlanarModeMatchesThePixelsAndTheShownColours) {
  TestMachine tm;
  tm->bios.SetMode(0x12);
  FillPlanesRandomly(tm->vga, 7);
  // 16-colour paging, page 0: colour value 6 shows DAC register 4.
  tm->bios.SelectDacPaging(0x00, 0x01);
  tm->bios.SelectDacPaging(0x01, 0x00);
  tm->vga.set_dac(4, {1, 2, 63});
  tm->vga.set_dac(6, {63, 0, 0});
  tm->vga.set_dac(15, {32, 16, 8});

  const IndexedFrame f = RenderScreen(tm->vga);
  ASSERT_EQ(f.width, 640);
  ASSERT_EQ(f.height, 480);
  ASSERT_EQ(f.palette.size(), 16u);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      ASSERT_EQ(At(f, x, y), tm->vga.Pixel(x, y)) << x << "," << y;
    }
  }
  EXPECT_EQ(f.palette[6], (Rgb8{4, 8, 255}));
  EXPECT_EQ(f.palette[4], f.palette[6]);
  EXPECT_EQ(f.palette[15], (Rgb8{130, 65, 32}));  // (c << 2) | (c >> 4)
  for (int c = 0; c < 16; ++c) {
    EXPECT_EQ(f.palette[static_cast<std::size_t>(c)],
              ToRgb8(tm->vga.ShownColour(static_cast<std::uint8_t>(c))))
        << c;
  }

  const IndexedFrame back = WriteAndReadBack(f, "mode12.png");
  EXPECT_EQ(back.width, 640);
  EXPECT_EQ(back.height, 480);
  EXPECT_EQ(back.palette, f.palette);
  EXPECT_EQ(back.pixels, f.pixels);
}

// RGBA bytes R, G, B, FFh of a colour, as the window's texture holds them.
std::uint32_t Rgba(Rgb8 c) {
  const std::array<std::uint8_t, 4> bytes = {c.r, c.g, c.b, 0xFF};
  std::uint32_t v = 0;
  std::memcpy(&v, bytes.data(), 4);
  return v;
}

TEST(Screen, WindowFramesShowEachPixelInItsColour) {
  // Every pixel of random planes, through palette registers and DAC colours
  // that all differ, both as the window converts the planar screen and as it
  // converts an indexed frame.
  TestMachine tm;
  tm->bios.SetMode(0x12);
  FillPlanesRandomly(tm->vga, 11);
  for (int c = 0; c < 16; ++c) tm->vga.set_palette(c, static_cast<std::uint8_t>(15 - c));
  for (int i = 0; i < 16; ++i) {
    const auto v = static_cast<std::uint8_t>(4 * i);
    tm->vga.set_dac(i, {v, static_cast<std::uint8_t>(63 - v), static_cast<std::uint8_t>(i)});
  }
  std::vector<std::uint32_t> planar, indexed;
  PlanarToRgba(tm->vga, planar);
  FrameToRgba(RenderScreen(tm->vga), indexed);
  ASSERT_EQ(planar.size(), 640u * 480u);
  ASSERT_EQ(indexed.size(), planar.size());
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const std::uint32_t want = Rgba(ToRgb8(tm->vga.ShownColour(tm->vga.Pixel(x, y))));
      const auto at = static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x);
      ASSERT_EQ(planar[at], want) << x << "," << y;
      ASSERT_EQ(indexed[at], want) << x << "," << y;
    }
  }
}

TEST(Screen, CgaModeUsesBothBanksAndTheCgaColours) {
  TestMachine tm;
  tm->bios.SetMode(0x04);
  tm->vga.set_cga_colour_register(0x01);  // blue background
  auto& mem = tm->vga.b800();
  mem[0] = 0x1B;                           // line 0: pixels 0 1 2 3
  mem[Vga::kCgaOddBank + 79] = 0xC0;       // line 1, last byte: pixel 316 = 3
  mem[80 * 99 + 40] = 0x80;                // line 198, pixel 160 = 2
  mem[Vga::kCgaOddBank + 80 * 99] = 0x40;  // line 199, pixel 0 = 1

  const IndexedFrame f = RenderScreen(tm->vga);
  ASSERT_EQ(f.width, 320);
  ASSERT_EQ(f.height, 200);
  ASSERT_EQ(f.palette.size(), 4u);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) ASSERT_EQ(At(f, x, y), tm->vga.CgaPixel(x, y)) << x << "," << y;
  }
  EXPECT_EQ(At(f, 0, 0), 0);
  EXPECT_EQ(At(f, 1, 0), 1);
  EXPECT_EQ(At(f, 3, 0), 3);
  EXPECT_EQ(At(f, 316, 1), 3);
  EXPECT_EQ(At(f, 160, 198), 2);
  EXPECT_EQ(At(f, 0, 199), 1);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(f.palette[static_cast<std::size_t>(c)],
              ToRgb8(tm->vga.CgaColour(static_cast<std::uint8_t>(c))))
        << c;
  }
  EXPECT_NE(f.palette[0], (Rgb8{0, 0, 0}));  // the background register shows

  const IndexedFrame back = WriteAndReadBack(f, "mode04.png");
  EXPECT_EQ(back.width, 320);
  EXPECT_EQ(back.palette, f.palette);
  EXPECT_EQ(back.pixels, f.pixels);
}

TEST(Screen, TextModeDrawsGlyphsInTheAttributeColours) {
  TestMachine tm;
  tm->bios.SetMode(0x03);
  auto& mem = tm->vga.b800();
  mem[0] = 'A';
  mem[1] = 0x1E;  // yellow on blue
  const std::size_t last = (24 * 80 + 79) * 2;
  mem[last] = 0x82;      // é
  mem[last + 1] = 0xF4;  // blinking, red on light grey: blink shown steady, background 7

  const IndexedFrame f = RenderScreen(tm->vga);
  ASSERT_EQ(f.width, 640);
  ASSERT_EQ(f.height, 400);
  ASSERT_EQ(f.palette.size(), 16u);
  for (int c = 0; c < 16; ++c) {
    EXPECT_EQ(f.palette[static_cast<std::size_t>(c)],
              ToRgb8(tm->vga.ShownColour(static_cast<std::uint8_t>(c))))
        << c;
  }
  for (int gy = 0; gy < 16; ++gy) {
    for (int gx = 0; gx < 8; ++gx) {
      const bool a_set = ((kFont8x16['A'][static_cast<std::size_t>(gy)] << gx) & 0x80) != 0;
      EXPECT_EQ(At(f, gx, gy), a_set ? 0x0E : 0x01) << gx << "," << gy;
      const bool e_set = ((kFont8x16[0x82][static_cast<std::size_t>(gy)] << gx) & 0x80) != 0;
      EXPECT_EQ(At(f, 632 + gx, 384 + gy), e_set ? 0x04 : 0x07) << gx << "," << gy;
    }
  }
  // An empty cell after a mode set: blank in attribute 07h.
  EXPECT_EQ(At(f, 8, 0), 0);

  const IndexedFrame back = WriteAndReadBack(f, "text.png");
  EXPECT_EQ(back.height, 400);
  EXPECT_EQ(back.palette, f.palette);
  EXPECT_EQ(back.pixels, f.pixels);
}

TEST(Screen, TextCursorIsAnUnderlineInTheCellsForeground) {
  TestMachine tm;
  tm->bios.SetMode(0x03);
  auto& mem = tm->vga.b800();
  const std::size_t cell = (3 * 80 + 5) * 2;
  mem[cell] = ' ';
  mem[cell + 1] = 0x2C;  // light red on green
  const IndexedFrame plain = RenderScreen(tm->vga);
  const IndexedFrame with = RenderScreen(tm->vga, 3, 5);
  int differing = 0;
  for (std::size_t i = 0; i < plain.pixels.size(); ++i)
    differing += plain.pixels[i] != with.pixels[i];
  EXPECT_EQ(differing, 16);
  // Scan lines 13 and 14 of the cell; the last line stays the background.
  for (int gx = 0; gx < 8; ++gx) {
    EXPECT_EQ(At(with, 40 + gx, 48 + 12), 0x02);
    EXPECT_EQ(At(with, 40 + gx, 48 + 13), 0x0C);
    EXPECT_EQ(At(with, 40 + gx, 48 + 14), 0x0C);
    EXPECT_EQ(At(with, 40 + gx, 48 + 15), 0x02);
  }
  // Graphics modes draw no cursor.
  tm->bios.SetMode(0x12);
  EXPECT_EQ(RenderScreen(tm->vga, 3, 5).pixels, RenderScreen(tm->vga).pixels);
}

// Attribute bit 7 as the scan-out shows it: with the blink bit of the
// attribute mode control set the character blinks over the dark background
// (the cursor still shows in the off phase); with it clear the background is
// one of the bright ones and nothing blinks. Every host renders through here.
TEST(Screen, AttributeBit7BlinksTheCharacterOrBrightensTheBackground) {
  struct Case {
    bool blink_bit;
    bool chars_on;
    bool cursor;
    bool glyph_shown;
    std::uint8_t background;
  };
  const Case cases[] = {
      {true, true, false, true, 0x01},    // on phase: as a steady cell
      {true, false, false, false, 0x01},  // off phase: background only
      {true, false, true, false, 0x01},   // off phase: the cursor stays
      {false, true, false, true, 0x09},   // bright background, steady
      {false, false, true, true, 0x09},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "blink bit " << c.blink_bit << ", chars_on " << c.chars_on
                                      << ", cursor " << c.cursor);
    TestMachine tm;
    tm->bios.SetMode(0x03);
    const std::uint8_t amc = tm->vga.attr_mode_control();
    ASSERT_NE(amc & 0x08, 0) << "the mode set leaves the blink bit set";
    if (!c.blink_bit) tm->vga.set_attr_mode_control(static_cast<std::uint8_t>(amc & ~0x08));
    auto& mem = tm->vga.b800();
    mem[0] = 'W';
    mem[1] = 0x9E;  // bit 7, background 1, yellow
    mem[2] = 'W';
    mem[3] = 0x1E;  // the same without bit 7: never blinks
    const IndexedFrame f = RenderScreen(tm->vga, c.cursor ? 0 : -1, 0, c.chars_on);
    for (int gy = 0; gy < 16; ++gy) {
      const std::uint8_t row = kFont8x16['W'][static_cast<std::size_t>(gy)];
      const bool cursor_line = c.cursor && gy >= kCursorFirstLine && gy <= kCursorLastLine;
      for (int gx = 0; gx < 8; ++gx) {
        const bool set = ((row << gx) & 0x80) != 0;
        const bool lit = cursor_line || (c.glyph_shown && set);
        ASSERT_EQ(At(f, gx, gy), lit ? 0x0E : c.background) << gx << "," << gy;
        ASSERT_EQ(At(f, 8 + gx, gy), set ? 0x0E : 0x01) << gx << "," << gy;
      }
    }
  }
}

// The blink phases at 70 frames a second: the cursor changes every 8 frames
// (114.3 ms), the characters every 16; the next change is the first
// millisecond of the frame where a phase turns.
TEST(Screen, TextBlinkPhasesFollowTheFrameCount) {
  struct Case {
    std::uint64_t ms;
    bool cursor_on, chars_on;
    std::uint64_t next_change;
  };
  const Case cases[] = {
      {0, true, true, 115},    {114, true, true, 115},         {115, false, true, 229},
      {228, false, true, 229}, {229, true, false, 343},        {343, false, false, 458},
      {458, true, true, 572},  {100000, false, false, 100115},
  };
  for (const Case& c : cases) {
    const TextBlink blink = TextBlinkAt(c.ms);
    EXPECT_EQ(blink.cursor_on, c.cursor_on) << c.ms;
    EXPECT_EQ(blink.chars_on, c.chars_on) << c.ms;
    EXPECT_EQ(NextTextBlinkChange(c.ms), c.next_change) << c.ms;
    // Nothing changes before the next change, and something changes there.
    const TextBlink before = TextBlinkAt(c.next_change - 1);
    const TextBlink at = TextBlinkAt(c.next_change);
    EXPECT_TRUE(before.cursor_on == blink.cursor_on && before.chars_on == blink.chars_on) << c.ms;
    EXPECT_NE(at.cursor_on, blink.cursor_on) << c.ms;
  }
}

TEST(Screen, FrameToRgbaPutsRedGreenBlueAlphaInMemoryOrder) {
  IndexedFrame f;
  f.width = 3;
  f.height = 1;
  f.pixels = {0, 1, 7};  // 7 has no palette entry
  f.palette = {{1, 2, 3}, {250, 128, 0}};
  std::vector<std::uint32_t> rgba;
  FrameToRgba(f, rgba);
  ASSERT_EQ(rgba.size(), 3u);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(rgba.data());
  const std::uint8_t want[12] = {1, 2, 3, 255, 250, 128, 0, 255, 0, 0, 0, 255};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(bytes[i], want[i]) << i;
}

// Another PNG decoder (netpbm) must see the same colours as ours.
TEST(Snapshot, OtherDecodersSeeTheSameColours) {
  TestMachine tm;
  tm->bios.SetMode(0x12);
  FillPlanesRandomly(tm->vga, 11);
  tm->vga.set_dac(3, {10, 20, 30});
  const IndexedFrame f = RenderScreen(tm->vga);
  const auto dir = FreshDir("netpbm");
  std::string error;
  ASSERT_TRUE(WritePng(f, dir / "s.png", &error)) << error;
  if (!testing::HaveTool("pngtopnm")) GTEST_SKIP() << "netpbm is not installed";
  const testing::ProcessResult decoded = testing::RunLine(dir, "pngtopnm s.png > s.ppm");
  ASSERT_EQ(decoded.code, 0) << decoded.err;
  std::ifstream in(dir / "s.ppm", std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  in.get();
  ASSERT_EQ(magic, "P6");
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  ASSERT_EQ(maxval, 255);
  std::vector<char> rgb(640 * 480 * 3);
  in.read(rgb.data(), static_cast<std::streamsize>(rgb.size()));
  ASSERT_TRUE(in);
  for (std::size_t i = 0; i < f.pixels.size(); ++i) {
    const Rgb8 c = f.palette[f.pixels[i]];
    ASSERT_EQ(static_cast<std::uint8_t>(rgb[i * 3]), c.r) << i;
    ASSERT_EQ(static_cast<std::uint8_t>(rgb[i * 3 + 1]), c.g) << i;
    ASSERT_EQ(static_cast<std::uint8_t>(rgb[i * 3 + 2]), c.b) << i;
  }
}

// Every depth the palette size calls for, at widths that end in a part of a
// byte, and values beyond the palette (written as 0, so the file stays
// valid): our reader and netpbm's see the same pixels and colours, and
// libpng's own checker finds every chunk and CRC sound.
TEST(Snapshot, EveryDepthAndWidthIsAValidPngOfTheFramesPixels) {
  struct Case {
    int entries, width, height;
  };
  const Case cases[] = {{2, 1, 1},  {2, 13, 3},   {4, 7, 5},   {4, 320, 200},
                        {16, 3, 2}, {16, 641, 9}, {256, 5, 4}, {200, 640, 3}};
  const auto dir = FreshDir("depths");
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entries) + " entries, " + std::to_string(c.width) + " wide");
    IndexedFrame f;
    f.width = c.width;
    f.height = c.height;
    for (int i = 0; i < c.entries; ++i) {
      f.palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                           static_cast<std::uint8_t>(i * 7)});
    }
    for (int i = 0; i < c.width * c.height; ++i)
      f.pixels.push_back(static_cast<std::uint8_t>(rng() % 256));
    IndexedFrame want = f;
    for (auto& v : want.pixels) v = v < c.entries ? v : 0;

    const auto file =
        dir / ("d" + std::to_string(c.entries) + "w" + std::to_string(c.width) + ".png");
    std::string error;
    ASSERT_TRUE(WritePng(f, file, &error)) << error;
    IndexedFrame back;
    ASSERT_TRUE(ReadPng(file, back, &error)) << error;
    EXPECT_EQ(back.width, c.width);
    EXPECT_EQ(back.height, c.height);
    EXPECT_EQ(back.pixels, want.pixels);
    EXPECT_EQ(back.palette, want.palette);

    if (testing::HaveTool("pngtopnm")) {
      const auto ppm = dir / "d.ppm";
      const testing::ProcessResult decoded =
          testing::RunLine(dir, "pngtopnm '" + file.string() + "' > '" + ppm.string() + "'");
      ASSERT_EQ(decoded.code, 0) << decoded.err;
      testing::Ppm img;
      ASSERT_TRUE(testing::ReadPpm(ppm, img));
      ASSERT_EQ(img.w, c.width);
      ASSERT_EQ(img.h, c.height);
      for (std::size_t i = 0; i < want.pixels.size(); ++i) {
        const Rgb8 colour = want.palette[want.pixels[i]];
        ASSERT_EQ(img.rgb[i * 3], colour.r) << i;
        ASSERT_EQ(img.rgb[i * 3 + 1], colour.g) << i;
        ASSERT_EQ(img.rgb[i * 3 + 2], colour.b) << i;
      }
    }
    if (testing::HaveTool("pngfix")) {
      const testing::ProcessResult fix = testing::RunLine(dir, "pngfix -q '" + file.string() + "'");
      EXPECT_EQ(fix.code, 0) << "pngfix finds fault with " << file << ": " << fix.err;
    }
  }
}

// Screens of each kind the writer tells apart: noise, a photograph-like
// screen dithered as topcx leaves a photograph, the test card's screen
// (artwork of long runs) and the clock's (the flattest artwork), the last two
// as snapshots of the programs left them in docs/. Each PNG is no larger than
// netpbm's pnmtopng makes of the same picture, give or take 5 %, and holds
// the frame: our reader and netpbm's see its pixels and colours, and libpng's
// checker and pngcheck (where installed) find it sound.
TEST(Snapshot, PngsOfEveryKindAreAsSmallAsNetpbmMakesThemAndHoldTheFrame) {
  if (!testing::HaveTool("pnmtopng") || !testing::HaveTool("pngtopnm"))
    GTEST_SKIP() << "netpbm is needed";
  IndexedFrame photo;
  photo.width = 640;
  photo.height = 480;
  for (int i = 0; i < 16; ++i) {
    photo.palette.push_back({static_cast<std::uint8_t>(16 * i),
                             static_cast<std::uint8_t>(200 - 8 * i),
                             static_cast<std::uint8_t>(i * i)});
  }
  IndexedFrame noise = photo;
  std::mt19937 rng(3);
  for (int y = 0; y < photo.height; ++y) {
    for (int x = 0; x < photo.width; ++x) {
      // A soft gradient in 16 steps, dithered by noise of about one step.
      const double level = 15.0 * (0.5 + 0.5 * std::sin(x / 90.0 + y / 140.0));
      const double noisy = level + static_cast<double>(rng() % 100) / 100.0 - 0.5;
      photo.pixels.push_back(static_cast<std::uint8_t>(std::clamp(noisy, 0.0, 15.0)));
      noise.pixels.push_back(static_cast<std::uint8_t>(rng() % 16));
    }
  }
  IndexedFrame card, clock;
  std::string error;
  const fs::path docs = fs::path(PCX16_SOURCE_DIR) / "docs";
  ASSERT_TRUE(ReadPng(docs / "viewer.png", card, &error)) << error;
  ASSERT_TRUE(ReadPng(docs / "clock.png", clock, &error)) << error;
  const auto dir = FreshDir("sizes");
  for (const auto& [name, frame] : {std::pair{"photo", &photo}, std::pair{"noise", &noise},
                                    std::pair{"card", &card}, std::pair{"clock", &clock}}) {
    SCOPED_TRACE(name);
    const std::string ours = std::string(name) + ".png", theirs = std::string(name) + "-netpbm.png";
    const std::string ppm = std::string(name) + ".ppm";
    ASSERT_TRUE(WritePng(*frame, dir / ours, &error)) << error;
    const testing::ProcessResult made = testing::RunLine(
        dir, "pngtopnm " + ours + " > " + ppm + " && pnmtopng " + ppm + " > " + theirs);
    ASSERT_EQ(made.code, 0) << made.err;
    const auto size = fs::file_size(dir / ours), netpbm = fs::file_size(dir / theirs);
    EXPECT_LE(static_cast<double>(size), 1.05 * static_cast<double>(netpbm))
        << "ours " << size << " bytes, netpbm's " << netpbm;

    IndexedFrame back;
    ASSERT_TRUE(ReadPng(dir / ours, back, &error)) << error;
    EXPECT_EQ(back.width, frame->width);
    EXPECT_EQ(back.height, frame->height);
    EXPECT_EQ(back.palette, frame->palette);
    EXPECT_EQ(back.pixels, frame->pixels);
    testing::Ppm img;
    ASSERT_TRUE(testing::ReadPpm(dir / ppm, img));
    ASSERT_EQ(img.w, frame->width);
    ASSERT_EQ(img.h, frame->height);
    for (std::size_t i = 0; i < frame->pixels.size(); ++i) {
      const Rgb8 c = frame->palette[frame->pixels[i]];
      ASSERT_EQ((Rgb8{img.rgb[i * 3], img.rgb[i * 3 + 1], img.rgb[i * 3 + 2]}), c) << i;
    }
    for (const std::string tool : {"pngfix", "pngcheck"}) {
      if (!testing::HaveTool(tool)) continue;
      const testing::ProcessResult checked =
          testing::RunProcess(testing::Command({tool, "-q", (dir / ours).string()}));
      EXPECT_EQ(checked.code, 0) << tool << " finds fault with " << ours << ": " << checked.out
                                 << checked.err;
    }
  }
}

using testing::ReadPhys;

// Viewers scale by pHYs; every mode filled the same 4:3 monitor, so the text
// and CGA screens have pixels 1.2 times as tall as wide.
TEST(Snapshot, PixelAspectMakesEveryModeFourByThree) {
  struct Case {
    std::uint8_t mode;
    int width, height;
    png_uint_32 x, y;
  };
  const auto dir = FreshDir("phys");
  for (const Case& c :
       {Case{0x12, 640, 480, 1, 1}, Case{0x03, 640, 400, 6, 5}, Case{0x04, 320, 200, 6, 5}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    TestMachine tm;
    tm->bios.SetMode(c.mode);
    const IndexedFrame f = RenderScreen(tm->vga);
    ASSERT_EQ(f.width, c.width);
    ASSERT_EQ(f.height, c.height);
    const auto file = dir / ("mode" + std::to_string(c.mode) + ".png");
    std::string error;
    ASSERT_TRUE(WritePng(f, file, &error)) << error;
    const auto phys = ReadPhys(file);
    ASSERT_TRUE(phys.has_value());
    EXPECT_EQ(phys->x, c.x);
    EXPECT_EQ(phys->y, c.y);
    EXPECT_EQ(phys->unit, PNG_RESOLUTION_UNKNOWN);
    // Shown at x / y ppu, the picture's width over its height is 4:3.
    EXPECT_EQ(static_cast<png_uint_32>(c.width) * phys->y * 3,
              static_cast<png_uint_32>(c.height) * phys->x * 4);
  }
}

TEST(Snapshot, FailuresAreReportedNotFatal) {
  TestMachine tm;
  const IndexedFrame f = RenderScreen(tm->vga);
  const auto dir = FreshDir("fail");
  std::string error;
  EXPECT_FALSE(WritePng(f, dir / "missing" / "s.png", &error));
  EXPECT_NE(error.find((std::filesystem::path("missing") / "s.png").string()), std::string::npos)
      << error;

  // Not a PNG, a truncated PNG, and a file that is not there.
  IndexedFrame back;
  { std::ofstream(dir / "junk.png") << "not a picture"; }
  EXPECT_FALSE(ReadPng(dir / "junk.png", back, &error));
  ASSERT_TRUE(WritePng(f, dir / "whole.png", &error)) << error;
  std::ifstream whole(dir / "whole.png", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(whole)), {});
  { std::ofstream(dir / "cut.png", std::ios::binary) << bytes.substr(0, bytes.size() / 2); }
  EXPECT_FALSE(ReadPng(dir / "cut.png", back, &error));
  EXPECT_FALSE(ReadPng(dir / "none.png", back, &error));
}

}  // namespace
}  // namespace pcx16
