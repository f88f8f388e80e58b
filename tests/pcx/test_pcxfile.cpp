// The PCX file library: the writer against an independent decoder (netpbm),
// and what it says each loader does against the loaders themselves.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "pcxfile/header.h"
#include "pcxfile/loaders.h"
#include "pcxfile/writer.h"
#include "pcxshow/pcxshow.h"
#include "platform/runtime/machine.h"
#include "tests/support/netpbm.h"
#include "tests/support/run_program.h"
#include "tests/support/test_host.h"

namespace pcx16 {
namespace {

namespace fs = std::filesystem;
using pcxfile::PcxHeader;
using Bytes = std::vector<std::uint8_t>;
using testing::FreshDir;
using testing::TestMachine;

// Entry 4 comes out as {67, 191, 64} and entry 6 as {99, 159, 224}. These must stay different,
// because the note test expects value 6 to be reported as showing the wrong entry.
std::array<pcxfile::Rgb, 16> Colours() {
  std::array<pcxfile::Rgb, 16> c{};
  for (std::size_t i = 0; i < 16; ++i)
    c[i] = {static_cast<std::uint8_t>(i * 16 + 3), static_cast<std::uint8_t>(255 - i * 16),
            static_cast<std::uint8_t>((i * 80) & 0xFF)};
  return c;
}

// ---- The writer.

TEST(PcxWriter, RowsAreRunLengthCodedWithinThemselves) {
  // Each case pairs one unpacked row with the exact bytes it must pack to. A count byte is C0h
  // plus a length of 1 to 63, so FFh is the longest run.
  struct Case {
    Bytes row, coded;
  };
  // A lone byte below C0h stands for itself, while two equal bytes already become a run. The 130
  // zeros split as 63 + 63 + 4, hence FFh, FFh and C4h.
  const std::vector<Case> cases = {
      {{1, 2, 3}, {1, 2, 3}},
      {{7, 7}, {0xC2, 7}},
      {{0xC0}, {0xC1, 0xC0}},  // a data byte of C0h or more needs a count
      {{0xFF, 0xFF, 0x3F}, {0xC2, 0xFF, 0x3F}},
      {Bytes(63, 9), {0xFF, 9}},     // the longest run
      {Bytes(64, 9), {0xFF, 9, 9}},  // and one more
      {Bytes(130, 0), {0xFF, 0, 0xFF, 0, 0xC4, 0}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    Bytes out;
    pcxfile::EncodeRow(out, c.row);
    EXPECT_EQ(out, c.coded) << "row of " << c.row.size();
  }
}

TEST(PcxWriter, HeaderFieldsGoWhereTheFormatPutsThemAndComeBack) {
  PcxHeader h;
  h.Version = 3;
  // The values are chosen so that byte order and sign show in the output: -2 must give FEh FFh,
  // 1234h must give 34h 12h, and 8001h, negative as a 16-bit number, must give 01h 80h.
  h.Xmin = -2;
  h.Ymin = 0x1234;
  h.Xmax = 100;
  h.Ymax = static_cast<std::int16_t>(0x8001);
  h.NPlanes = 3;
  h.BytesPerLine = 14;
  h.HScreenSize = 640;
  h.SetColours(Colours());
  const Bytes b = pcxfile::HeaderBytes(h);
  ASSERT_EQ(b.size(), 128u);
  EXPECT_EQ(b[0], 0x0A);
  EXPECT_EQ(b[1], 3);
  EXPECT_EQ((Bytes{b[4], b[5], b[6], b[7]}), (Bytes{0xFE, 0xFF, 0x34, 0x12}));
  EXPECT_EQ((Bytes{b[10], b[11]}), (Bytes{0x01, 0x80}));
  // The colour map starts at offset 16 with three bytes an entry, so 16 + 3 * 5 + 1 = 32 is the
  // green of entry 5, which is 175.
  EXPECT_EQ(b[16 + 3 * 5 + 1], 255 - 5 * 16);
  EXPECT_EQ(b[65], 3);
  EXPECT_EQ((Bytes{b[66], b[67], b[70], b[71]}), (Bytes{14, 0, 0x80, 0x02}));
  const PcxHeader back = pcxfile::ReadHeader(b);
  // Comparing the bytes rather than the fields set above also covers the fields this test never
  // touches.
  EXPECT_EQ(pcxfile::HeaderBytes(back), b);
  // Bytes a short file lacks read as zeros.
  const PcxHeader shortest = pcxfile::ReadHeader(Bytes{0x0A, 5});
  // A fresh PcxHeader has 80 bytes a row, so zeros here show that missing bytes overwrite the
  // defaults instead of leaving them in place.
  EXPECT_EQ(shortest.BitsPerPixel, 0);
  EXPECT_EQ(shortest.BytesPerLine, 0);
}

// Pictures of odd sizes, both kinds, decoded by pcxtoppm to the colours of
// their values.
TEST(PcxWriter, NetpbmReadsThePicturesToTheSamePixels) {
  if (!testing::HaveTool("pcxtoppm")) GTEST_SKIP() << "netpbm is not installed";
  struct Case {
    int w, h;
    bool cga;
  };
  const auto colours = Colours();
  // A width of 37 or 13 doesn't fill its last byte: 13 pixels of two bits are 26 bits, so padding
  // must not turn up as pixels.
  for (const Case c : {Case{640, 480, false}, Case{37, 5, false}, Case{1, 1, false},
                       Case{320, 200, true}, Case{13, 3, true}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.cga ? " cga" : ""));
    const auto dir = FreshDir("netpbm");
    // The seed depends only on the size, so a failing picture is the same on every run; 640x480
    // gives 4960.
    std::mt19937 rng(static_cast<unsigned>(c.w * 7 + c.h));
    pcxfile::Picture p(c.w, c.h);
    // Long runs and noise, so that both kinds of items occur.
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        p.at(x, y) = static_cast<std::uint8_t>(
            (x / 50 + y / 40) % 3 == 0 ? static_cast<unsigned>(x / 50) % 16 : rng() % 16);
    // Two bits hold only 0 to 3. Masking the picture itself, before it is encoded, keeps the later
    // lookup in all 16 colours right for both kinds, since the CGA file gets the first four of
    // them.
    if (c.cga)
      for (auto& v : p.values) v &= 3;
    const Bytes file = c.cga ? pcxfile::EncodeCga(p, std::span(colours).first(4))
                             : pcxfile::EncodePlanar(p, colours);
    testing::WriteFile(dir / "p.pcx", file);
    const testing::ProcessResult decoded = testing::RunLine(dir, "pcxtoppm p.pcx > p.ppm");
    ASSERT_EQ(decoded.code, 0) << decoded.err;
    testing::Ppm ppm;
    ASSERT_TRUE(testing::ReadPpm(dir / "p.ppm", ppm));
    // The size has to match before the pixel loop, which works out its offsets into ppm.rgb from
    // the expected width and height.
    ASSERT_EQ(ppm.w, c.w);
    ASSERT_EQ(ppm.h, c.h);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const pcxfile::Rgb want = colours[p.at(x, y)];
        // Three bytes a pixel, row after row: in a picture 37 wide, x = 2, y = 1 lies at (37 + 2)
        // * 3 = 117.
        const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(c.w) +
                                static_cast<std::size_t>(x)) *
                               3;
        ASSERT_EQ((pcxfile::Rgb{ppm.rgb[at], ppm.rgb[at + 1], ppm.rgb[at + 2]}), want)
            << "at " << x << "," << y;
      }
  }
}

// ---- What the loaders do, against the loaders.

enum class Entry { kShowPcx, kScreen, kCga };

// What a loader left behind, measured from the machine alone and never from the examination it is
// compared with. The value6 field counts the pixels of colour value 6, and read_index is the
// loader's place in its block buffer at the end.
struct Outcome {
  bool shown = false;
  int lines = 0, columns = 0;  // lines and plane-row bytes that received data
  std::int64_t value6 = 0;
  std::uint16_t read_index = 0;
};

// Runs one loader on a fresh machine whose planes are zero, with random
// picture data, and reads back what it did.
Outcome RunLoader(Entry entry, const fs::path& dir) {
  TestMachine tm(dir);
  tm->bios.SetMode(entry == Entry::kCga ? 0x04 : 0x12);
  pcxshow::PcxShow pcx(*tm.machine);
  // Taken before the loader runs, so that a changed colour counts as something shown even if every
  // pixel stays zero, as with a header that asks for no lines.
  const std::array<Rgb6, 16> dac_before = [&] {
    std::array<Rgb6, 16> d{};
    for (int i = 0; i < 16; ++i) d[static_cast<std::size_t>(i)] = tm->vga.dac(i);
    return d;
  }();
  const PString<255> name("p.pcx");
  if (entry == Entry::kShowPcx) pcx.ShowPcx(name);
  if (entry == Entry::kScreen) pcx.ShowPcxScreen(name);
  if (entry == Entry::kCga) pcx.ShowPcxCga(name);
  Outcome o;
  o.read_index = pcx.state().ReadIndex;
  if (entry == Entry::kCga) {
    // One non-zero byte is enough here. The early return leaves lines and columns at 0, which
    // tells ExpectAgrees to compare no extents.
    for (const std::uint8_t b : tm->vga.b800()) o.shown = o.shown || b != 0;
    return o;
  }
  for (int i = 0; i < 16; ++i)
    if (!(tm->vga.dac(i) == dac_before[static_cast<std::size_t>(i)])) o.shown = true;
  for (int y = 0; y < 480; ++y)
    for (int c = 0; c < 80; ++c) {
      const auto at = static_cast<std::size_t>(y * 80 + c);
      unsigned p[4];
      for (int k = 0; k < 4; ++k) p[k] = tm->vga.plane(k)[at];
      // The extents are the furthest row and column with a bit set, plus one, not a count of rows.
      // A zero row between others doesn't matter, but data whose last rows or columns are zero
      // would measure short; random data makes that unlikely.
      if ((p[0] | p[1] | p[2] | p[3]) != 0) {
        o.shown = true;
        o.lines = std::max(o.lines, y + 1);
        o.columns = std::max(o.columns, c + 1);
      }
      // Value 6 is binary 0110: planes 1 and 2 set, planes 0 and 3 clear. The mask drops the high
      // bits that ~ sets in an unsigned. With plane 1 = FFh, plane 2 = F0h and the others 0, this
      // adds 4.
      o.value6 += std::popcount(~p[0] & p[1] & p[2] & ~p[3] & 0xFFu);
    }
  return o;
}

// Compares a prediction with a run. A refused file ends the comparison early, since a loader that
// showed nothing has no extents or end of data to check.
void ExpectAgrees(const pcxfile::LoaderOutcome& said, const Outcome& did, const char* loader) {
  SCOPED_TRACE(loader);
  EXPECT_EQ(said.shown, did.shown);
  EXPECT_EQ(said.shown, said.refusal.empty());
  if (!said.shown) return;
  // data_end counts from the start of the file and the loader's index only within its 1024-byte
  // block, so 3000 matches 952 and an exact 1024 matches 0.
  EXPECT_EQ(said.data_end % 1024, did.read_index);
  if (did.lines == 0) return;  // the CGA memory: shown is what is compared
  EXPECT_EQ(said.lines_shown, did.lines);
  EXPECT_EQ(said.columns_shown, did.columns);
}

TEST(LoaderOutcomes, SayWhatTheLoadersDoOnATableOfHeaders) {
  struct Case {
    const char* what;
    // Applied to a default header whose colours are already set, so each case states only what
    // differs from it.
    std::function<void(PcxHeader&)> change;
    std::size_t data_bytes;
  };
  const std::vector<Case> cases = {
      {"full screen", [](PcxHeader&) {}, 400000},
      {"lines 100-199", [](PcxHeader& h) { h.Ymin = 100, h.Ymax = 199; }, 100000},
      {"40 bytes a row", [](PcxHeader& h) { h.BytesPerLine = 40; }, 200000},
      {"100 bytes a row", [](PcxHeader& h) { h.BytesPerLine = 100; }, 400000},
      {"600 lines", [](PcxHeader& h) { h.Ymax = 599; }, 400000},
      {"Ymax below Ymin", [](PcxHeader& h) { h.Ymin = 10, h.Ymax = 5; }, 2000},
      {"row length 0", [](PcxHeader& h) { h.BytesPerLine = 0; }, 20000},
      {"row length 8000h", [](PcxHeader& h) { h.BytesPerLine = -32768; }, 20000},
      {"one plane", [](PcxHeader& h) { h.NPlanes = 1; }, 100000},
      {"three planes", [](PcxHeader& h) { h.NPlanes = 3; }, 100000},
      {"truncated", [](PcxHeader&) {}, 3000},
      {"8 bits a pixel", [](PcxHeader& h) { h.BitsPerPixel = 8, h.NPlanes = 1; }, 1000},
      {"not PCX", [](PcxHeader& h) { h.Manufacturer = 0x0B; }, 1000},
      {"CGA", [](PcxHeader& h) { h.BitsPerPixel = 2, h.NPlanes = 1; }, 40000},
      {"CGA truncated", [](PcxHeader& h) { h.BitsPerPixel = 2, h.NPlanes = 1; }, 500},
      {"CGA 40 a line",
       [](PcxHeader& h) { h.BitsPerPixel = 2, h.NPlanes = 1, h.BytesPerLine = 40; }, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto dir = FreshDir("outcomes");
    PcxHeader h;
    h.SetColours(Colours());
    c.change(h);
    Bytes file = pcxfile::HeaderBytes(h);
    // Seeding with the length makes each case's data repeatable, whatever its place in the table.
    std::mt19937 rng(static_cast<unsigned>(c.data_bytes));
    for (std::size_t i = 0; i < c.data_bytes; ++i) file.push_back(static_cast<std::uint8_t>(rng()));
    testing::WriteFile(dir / "p.pcx", file);
    // The examination gets the same bytes that were just written for the loaders to read, so any
    // difference lies in the rules and not in the input.
    const pcxfile::FileReport r = pcxfile::Examine(file);
    const Outcome shown = RunLoader(Entry::kShowPcx, dir);
    ExpectAgrees(r.show_pcx, shown, "ShowPcx");
    // A negative value6_pixels means that the examination gives no count.
    if (r.show_pcx.value6_pixels >= 0) {
      EXPECT_EQ(r.show_pcx.value6_pixels, shown.value6);
    } else {
      EXPECT_EQ(shown.value6, 0);  // one plane row into all four planes: 0 or 15
    }
    ExpectAgrees(r.show_pcx_screen, RunLoader(Entry::kScreen, dir), "ShowPcxScreen");
    ExpectAgrees(r.show_pcx_cga, RunLoader(Entry::kCga, dir), "ShowPcxCga");
    // Only ShowPcx's outcome is looked at, so "CGA truncated" must come out false here, although
    // its data is short too.
    EXPECT_EQ(r.show_pcx.data_end > r.size, std::string_view(c.what) == "truncated");
  }
}

// Random headers, in the ranges where the loaders' rules differ, on random
// data of random length.
TEST(LoaderOutcomes, AgreeWithTheLoadersOnRandomHeaders) {
  // One generator feeds headers, lengths and data, so an added or removed draw changes every later
  // case.
  std::mt19937 rng(2024);
  const std::int16_t rows[] = {0, 1, 2, 3, 39, 40, 79, 80, 81, 100, 161, -1, -2, -32768};
  const std::int16_t lines[] = {0,   1,   2,   99, 199, 200,   479,   480,
                                600, 818, 819, -1, -2,  32767, -32768};
  // Repeated entries here and in planes weight the choice: half the draws give 1 bit and half give
  // 4 planes, so that enough headers describe a 16-colour picture.
  const std::uint8_t bits[] = {1, 1, 1, 2, 2, 8};
  const std::uint8_t planes[] = {1, 3, 4, 4, 4, 0};
  int run = 0;
  for (int i = 0; i < 60; ++i) {
    PcxHeader h;
    h.SetColours(Colours());
    h.Ymin = rng() % 3 == 0 ? lines[rng() % std::size(lines)] : 0;
    h.Ymax = lines[rng() % std::size(lines)];
    h.BytesPerLine = rows[rng() % std::size(rows)];
    h.BitsPerPixel = bits[rng() % std::size(bits)];
    h.NPlanes = planes[rng() % std::size(planes)];
    Bytes file = pcxfile::HeaderBytes(h);
    file.resize(128 + rng() % 200000);
    for (std::size_t k = 128; k < file.size(); ++k) file[k] = static_cast<std::uint8_t>(rng());
    // The loaders decode as many lines as the header says: keep the run short.
    const pcxfile::FileReport head = pcxfile::Examine(file, /*walk=*/false);
    // The product is taken in 64 bits, and rows of zero or negative length count as one byte so
    // that the line count alone can still exceed the limit. 32768 lines of 161 bytes make 5275648
    // and are skipped; 32768 of 100 make 3276800 and run.
    if (static_cast<std::int64_t>(head.show_pcx.lines_decoded) * std::max<int>(h.BytesPerLine, 1) >
        4000000)
      continue;
    const pcxfile::FileReport r = pcxfile::Examine(file);
    ++run;
    SCOPED_TRACE("case " + std::to_string(i) + ": Ymin " + std::to_string(h.Ymin) + " Ymax " +
                 std::to_string(h.Ymax) + " BytesPerLine " + std::to_string(h.BytesPerLine) +
                 " bits " + std::to_string(h.BitsPerPixel) + " planes " +
                 std::to_string(h.NPlanes) + " size " + std::to_string(file.size()));
    const auto dir = FreshDir("random");
    testing::WriteFile(dir / "p.pcx", file);
    const Outcome shown = RunLoader(Entry::kShowPcx, dir);
    ExpectAgrees(r.show_pcx, shown, "ShowPcx");
    if (r.show_pcx.value6_pixels >= 0) {
      EXPECT_EQ(r.show_pcx.value6_pixels, shown.value6);
    }
    ExpectAgrees(r.show_pcx_screen, RunLoader(Entry::kScreen, dir), "ShowPcxScreen");
    ExpectAgrees(r.show_pcx_cga, RunLoader(Entry::kCga, dir), "ShowPcxCga");
  }
  // Guards against a change to the tables or the limit that would quietly skip most of the 60
  // cases; at least 41 must run.
  EXPECT_GT(run, 40);  // most cases are cheap enough to run
}

// The 16-colour loader's items and their end, taken one byte at a time
// from a block buffer that keeps what it held past the file's end (each
// plane row a line of its own unless there are four).
std::pair<std::int64_t, std::int64_t> PlainItems(const Bytes& file, int lines, int plane_rows,
                                                 int row_end) {
  // Plain reference for the examination's counting: it takes every byte, so its time grows with
  // the lines and row length asked for. It returns the number of items and the file offset after
  // the last byte taken, which may lie far past the file's end.
  std::array<std::uint8_t, 1024> buffer{};
  std::size_t index = 0, next = 0;
  std::int64_t items = 0, taken = 0;
  auto refill = [&] {
    // Clamping to the file size makes a refill past the end copy nothing. A 2500-byte file fills
    // only 452 bytes of its third block, the rest keeps the second block's bytes, and later
    // refills change nothing.
    const std::size_t at = std::min(next * 1024, file.size());
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at),
                std::min<std::size_t>(1024, file.size() - at), buffer.begin());
    ++next;
    index = 0;
  };
  auto take = [&] {
    // The byte is read before the refill can replace it. Refilling as soon as the last byte is
    // taken keeps index below 1024, so it equals the end offset modulo 1024.
    const std::uint8_t b = buffer[index];
    ++taken;
    if (++index >= 1024) refill();
    return b;
  };
  refill();
  // The first block includes the header, and the data starts after its 128 bytes. When a later
  // round rereads an unchanged first block, the header's bytes are taken as picture data.
  index = 128;
  for (int line = 0; line < lines; ++line) {
    // Reset for each line but not for each plane row: a run may cross from one plane row into the
    // next, and what is left at the line's end is dropped. With 80-byte rows, two runs of 63 fill
    // the first row and leave 46 for the second.
    int repeats = 0;
    for (int k = 0; k < plane_rows; ++k)
      for (int column = 0; column < row_end;) {
        if (repeats == 0) {
          ++items;
          const std::uint8_t b = take();
          repeats = 1;
          // The data byte is taken whatever the count, and a count of zero (C0h) stands for one
          // byte. Without that minimum, repeats would be 0 and the item would move the column
          // nowhere.
          if (b >= 0xC0) take(), repeats = std::max(b & 0x3F, 1);
        }
        const int n = std::min(repeats, row_end - column);
        column += n;
        repeats -= n;
      }
  }
  return {items, 128 + taken};
}

// Headers asking for far more than short files hold: the loaders take their
// unchanging buffer round and round, and the examination counts the rounds
// in a few milliseconds where taking them would be minutes.
TEST(LoaderOutcomes, PastTheFilesEndTheExaminationCountsRounds) {
  struct Case {
    const char* what;
    std::int16_t ymax, bytes_per_line;
    std::uint8_t planes;
    Bytes data;
  };
  // The pattern C5h 11h 11h mixes a run of five with a single byte, so three file bytes give six
  // picture bytes. With the header the file has 1628 bytes, leaving a second block that is part
  // new and part old.
  Bytes runs(1500);
  for (std::size_t i = 0; i < runs.size(); ++i) runs[i] = i % 3 == 0 ? 0xC5 : 0x11;
  Bytes random(2500);
  std::mt19937 rng(7);
  for (std::uint8_t& b : random) b = static_cast<std::uint8_t>(rng());
  // A run item as the block's last byte: its data byte is the block's first.
  Bytes edge(1024 - 128, 0x01);
  // Header and data fill exactly one block, so this FFh sits at index 1023. The refill finds no
  // more file, and the run's data byte is the header's first byte.
  edge.back() = 0xFF;
  const std::vector<Case> cases = {
      {"one block", 2999, 997, 4, Bytes(1024 - 128, 0x0F)},
      {"runs", 1999, 1301, 4, runs},
      {"random", 2500, 777, 4, random},
      {"an item across the block's end", 1500, 1023, 4, edge},
      {"one plane", 3000, 2001, 1, random},
      {"three planes", 1001, 999, 3, runs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PcxHeader h;
    h.Ymax = c.ymax;
    h.BytesPerLine = c.bytes_per_line;
    h.NPlanes = c.planes;
    Bytes file = pcxfile::HeaderBytes(h);
    file.insert(file.end(), c.data.begin(), c.data.end());
    const pcxfile::FileReport r = pcxfile::Examine(file);
    // Ymin stays 0, so there are ymax + 1 lines. Any plane count other than four is passed as a
    // single row per line, three planes included.
    const auto [items, end] = PlainItems(file, c.ymax + 1, c.planes == 4 ? 4 : 1, c.bytes_per_line);
    EXPECT_EQ(r.show_pcx.items, items);
    EXPECT_EQ(r.show_pcx.data_end, end);
    const auto dir = FreshDir("rounds");
    testing::WriteFile(dir / "p.pcx", file);
    const Outcome shown = RunLoader(Entry::kShowPcx, dir);
    ExpectAgrees(r.show_pcx, shown, "ShowPcx");
    if (c.planes == 4) {
      EXPECT_EQ(r.show_pcx.value6_pixels, shown.value6);
    }
  }
  // The most a header can ask for: 32767 lines of four 32767-byte rows.
  PcxHeader h;
  // Ymin is 0, so this makes 32767 lines, and 32767 is also the largest row length a signed 16-bit
  // field can hold.
  h.Ymax = 32766;
  h.BytesPerLine = 32767;
  for (const Bytes& data : {Bytes{}, runs, random, edge}) {
    Bytes file = pcxfile::HeaderBytes(h);
    file.insert(file.end(), data.begin(), data.end());
    // Only the examination is timed; the loader's own run comes after the clock is read.
    const auto start = std::chrono::steady_clock::now();
    const pcxfile::FileReport r = pcxfile::Examine(file);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, 100);
    // No item covers more than 63 bytes, so the 4294705156 bytes asked for need at least 68169923
    // items. The 64-bit constant matters, as the product doesn't fit in an int.
    EXPECT_GE(r.show_pcx.items, std::int64_t{32767} * 4 * 32767 / 63);
    const auto dir = FreshDir("rounds");
    testing::WriteFile(dir / "p.pcx", file);
    ExpectAgrees(r.show_pcx, RunLoader(Entry::kShowPcx, dir), "ShowPcx");
  }
}

TEST(LoaderOutcomes, TheNoteSaysInOneLineWhatTheViewerShows) {
  struct Case {
    std::function<void(PcxHeader&)> change;
    Bytes data;
    std::string note;
  };
  // Value 6 in all 8 pixels of one byte: planes 1 and 2 set.
  const Bytes six_line = {0x00, 0xC1, 0xFF, 0xC1, 0xFF, 0x00};
  // In six_line the FFh rows need a C1h count because FFh itself would read as one. The 240000
  // zeros are exactly 600 lines of 4 rows of 100 single bytes, so that note must not say that the
  // data ends early, while the two bytes of the last case give only one picture byte.
  const std::vector<Case> cases = {
      {[](PcxHeader& h) { h.BitsPerPixel = 8, h.NPlanes = 1; },
       {},
       "photo.pcx: 8 bits per pixel, 1 plane: not a 16-colour picture, nothing shown"},
      {[](PcxHeader& h) { h.Manufacturer = 0x89; },
       {},
       "photo.pcx: not a PCX file (first byte 89h, not 0Ah), nothing shown"},
      {[](PcxHeader& h) { h.Ymax = 0, h.BytesPerLine = 1; }, six_line,
       "photo.pcx: 4 planes, 1 line of 1 byte per plane row: shown whole; colour value 6 (8 "
       "pixels) shows colour-map entry 4, not entry 6"},
      {[](PcxHeader& h) { h.Ymax = 599, h.BytesPerLine = 100; }, Bytes(240000, 0),
       "photo.pcx: 4 planes, 600 lines of 100 bytes per plane row: 480 lines of 80 bytes shown"},
      {[](PcxHeader& h) { h.Ymax = 1; },
       {0xC1, 0x00},
       "photo.pcx: 4 planes, 2 lines of 80 bytes per plane row: shown whole; the data ends early"},
  };
  for (const Case& c : cases) {
    PcxHeader h;
    h.SetColours(Colours());
    c.change(h);
    Bytes file = pcxfile::HeaderBytes(h);
    file.insert(file.end(), c.data.begin(), c.data.end());
    EXPECT_EQ(pcxfile::ShowPcxNote("photo.pcx", pcxfile::Examine(file)), c.note);
  }
  // Value 6 where entry 6 has entry 4's colour is not worth a word.
  PcxHeader same;
  // SetColours is deliberately not called here: the default colour map supplies the matching
  // entries 4 and 6.
  same.Ymax = 0;
  same.BytesPerLine = 1;
  Bytes file = pcxfile::HeaderBytes(same);
  file.insert(file.end(), six_line.begin(), six_line.end());
  const auto r = pcxfile::Examine(file);
  // Confirms that the eight pixels are still counted, so the shorter note comes from the equal
  // colours and not from a missed value 6.
  EXPECT_EQ(r.show_pcx.value6_pixels, 8);
  EXPECT_EQ(pcxfile::ShowPcxNote("p.pcx", r),
            "p.pcx: 4 planes, 1 line of 1 byte per plane row: shown whole");
}

}  // namespace
}  // namespace pcx16
