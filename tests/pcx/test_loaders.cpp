// The further loaders (full-screen four-plane pictures, CGA four-colour
// pictures, the mode switch) on small fixtures and on pictures from netpbm,
// and cgaview, which shows them: in-process, as the built program headless,
// and in a window on an X server (Xvfb).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cgaview/cgaview.h"
#include "pcxfile/header.h"
#include "pcxfile/writer.h"
#include "pcxshow/pcxshow.h"
#include "platform/host/outputs/snapshot.h"
#include "platform/host/run/program.h"
#include "platform/pc/screen.h"
#include "tests/support/netpbm.h"
#include "tests/support/run_program.h"
#include "tests/support/test_host.h"
#ifndef _WIN32
#include "tests/support/xsession.h"
#endif

namespace pcx16 {
namespace {

using pcxfile::PcxHeader;
using pcxshow::PcxShow;
using testing::FreshDir;
using testing::TestMachine;
using Bytes = std::vector<std::uint8_t>;

const std::filesystem::path kPictures = std::filesystem::path(PCX16_SOURCE_DIR) / "pictures";

Bytes ReadBytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

[[maybe_unused]] std::string ReadText(const std::filesystem::path& p) {
  const Bytes b = ReadBytes(p);
  return {b.begin(), b.end()};
}

void WritePicture(const std::filesystem::path& file, const PcxHeader& f, const Bytes& data) {
  Bytes bytes = pcxfile::HeaderBytes(f);
  bytes.insert(bytes.end(), data.begin(), data.end());
  testing::WriteFile(file, bytes);
}

std::array<std::uint8_t, 48> DistinctColours() {
  std::array<std::uint8_t, 48> map{};
  for (std::size_t i = 0; i < 48; ++i) map[i] = static_cast<std::uint8_t>(i * 5 + 17);
  return map;
}

// Every display register the loaders could touch, and the mode.
std::vector<int> Registers(const Vga& v) {
  std::vector<int> r = {v.mode(),
                        v.seq_index(),
                        v.gc_index(),
                        v.overscan(),
                        v.colour_plane_enable(),
                        v.colour_select(),
                        v.attr_mode_control(),
                        v.cga_colour_register()};
  for (int i = 0; i < 5; ++i) r.push_back(v.seq(i));
  for (int i = 0; i < 9; ++i) r.push_back(v.gc(i));
  for (int i = 0; i < 16; ++i) r.push_back(v.palette(i));
  for (int i = 0; i < 256; ++i) {
    const Rgb6& c = v.dac(i);
    r.push_back(c.r << 12 | c.g << 6 | c.b);
  }
  return r;
}

// A machine with the loader; port writes are recorded.
struct Loader {
  explicit Loader(const std::filesystem::path& dir) : tm(dir), pcx(*tm.machine) {
    tm->port_writes = &ports;
  }
  TestMachine tm;
  PcxShow pcx;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> ports;
};

// ---- The full-screen loader.

// A line's four plane rows of 80 equal bytes, each coded as runs of 63 and 17.
std::uint8_t LineByte(int line, int plane) {
  return static_cast<std::uint8_t>((line * 7 + plane * 61 + 1) % 251);
}
Bytes RunLines(int lines) {
  Bytes out;
  for (int y = 0; y < lines; ++y)
    for (int k = 0; k < 4; ++k)
      for (const std::uint8_t count : {std::uint8_t{0xFF}, std::uint8_t{0xD1}}) {
        out.push_back(count);
        out.push_back(LineByte(y, k));
      }
  return out;
}

// Starts graphics as the programs do, then gives the colour registers values
// of their own, so that any change shows.
void GraphicsWithOwnColours(Machine& m) {
  InitGraphics(m);
  m.bios.SelectDacPaging(0x00, 0x01);
  m.bios.SelectDacPaging(0x01, 0x03);
  for (int i = 0; i < 256; ++i)
    m.vga.set_dac(i, {static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>(i / 4),
                      static_cast<std::uint8_t>(63 - i % 64)});
  m.vga.set_palette(3, 0x2A);
}

TEST(ShowPcxScreen, Ymax479FillsTheScreenExactlyAndLeavesTheColourRegisters) {
  const auto dir = FreshDir("full");
  std::mt19937 rng(11);
  std::vector<Bytes> rows;
  Bytes data;
  for (int i = 0; i < 480 * 4; ++i) {
    Bytes row(80);
    for (auto& b : row) b = rng() % 4 == 0 ? static_cast<std::uint8_t>(rng()) : 0xC7;
    pcxfile::EncodeRow(data, {row.data(), row.size()});
    rows.push_back(row);
  }
  PcxHeader f;
  f.ColorMap = DistinctColours();
  f.Xmin = 50;  // Xmin, Xmax and Ymin are not read
  f.Xmax = 3;
  f.Ymin = -7;
  WritePicture(dir / "p.pcx", f, data);
  Loader l(dir);
  GraphicsWithOwnColours(*l.tm);
  for (int k = 0; k < 4; ++k) l.tm->vga.plane(k).fill(0x5A);
  const std::vector<int> before = Registers(l.tm->vga);
  l.ports.clear();

  EXPECT_EQ(l.pcx.ShowPcxScreen(PString<255>("p.pcx")), 0);
  for (int k = 0; k < 4; ++k) {
    const auto& plane = l.tm->vga.plane(k);
    for (std::size_t at = 0; at < plane.size(); ++at) {
      const std::uint8_t want = at < 38400
                                    ? rows[at / 80 * 4 + static_cast<std::size_t>(k)][at % 80]
                                    : std::uint8_t{0x5A};
      ASSERT_EQ(plane[at], want) << "plane " << k << " offset " << at;
    }
  }
  // Colours untouched; the sequencer ends at map mask 0Fh, index 2.
  std::vector<int> after = Registers(l.tm->vga);
  EXPECT_EQ(l.tm->vga.map_mask(), 0x0F);
  EXPECT_EQ(l.tm->vga.seq_index(), 2);
  EXPECT_EQ(l.tm->vga.palette(3), 0x2A);
  EXPECT_TRUE(l.tm->vga.palette_select_bit());
  EXPECT_EQ(l.tm->vga.colour_select(), 3);
  after[1] = before[1];          // the sequencer index
  after[8 + 2] = before[8 + 2];  // the map mask
  EXPECT_EQ(after, before);
  ASSERT_EQ(l.ports.size(), 480u * 4 + 1);
  for (std::size_t i = 0; i + 1 < l.ports.size(); ++i) {
    ASSERT_EQ(l.ports[i].first, 0x3C4);
    ASSERT_EQ(l.ports[i].second, ((1u << (i % 4)) << 8) | 0x02u) << i;
  }
  EXPECT_EQ(l.ports.back(), (std::pair<std::uint16_t, std::uint16_t>{0x3C4, 0x0F02}));
  EXPECT_EQ(l.tm->dos.open_files(), 0);
}

// Ymax alone fixes how many lines are decoded: (Ymax + 1) x 80 bytes per
// plane, kept to 16 bits; the file holds 819 lines.
TEST(ShowPcxScreen, YmaxDecidesTheLinesUpToTheEndOfDisplayMemory) {
  struct Case {
    std::uint16_t ymax;
    std::uint16_t screen_bytes;
    int lines;
  };
  const Case cases[] = {
      {0xFFFF, 0, 1},                                           // 0 bytes: the body still runs once
      {0, 80, 1},        {479, 38400, 480}, {600, 48080, 601},  // behind the visible screen
      {818, 65520, 819},  // the most there can be: up to offset 65519
      {819, 64, 1},       // 65600 wraps to 64
  };
  const auto dir = FreshDir("ymax");
  PcxHeader f;
  for (const Case& c : cases) {
    SCOPED_TRACE("Ymax " + std::to_string(c.ymax));
    f.Ymax = static_cast<std::int16_t>(c.ymax);
    f.Ymin = 300;
    WritePicture(dir / "p.pcx", f, RunLines(819));
    Loader l(dir);
    InitGraphics(*l.tm);
    for (int k = 0; k < 4; ++k) l.tm->vga.plane(k).fill(0xEE);
    l.ports.clear();
    EXPECT_EQ(l.pcx.ShowPcxScreen(PString<255>("p.pcx")), 0);
    EXPECT_EQ(l.pcx.state().ScreenBytes, c.screen_bytes);
    const auto end = static_cast<std::size_t>(c.lines) * 80;
    for (int k = 0; k < 4; ++k) {
      const auto& plane = l.tm->vga.plane(k);
      for (std::size_t at = 0; at < plane.size(); ++at) {
        const std::uint8_t want =
            at < end ? LineByte(static_cast<int>(at / 80), k) : std::uint8_t{0xEE};
        ASSERT_EQ(plane[at], want) << "plane " << k << " offset " << at;
      }
    }
    EXPECT_EQ(l.ports.size(), static_cast<std::size_t>(c.lines) * 4 + 1);
  }
}

// The file holds lines 0-99 (16 bytes each, 1728 bytes in all): after its
// end, the decoder takes what is left in the block buffer. The second block
// brought file bytes 1024-1727 to positions 0-703; positions 704-1023 still
// hold lines 36-55 from the first block, and later reads bring nothing.
TEST(ShowPcxScreen, MoreLinesThanTheFileHoldsComeFromTheBlockBuffer) {
  const auto dir = FreshDir("short");
  PcxHeader f;
  f.Ymin = 100;
  f.Ymax = 199;
  WritePicture(dir / "p.pcx", f, RunLines(100));
  ASSERT_EQ(ReadBytes(dir / "p.pcx").size(), 1728u);
  Loader l(dir);
  InitGraphics(*l.tm);
  for (int k = 0; k < 4; ++k) l.tm->vga.plane(k).fill(0xEE);
  EXPECT_EQ(l.pcx.ShowPcxScreen(PString<255>("p.pcx")), 0);
  for (int y = 0; y < 201; ++y) {
    // Lines 100-163: the rest of the first block (36-55), then the second
    // block again (56-99); then both once more (36-55, 56-71).
    const int source = y < 100 ? y : y < 164 ? y - 64 : y - 128;
    for (int k = 0; k < 4; ++k)
      for (int c = 0; c < 80; ++c) {
        const std::uint8_t want = y < 200 ? LineByte(source, k) : std::uint8_t{0xEE};
        ASSERT_EQ(l.tm->vga.plane(k)[static_cast<std::size_t>(y * 80 + c)], want)
            << "line " << y << " plane " << k << " column " << c;
      }
  }
  EXPECT_EQ(l.tm->dos.open_files(), 0);
}

// A run goes on from one plane row into the next; what is left when the
// fourth row is full is dropped, and the next line starts with a new item.
TEST(ShowPcxScreen, RunsCrossPlaneRowsAndEndWithTheLine) {
  const auto dir = FreshDir("runs");
  PcxHeader f;
  f.Ymax = 1;
  // Line 0: 78 bytes 01h, then a run of 5 of 02h (columns 78, 79 of plane 0,
  // 0-2 of plane 1), 77 bytes 03h, 80 + 79 bytes of 04h, a run of 63 of
  // 05h of which 1 byte ends plane 3. Line 1: one run of 63 then 17 of 06h
  // per plane row.
  Bytes data;
  for (int i = 0; i < 78; ++i) data.push_back(0x01);
  data.insert(data.end(), {0xC5, 0x02});
  for (int i = 0; i < 77; ++i) data.push_back(0x03);
  for (int i = 0; i < 159; ++i) data.push_back(0x04);
  data.insert(data.end(), {0xFF, 0x05});
  for (int k = 0; k < 4; ++k) data.insert(data.end(), {0xFF, 0x06, 0xD1, 0x06});
  WritePicture(dir / "p.pcx", f, data);
  Loader l(dir);
  InitGraphics(*l.tm);
  EXPECT_EQ(l.pcx.ShowPcxScreen(PString<255>("p.pcx")), 0);
  const auto at = [&](int k, int line, int c) {
    return l.tm->vga.plane(k)[static_cast<std::size_t>(line * 80 + c)];
  };
  EXPECT_EQ(at(0, 0, 77), 0x01);
  EXPECT_EQ(at(0, 0, 78), 0x02);
  EXPECT_EQ(at(0, 0, 79), 0x02);
  EXPECT_EQ(at(1, 0, 0), 0x02);
  EXPECT_EQ(at(1, 0, 2), 0x02);
  EXPECT_EQ(at(1, 0, 3), 0x03);
  EXPECT_EQ(at(2, 0, 0), 0x04);
  EXPECT_EQ(at(3, 0, 78), 0x04);
  EXPECT_EQ(at(3, 0, 79), 0x05);
  for (int k = 0; k < 4; ++k)
    for (int c = 0; c < 80; ++c) ASSERT_EQ(at(k, 1, c), 0x06) << k << " " << c;
}

// Refused headers: the file is closed, nothing is drawn and no register
// written, not even the map mask.
struct Refusal {
  const char* what;
  std::function<void(PcxHeader&)> change;
};

TEST(ShowPcxScreen, RefusedHeadersDrawNothingAndTouchNoRegister) {
  const Refusal cases[] = {
      {"BytesPerLine 640", [](PcxHeader& f) { f.BytesPerLine = 640; }},
      {"BytesPerLine 40", [](PcxHeader& f) { f.BytesPerLine = 40; }},
      {"NPlanes 3", [](PcxHeader& f) { f.NPlanes = 3; }},
      {"NPlanes 1", [](PcxHeader& f) { f.NPlanes = 1; }},
      {"BitsPerPixel 2", [](PcxHeader& f) { f.BitsPerPixel = 2; }},
      {"BitsPerPixel 8", [](PcxHeader& f) { f.BitsPerPixel = 8; }},
      {"Manufacturer 0Bh", [](PcxHeader& f) { f.Manufacturer = 0x0B; }},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    const auto dir = FreshDir("refused");
    PcxHeader f;
    c.change(f);
    WritePicture(dir / "p.pcx", f, RunLines(480));
    Loader l(dir);
    GraphicsWithOwnColours(*l.tm);
    for (int k = 0; k < 4; ++k) l.tm->vga.plane(k).fill(0x33);
    const std::vector<int> before = Registers(l.tm->vga);
    l.ports.clear();
    EXPECT_EQ(l.pcx.ShowPcxScreen(PString<255>("p.pcx")), 0);
    EXPECT_TRUE(l.ports.empty());
    EXPECT_EQ(Registers(l.tm->vga), before);
    for (int k = 0; k < 4; ++k)
      for (const std::uint8_t b : l.tm->vga.plane(k)) ASSERT_EQ(b, 0x33);
    EXPECT_EQ(l.tm->dos.open_files(), 0);
  }
}

TEST(Loaders, AFailedOpenReturnsTheDosErrorAndTouchesNothing) {
  const auto dir = FreshDir("open");
  std::filesystem::create_directories(dir / "sub");
  Loader l(dir);
  InitGraphics(*l.tm);
  const std::vector<int> before = Registers(l.tm->vga);
  l.ports.clear();
  EXPECT_EQ(l.pcx.ShowPcxScreen(PString<255>("absent.pcx")), 2);
  EXPECT_EQ(l.pcx.ShowPcxCga(PString<255>("absent.pcx")), 2);
  EXPECT_EQ(l.pcx.ShowPcxCga(PString<255>("nowhere\\p.pcx")), 3);
  EXPECT_TRUE(l.ports.empty());
  EXPECT_EQ(Registers(l.tm->vga), before);
  EXPECT_EQ(l.tm->dos.open_files(), 0);
}

// ---- The CGA loader.

// The byte a CGA fixture holds at (line, column): tells lines and columns apart.
std::uint8_t CgaByte(int line, int column) {
  return static_cast<std::uint8_t>((line * 3 + column * 11 + 5) % 0xC0);
}

// 200 lines of 80 single data bytes each (all below C0h).
Bytes CgaLines(int lines) {
  Bytes out;
  for (int y = 0; y < lines; ++y)
    for (int c = 0; c < 80; ++c) out.push_back(CgaByte(y, c));
  return out;
}

PcxHeader CgaFields() {
  PcxHeader f;
  f.BitsPerPixel = 2;
  f.NPlanes = 1;
  f.Xmax = 319;
  f.Ymax = 199;
  f.BytesPerLine = 80;
  return f;
}

// Where a display line's bytes lie in the B800h window.
std::size_t CgaOffset(int line, int column) {
  return static_cast<std::size_t>((line & 1) * 0x2000 + (line >> 1) * 80 + column);
}

TEST(ShowPcxCga, TwoHundredLinesGoToTheTwoBanksWhateverYminAndYmaxSay) {
  struct Case {
    std::int16_t ymin, ymax;
  };
  for (const Case& c : {Case{0, 199}, Case{0, 0}, Case{100, 50}, Case{0, 399}, Case{-1, -1}}) {
    SCOPED_TRACE("Ymin " + std::to_string(c.ymin) + " Ymax " + std::to_string(c.ymax));
    const auto dir = FreshDir("banks");
    PcxHeader f = CgaFields();
    f.Ymin = c.ymin;
    f.Ymax = c.ymax;
    Bytes data = CgaLines(200);
    // A 201st line in the file is never read.
    for (int i = 0; i < 80; ++i) data.push_back(0x77);
    WritePicture(dir / "p.pcx", f, data);
    Loader l(dir);
    l.pcx.SetVideoMode(4);
    auto& mem = l.tm->vga.b800();
    mem.fill(0xAB);
    for (int k = 0; k < 4; ++k) l.tm->vga.plane(k).fill(0x44);
    const std::vector<int> before = Registers(l.tm->vga);
    l.ports.clear();
    EXPECT_EQ(l.pcx.ShowPcxCga(PString<255>("p.pcx")), 0);
    // Line 2k at B800h:80k, line 2k + 1 at BA00h:80k; the 192 bytes behind
    // each bank and the rest of the window stay as they were.
    Bytes want(mem.size(), 0xAB);
    for (int y = 0; y < 200; ++y)
      for (int col = 0; col < 80; ++col) want[CgaOffset(y, col)] = CgaByte(y, col);
    for (std::size_t at = 0; at < mem.size(); ++at)
      ASSERT_EQ(mem[at], want[at]) << "offset " << std::hex << at;
    // What the screen shows: the pixels of line y come from line y of the file.
    for (const auto& [x, y] : {std::pair{0, 0}, {5, 1}, {319, 2}, {160, 198}, {317, 199}}) {
      const std::uint8_t b = CgaByte(y, x / 4);
      EXPECT_EQ(l.tm->vga.CgaPixel(x, y), (b >> (6 - 2 * (x % 4))) & 3) << x << "," << y;
    }
    // No display register written: no port, no colour, planes untouched.
    EXPECT_TRUE(l.ports.empty());
    EXPECT_EQ(Registers(l.tm->vga), before);
    for (int k = 0; k < 4; ++k)
      for (const std::uint8_t b : l.tm->vga.plane(k)) ASSERT_EQ(b, 0x44);
    EXPECT_EQ(l.tm->dos.open_files(), 0);
  }
}

// A run is not cut at the line's end: it writes on into the bytes after the
// line in the same bank, which belong to the line two lower (and are written
// again when that line is decoded) or lie behind the bank.
TEST(ShowPcxCga, RunsPastTheLineEndWriteIntoTheSameBank) {
  struct Case {
    const char* what;
    int line;          // the line whose end holds the run
    int start, count;  // a run of count from column start
  };
  const Case cases[] = {
      {"run of 5 from 78, even line 0", 0, 78, 5},
      {"run of 5 from 78, odd line 7", 7, 78, 5},
      {"run of 5 from 78, the even bank's last line", 198, 78, 5},
      {"run of 63 from 79, the odd bank's last line", 199, 79, 63},
      {"run of 2 from 78 ends the line exactly", 10, 78, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto dir = FreshDir("run");
    Bytes data;
    for (int y = 0; y < 200; ++y) {
      if (y != c.line) {
        for (int col = 0; col < 80; ++col) data.push_back(CgaByte(y, col));
        continue;
      }
      for (int col = 0; col < c.start; ++col) data.push_back(CgaByte(y, col));
      data.push_back(static_cast<std::uint8_t>(0xC0 | c.count));
      data.push_back(0xF5);  // a value beyond C0h, as only a run can give
    }
    WritePicture(dir / "p.pcx", CgaFields(), data);
    Loader l(dir);
    l.pcx.SetVideoMode(4);
    auto& mem = l.tm->vga.b800();
    mem.fill(0xAB);
    EXPECT_EQ(l.pcx.ShowPcxCga(PString<255>("p.pcx")), 0);
    Bytes want(mem.size(), 0xAB);
    // The run is written first; the line two lower, decoded later, overwrites
    // what fell on it.
    for (int i = 0; i < c.count; ++i) want[CgaOffset(c.line, c.start + i)] = 0xF5;
    for (int y = 0; y < 200; ++y)
      for (int col = 0; col < 80; ++col)
        if (y != c.line || col < c.start) want[CgaOffset(y, col)] = CgaByte(y, col);
    for (std::size_t at = 0; at < mem.size(); ++at)
      ASSERT_EQ(mem[at], want[at]) << "offset " << std::hex << at;
    // The line's last columns show the run; the next line, in the other bank,
    // began with the item after it.
    EXPECT_EQ(mem[CgaOffset(c.line, 79)], 0xF5);
    if (c.line + 1 < 200) {
      EXPECT_EQ(mem[CgaOffset(c.line + 1, 0)], CgaByte(c.line + 1, 0));
    }
    if (c.line + 2 < 200) {
      EXPECT_EQ(mem[CgaOffset(c.line + 2, 0)], CgaByte(c.line + 2, 0));
    }
  }
}

TEST(ShowPcxCga, RefusedHeadersDrawNothing) {
  const Refusal cases[] = {
      {"a four-plane 16-colour picture",
       [](PcxHeader& f) {
         f.BitsPerPixel = 1;
         f.NPlanes = 4;
       }},
      {"BitsPerPixel 1", [](PcxHeader& f) { f.BitsPerPixel = 1; }},
      {"BitsPerPixel 8", [](PcxHeader& f) { f.BitsPerPixel = 8; }},
      {"NPlanes 2", [](PcxHeader& f) { f.NPlanes = 2; }},
      {"BytesPerLine 40", [](PcxHeader& f) { f.BytesPerLine = 40; }},
      {"BytesPerLine 82", [](PcxHeader& f) { f.BytesPerLine = 82; }},
      {"Manufacturer 00h", [](PcxHeader& f) { f.Manufacturer = 0x00; }},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    const auto dir = FreshDir("refused");
    PcxHeader f = CgaFields();
    c.change(f);
    WritePicture(dir / "p.pcx", f, CgaLines(200));
    Loader l(dir);
    l.pcx.SetVideoMode(4);
    l.tm->vga.b800().fill(0x21);
    const std::vector<int> before = Registers(l.tm->vga);
    l.ports.clear();
    EXPECT_EQ(l.pcx.ShowPcxCga(PString<255>("p.pcx")), 0);
    for (const std::uint8_t b : l.tm->vga.b800()) ASSERT_EQ(b, 0x21);
    EXPECT_TRUE(l.ports.empty());
    EXPECT_EQ(Registers(l.tm->vga), before);
    EXPECT_EQ(l.tm->dos.open_files(), 0);
  }
}

TEST(SetVideoMode, PassesTheLowByteToTheBios) {
  struct Case {
    std::uint16_t argument;
    std::uint8_t mode;
  };
  for (const Case& c : {Case{0x0004, 0x04}, Case{0xFF12, 0x12}, Case{0x0403, 0x03}}) {
    SCOPED_TRACE(c.argument);
    TestMachine tm;
    PcxShow pcx(*tm.machine);
    pcx.SetVideoMode(c.argument);
    EXPECT_EQ(tm->vga.mode(), c.mode);
  }
}

// The colours the CGA mode shows after the BIOS mode set: palette 1, bright.
const Rgb8 kCgaColours[4] = {
    {0x00, 0x00, 0x00}, {0x55, 0xFF, 0xFF}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0xFF}};

// A frame of the CGA screen: its pixels are those of the picture, its colours the mode's.
void ExpectCgaFrame(const IndexedFrame& frame, const std::vector<std::uint8_t>& pixels) {
  ASSERT_EQ(frame.width, 320);
  ASSERT_EQ(frame.height, 200);
  ASSERT_EQ(frame.palette.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(frame.palette[i], kCgaColours[i]) << i;
  ASSERT_EQ(frame.pixels.size(), pixels.size());
  for (std::size_t i = 0; i < pixels.size(); ++i)
    ASSERT_EQ(frame.pixels[i], pixels[i]) << "at " << i % 320 << "," << i / 320;
}

// 2-bit pixels of a CGA fixture, row by row.
std::vector<std::uint8_t> CgaPixels(const std::function<std::uint8_t(int, int)>& byte_at) {
  std::vector<std::uint8_t> px(320 * 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      px[static_cast<std::size_t>(y * 320 + x)] =
          static_cast<std::uint8_t>((byte_at(y, x / 4) >> (6 - 2 * (x % 4))) & 3);
  return px;
}

TEST(ShowPcxCga, AfterSetVideoMode4ThePictureShowsInTheFourColourMode) {
  const auto dir = FreshDir("mode4");
  WritePicture(dir / "p.pcx", CgaFields(), CgaLines(200));
  TestMachine tm(dir);
  InitGraphics(*tm);  // from the 16-colour mode, with its DAC paging
  PcxShow pcx(*tm.machine);
  pcx.SetVideoMode(4);
  EXPECT_EQ(pcx.ShowPcxCga(PString<255>("p.pcx")), 0);
  EXPECT_EQ(tm->vga.mode(), 0x04);
  ExpectCgaFrame(RenderScreen(tm->vga), CgaPixels(CgaByte));
}

// ---- Pictures from an independent encoder and the committed CGA picture.

// Shows a CGA picture with the loader and decodes it with pcxtoppm; the
// loader's 2-bit values, through the file's colour map, give netpbm's colours.
void ExpectLoaderAgreesWithPcxtoppm(const std::filesystem::path& file) {
  const auto dir = FreshDir("netpbm");
  const Bytes bytes = ReadBytes(file);
  ASSERT_GE(bytes.size(), 128u);
  EXPECT_EQ(bytes[3], 2);                     // BitsPerPixel
  EXPECT_EQ(bytes[65], 1);                    // NPlanes
  EXPECT_EQ(bytes[66] | bytes[67] << 8, 80);  // BytesPerLine
  std::filesystem::copy_file(file, dir / "p.pcx");
  TestMachine tm(dir);
  PcxShow pcx(*tm.machine);
  pcx.SetVideoMode(4);
  ASSERT_EQ(pcx.ShowPcxCga(PString<255>("p.pcx")), 0);
  testing::Process decode;
  decode.argv = {"pcxtoppm", (dir / "p.pcx").string()};
  decode.output_file = dir / "out.ppm";
  const auto decoded_run = testing::RunProcess(decode);
  ASSERT_EQ(decoded_run.code, 0) << decoded_run.err;
  testing::Ppm decoded;
  ASSERT_TRUE(testing::ReadPpm(dir / "out.ppm", decoded));
  ASSERT_EQ(decoded.w, 320);
  ASSERT_EQ(decoded.h, 200);
  const Bytes& rgb = decoded.rgb;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const std::size_t v = tm->vga.CgaPixel(x, y);
      const std::size_t at = static_cast<std::size_t>(y * 320 + x) * 3;
      ASSERT_EQ((Rgb8{bytes[16 + v * 3], bytes[17 + v * 3], bytes[18 + v * 3]}),
                (Rgb8{rgb[at], rgb[at + 1], rgb[at + 2]}))
          << "at " << x << "," << y << " value " << v;
    }
}

TEST(ShowPcxCga, APictureFromPpmtopcxShowsAsPcxtoppmDecodesIt) {
  if (!testing::HaveTool("ppmtopcx") || !testing::HaveTool("pcxtoppm"))
    GTEST_SKIP() << "netpbm is not installed";
  const auto dir = FreshDir("ppm");
  // Four colours in runs of every length, some longer than a run can hold,
  // and noise that gives data bytes of C0h and more.
  const Rgb8 colours[4] = {{10, 20, 30}, {200, 40, 40}, {40, 200, 90}, {250, 250, 120}};
  std::mt19937 rng(5);
  std::ofstream ppm(dir / "in.ppm", std::ios::binary);
  ppm << "P6\n320 200\n255\n";
  for (int y = 0; y < 200; ++y) {
    int left = 0;
    std::size_t colour = 0;
    for (int x = 0; x < 320; ++x) {
      if (left-- <= 0) {
        colour = rng() % 4;
        left = y < 100 ? static_cast<int>(rng() % 300) : static_cast<int>(rng() % 3);
      }
      const Rgb8& c = colours[colour];
      ppm.put(static_cast<char>(c.r)).put(static_cast<char>(c.g)).put(static_cast<char>(c.b));
    }
  }
  ppm.close();
  testing::Process encode;
  encode.argv = {"ppmtopcx", "-packed", (dir / "in.ppm").string()};
  encode.output_file = dir / "in.pcx";
  const auto encoded = testing::RunProcess(encode);
  ASSERT_EQ(encoded.code, 0) << encoded.err;
  ExpectLoaderAgreesWithPcxtoppm(dir / "in.pcx");
}

TEST(ShowPcxCga, TheCommittedCgaPictureShowsInTheColoursOfItsColourMap) {
  const Bytes bytes = ReadBytes(kPictures / "mirecga.pcx");
  ASSERT_GE(bytes.size(), 128u);
  // The colour map holds what the mode shows, so netpbm shows it alike.
  for (std::size_t v = 0; v < 4; ++v)
    EXPECT_EQ((Rgb8{bytes[16 + v * 3], bytes[17 + v * 3], bytes[18 + v * 3]}), kCgaColours[v]);
  if (!testing::HaveTool("pcxtoppm")) GTEST_SKIP() << "netpbm is not installed";
  ExpectLoaderAgreesWithPcxtoppm(kPictures / "mirecga.pcx");
}

// ---- cgaview.

const std::string kPrompt = "Nom de l'image PCX CGA 4 couleurs \x85 afficher (sans extension) ?";

// The CGA test card as the loader shows it.
std::vector<std::uint8_t> MireCgaPixels() {
  TestMachine tm(kPictures);
  PcxShow pcx(*tm.machine);
  pcx.SetVideoMode(4);
  pcx.ShowPcxCga(PString<255>("mirecga.pcx"));
  return RenderScreen(tm->vga).pixels;
}

// The program in-process, on a test host; the screen is caught while it waits.
struct CgaRun {
  explicit CgaRun(const std::filesystem::path& dir, std::uint8_t start_mode = 0x03) : tm(dir) {
    tm->bios.SetMode(start_mode);
    tm.host.on_poll = [this](Machine& m, Poll) {
      if (m.vga.mode() == 0x04 && !shown) shown = RenderScreen(m.vga);
    };
  }
  int Run() { return RunOnMachine(*tm.machine, cgaview::Main); }
  TestMachine tm;
  std::optional<IndexedFrame> shown;
};

TEST(CgaView, ShowsThePictureWaitsForAKeyAndReturnsToItsTextMode) {
  for (const std::uint8_t start : {std::uint8_t{0x03}, std::uint8_t{0x12}}) {
    SCOPED_TRACE(int{start});
    CgaRun r(kPictures, start);
    r.tm.host.Type("mirecga\n");
    r.tm.host.Key(0x1C0D);  // a key typed ahead ends the display once the picture is drawn
    EXPECT_EQ(r.Run(), 0);
    EXPECT_EQ(r.tm.host.exit_code, 0);
    EXPECT_EQ(r.tm.host.console, kPrompt + "\r\nmirecga\r\n");
    ASSERT_TRUE(r.shown);
    ExpectCgaFrame(*r.shown, MireCgaPixels());
    EXPECT_EQ(r.tm->vga.mode(), start);
    // The host heard of the end of the graphics screen once, as after CloseGraph.
    EXPECT_EQ(r.tm.host.graphics_ended, 1);
    // The key is left for whoever reads the keyboard next.
    ASSERT_FALSE(r.tm->keyboard.Empty());
    EXPECT_EQ(*r.tm->keyboard.Pop(), 0x1C0D);
    EXPECT_EQ(r.tm->dos.open_files(), 0);
  }
}

TEST(CgaView, ANameThatOpensNoCgaPictureLeavesTheScreenBlank) {
  // With its extension, ".pcx" comes twice; the 16-colour test card is refused.
  for (const char* name : {"mirecga.pcx", "mire", "", "absent"}) {
    SCOPED_TRACE(name);
    CgaRun r(kPictures);
    r.tm.host.Type(std::string(name) + "\n");
    r.tm.host.Type(" ");
    EXPECT_EQ(r.Run(), 0);
    ASSERT_TRUE(r.shown);
    ExpectCgaFrame(*r.shown, std::vector<std::uint8_t>(320 * 200, 0));
    EXPECT_EQ(r.tm->vga.mode(), 0x03);
  }
}

TEST(CgaView, CtrlBreakWhileWaitingEndsWith255InTheCgaMode) {
  CgaRun r(kPictures);
  r.tm.host.Type("mirecga\n");
  r.tm.host.CtrlBreak();
  EXPECT_EQ(r.Run(), 255);
  EXPECT_EQ(r.tm.host.graphics_ended, 1);
  EXPECT_EQ(r.tm->vga.mode(), 0x04);
}

// The built program, headless, with the key script on standard input.
TEST(CgaViewBinary, RunsHeadlessWithSnapshotsOfTheCgaScreen) {
  const std::string bin = testing::Built("cgaview");
  ASSERT_TRUE(std::filesystem::exists(bin)) << bin;
  const auto dir = FreshDir("bin");
  std::filesystem::copy_file(kPictures / "mirecga.pcx", dir / "mirecga.pcx");
  testing::Process p;
  p.argv = {bin};
  p.env = {{"PCX16_DISPLAY", "headless"}, {"PCX16_SNAPSHOT", "end.png"}};
  p.dir = dir;
  p.input = "mirecga\n{snapshot during.png} ";
  const auto run = testing::RunProcess(p);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out,
            "Nom de l'image PCX CGA 4 couleurs \xC3\xA0 afficher (sans extension) ?\r\n"
            "mirecga\r\n");
  EXPECT_EQ(run.err, "");
  const auto pixels = MireCgaPixels();
  for (const char* file : {"during.png", "end.png"}) {
    SCOPED_TRACE(file);
    IndexedFrame frame;
    std::string error;
    ASSERT_TRUE(ReadPng(dir / file, frame, &error)) << error;
    ExpectCgaFrame(frame, pixels);
  }
}

// ---- cgaview in a window, on an X server of its own.

#ifdef _WIN32
TEST(CgaViewWindow, ShowsTheCgaScreenInTheWindow) { GTEST_SKIP() << "needs an X server"; }
#else
TEST(CgaViewWindow, ShowsTheCgaScreenInTheWindow) {
  using namespace std::chrono_literals;
  for (const char* tool : {"Xvfb", "xdotool", "xwd"})
    if (!testing::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::string bin = std::string(PCX16_BIN_DIR) + "/cgaview";
  ASSERT_TRUE(std::filesystem::exists(bin)) << bin;
  const auto dir = FreshDir("window");
  std::filesystem::copy_file(kPictures / "mirecga.pcx", dir / "mirecga.pcx");

  testing::XServer x;
  ASSERT_TRUE(x.Start(dir, "1024x768x24"));
  testing::Child program;
  program.Start({bin},
                {"DISPLAY=" + x.display(), "PCX16_SCALE=1", "SDL_AUDIODRIVER=dummy",
                 testing::SanitizerOptions()},
                testing::kHostVariables, dir, dir / "out.txt");
  const std::string win = x.FindWindow("cgaview");
  ASSERT_FALSE(win.empty()) << ReadText(dir / "out.txt");
  std::this_thread::sleep_for(300ms);  // the prompt is up before the keys come
  EXPECT_TRUE(x.Keys(win, "type --delay 40 mirecga"));
  EXPECT_TRUE(x.Keys(win, "key Return"));

  // The window (640 x 480 at scale 1) shows each CGA pixel over 2 x 2.4
  // window pixels: each window pixel must show one of the pixels it overlaps.
  const IndexedFrame cga{
      320, 200, MireCgaPixels(), {std::begin(kCgaColours), std::end(kCgaColours)}};
  const std::string why = x.WaitForScreen(win, program, [&](const testing::Shot& s) {
    if (s.width != 640 || s.height != 480)
      return "window of " + std::to_string(s.width) + " x " + std::to_string(s.height);
    return testing::Differences(s, {cga});
  });
  EXPECT_EQ(why, "") << ReadText(dir / "out.txt");
  EXPECT_TRUE(x.Keys(win, "key space"));
  EXPECT_EQ(program.Wait(20s), 0) << ReadText(dir / "out.txt");
  program.Kill();
  x.Stop();
}
#endif

}  // namespace
}  // namespace pcx16
