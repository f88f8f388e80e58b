// The adapter, BIOS, keyboard and DOS units of the machine model.
#include <gtest/gtest.h>
#include <iconv.h>

#include <chrono>
#include <ctime>
#include <fstream>

#include "platform/pc/cp437.h"
#include "tests/support/test_pc_host.h"

namespace pcx16 {
namespace {

using testing::FreshDir;
using testing::TestPc;

TEST(Vga, ModeSetLoadsTheStandardPaletteRegisters) {
  TestPc tm;
  tm->bios.SetMode(0x12);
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
  tm->bios.SelectDacPaging(0x00, 0x01);
  EXPECT_TRUE(tm->vga.palette_select_bit());
  for (int c = 0; c < 16; ++c)
    EXPECT_EQ(tm->vga.DacIndex(static_cast<std::uint8_t>(c)), c == 6 ? 4 : c);
  tm->bios.SelectDacPaging(0x01, 0x03);
  EXPECT_EQ(tm->vga.DacIndex(1), 0x31);
}

TEST(Vga, MapMaskSelectsThePlanesAProcessorWriteReaches) {
  TestPc tm;
  tm->bios.SetMode(0x12);
  tm->Out16(0x3C4, 0x0502);  // planes 0 and 2
  EXPECT_EQ(tm->vga.seq_index(), 2);
  tm->vga.WriteA000(100, 0xA5);
  EXPECT_EQ(tm->vga.plane(0)[100], 0xA5);
  EXPECT_EQ(tm->vga.plane(1)[100], 0x00);
  EXPECT_EQ(tm->vga.plane(2)[100], 0xA5);
  EXPECT_EQ(tm->vga.plane(3)[100], 0x00);
  EXPECT_EQ(tm->vga.Pixel(160, 1), 5);  // offset 100 = line 1, byte 20
}

TEST(Vga, DacBlockLoadThroughTheBios) {
  TestPc tm;
  tm->bios.SetMode(0x12);
  std::uint8_t rgb[6] = {1, 2, 3, 60, 61, 62};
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

TEST(Keyboard, HoldsFifteenKeystrokesAndBreakEmptiesIt) {
  Keyboard kb;
  for (int i = 0; i < 16; ++i) kb.Push(KeystrokeForChar('a'));
  EXPECT_EQ(kb.Size(), 15u);
  kb.CtrlBreak();
  EXPECT_TRUE(kb.break_pending());
  EXPECT_EQ(kb.Size(), 1u);
  EXPECT_EQ(*kb.Pop(), 0);
  EXPECT_EQ(KeystrokeForChar('a'), 0x1E61);
  EXPECT_EQ(KeystrokeForChar('\r'), 0x1C0D);
}

TEST(Dos, OpenReadCloseWithDosErrorCodes) {
  const auto dir = FreshDir("dos");
  std::ofstream(dir / "DialFace.pcx") << "hello";
  std::filesystem::create_directory(dir / "sub");
  TestPc tm(dir);
  // Names match without regard to case.
  for (const char* name : {"dialface.pcx", "DIALFACE.PCX", "DialFace.pcx"}) {
    const DosResult r = tm->dos.Open(name, 0);
    ASSERT_TRUE(r.ok()) << name;
    EXPECT_GE(r.value, 5);
    std::uint8_t buf[16] = {};
    const DosResult n = tm->dos.Read(r.value, buf, 16);
    EXPECT_EQ(n.value, 5);
    EXPECT_TRUE(tm->dos.Close(r.value).ok());
  }
  EXPECT_EQ(tm->dos.Open("missing.pcx", 0).error, doserr::kFileNotFound);
  EXPECT_EQ(tm->dos.Open("nodir\\x.pcx", 0).error, doserr::kPathNotFound);
  EXPECT_EQ(tm->dos.Open("sub", 0).error, doserr::kAccessDenied);
  // A read-only file (no owner write permission) is read, and never written
  // or emptied, whoever runs the program.
  std::filesystem::permissions(dir / "DialFace.pcx", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  for (const int access : {1, 2}) {
    EXPECT_EQ(tm->dos.Open("dialface.pcx", static_cast<std::uint8_t>(access)).error,
              doserr::kAccessDenied)
        << access;
  }
  EXPECT_EQ(tm->dos.Create("dialface.pcx").error, doserr::kAccessDenied);
  EXPECT_EQ(std::filesystem::file_size(dir / "DialFace.pcx"), 5u);
  EXPECT_EQ(tm->dos.Close(7).error, doserr::kInvalidHandle);
  // Fifteen files at once, then no handle is free.
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(tm->dos.Open("dialface.pcx", 0).ok());
  EXPECT_EQ(tm->dos.Open("dialface.pcx", 0).error, doserr::kNoHandle);
}

TEST(Dos, BackslashSeparatesDirectories) {
  const auto dir = FreshDir("dos");
  std::filesystem::create_directory(dir / "Pics");
  std::ofstream(dir / "Pics" / "a.pcx") << "x";
  TestPc tm(dir);
  const DosResult r = tm->dos.Open("PICS\\A.PCX", 0);
  EXPECT_TRUE(r.ok());
}

TEST(Dos, NamesMatchWithoutRegardToCaseAlsoForAccentedLetters) {
  // Names typed in code page 437; the files on the disk are named in UTF-8.
  const auto dir = FreshDir("dos");
  std::filesystem::create_directory(dir / "Été");
  std::ofstream(dir / "Été" / "café.pcx") << "x";
  std::ofstream(dir / "Ñandú.pcx") << "x";
  std::ofstream(dir / "à.pcx") << "x";
  TestPc tm(dir);
  struct Case {
    const char* name;
    bool found;
  };
  const Case cases[] = {
      {"\x90T\x90\\CAF\x90.PCX", true},  // ÉTÉ\CAFÉ.PCX
      {"\x82t\x82\\caf\x82.pcx", true},  // été\café.pcx
      {"\x82T\x90/Caf\x90.Pcx", true},   // éTÉ/CafÉ.Pcx
      {"ETE\\CAFE.PCX", false},          // an accented letter is a letter of its own
      {"\245AND\243.PCX", true},         // ÑANDú: ú has no upper-case form in the code page
      {"\244and\243.pcx", true},         // ñandú
      {"\245ANDU.PCX", false},
      {"\x85.PCX", true},  // à
      {"A.PCX", false},
  };
  for (const Case& c : cases) {
    const DosResult r = tm->dos.Open(c.name, 0);
    EXPECT_EQ(r.ok(), c.found) << Cp437ToUtf8(c.name);
    if (r.ok()) tm->dos.Close(r.value);
  }
}

TEST(Dos, TimeOfDayParsesAndVirtualTimeAdvances) {
  EXPECT_EQ(ParseTimeOfDay("10:09:30"), 3656999u + 1u);
  EXPECT_EQ(ParseTimeOfDay("23:59:59.99"), TimeSource::kDay - 1);
  EXPECT_FALSE(ParseTimeOfDay("24:00:00"));
  EXPECT_FALSE(ParseTimeOfDay("1:00:00"));
  TestPc tm;
  tm->time.SetVirtual(TimeSource::kDay - 1);
  DosTime t = tm->dos.GetTime();
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.hundredths, 99);
  t = tm->dos.GetTime();  // midnight wraps
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.hundredths, 0);
}

// The host's local time in hundredths since midnight, as the C library gives it.
std::uint32_t LocalHundredths() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm local{};
  localtime_r(&ts.tv_sec, &local);
  return static_cast<std::uint32_t>(
      ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 100 + ts.tv_nsec / 10'000'000);
}

TEST(Dos, RealTimeOfDayFollowsTheLocalClockAcrossSeconds) {
  // Read for a little over a second, so that whole seconds turn over while
  // the same clock is asked again and again; each reading lies between the
  // C library's readings just before and after it.
  const TimeSource time;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1300);
  int seconds_seen = 0;
  std::uint32_t last = 0;
  for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
    const std::uint32_t before = LocalHundredths();
    const std::uint32_t now = time.Now();
    const std::uint32_t after = LocalHundredths();
    if (after < before) continue;  // midnight passed
    ASSERT_LE(before, now) << "reading " << n;
    ASSERT_LE(now, after) << "reading " << n;
    if (n > 0 && now / 100 != last / 100) ++seconds_seen;
    last = now;
  }
  EXPECT_GE(seconds_seen, 1);
}

}  // namespace
}  // namespace pcx16

namespace pcx16 {
namespace {

// The program's constant code page 437 table agrees with the C library's
// converter, byte for byte, both ways.
TEST(Cp437, AgreesWithTheCLibrarysConverter) {
  iconv_t cd = iconv_open("UTF-32LE", "CP437");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int i = 0x20; i < 0x100; ++i) {
    if (i == 0x7F) continue;  // drawn as a house; the converter gives DEL
    char in = static_cast<char>(i);
    unsigned char out[4] = {};
    char* inp = &in;
    char* outp = reinterpret_cast<char*>(out);
    std::size_t inleft = 1, outleft = 4;
    ASSERT_NE(iconv(cd, &inp, &inleft, &outp, &outleft), static_cast<std::size_t>(-1)) << i;
    const auto cp = static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24));
    EXPECT_EQ(Cp437ToUnicode(static_cast<std::uint8_t>(i)), cp) << i;
    EXPECT_EQ(UnicodeToCp437(cp), static_cast<std::uint8_t>(i)) << i;
  }
  iconv_close(cd);
  EXPECT_EQ(Utf8ToCp437("é à"), "\x82 \x85");
  EXPECT_EQ(Cp437ToUtf8("\x82 \x85"), "é à");
}

}  // namespace
}  // namespace pcx16
