// The VGA adapter: its registers after a mode set, palette paging, the map
// mask, the DAC and the CGA mode's colours.
#include <gtest/gtest.h>

#include "tests/support/test_pc_host.h"

namespace pcx16 {
namespace {

using testing::TestPc;

TEST(Vga, ModeSetLoadsTheStandardPaletteRegisters) {
  TestPc tm;
  tm->bios.SetMode(0x12);
  // Entries 0 to 7 hold their own number except 6, which holds 14h; 8 to 15 hold 38h to 3Fh.
  const std::uint8_t want[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(tm->vga.palette(i), want[i]) << i;
  EXPECT_EQ(tm->vga.overscan(), 0);
  EXPECT_EQ(tm->vga.colour_select(), 0);
  EXPECT_FALSE(tm->vga.palette_select_bit());
  EXPECT_EQ(tm->vga.map_mask(), 0x0F);
  EXPECT_EQ(tm->vga.gc(Vga::kGcBitMask), 0xFF);
  // Colour value 6 is brown: DAC register 14h.
  EXPECT_EQ(tm->vga.DacIndex(6), 0x14);
  EXPECT_EQ(tm->vga.ShownColour(6), (Rgb6{42, 21, 0}));
  EXPECT_EQ(tm->vga.ShownColour(15), (Rgb6{63, 63, 63}));
}

TEST(Vga, SixteenColourPagingShowsColourSixThroughRegisterFour) {
  TestPc tm;
  tm->bios.SetMode(0x12);
  // With the palette select bit set, a palette register gives just the low four bits of the DAC
  // index and the colour select register gives the upper four. Colour 6 holds 14h, so on page 0 it
  // lands on DAC register 4; colour 8 holds 38h and lands on 8.
  tm->bios.SelectDacPaging(0x00, 0x01);
  EXPECT_TRUE(tm->vga.palette_select_bit());
  for (int c = 0; c < 16; ++c)
    EXPECT_EQ(tm->vga.DacIndex(static_cast<std::uint8_t>(c)), c == 6 ? 4 : c);
  // Page 3 puts 3 in the upper four bits: colour 1 becomes 3 * 16 + 1 = 31h.
  tm->bios.SelectDacPaging(0x01, 0x03);
  EXPECT_EQ(tm->vga.DacIndex(1), 0x31);
}

TEST(Vga, MapMaskSelectsThePlanesAProcessorWriteReaches) {
  TestPc tm;
  tm->bios.SetMode(0x12);
  // The word write sends the low byte 02h to the index port 3C4h and the high byte 05h (0101b) to
  // the data port 3C5h.
  tm->Out16(0x3C4, 0x0502);  // planes 0 and 2
  EXPECT_EQ(tm->vga.seq_index(), 2);
  tm->vga.WriteA000(100, 0xA5);
  EXPECT_EQ(tm->vga.plane(0)[100], 0xA5);
  EXPECT_EQ(tm->vga.plane(1)[100], 0x00);
  EXPECT_EQ(tm->vga.plane(2)[100], 0xA5);
  EXPECT_EQ(tm->vga.plane(3)[100], 0x00);
  // Pixel 160 is the top bit of its byte. A5h has that bit set, so planes 0 and 2 give 1 + 4 = 5.
  EXPECT_EQ(tm->vga.Pixel(160, 1), 5);  // offset 100 = line 1, byte 20
}

TEST(Vga, DacBlockLoadThroughTheBios) {
  TestPc tm;
  tm->bios.SetMode(0x12);
  std::uint8_t rgb[6] = {1, 2, 3, 60, 61, 62};
  // Two registers starting at 14 take three bytes each, in the order red, green, blue.
  tm->bios.LoadDacBlock(14, 2, rgb);
  EXPECT_EQ(tm->vga.dac(14), (Rgb6{1, 2, 3}));
  EXPECT_EQ(tm->vga.dac(15), (Rgb6{60, 61, 62}));
}

TEST(Vga, CgaModeShowsItsFourColoursFromInterleavedBanks) {
  TestPc tm;
  tm->bios.SetMode(0x04);
  EXPECT_EQ(tm->vga.CgaColour(0), (Rgb6{0, 0, 0}));
  EXPECT_EQ(tm->vga.CgaColour(1), (Rgb6{21, 63, 63}));
  EXPECT_EQ(tm->vga.CgaColour(2), (Rgb6{63, 21, 63}));
  EXPECT_EQ(tm->vga.CgaColour(3), (Rgb6{63, 63, 63}));
  tm->vga.WriteB800(0x2000 + 80, 0x1B);  // odd bank, line 3
  EXPECT_EQ(tm->vga.CgaPixel(0, 3), 0);
  EXPECT_EQ(tm->vga.CgaPixel(1, 3), 1);
  EXPECT_EQ(tm->vga.CgaPixel(2, 3), 2);
  EXPECT_EQ(tm->vga.CgaPixel(3, 3), 3);
}

}  // namespace
}  // namespace pcx16
