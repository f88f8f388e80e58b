// The window host end to end, as a person uses it: pcx16-demo runs in a real
// X server (Xvfb), keys are typed into its window with xdotool, and what the
// window shows is read back with xwd and compared with the expected screens.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc/font.h"
#include "platform/pc/screen.h"
#include "tests/support/test_host.h"
#include "tests/support/xsession.h"

namespace pcx16 {
namespace {

using namespace std::chrono_literals;
using testing::Child;
using testing::FreshDir;
using testing::Hex;
using testing::ReadAll;
using testing::SanitizerOptions;
using testing::Shot;
using testing::XServer;

const std::string kDemo = std::string(PCX16_BIN_DIR) + "/pcx16-demo";

// The VGA's colours after a mode set, as the monitor shows them.
constexpr Rgb8 kVgaColours[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// Where a frame lies in the window: the largest 4:3 area, centred.
struct Area {
  int x, y, w, h;
};
Area PictureArea(const Shot& shot) {
  int w = shot.width, h = shot.width * 3 / 4;
  if (h > shot.height) {
    h = shot.height;
    w = shot.height * 4 / 3;
  }
  return {(shot.width - w) / 2, (shot.height - h) / 2, w, h};
}

// The window pixel that shows source pixel (sx, sy) of a frame of fw x fh.
Rgb8 Sample(const Shot& shot, int fw, int fh, int sx, int sy) {
  const Area a = PictureArea(shot);
  const int x = a.x + static_cast<int>((sx + 0.5) * a.w / fw);
  const int y = a.y + static_cast<int>((sy + 0.5) * a.h / fh);
  return shot.at(x, y);
}

const std::string kPrompt =
    "Tapez votre nom puis Entr\x82"
    "e :";

class WindowDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xwd"}) {
      if (!testing::OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    ASSERT_EQ(access(kDemo.c_str(), X_OK), 0) << kDemo;
    dir_ = FreshDir("run");
    ASSERT_TRUE(x_.Start(dir_));
  }

  void StartDemo() {
    // SDL's disk audio driver plays in real time into a file of samples.
    demo_.Start({kDemo},
                {"DISPLAY=" + x_.display(), "PCX16_SCALE=1", "SDL_AUDIODRIVER=disk",
                 "SDL_DISKAUDIOFILE=" + (dir_ / "speaker.raw").string(), SanitizerOptions()},
                testing::kHostVariables, dir_, dir_ / "demo.out", dir_ / "demo.err");
  }

  std::string WaitForScreen(const std::string& window,
                            const std::function<std::string(const Shot&)>& check) {
    return x_.WaitForScreen(window, demo_, check);
  }

  std::string WaitForText(const std::string& window, const std::vector<std::string>& rows, int row,
                          int column) {
    const auto frames = testing::TextScreen(rows, row, column);
    return WaitForScreen(window, [&](const Shot& s) { return testing::Differences(s, frames); });
  }

  void Keys(const std::string& window, const std::string& xdotool_args) {
    EXPECT_TRUE(x_.Keys(window, xdotool_args));
  }

  void TearDown() override {
    demo_.Kill();
    x_.Stop();
  }

  std::filesystem::path dir_;
  XServer x_;
  Child demo_;
};

TEST_F(WindowDemo, DialogueThenColourBarsThenExitZero) {
  StartDemo();
  const std::string win = x_.FindWindow("pcx16-demo");
  ASSERT_FALSE(win.empty()) << ReadAll(dir_ / "demo.err");

  // PCX16_SCALE=1: 640 x 480, centred on the 1280 x 1024 screen.
  const std::string geometry = x_.Run("xdotool getwindowgeometry " + win);
  EXPECT_NE(geometry.find("Position: 320,272"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Geometry: 640x480"), std::string::npos) << geometry;

  // The prompt, with the cursor blinking at the start of the next line.
  std::string why = WaitForText(win, {kPrompt}, 1, 0);
  ASSERT_EQ(why, "") << "prompt screen";

  // A name with a letter beyond ASCII: é arrives as text and becomes 82h.
  Keys(win, "type --delay 60 'Zoé'");
  why = WaitForText(win, {kPrompt, "Zo\x82"}, 1, 3);
  ASSERT_EQ(why, "") << "typed name";
  Keys(win, "key Return");
  why = WaitForText(
      win,
      {kPrompt, "Zo\x82", "Bonjour, Zo\x82 !", "Appuyez sur une touche pour voir les couleurs."}, 4,
      0);
  ASSERT_EQ(why, "") << "greeting";

  // Graphics: 16 bars in the standard colours, the name in white above them.
  Keys(win, "key space");
  why = WaitForScreen(win, [](const Shot& s) -> std::string {
    for (int c = 0; c < 16; ++c) {
      for (int y : {70, 240, 410}) {
        const Rgb8 got = Sample(s, 640, 480, c * 40 + 20, y);
        if (!(got == kVgaColours[c])) {
          return "bar " + std::to_string(c) + " at y " + std::to_string(y) + " shows " + Hex(got);
        }
      }
    }
    const std::string name = "Zo\x82";
    for (std::size_t i = 0; i < name.size(); ++i) {
      const auto& glyph = kFont8x8[static_cast<unsigned char>(name[i])];
      for (int gy = 0; gy < 8; ++gy) {
        for (int gx = 0; gx < 8; ++gx) {
          const bool set = ((glyph[static_cast<std::size_t>(gy)] >> (7 - gx)) & 1) != 0;
          const Rgb8 got = Sample(s, 640, 480, 8 + static_cast<int>(i) * 8 + gx, 24 + gy);
          if (!(got == (set ? kVgaColours[15] : kVgaColours[0]))) {
            return "name glyph " + std::to_string(i) + " pixel (" + std::to_string(gx) + ", " +
                   std::to_string(gy) + ") shows " + Hex(got);
          }
        }
      }
    }
    return {};
  });
  ASSERT_EQ(why, "") << "colour bars";

  // SDL's disk driver writes the sound a buffer behind: an Escape right after
  // the tone would end the program before its last samples are written.
  std::this_thread::sleep_for(500ms);
  Keys(win, "key Escape");
  EXPECT_EQ(demo_.Wait(20s), 0) << ReadAll(dir_ / "demo.err");
  // The window shows the console; nothing goes to standard output.
  EXPECT_EQ(ReadAll(dir_ / "demo.out"), "");

  // The 150 ms tone at 440 Hz, as a square wave (44.1 kHz, 16-bit mono).
  const std::string raw = ReadAll(dir_ / "speaker.raw");
  std::vector<std::int16_t> samples(raw.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                           (static_cast<unsigned char>(raw[2 * i + 1]) << 8));
  }
  std::size_t first = samples.size(), last = 0, crossings = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(samples[i]) < 1000) continue;
    if (first == samples.size()) first = i;
    if (last != 0 && (samples[i] > 0) != (samples[last] > 0)) ++crossings;
    last = i;
  }
  ASSERT_LT(first, last) << "no tone in " << samples.size() << " samples";
  const double seconds = static_cast<double>(last - first) / 44100.0;
  EXPECT_NEAR(seconds, 0.150, 0.03);
  EXPECT_NEAR(static_cast<double>(crossings) / 2.0 / seconds, 440.0, 10.0);
}

// Ways of stopping the program at its prompt; each ends it as Ctrl-Break does.
TEST_F(WindowDemo, CtrlBreakAndClosingTheWindowEndWith255) {
  struct Case {
    const char* what;
    bool close_request;
  };
  for (const Case& c : {Case{"ctrl+Pause", false}, Case{"window closed", true}}) {
    SCOPED_TRACE(c.what);
    StartDemo();
    const std::string win = x_.FindWindow("pcx16-demo");
    ASSERT_FALSE(win.empty()) << ReadAll(dir_ / "demo.err");
    ASSERT_EQ(WaitForText(win, {kPrompt}, 1, 0), "");
    if (c.close_request) {
      ASSERT_TRUE(x_.RequestClose(win));
    } else {
      Keys(win, "key ctrl+Pause");
    }
    EXPECT_EQ(demo_.Wait(20s), 255) << ReadAll(dir_ / "demo.err");
    demo_.Kill();
  }
}

TEST(WindowHost, WithoutADisplayTellsHowToRunHeadless) {
  ASSERT_EQ(access(kDemo.c_str(), X_OK), 0) << kDemo;
  const auto dir = FreshDir("run");
  // A display number with no server behind it.
  int dead = 200;
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(dead))) ++dead;
  for (const std::string& display : {std::string(), ":" + std::to_string(dead)}) {
    SCOPED_TRACE("DISPLAY=" + display);
    Child demo;
    std::vector<std::string> set = {SanitizerOptions()},
                             unset = {"PCX16_DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",
                                      "XDG_RUNTIME_DIR"};
    if (display.empty()) {
      unset.push_back("DISPLAY");
    } else {
      set.push_back("DISPLAY=" + display);
    }
    demo.Start({kDemo}, set, unset, dir, dir / "out", dir / "err");
    EXPECT_EQ(demo.Wait(20s), 1);
    const std::string err = ReadAll(dir / "err");
    EXPECT_NE(err.find("PCX16_DISPLAY=headless"), std::string::npos) << err;
    // The program's own words come first: no video library speaks before them.
    EXPECT_TRUE(err.starts_with("pcx16-demo: cannot open a window")) << err;
    EXPECT_EQ(ReadAll(dir / "out"), "");
  }
}

}  // namespace
}  // namespace pcx16
