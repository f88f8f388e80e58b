// The pcx16 command, run as a user runs it: round trips through its own
// writer and the programs' loader against netpbm and the headless viewer,
// the sprite texts against converter's and two compilers, and bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>

#include "platform/host/outputs/snapshot.h"
#include "tests/command/run_pcx16.h"
#include "tests/support/netpbm.h"
#include "tests/support/png_phys.h"
#include "tests/support/system_fixtures.h"
#include "tests/support/test_host.h"

namespace pcx16 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::FreshDir;
using testing::kPcx16;
using testing::Outcome;
using testing::Pcx16;
using testing::ReadText;
using testing::Shell;

// Whole paths of the system's own form: on Windows a path from the root
// ("/work/...") given to the command would read as an option ("/w").
const fs::path kPictures = fs::absolute(PCX16_SOURCE_DIR "/pictures");
const fs::path kClock = fs::absolute(PCX16_SOURCE_DIR "/clock");

// A photograph-like picture: soft gradients in all hues, a few shapes with
// edges, and noise, as a binary PPM.
void WritePhoto(const fs::path& path, int w, int h) {
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << w << " " << h << "\n255\n";
  std::mt19937 rng(11);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double u = x / static_cast<double>(w), v = y / static_cast<double>(h);
      double r = 128 + 120 * std::sin(6.0 * u + 1.3 * v), g = 40 + 200 * v * (1 - u),
             b = 128 + 100 * std::cos(4.0 * v - 2.0 * u);
      if ((x - w / 3) * (x - w / 3) + (y - h / 2) * (y - h / 2) < (h / 5) * (h / 5)) r = g = 230;
      const double n = static_cast<double>(rng() % 21) - 10;
      for (double* c : {&r, &g, &b}) *c = std::clamp(*c + n, 0.0, 255.0);
      for (const double c : {r, g, b}) f.put(static_cast<char>(static_cast<std::uint8_t>(c)));
    }
}

IndexedFrame LoadPng(const fs::path& p) {
  IndexedFrame f;
  std::string error;
  EXPECT_TRUE(ReadPng(p, f, &error)) << error;
  return f;
}

bool Has(const char* tool) { return testing::HaveTool(tool); }

// ---- Round trips.

TEST(Pcx16Command, APictureBecomesAPcxTheViewerShowsInExactlyItsColours) {
  if (!Has("pnmtopng") || !Has("pcxtoppm")) GTEST_SKIP() << "netpbm is not installed";
  const auto dir = FreshDir("roundtrip");
  WritePhoto(dir / "source.ppm", 800, 600);
  ASSERT_EQ(Shell(dir, "pnmtopng source.ppm > source.png").code, 0);

  const Outcome topcx = Pcx16(dir, "topcx source.png photo.pcx");
  ASSERT_EQ(topcx.code, 0) << topcx.err;
  EXPECT_EQ(topcx.err, "");
  const Outcome topng = Pcx16(dir, "topng photo.pcx -o .");
  ASSERT_EQ(topng.code, 0) << topng.err;
  const IndexedFrame shown = LoadPng(dir / "photo.png");
  ASSERT_EQ(shown.width, 640);  // 800 x 600 fitted into 640 x 480
  ASSERT_EQ(shown.height, 480);

  // The file's own colours (netpbm decodes the PCX on its own) are those shown.
  ASSERT_EQ(Shell(dir, "pcxtoppm photo.pcx > decoded.ppm").code, 0);
  testing::Ppm decoded;
  ASSERT_TRUE(testing::ReadPpm(dir / "decoded.ppm", decoded));
  ASSERT_EQ(decoded.w, 640);
  ASSERT_EQ(decoded.h, 480);
  const Bytes pcx = [&] {
    const std::string t = ReadText(dir / "photo.pcx");
    return Bytes(t.begin(), t.end());
  }();
  std::size_t sixes = 0;
  double error = 0;
  testing::Ppm source;
  ASSERT_EQ(Shell(dir, "pnmscale -xsize 640 -ysize 480 source.ppm > fitted.ppm").code, 0);
  ASSERT_TRUE(testing::ReadPpm(dir / "fitted.ppm", source));
  for (std::size_t i = 0; i < shown.pixels.size(); ++i) {
    const Rgb8 c = shown.palette[shown.pixels[i]];
    ASSERT_EQ((Rgb8{decoded.rgb[3 * i], decoded.rgb[3 * i + 1], decoded.rgb[3 * i + 2]}), c)
        << "pixel " << i;
    sixes += shown.pixels[i] == 6;
    error += std::abs(c.r - source.rgb[3 * i]) + std::abs(c.g - source.rgb[3 * i + 1]) +
             std::abs(c.b - source.rgb[3 * i + 2]);
  }
  EXPECT_EQ(sixes, 0u);
  EXPECT_EQ(Bytes(pcx.begin() + 16 + 12, pcx.begin() + 16 + 15),
            Bytes(pcx.begin() + 16 + 18, pcx.begin() + 16 + 21));  // entry 6 = entry 4
  // Fifteen dithered colours stay near the picture (16.4 a component, the
  // palette being fitted to the eye rather than to RGB; the fitting here is
  // netpbm's, not the conversion's own, and the picture carries noise).
  EXPECT_LT(error / (3.0 * static_cast<double>(shown.pixels.size())), 17.0);

  // The headless viewer's snapshot of the same file is the same PNG.
  testing::Process run;
  run.argv = {testing::Built("viewer")};
  run.env = {{"PCX16_KEYS", std::nullopt},
             {"PCX16_DISPLAY", "headless"},
             {"PCX16_SNAPSHOT", "viewer.png"}};
  run.dir = dir;
  run.input = "photo\n ";
  const testing::ProcessResult viewer = testing::RunProcess(run);
  ASSERT_EQ(viewer.code, 0) << viewer.err;
  EXPECT_EQ(ReadText(dir / "viewer.png"), ReadText(dir / "photo.png"));
}

// topng's PNG of each kind of picture is no larger than netpbm's of the
// same file (pcxtoppm | pnmtopng), give or take 5 %: the committed artwork,
// flat and less so, a topcx photograph, and a rainbow under noise as topcx
// dithers it (the picture scripts/topng-speed times). libpng and netpbm read
// the same pixels and colours from it, and pngcheck, where installed, finds
// it sound.
TEST(Pcx16Command, TopngPngsAreAsSmallAsNetpbmsAndHoldThePictures) {
  if (!Has("pnmtopng") || !Has("pcxtoppm") || !Has("pngtopnm") || !Has("ppmrainbow"))
    GTEST_SKIP() << "netpbm is not installed";
  const auto dir = FreshDir("sizes");
  for (const char* name : {"mire", "paysage", "dialface", "bald"})
    fs::copy_file(kPictures / (std::string(name) + ".pcx"), dir / (std::string(name) + ".pcx"));
  WritePhoto(dir / "photo.ppm", 640, 480);
  ASSERT_EQ(Pcx16(dir, "topcx photo.ppm photo.pcx").code, 0);
  ASSERT_EQ(Shell(dir,
                  "ppmrainbow -width 640 -height 480 red yellow green cyan blue magenta > r.ppm && "
                  "pgmnoise -randomseed 1 640 480 > n.pgm && "
                  "ppmdim 0.9 r.ppm | pnmarith -add - n.pgm > noisy.ppm")
                .code,
            0);
  ASSERT_EQ(Pcx16(dir, "topcx noisy.ppm noisy.pcx").code, 0);
  for (const char* name : {"mire", "paysage", "dialface", "bald", "photo", "noisy"}) {
    SCOPED_TRACE(name);
    const std::string n = name;
    ASSERT_EQ(Pcx16(dir, "topng " + n + ".pcx").code, 0);
    ASSERT_EQ(
        Shell(dir, "pcxtoppm " + n + ".pcx > " + n + "-file.ppm && pnmtopng " + n + "-file.ppm > " +
                       n + "-netpbm.png && pngtopnm " + n + ".png > " + n + "-png.ppm")
            .code,
        0);
    const auto ours = fs::file_size(dir / (n + ".png")),
               theirs = fs::file_size(dir / (n + "-netpbm.png"));
    EXPECT_LE(static_cast<double>(ours), 1.05 * static_cast<double>(theirs))
        << "ours " << ours << " bytes, netpbm's " << theirs;
    // libpng and netpbm read the same picture, the screen's 16 colours and
    // square pixels; its size is the file's.
    const IndexedFrame shown = LoadPng(dir / (n + ".png"));
    testing::Ppm file, png;
    ASSERT_TRUE(testing::ReadPpm(dir / (n + "-file.ppm"), file));
    ASSERT_TRUE(testing::ReadPpm(dir / (n + "-png.ppm"), png));
    EXPECT_EQ(shown.palette.size(), 16u);
    ASSERT_EQ(png.w, file.w);
    ASSERT_EQ(png.h, file.h);
    ASSERT_EQ(shown.width, png.w);
    ASSERT_EQ(shown.height, png.h);
    for (std::size_t i = 0; i < shown.pixels.size(); ++i) {
      const Rgb8 c = shown.palette[shown.pixels[i]];
      ASSERT_EQ((Rgb8{png.rgb[3 * i], png.rgb[3 * i + 1], png.rgb[3 * i + 2]}), c) << "pixel " << i;
    }
    const auto phys = testing::ReadPhys(dir / (n + ".png"));
    ASSERT_TRUE(phys.has_value());
    EXPECT_EQ(phys->x, phys->y);
    if (Has("pngcheck")) {
      EXPECT_EQ(Shell(dir, "pngcheck -q " + n + ".png").code, 0);
    }
  }
}

TEST(Pcx16Command, TopcxReadsTheCommonFormatsAndFitsThem) {
  if (!Has("pnmtopng") || !Has("ppmtobmp") || !Has("pnmtojpeg") || !Has("ppmtogif"))
    GTEST_SKIP() << "netpbm is not installed";
  const auto dir = FreshDir("formats");
  WritePhoto(dir / "wide.ppm", 1000, 300);
  WritePhoto(dir / "small.ppm", 120, 90);
  struct Case {
    std::string make, args;
    int w, h;    // of the picture
    bool field;  // centred on a black 640 x 480 field, or the file the picture's size
  };
  const std::vector<Case> cases = {
      {"pnmtopng wide.ppm > in.png", "topcx in.png out.pcx", 640, 192, true},
      {"pnmtojpeg small.ppm > in.jpg", "topcx in.jpg out.pcx", 120, 90, true},  // never enlarged
      {"ppmtobmp small.ppm > in.bmp", "topcx --no-dither --size 64x48 in.bmp out.pcx", 64, 48,
       true},
      {"pnmquant 256 small.ppm | ppmtogif > in.gif", "topcx in.gif out.pcx", 120, 90, true},
      // The 8-bit PCX other programs write, which the loader refuses.
      {"ppmtopcx -8bit small.ppm > in.pcx", "topcx in.pcx out.pcx", 120, 90, true},
      {"pnmtopng wide.ppm > in.png", "topcx --border none in.png out.pcx", 640, 192, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    fs::remove(dir / "out.pcx");
    fs::remove(dir / "out.png");
    ASSERT_EQ(Shell(dir, c.make).code, 0);
    const Outcome r = Pcx16(dir, c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    const auto header = nlohmann::json::parse(Pcx16(dir, "info --json out.pcx").out)[0]["header"];
    EXPECT_EQ(header["Xmax"].get<int>() + 1, c.field ? 640 : c.w);
    EXPECT_EQ(header["Ymax"].get<int>() + 1, c.field ? 480 : c.h);
    // On the screen: the picture centred on black, or at the top left with
    // value 0 beside and below it; in several colours.
    ASSERT_EQ(Pcx16(dir, "topng out.pcx").code, 0);
    const IndexedFrame f = LoadPng(dir / "out.png");
    const int left = c.field ? (640 - c.w) / 2 : 0, top = c.field ? (480 - c.h) / 2 : 0;
    std::set<int> inside;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const int v = f.pixels[static_cast<std::size_t>(y * 640 + x)];
        if (x >= left && x < left + c.w && y >= top && y < top + c.h) {
          inside.insert(v);
        } else if (c.field) {
          ASSERT_EQ(f.palette[static_cast<std::size_t>(v)], (Rgb8{0, 0, 0})) << x << "," << y;
        } else {
          ASSERT_EQ(v, 0) << x << "," << y;
        }
      }
    EXPECT_GE(inside.size(), 8u);
  }
}

TEST(Pcx16Command, CgaPicturesAreWrittenAndShownAsCgaviewShowsThem) {
  const auto dir = FreshDir("cga");
  WritePhoto(dir / "p.ppm", 400, 400);
  ASSERT_EQ(Pcx16(dir, "topcx --cga p.ppm p.pcx").code, 0);
  ASSERT_EQ(Pcx16(dir, "topng --cga p.pcx").code, 0);
  const IndexedFrame f = LoadPng(dir / "p.png");
  ASSERT_EQ(f.width, 320);
  ASSERT_EQ(f.height, 200);
  ASSERT_EQ(f.palette.size(), 4u);
  // 400 x 400 with pixels 1.2 times as tall: 240 x 200, centred on black.
  std::array<int, 4> used{};
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const std::uint8_t v = f.pixels[static_cast<std::size_t>(y * 320 + x)];
      if (x < 40 || x >= 280) {
        ASSERT_EQ(v, 0) << x << "," << y;
      }
      ++used[v];
    }
  for (int v = 1; v < 4; ++v) EXPECT_GT(used[static_cast<std::size_t>(v)], 100) << v;
  // The 16-colour loader refuses it, with its reason.
  const Outcome refused = Pcx16(dir, "topng p.pcx -f");
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err,
            "pcx16 topng: p.pcx: 2 bits per pixel, 1 plane: not a 16-colour picture, nothing "
            "shown\n");
}

// Many pictures at once, on several threads: each PNG is what the picture
// gives alone, a refused one is told and the others go on; a progress bar
// only when standard error is a terminal.
TEST(Pcx16Command, TopngDoesManyPicturesAtOnceAsItDoesEachAlone) {
  const auto dir = FreshDir("batch");
  const std::vector<std::string> names = {"mire", "paysage", "dialface", "bald", "balg"};
  fs::create_directory(dir / "alone");
  std::string all;
  for (const std::string& n : names) {
    fs::copy_file(kPictures / (n + ".pcx"), dir / (n + ".pcx"));
    ASSERT_EQ(Pcx16(dir, "topng " + n + ".pcx -o alone").code, 0);
    all += " " + n + ".pcx";
  }
  std::ofstream(dir / "notes.pcx") << "not a picture";
  fs::create_directory(dir / "batch");
  const Outcome r = Pcx16(dir, "topng -j 3 notes.pcx" + all + " -o batch");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "pcx16 topng: notes.pcx: not a PCX file (first byte 6Eh, not 0Ah), nothing shown\n");
  for (const std::string& n : names)
    EXPECT_EQ(ReadText(dir / "batch" / (n + ".png")), ReadText(dir / "alone" / (n + ".png"))) << n;
#ifndef _WIN32
  // Permission bits as any new file's, on every thread.
  const mode_t umask_now = ::umask(022);
  ::umask(umask_now);
  for (const std::string& n : names) {
    struct stat st {};
    ASSERT_EQ(::stat((dir / "batch" / (n + ".png")).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~umask_now) << n;
  }
#endif

  if (!Has("script")) GTEST_SKIP() << "script (util-linux) is not installed";
  const Outcome tty =
      Shell(dir, "script -qec '" + kPcx16 + " topng -f" + all + " -o batch' /dev/null");
  EXPECT_EQ(tty.code, 0) << tty.err;
  EXPECT_NE(tty.out.find("] 5/5"), std::string::npos) << tty.out;
}

// Ctrl-C in a long batch: the pictures done are whole, no temporary file is
// left, and the exit code says which signal stopped the run.
TEST(Pcx16Command, TopngStopsBetweenTwoPicturesWhenInterrupted) {
#ifdef _WIN32
  GTEST_SKIP() << "interrupts the run with SIGINT from a POSIX shell's job";
#endif
  const auto dir = FreshDir("interrupt");
  fs::create_directory(dir / "in");
  fs::create_directory(dir / "out");
  for (int i = 0; i < 1000; ++i)
    fs::create_hard_link(kPictures / "mire.pcx", dir / "in" / ("m" + std::to_string(i) + ".pcx"));
  // The signal once the first picture is there, so the run has begun.
  const Outcome r = testing::PosixShell(dir, kPcx16 +
                                                 " topng -j 1 in/*.pcx -o out & p=$!; "
                                                 "while [ -z \"$(ls out)\" ]; do sleep 0.01; done; "
                                                 "kill -INT $p; wait $p");
  EXPECT_EQ(r.code, 130);
  EXPECT_EQ(r.err.find("pcx16 topng: stopped by a signal after "), 0u) << r.err;
  std::size_t written = 0;
  const std::string one = [&] {
    EXPECT_EQ(Pcx16(dir, "topng in/m0.pcx -o .").code, 0);
    return ReadText(dir / "m0.png");
  }();
  for (const auto& e : fs::directory_iterator(dir / "out")) {
    ASSERT_NE(e.path().filename().string()[0], '.') << e.path();  // no temporary file
    EXPECT_EQ(ReadText(e.path()), one) << e.path();
    ++written;
  }
  EXPECT_GE(written, 1u);
  EXPECT_LT(written, 1000u);
}

// ---- Sprites.

TEST(Pcx16Command, SpriteTextsAreConvertersOwnForTheClocksTwoPendulums) {
  struct Case {
    const char* name;
    const char* corners;
  };
  const auto dir = FreshDir("sprite");
  for (const Case c : {Case{"bald", "100 100 147 219"}, Case{"balg", "300 100 347 219"}}) {
    SCOPED_TRACE(c.name);
    const std::string picture = (kPictures / (std::string(c.name) + ".pcx")).string();
    const Outcome r = Pcx16(dir, "sprite '" + picture + "' " + c.corners);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, ReadText(kClock / c.name));
    // The corners in the other order give the same image.
    const std::string swapped =
        std::string(c.corners).substr(8) + " " + std::string(c.corners).substr(0, 7);
    EXPECT_EQ(Pcx16(dir, "sprite '" + picture + "' " + swapped).out, r.out);
  }
  // The PNG of a capture and of its constant text, in the same colours, agree.
  const std::string sheet = (kPictures / "bald.pcx").string();
  ASSERT_EQ(Pcx16(dir, "sprite '" + sheet + "' 100 100 147 219 --format png -o a.png").code, 0);
  ASSERT_EQ(Pcx16(dir, "sprite --from-const '" + (kClock / "bald").string() + "' --colours '" +
                           sheet + "' -o b.png")
                .code,
            0);
  EXPECT_EQ(ReadText(dir / "a.png"), ReadText(dir / "b.png"));
  const IndexedFrame f = LoadPng(dir / "a.png");
  EXPECT_EQ(f.width, 48);
  EXPECT_EQ(f.height, 120);
  // A sprite's pixels are the 640 x 480 screen's: square.
  const auto phys = testing::ReadPhys(dir / "a.png");
  ASSERT_TRUE(phys);
  EXPECT_EQ(phys->x, phys->y);
}

// The C array and the Pascal constant, compiled, hold the raw bytes.
TEST(Pcx16Command, GccAndFreePascalCompileTheSpriteTexts) {
  const auto dir = FreshDir("compile");
  const std::string sheet = "'" + (kPictures / "balg.pcx").string() + "' 300 100 347 219";
  ASSERT_EQ(Pcx16(dir, "sprite " + sheet + " --format bin -o balg.bin").code, 0);
  ASSERT_EQ(Pcx16(dir, "sprite " + sheet + " --format c -o balg.h").code, 0);
  ASSERT_EQ(Pcx16(dir, "sprite " + sheet + " -o balg.inc").code, 0);
  const std::string raw = ReadText(dir / "balg.bin");
  ASSERT_EQ(raw.size(), 2886u);

  std::ofstream(dir / "dump.c")
      << "#include <stdio.h>\n#include \"balg.h\"\n"
         "int main(void) { fwrite(balg, 1, sizeof balg, stdout); return 0; }\n";
  if (!Has("gcc")) GTEST_SKIP() << "gcc is not installed";
  const Outcome gcc = Shell(dir, "gcc -std=c99 -Wall -Werror -o dump_c dump.c && ./dump_c > c.bin");
  ASSERT_EQ(gcc.code, 0) << gcc.err;
  EXPECT_EQ(ReadText(dir / "c.bin"), raw);

  if (!Has("fpc")) GTEST_SKIP() << "Free Pascal is not installed";
  std::ofstream(dir / "dump.pas") << "program dump;\n{$I balg.inc}\nvar f: file; i: integer;\n"
                                     "begin\n  assign(f, 'pas.bin'); rewrite(f, 1);\n"
                                     "  blockwrite(f, balg, sizeof(balg)); close(f);\nend.\n";
  const Outcome fpc = Shell(dir, "fpc -v0 dump.pas >/dev/null && ./dump");
  ASSERT_EQ(fpc.code, 0) << fpc.err;
  EXPECT_EQ(ReadText(dir / "pas.bin"), raw);
}

// ---- What the loaders do, for scripts.

TEST(Pcx16Command, InfoSaysWhatEachLoaderDoesAsJson) {
  const auto dir = FreshDir("info");
  const Outcome r = Pcx16(dir, "info --json '" + (kPictures / "mire.pcx").string() + "' '" +
                                   (kPictures / "mirecga.pcx").string() + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j.size(), 2u);
  const auto& mire = j[0]["loaders"];
  EXPECT_EQ(j[0]["header"]["NPlanes"], 4);
  EXPECT_EQ(mire["ShowPcx"]["shown"], true);
  EXPECT_EQ(mire["ShowPcx"]["lines_shown"], 480);
  EXPECT_EQ(mire["ShowPcx"]["trailing_bytes"], 0);
  EXPECT_GT(mire["ShowPcx"]["value6_pixels"], 0);  // the test card's bar 6
  EXPECT_EQ(mire["ShowPcxCga"]["shown"], false);
  const auto& cga = j[1]["loaders"];
  EXPECT_EQ(cga["ShowPcx"]["refusal"], "2 bits per pixel, 1 plane: not a 16-colour picture");
  EXPECT_EQ(cga["ShowPcxCga"]["lines_shown"], 200);
  EXPECT_EQ(j[1]["note"],
            (kPictures / "mirecga.pcx").string() +
                ": 2 bits per pixel, 1 plane: not a 16-colour picture, nothing shown");
}

// ---- Bad input: one clear line, the right exit code, nothing destroyed.

TEST(Pcx16Command, BadInputIsReportedAndDestroysNothing) {
  const auto dir = FreshDir("bad");
  WritePhoto(dir / "photo.ppm", 64, 48);
  ASSERT_EQ(Pcx16(dir, "topcx photo.ppm photo.pcx").code, 0);
  const std::string good = ReadText(dir / "photo.pcx");
  std::ofstream(dir / "notes.txt") << "not a picture\n";
  std::ofstream(dir / "kept.pcx") << "someone's file";
  {
    const std::string ppm = ReadText(dir / "photo.ppm");
    std::ofstream(dir / "cut.ppm", std::ios::binary) << ppm.substr(0, ppm.size() / 2);
  }
  // A PNG cut short (made by netpbm where it is): libpng's own complaint
  // stays off standard error.
  const bool netpbm = Has("pnmtopng");
  if (netpbm) {
    ASSERT_EQ(Shell(dir, "pnmtopng photo.ppm > full.png").code, 0);
    std::ofstream(dir / "cut.png", std::ios::binary) << ReadText(dir / "full.png").substr(0, 300);
    fs::remove(dir / "full.png");
  }
  const std::optional<fs::path> full = testing::FullDevice();
  const std::string device = full ? full->string() : "";
  struct Case {
    std::string args;
    int code;
    std::string err;  // the whole of standard error
  };
  std::vector<Case> cases = {
      {"topcx cut.ppm out.pcx", 1, "pcx16 topcx: cannot read cut.ppm: "},
      {"topcx notes.txt out.pcx", 1, "pcx16 topcx: cannot read notes.txt: "},
      {"topcx absent.png out.pcx", 1, "pcx16 topcx: cannot read absent.png: "},
      {"topcx photo.ppm missing/out.pcx", 1,
       "pcx16 topcx: cannot write missing/out.pcx: No such file or directory\n"},
      {"topcx photo.ppm kept.pcx", 1,
       "pcx16 topcx: cannot write kept.pcx: the file exists already\n"},
      {"topcx --size 700x10 photo.ppm out.pcx", 1,
       "pcx16 topcx: --size 700x10: give WxH, at most 640x480\n"},
      {"topng notes.txt photo.pcx", 1,
       "pcx16 topng: notes.txt: not a PCX file (first byte 6Eh, not 0Ah), nothing shown\n"},
      {"topng photo.pcx -o missing", 1, "pcx16 topng: missing: no such folder\n"},
      {"info absent.pcx", 1, "pcx16 info: cannot read absent.pcx: No such file or directory\n"},
      {"sprite photo.pcx 0 0 700 10", 1,
       "pcx16 sprite: the corners lie on the screen: x 0-639, y 0-479\n"},
      {"sprite notes.txt 0 0 1 1 --name n", 1,
       "pcx16 sprite: notes.txt: not a PCX file (first byte 6Eh, not 0Ah), nothing shown\n"},
      {"sprite photo.pcx 0 0 1 1 --name 'a b'", 1,
       "pcx16 sprite: the name \"a b\" is not an identifier of at most 15 characters: give "
       "--name\n"},
      {"sprite photo.pcx 0 0 1 1 --name 1abc", 1, "pcx16 sprite: the name \"1abc\" is not"},
      {"sprite photo.pcx 0 0 1 1 --name abcdefghijklmnop", 1,
       "pcx16 sprite: the name \"abcdefghijklmnop\" is not"},
      {"sprite --from-const notes.txt -o out.png", 1, "pcx16 sprite: notes.txt: expected CONST"},
      {"sprite --from-const '" + (kClock / "bald").string() + "' --colours notes.txt -o out.png", 1,
       "pcx16 sprite: notes.txt: not a PCX file (first byte 6Eh, not 0Ah), nothing shown\n"},
      {"", 2, "pcx16: give a subcommand: topcx, topng, info, sprite"},
      {"frob photo.ppm", 2,
       "pcx16: frob is no subcommand; the subcommands are topcx, topng, info, sprite"},
      {"topcx photo.ppm", 2, "pcx16 topcx: OUT is required (pcx16 topcx --help tells more)\n"},
      {"topng --scale 17 photo.pcx", 2, "pcx16 topng: --scale: Value 17 not in range"},
      {"info notes.txt", 1, "pcx16 info: notes.txt: not a PCX file (first byte 6Eh, not 0Ah)\n"},
  };
  if (netpbm) cases.push_back({"topcx cut.png out.pcx", 1, "pcx16 topcx: cannot read cut.png: "});
  if (full) {
    cases.push_back({"topcx photo.ppm '" + device + "'", 1,
                     "pcx16 topcx: cannot write " + device + ": No space left on device\n"});
    cases.push_back({"sprite photo.pcx 0 0 7 7 > '" + device + "'", 1,
                     "pcx16 sprite: cannot write to standard output: No space left on device\n"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = Pcx16(dir, c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // The topng failure did not stop the good picture; nothing else appeared.
  EXPECT_TRUE(fs::exists(dir / "photo.png"));
  EXPECT_EQ(ReadText(dir / "photo.pcx"), good);
  EXPECT_EQ(ReadText(dir / "kept.pcx"), "someone's file");
  if (full) {
    EXPECT_TRUE(fs::is_character_file(*full));
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> want = {"cut.ppm",   "kept.pcx",  "notes.txt",
                                   "photo.pcx", "photo.png", "photo.ppm"};
  if (netpbm) want.insert(want.begin(), "cut.png");
  EXPECT_EQ(names, want);
}

TEST(Pcx16Command, VersionNamesTheVersionAndTheLicence) {
  const Outcome o = Pcx16(FreshDir("version"), "--version");
  EXPECT_EQ(o.code, 0);
  EXPECT_TRUE(std::regex_search(o.out, std::regex(R"(^pcx16 [0-9]+\.[0-9]+\.[0-9]+\n)"))) << o.out;
  EXPECT_NE(o.out.find("GNU GPL version 3 or later"), std::string::npos) << o.out;
}

}  // namespace
}  // namespace pcx16
