// The video BIOS: the teletype in text and graphics modes, scrolling, and
// the mode set's clearing of display memory.
#include <gtest/gtest.h>

#include "tests/support/test_pc_host.h"

namespace pcx16 {
namespace {

using testing::TestPc;

TEST(Bios, TeletypeInGraphicsModeDrawsGlyphsAndMovesTheCursor) {
  TestPc tm;
  tm->bios.SetMode(0x12);
  tm->bios.Teletype('A', 0x07);
  EXPECT_EQ(tm->bios.cursor_column(), 1);
  bool any = false;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      const auto c = tm->vga.Pixel(x, y);
      EXPECT_TRUE(c == 0 || c == 7);
      any |= c == 7;
    }
  EXPECT_TRUE(any);
  tm->bios.Teletype('\r', 0x07);
  tm->bios.Teletype('\n', 0x07);
  EXPECT_EQ(tm->bios.cursor_row(), 1);
  EXPECT_EQ(tm->bios.cursor_column(), 0);
}

TEST(Bios, TextModeScrollsAtTheBottom) {
  TestPc tm;
  tm->bios.SetMode(0x03);
  tm->bios.SetCursor(24, 0);
  tm->bios.Teletype('x', 0x07);
  tm->bios.Teletype('\n', 0x07);
  EXPECT_EQ(tm->bios.cursor_row(), 24);
  EXPECT_EQ(tm->vga.ReadB800(23 * 160), 'x');
  EXPECT_EQ(tm->vga.ReadB800(24 * 160), ' ');
}

TEST(Bios, ModeSetClearsDisplayMemoryUnlessBitSevenIsSet) {
  TestPc tm;
  tm->bios.SetMode(0x12);
  tm->vga.plane(2)[100] = 0x5A;
  tm->vga.b800()[7] = 0x33;
  tm->bios.SetMode(0x84);  // mode 04h, memory kept
  EXPECT_EQ(tm->vga.mode(), 0x04);
  EXPECT_EQ(tm->vga.palette(1), 0x13);  // the mode's registers all the same
  EXPECT_EQ(tm->vga.plane(2)[100], 0x5A);
  EXPECT_EQ(tm->vga.b800()[7], 0x33);
  tm->bios.SetMode(0x83);  // text mode, kept: no blank screen written either
  EXPECT_EQ(tm->vga.mode(), 0x03);
  EXPECT_EQ(tm->vga.b800()[7], 0x33);
  tm->bios.SetMode(0x03);
  EXPECT_EQ(tm->vga.b800()[7], 0x07);
  EXPECT_EQ(tm->vga.plane(2)[100], 0);
}

}  // namespace
}  // namespace pcx16
