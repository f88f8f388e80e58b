// The committed pictures: our loader and netpbm decode them alike, the
// generator makes them again byte for byte, and the clock's pictures hold what
// the clock and converter rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "pcxshow/pcxshow.h"
#include "tests/support/run_program.h"
#include "tests/support/system_fixtures.h"
#include "tests/support/test_host.h"

namespace pcx16 {
namespace {

using testing::FreshDir;
using testing::TestMachine;

const std::filesystem::path kPictures = std::filesystem::path(PCX16_SOURCE_DIR) / "pictures";
const std::vector<std::string> kFiles = {"mire.pcx", "paysage.pcx", "dialface.pcx", "bald.pcx",
                                         "balg.pcx"};
// Four-colour CGA pictures, made by the generator too (shown by cgaview).
const std::vector<std::string> kCgaFiles = {"mirecga.pcx"};

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct Rgb8 {
  std::uint8_t r, g, b;
  bool operator==(const Rgb8&) const = default;
};

int Luma(const Rgb8& c) { return (c.r * 30 + c.g * 59 + c.b * 11) / 100; }

// A committed picture as the loader puts it on the screen of a fresh machine.
struct Shown {
  explicit Shown(const std::string& name) : bytes(ReadBytes(kPictures / name)) {
    TestMachine tm(kPictures);
    tm->bios.SetMode(0x12);
    status = pcxshow::PcxShow(*tm.machine).ShowPcx(PString<255>(name));
    px.resize(640 * 480);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) px[Index(x, y)] = tm->vga.Pixel(x, y);
  }
  static std::size_t Index(int x, int y) { return static_cast<std::size_t>(y * 640 + x); }
  std::uint8_t At(int x, int y) const { return px[Index(x, y)]; }
  Rgb8 Entry(int v) const {
    const std::size_t at = 16 + static_cast<std::size_t>(v) * 3;
    return {bytes.at(at), bytes.at(at + 1), bytes.at(at + 2)};
  }
  int Word(std::size_t at) const { return bytes.at(at) | (bytes.at(at + 1) << 8); }
  std::vector<std::uint8_t> bytes;
  std::uint16_t status = 0xFFFF;
  std::vector<std::uint8_t> px;
};

bool ReadPpm(const std::filesystem::path& p, int& w, int& h, std::vector<std::uint8_t>& rgb) {
  std::ifstream f(p, std::ios::binary);
  std::string magic;
  int maxval = 0;
  f >> magic >> w >> h >> maxval;
  f.get();
  if (magic != "P6" || maxval != 255 || w <= 0 || h <= 0) return false;
  rgb.resize(static_cast<std::size_t>(w * h * 3));
  f.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  return static_cast<bool>(f);
}

TEST(Pictures, LoaderAndNetpbmDecodeEveryPictureAlike) {
  const bool netpbm = testing::FindProgram("pcxtoppm").has_value();
  for (const std::string& name : kFiles) {
    SCOPED_TRACE(name);
    const Shown s(name);
    ASSERT_EQ(s.status, 0);
    ASSERT_GE(s.bytes.size(), 128u);
    // The header as the format wants it for a full-screen 16-colour picture.
    EXPECT_EQ(s.bytes[0], 0x0A);
    EXPECT_EQ(s.bytes[1], 5);
    EXPECT_EQ(s.bytes[2], 1);
    EXPECT_EQ(s.bytes[3], 1);
    EXPECT_EQ(s.bytes[65], 4);
    for (const auto& [at, v] : {std::pair<std::size_t, int>{4, 0},
                                {6, 0},
                                {8, 639},
                                {10, 479},
                                {12, 72},
                                {14, 72},
                                {66, 80},
                                {68, 1}})
      EXPECT_EQ(s.Word(at), v) << "header word at " << at;
    // The DAC drops the low two bits of each component: none are set.
    for (std::size_t i = 16; i < 64; ++i) EXPECT_EQ(s.bytes[i] & 3, 0) << "colour map byte " << i;
    // Value 6 shows entry 4 on the screen; only the test card shows it as such.
    if (name != "mire.pcx") {
      const bool uses6 = std::find(s.px.begin(), s.px.end(), 6) != s.px.end();
      EXPECT_TRUE(!uses6 || s.Entry(6) == s.Entry(4));
    }

    if (!netpbm) continue;
    const auto dir = FreshDir("netpbm");
    testing::Process decode;
    decode.argv = {"pcxtoppm", (kPictures / name).string()};
    decode.output_file = dir / "out.ppm";
    const testing::ProcessResult decoded = testing::RunProcess(decode);
    ASSERT_EQ(decoded.code, 0) << decoded.err;
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgb;
    ASSERT_TRUE(ReadPpm(dir / "out.ppm", w, h, rgb));
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const std::size_t at = Shown::Index(x, y) * 3;
        ASSERT_EQ(s.Entry(s.At(x, y)), (Rgb8{rgb[at], rgb[at + 1], rgb[at + 2]}))
            << "at " << x << "," << y << " value " << int{s.At(x, y)};
      }
  }
  if (!netpbm) GTEST_SKIP() << "pcxtoppm is not installed; decoded with the loader only";
}

TEST(Pictures, GeneratorMakesTheCommittedFilesAgain) {
  const auto dir = FreshDir("gen");
  testing::Process gen;
  gen.argv = {testing::Built("picturegen"), dir.string()};
  const testing::ProcessResult made_run = testing::RunProcess(gen);
  ASSERT_EQ(made_run.code, 0) << made_run.err;
  std::vector<std::string> made;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    made.push_back(e.path().filename().string());
  std::sort(made.begin(), made.end());
  std::vector<std::string> want = kFiles;
  want.insert(want.end(), kCgaFiles.begin(), kCgaFiles.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(made, want);
  for (const std::string& name : want) {
    const auto fresh = ReadBytes(dir / name);
    EXPECT_FALSE(fresh.empty()) << name;
    EXPECT_TRUE(fresh == ReadBytes(kPictures / name)) << name << " differs from the committed file";
  }
  EXPECT_TRUE(ReadBytes(kPictures / "bald.pcx") == ReadBytes(kPictures / "balg.pcx"));
}

constexpr int kCx = 322, kCy = 136;
constexpr int kWindowX = 300, kWindowY = 227, kImageW = 48, kImageH = 120;

TEST(Pictures, DialFaceLeavesTheFacePlainForNumeralsAndHands) {
  const Shown d("dialface.pcx");
  ASSERT_EQ(d.status, 0);
  const int f = d.At(kCx, kCy);
  for (int y = kCy - 40; y <= kCy + 40; ++y)
    for (int x = kCx - 40; x <= kCx + 40; ++x)
      if ((x - kCx) * (x - kCx) + (y - kCy) * (y - kCy) <= 40 * 40) {
        ASSERT_EQ(d.At(x, y), f) << "face not plain at " << x << "," << y;
      }
  // Hands show f XOR 4 on the face: dark and far from the face; numerals in 13.
  const int face = Luma(d.Entry(f));
  EXPECT_GE(face - Luma(d.Entry(f ^ 4)), 120);
  EXPECT_LE(Luma(d.Entry(f ^ 4)), 60);
  EXPECT_GE(std::abs(face - Luma(d.Entry(13))), 80);
  // A hand crossing a numeral stays dark too.
  EXPECT_LE(Luma(d.Entry(13 ^ 4)), 60);
  EXPECT_NE(f, 6);
  EXPECT_NE(f, 13);
}

// The corners of the two captures, from the README that tells people about them.
struct Rect {
  std::string name;
  int x1, y1, x2, y2;
};
std::vector<Rect> ReadmeRects() {
  std::ifstream f(kPictures / "README.md");
  std::vector<Rect> out;
  std::string line;
  while (std::getline(f, line)) {
    // Table rows "| `bald` | side | X1 Y1 X2 Y2 |".
    for (const char* name : {"bald", "balg"}) {
      const std::string head = std::string("| `") + name + "` |";
      if (line.rfind(head, 0) != 0) continue;
      const auto bar = line.find_last_of('|', line.size() - 2);
      std::istringstream nums(line.substr(bar + 1));
      Rect r{name, 0, 0, 0, 0};
      if (nums >> r.x1 >> r.y1 >> r.x2 >> r.y2) out.push_back(r);
    }
  }
  return out;
}

TEST(Pictures, PendulumSheetHoldsBothImagesWhereTheReadmeSays) {
  const auto rects = ReadmeRects();
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].name, "bald");
  EXPECT_EQ(rects[1].name, "balg");
  const Shown sheet("bald.pcx");
  const Shown d("dialface.pcx");
  ASSERT_EQ(sheet.status, 0);
  ASSERT_TRUE(std::equal(sheet.bytes.begin() + 16, sheet.bytes.begin() + 64, d.bytes.begin() + 16))
      << "the sheet has the clock's palette";
  const int neutral = sheet.At(0, 479);
  double mean_dx[2] = {0, 0};
  for (std::size_t i = 0; i < 2; ++i) {
    const Rect& r = rects[i];
    SCOPED_TRACE(r.name);
    ASSERT_EQ(r.x2 - r.x1 + 1, kImageW);
    ASSERT_EQ(r.y2 - r.y1 + 1, kImageH);
    // The ring just outside is all surround, the ring just inside has none of it.
    for (int x = r.x1 - 1; x <= r.x2 + 1; ++x)
      for (int y = r.y1 - 1; y <= r.y2 + 1; ++y) {
        const bool outside = x < r.x1 || x > r.x2 || y < r.y1 || y > r.y2;
        const bool inner_ring = !outside && (x == r.x1 || x == r.x2 || y == r.y1 || y == r.y2);
        if (outside) {
          ASSERT_EQ(sheet.At(x, y), neutral) << x << "," << y;
        }
        if (inner_ring) {
          ASSERT_NE(sheet.At(x, y), neutral) << x << "," << y;
        }
      }
    // Against the clock's window: the same interior, the pendulum swung to its side.
    int n = 0;
    for (int y = 0; y < kImageH; ++y)
      for (int x = 0; x < kImageW; ++x)
        if (sheet.At(r.x1 + x, r.y1 + y) != d.At(kWindowX + x, kWindowY + y) && y > 40) {
          mean_dx[i] += x - 23.5;
          ++n;
        }
    ASSERT_GT(n, 100) << "a pendulum bob";
    mean_dx[i] /= n;
  }
  EXPECT_GT(mean_dx[0], 6) << "bald swings to the right";
  EXPECT_LT(mean_dx[1], -6) << "balg swings to the left";
  // Where the two images agree, away from the pivot, they show the window's interior.
  for (int y = 8; y < kImageH; ++y)
    for (int x = 0; x < kImageW; ++x) {
      const int a = sheet.At(rects[0].x1 + x, rects[0].y1 + y);
      if (a == sheet.At(rects[1].x1 + x, rects[1].y1 + y)) {
        ASSERT_EQ(a, d.At(kWindowX + x, kWindowY + y)) << x << "," << y;
      }
    }
}

}  // namespace
}  // namespace pcx16
