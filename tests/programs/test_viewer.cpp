// viewer end to end: the real program in the headless host, driven by key
// scripts, checked through its standard output, exit code and snapshots.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "pcxfile/header.h"
#include "pcxfile/writer.h"
#include "platform/host/outputs/snapshot.h"
#include "platform/host/run/program.h"
#include "platform/pc/screen.h"
#include "tests/support/run_program.h"
#include "tests/support/test_host.h"
#include "viewer/viewer.h"

namespace pcx16 {
namespace {

using testing::FreshDir;

struct Result {
  int code = -1;
  std::string out;
};

// Runs build/bin/viewer headless in dir with the key script on standard input.
Result RunViewer(const std::filesystem::path& dir, const std::string& script) {
  testing::Process p;
  p.argv = {testing::Built("viewer")};
  p.env = {{"PCX16_DISPLAY", "headless"}};
  p.dir = dir;
  p.input = script;
  const testing::ProcessResult run = testing::RunProcess(p);
  return {run.code, run.out};
}

// A picture of w x h pixels whose colour values come from a function, with a
// colour map that tells every entry apart.
pcxfile::PcxHeader PictureFields(int w, int h) {
  pcxfile::PcxHeader f;
  f.Xmax = static_cast<std::int16_t>(w - 1);
  f.Ymax = static_cast<std::int16_t>(h - 1);
  f.BytesPerLine = static_cast<std::int16_t>(((w + 15) / 16) * 2);
  for (std::size_t i = 0; i < 16; ++i) {
    f.ColorMap[i * 3] = static_cast<std::uint8_t>(i * 16);
    f.ColorMap[i * 3 + 1] = static_cast<std::uint8_t>(252 - i * 12);
    f.ColorMap[i * 3 + 2] = static_cast<std::uint8_t>((i * 40) & 0xFC);
  }
  return f;
}

int Value(int x, int y) { return (x / 20 + y / 15) % 16; }

void WritePicture(const std::filesystem::path& file, int w, int h) {
  const pcxfile::PcxHeader f = PictureFields(w, h);
  std::vector<std::uint8_t> bytes = pcxfile::HeaderBytes(f);
  const auto bpl = static_cast<std::size_t>(f.BytesPerLine);
  for (int y = 0; y < h; ++y)
    for (int k = 0; k < 4; ++k) {
      std::vector<std::uint8_t> row(bpl, 0);
      for (int x = 0; x < w; ++x)
        if ((Value(x, y) >> k) & 1)
          row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      pcxfile::EncodeRow(bytes, {row.data(), bpl});
    }
  testing::WriteFile(file, bytes);
}

std::uint8_t Shown8(std::uint8_t c8) { return Dac6To8(static_cast<std::uint8_t>(c8 >> 2)); }

const char kPromptOut[] =
    "Ce programme affiche une image Paint Brush (PCX 4 bits Maxi) \r\n"
    "         Nom de l'image PCX couleur \xC3\xA0 charger(sans extention) ?\r\n";

TEST(Viewer, ShowsThePictureAndEndsOnAKey) {
  const auto dir = FreshDir("show");
  WritePicture(dir / "carte.pcx", 300, 200);
  const Result r = RunViewer(dir, "carte\n{wait 1}{snapshot shot.png} ");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, std::string(kPromptOut) + "carte\r\n");
  IndexedFrame shot;
  std::string error;
  ASSERT_TRUE(ReadPng(dir / "shot.png", shot, &error)) << error;
  ASSERT_EQ(shot.width, 640);
  ASSERT_EQ(shot.height, 480);
  ASSERT_EQ(shot.palette.size(), 16u);
  const pcxfile::PcxHeader f = PictureFields(300, 200);
  for (int v = 0; v < 16; ++v) {
    // Colour value 6 shows colour-map entry 4.
    const std::size_t e = static_cast<std::size_t>(v == 6 ? 4 : v) * 3;
    EXPECT_EQ(shot.palette[static_cast<std::size_t>(v)],
              (Rgb8{Shown8(f.ColorMap[e]), Shown8(f.ColorMap[e + 1]), Shown8(f.ColorMap[e + 2])}))
        << v;
  }
  // The picture at the top left; the rest of the screen keeps colour value 0.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const int want = (x < 300 && y < 200) ? Value(x, y) : 0;
      ASSERT_EQ(shot.pixels[static_cast<std::size_t>(y * 640 + x)], want) << x << "," << y;
    }
}

TEST(Viewer, ThePromptScreen) {
  const auto dir = FreshDir("prompt");
  const Result r = RunViewer(dir, "{snapshot prompt.png}x\n ");
  EXPECT_EQ(r.code, 0);
  IndexedFrame shot;
  std::string error;
  ASSERT_TRUE(ReadPng(dir / "prompt.png", shot, &error)) << error;
  ASSERT_EQ(shot.width, 640);
  ASSERT_EQ(shot.height, 400);
  // The same text cells on a fresh text screen, rendered the same way.
  Vga want;
  want.LoadModeRegisters(0x03);
  const std::string line1 = "Ce programme affiche une image Paint Brush (PCX 4 bits Maxi) ";
  const std::string line2 = "         Nom de l'image PCX couleur \x85 charger(sans extention) ?";
  for (std::size_t i = 0; i < line1.size(); ++i)
    want.WriteB800(static_cast<std::uint16_t>((1 * 80 + 9 + i) * 2),
                   static_cast<std::uint8_t>(line1[i]));
  for (std::size_t i = 0; i < line2.size(); ++i)
    want.WriteB800(static_cast<std::uint16_t>((2 * 80 + i) * 2),
                   static_cast<std::uint8_t>(line2[i]));
  const IndexedFrame expected = RenderScreen(want);
  ASSERT_EQ(expected.pixels.size(), shot.pixels.size());
  for (std::size_t i = 0; i < shot.pixels.size(); ++i) {
    ASSERT_EQ(expected.palette[expected.pixels[i]], shot.palette[shot.pixels[i]])
        << "pixel " << i % 640 << "," << i / 640;
  }
}

TEST(Viewer, NamesThatFindNoPictureLeaveTheScreenBlank) {
  const auto dir = FreshDir("blank");
  WritePicture(dir / "carte.pcx", 64, 64);
  // Typed with its extension the name gets a second one; an empty name is ".pcx".
  for (const char* name : {"carte.pcx", ""}) {
    const Result r = RunViewer(dir, std::string(name) + "\n{snapshot shot.png} ");
    EXPECT_EQ(r.code, 0) << name;
    IndexedFrame shot;
    std::string error;
    ASSERT_TRUE(ReadPng(dir / "shot.png", shot, &error)) << error;
    for (const std::uint8_t p : shot.pixels) ASSERT_EQ(p, 0) << name;
    EXPECT_EQ(shot.palette[0], (Rgb8{0, 0, 0}));  // the start-up colours, not the picture's
  }
}

TEST(Viewer, AKeyTypedAheadEndsTheDisplayAndStaysInTheBuffer) {
  const auto dir = FreshDir("ahead");
  WritePicture(dir / "carte.pcx", 64, 64);
  testing::TestMachine tm(dir);
  tm.host.Type("carte\nq");
  EXPECT_EQ(RunOnMachine(*tm, viewer::Main), 0);
  // The picture was drawn before the key ended the display, and the display is
  // back in text mode.
  EXPECT_EQ(tm->vga.mode(), 0x03);
  EXPECT_TRUE(tm->vga.palette_select_bit() == false);
  ASSERT_EQ(tm->keyboard.Size(), 1u);
  EXPECT_EQ(KeyChar(*tm->keyboard.Peek()), 'q');
  EXPECT_EQ(tm.host.graphics_ended, 1);
}

TEST(Viewer, CtrlBreakAtThePromptEndsWith255) {
  const auto dir = FreshDir("break");
  const Result r = RunViewer(dir, "abc{Ctrl-Break}");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, std::string(kPromptOut) + "abc^C\r\n");
}

TEST(Viewer, AFailingGraphicsStartEndsWithExitCodeOne) {
  testing::TestMachine tm({}, /*vga_present=*/false);
  tm.host.Type("x\n ");
  EXPECT_EQ(RunOnMachine(*tm, viewer::Main), 1);
  EXPECT_EQ(tm->vga.mode(), 0x03);
}

}  // namespace
}  // namespace pcx16
