// pcx16 topcx as a user runs it on pictures of their own: see-through
// drawings laid onto a background, pictures that do not fill the screen
// centred on a field, and the standard streams; each file then shown as the
// viewer shows it (pcx16 topng).
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "platform/host/outputs/snapshot.h"
#include "tests/support/netpbm.h"
#include "tests/support/run_program.h"
#include "tests/support/system_fixtures.h"
#include "tests/support/test_host.h"

namespace pcx16 {
namespace {

namespace fs = std::filesystem;
using testing::FreshDir;
using testing::Process;
using testing::ReadFile;
using testing::RunProcess;

const std::string kPcx16 = testing::Built("pcx16");

// The words split at blanks.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// A program run in dir: its first word the program, pcx16 the built one.
Process In(const fs::path& dir, const std::string& line) {
  Process p;
  p.argv = Words(line);
  if (!p.argv.empty() && p.argv[0] == "pcx16") p.argv[0] = kPcx16;
  p.dir = dir;
  return p;
}

testing::ProcessResult RunAt(const fs::path& dir, const std::string& line) {
  return RunProcess(In(dir, line));
}

struct Rgba {
  std::uint8_t r, g, b, a;
};
using Painter = std::function<Rgba(int x, int y)>;

// A picture with transparency, as netpbm's PAM, made a PNG by pamtopng.
void WritePng(const fs::path& dir, const std::string& name, int w, int h, const Painter& paint) {
  {
    std::ofstream f(dir / "in.pam", std::ios::binary);
    f << "P7\nWIDTH " << w << "\nHEIGHT " << h
      << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Rgba c = paint(x, y);
        for (const std::uint8_t v : {c.r, c.g, c.b, c.a}) f.put(static_cast<char>(v));
      }
  }
  Process p = In(dir, "pamtopng in.pam");
  p.output_file = dir / name;
  const auto r = RunProcess(p);
  ASSERT_EQ(r.code, 0) << r.err;
  fs::remove(dir / "in.pam");
}

// Black lines on a see-through field, as a diagram from documentation is
// drawn: two letters' worth of strokes and a ring.
bool OnLine(int x, int y) {
  const bool bar =
      (y >= 30 && y < 33 && x >= 20 && x < 80) || (x >= 20 && x < 23 && y >= 30 && y < 110);
  const int dx = x - 140, dy = y - 75;
  const int d2 = dx * dx + dy * dy;
  return bar || (d2 >= 27 * 27 && d2 < 30 * 30);
}
Rgba LineArt(int x, int y) { return OnLine(x, y) ? Rgba{0, 0, 0, 255} : Rgba{0, 0, 0, 0}; }

// A photograph: soft gradients in all hues, dark and light parts, noise.
Painter Photo(int w, int h) {
  auto rng = std::make_shared<std::mt19937>(5);
  return [=](int x, int y) {
    const double u = x / static_cast<double>(w), v = y / static_cast<double>(h);
    const double n = static_cast<double>((*rng)() % 17) - 8;
    const auto c = [&](double value) {
      return static_cast<std::uint8_t>(std::clamp(value + n, 0.0, 255.0));
    };
    return Rgba{c(128 + 127 * std::sin(5.0 * u + 2.0 * v)), c(255 * v * (1.2 - u)),
                c(128 + 110 * std::cos(3.0 * v - 4.0 * u)), 255};
  };
}

// A pale drawing (a logo on white): nothing dark in it anywhere.
Rgba Pale(int x, int y) {
  return Rgba{static_cast<std::uint8_t>(190 + (x % 64)), static_cast<std::uint8_t>(200 + (y % 50)),
              static_cast<std::uint8_t>(230 + ((x + y) % 25)), 255};
}

IndexedFrame Shown(const fs::path& dir, const std::string& pcx) {
  fs::remove(dir / fs::path(pcx).replace_extension(".png"));
  Process p = In(dir, "pcx16 topng");
  p.argv.push_back(pcx);
  const auto r = RunProcess(p);
  EXPECT_EQ(r.code, 0) << r.err;
  IndexedFrame f;
  std::string error;
  EXPECT_TRUE(ReadPng(dir / fs::path(pcx).replace_extension(".png"), f, &error)) << error;
  return f;
}

int Brightest(Rgb8 c) { return std::max({c.r, c.g, c.b}); }
int Darkest(Rgb8 c) { return std::min({c.r, c.g, c.b}); }

// ---- See-through parts and the field around a smaller picture.

TEST(Topcx, SeeThroughPartsShowTheBackgroundAndTheFieldTheBorderColour) {
  if (!testing::HaveTool("pamtopng")) GTEST_SKIP() << "netpbm is not installed";
  const auto dir = FreshDir("topcx-field");
  WritePng(dir, "art.png", 200, 150, LineArt);
  WritePng(dir, "wide.png", 1280, 720, Photo(1280, 720));  // a 16:9 photograph
  WritePng(dir, "pale.png", 400, 300, Pale);
  WritePng(dir, "full.png", 800, 600, Photo(800, 600));  // fills the screen once fitted
  WritePng(dir, "flat.png", 640, 480, [](int, int) { return Rgba{58, 65, 114, 255}; });

  struct Case {
    std::string args;
    int w, h;    // the picture on the screen, centred
    Rgb8 field;  // the colour around it
    // What the picture itself must show, given the colour at each of its
    // pixels (x, y inside the picture).
    std::function<void(const std::function<Rgb8(int, int)>&)> inside;
  };
  const auto line_art_on = [](Rgb8 background) {
    return [background](const std::function<Rgb8(int, int)>& at) {
      int lines = 0, dark_lines = 0, field = 0, background_field = 0;
      for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) {
          const Rgb8 c = at(x, y);
          if (OnLine(x, y)) {
            ++lines;
            dark_lines += Brightest(c) <= 64;
          } else {
            ++field;
            background_field += std::abs(c.r - background.r) <= 8 &&
                                std::abs(c.g - background.g) <= 8 &&
                                std::abs(c.b - background.b) <= 8;
          }
        }
      // The lines survive, dark on the background (edges may blend).
      EXPECT_GE(dark_lines, lines * 9 / 10) << lines;
      EXPECT_GE(background_field, field * 95 / 100) << field;
    };
  };
  const auto colourful = [](int at_least, int w, int h) {
    return [=](const std::function<Rgb8(int, int)>& at) {
      std::set<std::tuple<int, int, int>> colours;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const Rgb8 c = at(x, y);
          colours.insert({c.r, c.g, c.b});
        }
      EXPECT_GE(static_cast<int>(colours.size()), at_least);
    };
  };
  const auto pale = [](const std::function<Rgb8(int, int)>& at) {
    std::set<std::tuple<int, int, int>> colours;
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 400; ++x) {
        const Rgb8 c = at(x, y);
        ASSERT_GE(Darkest(c), 150) << x << "," << y;  // no black dithered in
        colours.insert({c.r, c.g, c.b});
      }
    EXPECT_EQ(colours.size(), 14u);  // one of the 15 is the field's
  };
  const std::vector<Case> cases = {
      {"topcx art.png out.pcx", 200, 150, {0, 0, 0}, line_art_on({255, 255, 255})},
      {"topcx --background #ff0 art.png out.pcx", 200, 150, {0, 0, 0}, line_art_on({255, 255, 0})},
      {"topcx --background white --border white art.png out.pcx",
       200,
       150,
       {255, 255, 255},
       line_art_on({255, 255, 255})},
      {"topcx wide.png out.pcx", 640, 360, {0, 0, 0}, colourful(14, 640, 360)},
      // A field colour the DAC cannot show exactly shows as near as it can.
      {"topcx --border #204080 wide.png out.pcx", 640, 360, {32, 65, 130}, colourful(13, 640, 360)},
      {"topcx pale.png out.pcx", 400, 300, {0, 0, 0}, pale},
      {"topcx full.png out.pcx", 640, 480, {0, 0, 0}, colourful(15, 640, 480)},
      // One colour, shown as near as the DAC can: 58, 65, 114 in 6-bit levels,
      // red's 58 as far from 56 as from 60, and 60 the nearer to the eye.
      {"topcx flat.png out.pcx",
       640,
       480,
       {0, 0, 0},
       [](const std::function<Rgb8(int, int)>& at) {
         for (int y = 0; y < 480; ++y)
           for (int x = 0; x < 640; ++x) ASSERT_EQ(at(x, y), (Rgb8{60, 65, 113})) << x << "," << y;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = RunAt(dir, "pcx16 " + c.args + " -f");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const IndexedFrame f = Shown(dir, "out.pcx");
    ASSERT_EQ(f.width, 640);
    ASSERT_EQ(f.height, 480);
    const int left = (640 - c.w) / 2, top = (480 - c.h) / 2;
    const auto colour = [&](int x, int y) {
      return f.palette[f.pixels[static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)]];
    };
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        if (x < left || x >= left + c.w || y < top || y >= top + c.h) {
          ASSERT_EQ(colour(x, y), c.field) << x << "," << y;
        }
    c.inside([&](int x, int y) { return colour(left + x, top + y); });
    // The file's own colours (netpbm decodes it on its own) are those shown.
    Process decode = In(dir, "pcxtoppm out.pcx");
    decode.output_file = dir / "out.ppm";
    const auto decoded = RunProcess(decode);
    ASSERT_EQ(decoded.code, 0) << decoded.err;
    testing::Ppm own;
    ASSERT_TRUE(testing::ReadPpm(dir / "out.ppm", own));
    ASSERT_EQ(own.w, 640);
    ASSERT_EQ(own.h, 480);
    for (std::size_t i = 0; i < f.pixels.size(); ++i)
      ASSERT_EQ((Rgb8{own.rgb[3 * i], own.rgb[3 * i + 1], own.rgb[3 * i + 2]}),
                f.palette[f.pixels[i]])
          << "pixel " << i;
    // Value 6 never: it shows entry 4 after the graphics start-up.
    EXPECT_EQ(std::count(f.pixels.begin(), f.pixels.end(), 6), 0);
  }
}

// ---- Standard input and output, and what is refused.

TEST(Topcx, TheStandardStreamsGiveTheSameBytesAsFiles) {
  if (!testing::HaveTool("pamtopng")) GTEST_SKIP() << "netpbm is not installed";
  const auto dir = FreshDir("topcx-streams");
  WritePng(dir, "in.png", 300, 200, Photo(300, 200));
  for (const std::string options : {"", "--cga ", "--no-dither --border none "}) {
    SCOPED_TRACE(options);
    const auto made = RunAt(dir, "pcx16 topcx -f " + options + "in.png file.pcx");
    ASSERT_EQ(made.code, 0) << made.err;
    const std::string file = ReadFile(dir / "file.pcx");
    ASSERT_GT(file.size(), 128u);
    // The picture from a file or a pipe, the PCX to a file or a pipe.
    struct Stream {
      std::string what, line;
      bool in_file, in_pipe, out_pipe;
    };
    for (const Stream& c : std::vector<Stream>{
             {"input a file", "pcx16 topcx -f " + options + "- out.pcx", true, false, false},
             {"input a pipe", "pcx16 topcx -f " + options + "- out.pcx", false, true, false},
             {"output a file", "pcx16 topcx " + options + "in.png -", false, false, false},
             {"output a pipe", "pcx16 topcx " + options + "in.png -", false, false, true},
             {"both pipes", "pcx16 topcx " + options + "- -", false, true, true}}) {
      SCOPED_TRACE(c.what);
      fs::remove(dir / "out.pcx");
      Process p = In(dir, c.line);
      if (c.in_file) p.input_file = dir / "in.png";
      if (c.in_pipe) p.input = ReadFile(dir / "in.png");
      const bool to_stdout = p.argv.back() == "-";
      if (to_stdout && !c.out_pipe) p.output_file = dir / "out.pcx";
      const auto r = RunProcess(p);
      ASSERT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(c.out_pipe ? r.out : ReadFile(dir / "out.pcx"), file);
    }
  }
  std::ofstream(dir / "empty").close();
  const std::optional<fs::path> full = testing::FullDevice();
  struct Failure {
    std::vector<std::string> args;
    std::string input;
    std::optional<fs::path> input_file, output_file;
    std::string err;
  };
  std::vector<Failure> failures = {
      {{"-", "out2.pcx"},
       "",
       dir / "empty",
       {},
       "pcx16 topcx: cannot read standard input: it is empty\n"},
      {{"-", "out2.pcx"}, "not a picture\n", {}, {}, "pcx16 topcx: cannot read standard input: "},
      {{"--border", "purple", "in.png", "out2.pcx"},
       "",
       {},
       {},
       "pcx16 topcx: --border purple: give black, white, grey, #RRGGBB or #RGB, or none\n"},
      {{"--background", "#12345", "in.png", "out2.pcx"},
       "",
       {},
       {},
       "pcx16 topcx: --background #12345: give black, white, grey, #RRGGBB or #RGB\n"},
  };
  if (full)
    failures.push_back({{"in.png", "-"},
                        "",
                        {},
                        *full,
                        "pcx16 topcx: cannot write standard output: No space left on device\n"});
  for (const Failure& c : failures) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    Process p = In(dir, "pcx16 topcx");
    p.argv.insert(p.argv.end(), c.args.begin(), c.args.end());
    p.input = c.input;
    p.input_file = c.input_file;
    p.output_file = c.output_file;
    const auto r = RunProcess(p);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir / "out2.pcx"));
  EXPECT_FALSE(fs::exists(dir / "-"));
}

// ---- Time.

#ifndef _WIN32
// The processor time of the children waited for so far, in seconds.
double ChildrenCpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The palette's threads do not spin on processors beside the one working:
// a screen-sized picture takes no more processor time than its run's time.
TEST(Topcx, APictureTakesOneProcessorsTime) {
  if (!testing::HaveTool("pamtopng")) GTEST_SKIP() << "netpbm is not installed";
  const auto dir = FreshDir("topcx-cpu");
  WritePng(dir, "in.png", 640, 400, Photo(640, 400));
  const double cpu_before = ChildrenCpu();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) {
    const auto r = RunAt(dir, "pcx16 topcx -f in.png out.pcx");
    ASSERT_EQ(r.code, 0) << r.err;
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = ChildrenCpu() - cpu_before;
  EXPECT_LE(cpu, 1.5 * wall) << cpu << " s of processor time in " << wall << " s";
}
#else
TEST(Topcx, APictureTakesOneProcessorsTime) {
  GTEST_SKIP() << "measures the children's processor time with getrusage";
}
#endif

// ---- How near the picture comes.

// CIE L*a*b* (D65) of an 8-bit sRGB colour.
std::array<double, 3> Lab(double r, double g, double b) {
  const auto linear = [](double c) {
    c /= 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const double lr = linear(r), lg = linear(g), lb = linear(b);
  const auto f = [](double t) {
    return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
  };
  const double fx = f((0.4124564 * lr + 0.3575761 * lg + 0.1804375 * lb) / 0.95047);
  const double fy = f(0.2126729 * lr + 0.7151522 * lg + 0.0721750 * lb);
  const double fz = f((0.0193339 * lr + 0.1191920 * lg + 0.9503041 * lb) / 1.08883);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// A photograph at the screen's size (nothing resampled) comes as near in 15
// colours as measured when the palette was last improved: the mean CIE76
// difference per pixel between what the viewer shows and the picture.
TEST(Topcx, APhotographShowsNearItsOwnColours) {
  if (!testing::HaveTool("pamtopng")) GTEST_SKIP() << "netpbm is not installed";
  const auto dir = FreshDir("topcx-near");
  const Painter photo = Photo(640, 480);
  std::vector<Rgba> source;
  WritePng(dir, "in.png", 640, 480, [&](int x, int y) {
    source.push_back(photo(x, y));
    return source.back();
  });
  struct Case {
    const char* options;
    double at_most;
  };
  // Measured: 13.30 dithered, 12.82 not (the palette chosen in 8 bits and
  // cut, then dithered in RGB, made 16.62 and 14.62).
  for (const Case& c : {Case{"", 14.0}, Case{"--no-dither", 13.5}}) {
    SCOPED_TRACE(c.options);
    const auto r = RunAt(dir, std::string("pcx16 topcx -f ") + c.options + " in.png out.pcx");
    ASSERT_EQ(r.code, 0) << r.err;
    const IndexedFrame f = Shown(dir, "out.pcx");
    ASSERT_EQ(f.pixels.size(), source.size());
    double sum = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
      const Rgb8 got = f.palette[f.pixels[i]];
      const auto a = Lab(source[i].r, source[i].g, source[i].b), b = Lab(got.r, got.g, got.b);
      sum += std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
    }
    EXPECT_LT(sum / static_cast<double>(source.size()), c.at_most);
  }
}

}  // namespace
}  // namespace pcx16
