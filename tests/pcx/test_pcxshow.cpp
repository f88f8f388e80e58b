// The 16-colour PCX loader, on fixtures made by the tests' own writer and on
// pictures from an independent encoder (netpbm).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <string>

#include "pcxfile/header.h"
#include "pcxfile/writer.h"
#include "pcxshow/item_reader.h"
#include "pcxshow/pcxshow.h"
#include "platform/simd/simd.h"
#include "tests/support/netpbm.h"
#include "tests/support/run_program.h"
#include "tests/support/system_fixtures.h"
#include "tests/support/test_host.h"

namespace pcx16 {
namespace {

using pcxfile::PcxHeader;
using pcxshow::PcxShow;
using testing::FreshDir;
using testing::TestMachine;

// A machine in mode 12h as the graphics start-up leaves it, and a loader.
struct Loader {
  explicit Loader(const std::filesystem::path& dir) : tm(dir), pcx(*tm.machine) {
    tm->bios.SetMode(0x12);
  }
  std::uint16_t Show(std::string_view name) { return pcx.ShowPcx(PString<255>(name)); }
  std::uint8_t Byte(int plane, int line, int column) const {
    return tm.machine->vga.plane(plane)[static_cast<std::size_t>(line * 80 + column)];
  }
  void FillPlanes(std::uint8_t v) {
    for (int k = 0; k < 4; ++k) tm->vga.plane(k).fill(v);
  }
  TestMachine tm;
  PcxShow pcx;
};

std::array<std::uint8_t, 48> DistinctColours() {
  std::array<std::uint8_t, 48> map{};
  for (std::size_t i = 0; i < 16; ++i) {
    map[i * 3] = static_cast<std::uint8_t>(i * 16 + 3);
    map[i * 3 + 1] = static_cast<std::uint8_t>(255 - i * 16);
    map[i * 3 + 2] = static_cast<std::uint8_t>((i * 80) & 0xFF);
  }
  return map;
}

// A file: header then data bytes as given.
std::filesystem::path Picture(const std::filesystem::path& dir, const PcxHeader& f,
                              const std::vector<std::uint8_t>& data, const char* name = "p.pcx") {
  std::vector<std::uint8_t> bytes = pcxfile::HeaderBytes(f);
  bytes.insert(bytes.end(), data.begin(), data.end());
  testing::WriteFile(dir / name, bytes);
  return dir / name;
}

// Plane rows of a whole picture, encoded line by line as an encoder would.
std::vector<std::uint8_t> Encode(const std::vector<std::vector<std::uint8_t>>& rows) {
  std::vector<std::uint8_t> out;
  for (const auto& r : rows) pcxfile::EncodeRow(out, {r.data(), r.size()});
  return out;
}

TEST(ShowPcx, FullScreenPictureFillsThePlanesExactlyWhateverXminAndXmax) {
  for (const auto& [xmin, xmax] : {std::pair<int, int>{0, 639}, {-5, 10}, {300, 2}}) {
    const auto dir = FreshDir("full");
    std::mt19937 rng(7);
    std::vector<std::vector<std::uint8_t>> rows;
    for (int y = 0; y < 480; ++y)
      for (int k = 0; k < 4; ++k) {
        std::vector<std::uint8_t> row(80);
        for (auto& b : row) b = (rng() % 3 == 0) ? static_cast<std::uint8_t>(rng()) : 0xC3;
        rows.push_back(row);
      }
    PcxHeader f;
    f.Xmin = static_cast<std::int16_t>(xmin);
    f.Xmax = static_cast<std::int16_t>(xmax);
    f.ColorMap = DistinctColours();
    Picture(dir, f, Encode(rows));
    Loader l(dir);
    std::vector<std::pair<std::uint16_t, std::uint16_t>> ports;
    l.tm->port_writes = &ports;
    EXPECT_EQ(l.Show("p.pcx"), 0);
    for (int y = 0; y < 480; ++y)
      for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 80; ++c)
          ASSERT_EQ(l.Byte(k, y, c),
                    rows[static_cast<std::size_t>(y * 4 + k)][static_cast<std::size_t>(c)])
              << y << " " << k << " " << c;
    // Four map-mask writes per line and one at the end, all 16-bit writes to 3C4h.
    ASSERT_EQ(ports.size(), 480u * 4 + 1);
    for (std::size_t i = 0; i < ports.size() - 1; ++i) {
      EXPECT_EQ(ports[i].first, 0x3C4);
      EXPECT_EQ(ports[i].second, ((1u << (i % 4)) << 8) | 0x02u) << i;
    }
    EXPECT_EQ(ports.back().second, 0x0F02);
    EXPECT_EQ(l.tm->vga.map_mask(), 0x0F);
    EXPECT_EQ(l.tm->vga.seq_index(), 2);
    EXPECT_EQ(l.tm->dos.open_files(), 0);
  }
}

TEST(ShowPcx, PaletteGoesThroughDacPagingAndColourSixShowsEntryFour) {
  const auto dir = FreshDir("pal");
  PcxHeader f;
  f.ColorMap = DistinctColours();
  f.Ymax = 0;
  // One line: plane rows with colour value 6 (planes 1 and 2) in byte 0.
  std::vector<std::vector<std::uint8_t>> rows(4, std::vector<std::uint8_t>(80, 0));
  rows[1][0] = 0xFF;
  rows[2][0] = 0xFF;
  Picture(dir, f, Encode(rows));
  Loader l(dir);
  l.tm->vga.set_dac(200, {1, 2, 3});
  EXPECT_EQ(l.Show("p.pcx"), 0);
  EXPECT_TRUE(l.tm->vga.palette_select_bit());
  for (int i = 0; i < 16; ++i) {
    const auto& c = f.ColorMap;
    EXPECT_EQ(l.tm->vga.dac(i),
              (Rgb6{static_cast<std::uint8_t>(c[static_cast<std::size_t>(i * 3)] >> 2),
                    static_cast<std::uint8_t>(c[static_cast<std::size_t>(i * 3 + 1)] >> 2),
                    static_cast<std::uint8_t>(c[static_cast<std::size_t>(i * 3 + 2)] >> 2)}))
        << i;
  }
  EXPECT_EQ(l.tm->vga.dac(200), (Rgb6{1, 2, 3}));  // only registers 0-15 are loaded
  EXPECT_EQ(l.tm->vga.Pixel(0, 0), 6);
  EXPECT_EQ(l.tm->vga.ShownColour(6), l.tm->vga.dac(4));
  EXPECT_EQ(l.tm->vga.ShownColour(7), l.tm->vga.dac(7));
}

// Small pictures whose data shows one rule of the decoder each.
struct DecodeCase {
  const char* what;
  std::int16_t ymin, ymax, bytes_per_line;
  std::uint8_t nplanes;
  std::vector<std::uint8_t> data;
  // Expected bytes: {plane, line, column, value}.
  std::vector<std::array<int, 4>> expect;
};

std::vector<std::uint8_t> Repeat(std::uint8_t v, int n) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(n), v);
}
std::vector<std::uint8_t> Cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class ShowPcxDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ShowPcxDecode, WritesExactlyTheseBytes) {
  const DecodeCase& c = GetParam();
  const auto dir = FreshDir("dec");
  PcxHeader f;
  f.Ymin = c.ymin;
  f.Ymax = c.ymax;
  f.BytesPerLine = c.bytes_per_line;
  f.NPlanes = c.nplanes;
  // Padding after the data so that reading past it finds known bytes.
  Picture(dir, f, Cat({c.data, Repeat(0x11, 4000)}));
  Loader l(dir);
  l.FillPlanes(0xEE);
  EXPECT_EQ(l.Show("p.pcx"), 0);
  for (const auto& e : c.expect) {
    EXPECT_EQ(l.Byte(e[0], e[1], e[2]), e[3])
        << c.what << ": plane " << e[0] << " line " << e[1] << " column " << e[2];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ShowPcxDecode,
    ::testing::Values(
        DecodeCase{"a picture lower down still lands at the top left",
                   100,
                   100,
                   1,
                   4,
                   {0x01, 0x02, 0x03, 0x04},
                   {{0, 0, 0, 1}, {1, 0, 0, 2}, {2, 0, 0, 3}, {3, 0, 0, 4}, {0, 1, 0, 0xEE}}},
        DecodeCase{"Ymax below Ymin decodes exactly one line",
                   10,
                   5,
                   2,
                   4,
                   Cat({Repeat(0x21, 8), Repeat(0x22, 8)}),
                   {{0, 0, 0, 0x21}, {3, 0, 1, 0x21}, {0, 1, 0, 0xEE}, {0, 0, 2, 0xEE}}},
        DecodeCase{"BytesPerLine 40 fills the left half only",
                   0,
                   0,
                   40,
                   4,
                   {0xE8, 0x5A, 0xE8, 0x5B, 0xE8, 0x5C, 0xE8, 0x5D},
                   {{0, 0, 39, 0x5A}, {0, 0, 40, 0xEE}, {3, 0, 39, 0x5D}, {3, 0, 40, 0xEE}}},
        DecodeCase{"BytesPerLine 100: bytes 80-99 decoded, not shown",
                   0,
                   1,
                   100,
                   4,
                   Cat({Repeat(0x01, 80), Repeat(0x77, 20), Repeat(0x02, 100), Repeat(0x03, 100),
                        Repeat(0x04, 100), Repeat(0x05, 100)}),
                   {{0, 0, 79, 0x01},
                    {1, 0, 0, 0x02},
                    {3, 0, 79, 0x04},
                    {0, 1, 0, 0x05},
                    {0, 1, 80, 0xEE}}},
        DecodeCase{"BytesPerLine 0: one byte per plane row, at column 0; a run crosses the planes",
                   0,
                   2,
                   0,
                   4,
                   {0x01, 0x02, 0x03, 0x04, 0xC5, 0x05, 0x06, 0x07, 0x08},
                   {{0, 0, 0, 1},
                    {3, 0, 0, 4},
                    {0, 0, 1, 0xEE},
                    {0, 1, 0, 5},
                    {1, 1, 0, 5},
                    {3, 1, 0, 5},
                    {0, 2, 0, 6},
                    {2, 2, 0, 8},
                    {3, 2, 0, 0x11}}},
        DecodeCase{"BytesPerLine 8000h counts as negative: one byte per plane row",
                   0,
                   0,
                   static_cast<std::int16_t>(0x8000),
                   4,
                   {0x01, 0x02, 0x03, 0x04},
                   {{0, 0, 0, 1}, {1, 0, 0, 2}, {2, 0, 0, 3}, {3, 0, 0, 4}, {0, 0, 1, 0xEE}}},
        DecodeCase{"count byte C0h writes its data byte once, as C1h",
                   0,
                   0,
                   3,
                   1,
                   {0xC0, 0x41, 0xC1, 0x42, 0x43},
                   {{0, 0, 0, 0x41}, {0, 0, 1, 0x42}, {0, 0, 2, 0x43}, {0, 0, 3, 0xEE}}},
        DecodeCase{"a run of 10 from 3 before the row's end goes on into the next plane",
                   0,
                   0,
                   10,
                   4,
                   Cat({Repeat(0x01, 7),
                        {0xCA, 0x99},
                        Repeat(0x02, 3),
                        Repeat(0x03, 10),
                        Repeat(0x04, 10)}),
                   {{0, 0, 6, 0x01},
                    {0, 0, 7, 0x99},
                    {0, 0, 9, 0x99},
                    {1, 0, 0, 0x99},
                    {1, 0, 6, 0x99},
                    {1, 0, 7, 0x02},
                    {2, 0, 0, 0x03},
                    {3, 0, 9, 0x04}}},
        DecodeCase{"a run past the last plane row is cut; the next line starts with the next byte",
                   0,
                   1,
                   2,
                   4,
                   Cat({Repeat(0x01, 6), {0xC5, 0x33}, {0x44, 0x45}, Repeat(0x46, 6)}),
                   {{3, 0, 0, 0x33},
                    {3, 0, 1, 0x33},
                    {0, 0, 2, 0xEE},
                    {0, 1, 0, 0x44},
                    {0, 1, 1, 0x45},
                    {1, 1, 0, 0x46}}},
        DecodeCase{
            "one plane: each line is one row in the planes the map mask enables",
            0,
            1,
            2,
            1,
            {0x80, 0x01, 0x7F, 0x00},
            {{0, 0, 0, 0x80}, {3, 0, 0, 0x80}, {1, 0, 1, 0x01}, {2, 1, 0, 0x7F}, {0, 1, 1, 0x00}}},
        DecodeCase{"600 lines: lines from 480 on are decoded, not shown",
                   0,
                   599,
                   1,
                   4,
                   Cat({Repeat(0x07, 4 * 479), {0x08, 0x09, 0x0A, 0x0B}, Repeat(0x55, 4 * 120)}),
                   {{0, 478, 0, 0x07}, {0, 479, 0, 0x08}, {3, 479, 0, 0x0B}, {0, 479, 1, 0xEE}}}),
    [](const ::testing::TestParamInfo<DecodeCase>& p) { return "case" + std::to_string(p.index); });

TEST(ShowPcx, OnePlanePictureShowsSetBitsAsColourFifteen) {
  const auto dir = FreshDir("mono");
  PcxHeader f;
  f.NPlanes = 1;
  f.Ymax = 0;
  f.ColorMap = DistinctColours();
  Picture(dir, f, Cat({{0xA0}, Repeat(0, 79)}));
  Loader l(dir);
  EXPECT_EQ(l.Show("p.pcx"), 0);
  EXPECT_EQ(l.tm->vga.Pixel(0, 0), 15);
  EXPECT_EQ(l.tm->vga.Pixel(1, 0), 0);
  EXPECT_EQ(l.tm->vga.Pixel(2, 0), 15);
  EXPECT_EQ(l.tm->vga.dac(15).r, f.ColorMap[45] >> 2);  // the palette is loaded all the same
}

TEST(ShowPcx, CountByteAtTheEndOfABlockTakesItsDataFromTheNextBlock) {
  const auto dir = FreshDir("edge");
  PcxHeader f;
  f.Ymax = 0;
  f.NPlanes = 1;
  f.BytesPerLine = 896;
  // 895 single data bytes fill file offsets 128-1022; the count byte sits at 1023.
  Picture(dir, f, Cat({Repeat(0x01, 895), {0xC1, 0x5E}}));
  Loader l(dir);
  l.FillPlanes(0xEE);
  EXPECT_EQ(l.Show("p.pcx"), 0);
  EXPECT_EQ(l.Byte(0, 0, 79), 0x01);
  // Byte column 895 is not shown; look at the loader's buffer instead: the
  // second block was read and its first byte taken as the data byte.
  EXPECT_EQ(l.pcx.state().ReadBuffer()[0], 0x5E);
  EXPECT_EQ(l.pcx.state().ReadIndex, 1);
}

TEST(ShowPcx, HeaderRefusalsLeaveDisplayAndColoursUntouched) {
  struct Refusal {
    std::uint8_t manufacturer, bits_per_pixel;
  };
  for (const Refusal r : {Refusal{0x0A, 8}, Refusal{0x0A, 2}, Refusal{0x0B, 1}, Refusal{0x00, 1}}) {
    const auto dir = FreshDir("refuse");
    PcxHeader f;
    f.Manufacturer = r.manufacturer;
    f.BitsPerPixel = r.bits_per_pixel;
    f.ColorMap = DistinctColours();
    Picture(dir, f, Repeat(0xFF, 2000));
    Loader l(dir);
    const Vga before = l.tm->vga;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> ports;
    l.tm->port_writes = &ports;
    EXPECT_EQ(l.Show("p.pcx"), 0);
    EXPECT_TRUE(ports.empty());
    for (int k = 0; k < 4; ++k) EXPECT_EQ(l.tm->vga.plane(k), before.plane(k));
    for (int i = 0; i < 256; ++i) EXPECT_EQ(l.tm->vga.dac(i), before.dac(i));
    EXPECT_EQ(l.tm->vga.attr_mode_control(), before.attr_mode_control());
    EXPECT_EQ(l.tm->dos.open_files(), 0);
  }
}

TEST(ShowPcx, EncodingAndVersionAreNotLookedAt) {
  const auto dir = FreshDir("enc");
  PcxHeader f;
  f.Encoding = 0;
  f.Version = 99;
  f.Ymax = 0;
  f.BytesPerLine = 1;
  Picture(dir, f, {0xC2, 0x81, 0x82, 0x83});  // still run-length decoded
  Loader l(dir);
  EXPECT_EQ(l.Show("p.pcx"), 0);
  EXPECT_EQ(l.Byte(0, 0, 0), 0x81);
  EXPECT_EQ(l.Byte(1, 0, 0), 0x81);
  EXPECT_EQ(l.Byte(2, 0, 0), 0x82);
}

TEST(ShowPcx, OpenFailuresReturnTheDosErrorAndTouchNothing) {
  const auto dir = FreshDir("open");
  std::filesystem::create_directory(dir / "folder.pcx");
  Loader l(dir);
  l.FillPlanes(0x3C);
  EXPECT_EQ(l.Show("missing.pcx"), doserr::kFileNotFound);
  EXPECT_EQ(l.Show("nowhere\\missing.pcx"), doserr::kPathNotFound);
  EXPECT_EQ(l.Show("folder.pcx"), doserr::kAccessDenied);
  EXPECT_EQ(l.Show(""), doserr::kFileNotFound);
  EXPECT_EQ(l.Byte(0, 0, 0), 0x3C);
  EXPECT_FALSE(l.tm->vga.palette_select_bit());
}

TEST(ShowPcx, LongNamesArePassedWholeAndRunIntoTheBufferHarmlessly) {
  const auto dir = FreshDir("long");
  PcxHeader f;
  f.Ymax = 0;
  f.BytesPerLine = 1;
  for (const std::size_t n : {std::size_t{200}, std::size_t{255}}) {
    const std::string name(n, 'a');
    Picture(dir, f, {0x42, 0x43, 0x44, 0x45}, name.c_str());
    Loader l(dir);
    EXPECT_EQ(l.Show(name), 0) << n;
    EXPECT_EQ(l.Byte(0, 0, 0), 0x42) << n;
    EXPECT_EQ(l.Byte(3, 0, 0), 0x45) << n;
  }
}

TEST(ShowPcx, TruncatedFilesStillEndAfterTheirLineCount) {
  const auto dir = FreshDir("trunc");
  PcxHeader f;
  f.Ymax = 479;
  // 10 lines of data, then nothing: the rest comes from what the buffer holds.
  std::vector<std::uint8_t> data;
  for (int i = 0; i < 40; ++i) data.insert(data.end(), {0xFF, 0x21, 0xD1, 0x21});
  Picture(dir, f, data);
  Loader l(dir);
  EXPECT_EQ(l.Show("p.pcx"), 0);
  EXPECT_EQ(l.pcx.state().LineNumber, 480);
  EXPECT_EQ(l.tm->dos.open_files(), 0);
  EXPECT_EQ(l.tm->vga.map_mask(), 0x0F);
}

// The most a header can ask for, in a file of the header alone: 32 767
// lines of four 32 767-byte plane rows, four thousand million columns taken
// from the block buffer round and round. Only 480 lines of 80 columns can
// show; the rest must cost next to nothing, and the map mask still goes
// through the four planes of every line.
TEST(ShowPcx, TheLargestHeaderEndsQuicklyWithAMaskWriteForEveryPlaneRow) {
  const auto dir = FreshDir("largest");
  PcxHeader f;
  f.Ymin = 0;
  f.Ymax = 32766;
  f.BytesPerLine = 32767;
  Picture(dir, f, {});
  Loader l(dir);
  l.FillPlanes(0x3C);
  std::vector<std::pair<std::uint16_t, std::uint16_t>> ports;
  l.tm->port_writes = &ports;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(l.Show("p.pcx"), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  l.tm->port_writes = nullptr;
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_EQ(l.pcx.state().LineNumber, 32767);
  EXPECT_EQ(l.tm->dos.open_files(), 0);
  ASSERT_EQ(ports.size(), 4u * 32767u + 1u);
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const auto want =
        static_cast<std::uint16_t>(i + 1 == ports.size() ? 0x0F02 : (0x0100 << (i % 4)) | 0x02);
    ASSERT_EQ(ports[i], (std::pair<std::uint16_t, std::uint16_t>{0x3C4, want})) << "write " << i;
  }
  // Line 0's first plane row takes the zeros behind the header in the buffer
  // of the run's first picture; lines from 480 on leave nothing.
  EXPECT_EQ(l.Byte(0, 0, 0), 0x00);
  EXPECT_EQ(l.Byte(0, 0, 79), 0x00);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(l.Byte(k, 480, 0), 0x3C);
}

TEST(ShowPcx, FilesShorterThanTheHeaderAreJudgedOnWhatTheBufferHolds) {
  const auto dir = FreshDir("short");
  testing::WriteFile(dir / "three.pcx", {0x0A, 0x05, 0x01});
  testing::WriteFile(dir / "empty.pcx", {});
  Loader l(dir);
  l.FillPlanes(0x3C);
  // The first picture of the run: the buffer holds zeros, BitsPerPixel reads 0.
  EXPECT_EQ(l.Show("three.pcx"), 0);
  EXPECT_EQ(l.Show("empty.pcx"), 0);
  EXPECT_EQ(l.Byte(0, 0, 0), 0x3C);
  EXPECT_FALSE(l.tm->vga.palette_select_bit());
  EXPECT_EQ(l.tm->dos.open_files(), 0);
}

// A picture taller than the display shows the same and leaves the same
// state from a plain file and from a named pipe. DOS has the handle free on
// return either way. The pipe is read to its end at once, or its writer
// would wait for ever; the plain file stays open for the loader alone until
// the next picture or the loader's end.
TEST(ShowPcx, PicturesTallerThanTheDisplayFromAFileAndFromAPipe) {
  const auto dir = FreshDir("tall");
  std::mt19937 rng(11);
  std::vector<std::vector<std::uint8_t>> rows;
  for (int y = 0; y < 700; ++y)
    for (int k = 0; k < 4; ++k) {
      std::vector<std::uint8_t> row(80);
      for (auto& b : row) b = static_cast<std::uint8_t>(rng() % 5 == 0 ? 0xC7 : rng());
      rows.push_back(row);
    }
  PcxHeader f;
  f.Ymax = 699;
  const std::vector<std::uint8_t> data = Encode(rows);
  std::vector<std::uint8_t> bytes = pcxfile::HeaderBytes(f);
  bytes.insert(bytes.end(), data.begin(), data.end());
  testing::WriteFile(dir / "p.pcx", bytes);
  testing::WriteFile(dir / "court.pcx", {0x0A, 0x00, 0x01});
  if (!testing::MakeNamedPipe(dir / "tube.pcx")) GTEST_SKIP() << "this system has no named pipes";
  const auto OpenDescriptors = [] { return testing::OpenDescriptors().value_or(-1); };

  const int before = OpenDescriptors();
  Loader file(dir), pipe(dir);
  EXPECT_EQ(file.Show("p.pcx"), 0);
  EXPECT_EQ(file.tm->dos.open_files(), 0);
  EXPECT_EQ(OpenDescriptors(), before + 1);
  std::promise<void> open;
  auto fed = std::async(std::launch::async, testing::FeedNamedPipe, dir / "tube.pcx",
                        std::cref(bytes), std::ref(open));
  open.get_future().wait();
  EXPECT_EQ(pipe.Show("tube.pcx"), 0);
  EXPECT_EQ(fed.get(), bytes.size());
  EXPECT_EQ(pipe.tm->dos.open_files(), 0);
  EXPECT_EQ(OpenDescriptors(), before + 1);

  for (int k = 0; k < 4; ++k) EXPECT_TRUE(file.tm->vga.plane(k) == pipe.tm->vga.plane(k)) << k;
  // The next picture's first read comes short: the two buffers show through.
  EXPECT_EQ(file.Show("court.pcx"), 0);
  EXPECT_EQ(pipe.Show("court.pcx"), 0);
  EXPECT_EQ(OpenDescriptors(), before);
  const pcxshow::PcxState &a = file.pcx.state(), &b = pipe.pcx.state();
  EXPECT_TRUE(std::equal(a.ReadBuffer(), a.ReadBuffer() + 1024, b.ReadBuffer()));
  EXPECT_EQ(a.ReadIndex, b.ReadIndex);
  // Again, and the loader ends with the file still held.
  {
    Loader again(dir);
    EXPECT_EQ(again.Show("p.pcx"), 0);
    EXPECT_EQ(OpenDescriptors(), before + 1);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

// netpbm's encoder and decoder, on pictures made here.
bool HaveNetpbm() { return testing::FindProgram("ppmtopcx") && testing::FindProgram("pcxtoppm"); }

TEST(ShowPcx, DecodesNetpbmPicturesAsNetpbmDoes) {
  if (!HaveNetpbm()) GTEST_SKIP() << "netpbm is not installed";
  struct Size {
    int w, h;
    bool flat;
  };
  for (const Size s :
       {Size{640, 480, false}, Size{640, 480, true}, Size{203, 77, false}, Size{17, 300, true}}) {
    const auto dir = FreshDir("netpbm");
    // A picture of up to 16 colours: noise, or flat blocks with long runs.
    std::mt19937 rng(static_cast<unsigned>(s.w * 31 + s.h));
    const auto colours = DistinctColours();
    std::ofstream ppm(dir / "in.ppm", std::ios::binary);
    ppm << "P6\n" << s.w << " " << s.h << "\n255\n";
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) {
        const std::size_t v =
            s.flat ? static_cast<std::size_t>(((x / 37) + (y / 23)) % 16) : rng() % 16;
        ppm.put(static_cast<char>(colours[v * 3]));
        ppm.put(static_cast<char>(colours[v * 3 + 1]));
        ppm.put(static_cast<char>(colours[v * 3 + 2]));
      }
    ppm.close();
    const testing::ProcessResult made =
        testing::RunLine(dir, "ppmtopcx -planes=4 in.ppm > pic.pcx && pcxtoppm pic.pcx > out.ppm");
    ASSERT_EQ(made.code, 0) << made.err;
    testing::Ppm ref;
    ASSERT_TRUE(testing::ReadPpm(dir / "out.ppm", ref));
    ASSERT_EQ(ref.w, s.w);

    Loader l(dir);
    ASSERT_EQ(l.Show("PIC.PCX"), 0);
    std::ifstream pcx(dir / "pic.pcx", std::ios::binary);
    std::array<char, 128> header{};
    pcx.read(header.data(), 128);
    ASSERT_EQ(header[65], 4) << "the encoder wrote a four-plane file";
    for (int y = 0; y < std::min(s.h, 480); ++y)
      for (int x = 0; x < std::min(s.w, 640); ++x) {
        const std::uint8_t v = l.tm->vga.Pixel(x, y);
        const std::size_t at = static_cast<std::size_t>((y * s.w + x) * 3);
        // The file's colour map entry for v is what netpbm shows for that pixel.
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(static_cast<std::uint8_t>(header[static_cast<std::size_t>(16 + v * 3 + c)]),
                    ref.rgb[at + static_cast<std::size_t>(c)])
              << s.w << "x" << s.h << " at " << x << "," << y;
        // And the screen shows it through the DAC, colour value 6 as entry 4.
        const std::uint8_t shown_entry = v == 6 ? 4 : v;
        ASSERT_EQ(
            l.tm->vga.ShownColour(v).r,
            static_cast<std::uint8_t>(header[static_cast<std::size_t>(16 + shown_entry * 3)]) >> 2);
      }
  }
}

// The reader's wide loops take the path PCX16_SIMD asks for: the plain one
// under "plain" (as the suite's .WithoutSsse3 variants run), else the
// fastest the processor runs; and both paths put the same bytes on the
// screen, on pictures made of every kind of item.
class NoBlocks final : public pcxshow::BlockSource {
 public:
  std::size_t ReadBlock(std::uint8_t*) override { return 0; }
};

pcx16::SimdPath ReaderPath() {
  std::array<std::uint8_t, pcxshow::kBlockBytes> buffer{};
  NoBlocks none;
  return pcxshow::ItemReader(buffer.data(), 0, none).path();
}

TEST(ShowPcxDecodePath, FollowsPcx16SimdAndBothPathsShowTheSame) {
  const char* const asked = std::getenv("PCX16_SIMD");
  const std::string started_with = asked != nullptr ? asked : "";
  const bool can_ssse3 = PCX16_SSSE3 && ProcessorHasSsse3();
  if (started_with == "plain") {
    EXPECT_EQ(ReaderPath(), SimdPath::kPlain) << "PCX16_SIMD=plain: the plain path runs";
  } else {
    EXPECT_EQ(ReaderPath(), can_ssse3 ? SimdPath::kSsse3 : SimdPath::kPlain);
  }
  ASSERT_EQ(testing::SetVariable("PCX16_SIMD", "plain"), 0);
  EXPECT_EQ(ReaderPath(), SimdPath::kPlain);
  ASSERT_EQ(testing::SetVariable("PCX16_SIMD", "auto"), 0);
  EXPECT_EQ(ReaderPath(), can_ssse3 ? SimdPath::kSsse3 : SimdPath::kPlain);

  // Item streams of each kind: data bytes only, counts of 0-2 among them,
  // long runs, and everything at random (runs across rows and lines).
  struct Stream {
    const char* what;
    int high_percent;  // of bytes that are C0h or more
    int max_count;     // the largest count of a count byte
  };
  const Stream streams[] = {
      {"data bytes", 0, 0},  {"short items", 30, 2}, {"counts up to 5", 20, 5},
      {"long runs", 50, 63}, {"noise", 25, 63},
  };
  const auto dir = FreshDir("decode-path");
  for (const Stream& st : streams) {
    std::mt19937 rng(static_cast<unsigned>(st.high_percent * 64 + st.max_count));
    std::vector<std::uint8_t> data;
    while (data.size() < 200000) {
      if (static_cast<int>(rng() % 100) < st.high_percent) {
        data.push_back(
            static_cast<std::uint8_t>(0xC0 + rng() % static_cast<unsigned>(st.max_count + 1)));
        data.push_back(static_cast<std::uint8_t>(rng()));
      } else {
        data.push_back(static_cast<std::uint8_t>(rng() % 0xC0));
      }
    }
    PcxHeader h;
    Picture(dir, h, data);
    std::array<std::vector<std::uint8_t>, 2> planes;
    for (const char* path : {"plain", "auto"}) {
      ASSERT_EQ(testing::SetVariable("PCX16_SIMD", path), 0);
      Loader l(dir);
      ASSERT_EQ(l.Show("P.PCX"), 0);
      auto& out = planes[path[0] == 'p' ? 0 : 1];
      for (int k = 0; k < 4; ++k)
        out.insert(out.end(), l.tm->vga.plane(k).begin(), l.tm->vga.plane(k).end());
    }
    EXPECT_EQ(planes[0], planes[1]) << st.what << ": the two paths differ";
  }
  if (asked != nullptr) {
    testing::SetVariable("PCX16_SIMD", started_with.c_str());
  } else {
    testing::SetVariable("PCX16_SIMD", nullptr);
  }
}

}  // namespace
}  // namespace pcx16
