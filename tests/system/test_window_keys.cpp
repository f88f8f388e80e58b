// The window host's own keys and its look, in a real X server (Xvfb) with
// keys typed by xdotool: Ctrl+F5 snapshots and Ctrl+F6 recordings land in
// the current folder (or PCX16_CAPTURE_DIR) under the next free name and
// never reach the program; Shift+Insert types the clipboard; the title shows
// the pixel under the mouse; a resized window keeps the picture at 4:3
// between black bars; the scale is what fits the screen.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/outputs/snapshot.h"
#include "platform/host/run/window_host.h"
#include "platform/pc/screen.h"
#include "platform/runtime/machine.h"
#include "tests/support/png_phys.h"
#include "tests/support/test_host.h"
#include "tests/support/xsession.h"

// The D-Bus library that SDL starts under X keeps its connection's memory to
// the end of the process: not a leak of ours, in the tests that open the
// window in this process.
#if defined(__SANITIZE_ADDRESS__)
#define PCX16_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PCX16_LEAK_CHECKS 1
#endif
#endif
#ifdef PCX16_LEAK_CHECKS
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace pcx16 {
namespace {

using namespace std::chrono_literals;
using testing::Child;
using testing::FreshDir;
using testing::ReadAll;
using testing::Shot;
using testing::TextScreen;
using testing::Until;
using testing::XServer;
using Clock = std::chrono::steady_clock;

const std::string kDemo = std::string(PCX16_BIN_DIR) + "/pcx16-demo";
const std::string kPrompt =
    "Tapez votre nom puis Entr\x82"
    "e :";
const std::vector<std::string> kGreeting = {kPrompt, "Zo\x82", "Bonjour, Zo\x82 !",
                                            "Appuyez sur une touche pour voir les couleurs."};

// The demo's graphics screen shows the 16 colour values as bars 40 pixels wide.
std::string BarsDiffer(const IndexedFrame& f) {
  if (f.width != 640 || f.height != 480 || f.palette.size() != 16) return "not a 640 x 480 frame";
  for (int c = 0; c < 16; ++c) {
    const std::size_t at = 240 * 640 + static_cast<std::size_t>(c * 40 + 20);
    if (f.pixels[at] != c) return "bar " + std::to_string(c) + " missing";
  }
  return {};
}

using testing::ReadPhys;

struct Wav {
  std::uint16_t format = 0, channels = 0, bits = 0;
  std::uint32_t rate = 0;
  std::vector<std::int16_t> samples;
};

std::optional<Wav> ParseWav(const std::string& d) {
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(d[at]) |
                                      (static_cast<unsigned char>(d[at + 1]) << 8));
  };
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(u16(at)) | (static_cast<std::uint32_t>(u16(at + 2)) << 16);
  };
  if (d.size() < 44 || d.compare(0, 4, "RIFF") != 0 || d.compare(8, 8, "WAVEfmt ") != 0 ||
      d.compare(36, 4, "data") != 0 || u32(4) != d.size() - 8 || u32(40) != d.size() - 44) {
    return std::nullopt;
  }
  Wav w;
  w.format = u16(20);
  w.channels = u16(22);
  w.rate = u32(24);
  w.bits = u16(34);
  for (std::size_t at = 44; at + 1 < d.size(); at += 2) {
    w.samples.push_back(static_cast<std::int16_t>(u16(at)));
  }
  return w;
}

class WindowKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xwd"}) {
      if (!testing::OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    ASSERT_EQ(access(kDemo.c_str(), X_OK), 0) << kDemo;
    // Other runs of the suite may be at the same test at the same time.
    dir_ = FreshDir("keys." + std::to_string(getpid()));
    std::filesystem::create_directory(dir_ / "work");
    ASSERT_TRUE(x_.Start(dir_));
  }

  void TearDown() override {
    demo_.Kill();
    x_.Stop();
  }

  // The demo in the folder work/, its sound going nowhere.
  void StartDemo(std::vector<std::string> variables = {"PCX16_SCALE=1", "SDL_AUDIODRIVER=disk"}) {
    StartProgram(kDemo, "pcx16-demo", std::move(variables));
  }

  // A program in the folder work/, in its window titled title.
  void StartProgram(const std::string& program, const std::string& title,
                    std::vector<std::string> variables) {
    variables.push_back("DISPLAY=" + x_.display());
    variables.push_back("SDL_DISKAUDIOFILE=" + (dir_ / "speaker.raw").string());
    variables.push_back(testing::SanitizerOptions());
    demo_.Start({program}, variables, testing::kHostVariables, dir_ / "work", dir_ / "demo.out",
                dir_ / "demo.err");
    window_ = x_.FindWindow(title);
    ASSERT_FALSE(window_.empty()) << ReadAll(dir_ / "demo.err");
  }

  std::string X(const std::string& command, int* status = nullptr) {
    return x_.Run(command, status);
  }

  void Keys(const std::string& xdotool_args) { EXPECT_TRUE(x_.Keys(window_, xdotool_args)); }

  std::string Title() {
    std::string t = X("xdotool getwindowname " + window_);
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
  }

  std::string TitleIs(const std::string& want) {
    return Until([&]() -> std::string {
      const std::string t = Title();
      return t == want ? "" : "title \"" + t + "\"";
    });
  }

  std::optional<Shot> Screenshot() {
    std::string why;
    return x_.Screenshot(window_, &why);
  }

  std::string WaitForScreen(const std::vector<IndexedFrame>& frames) {
    return x_.WaitForScreen(window_, demo_,
                            [&](const Shot& s) { return testing::Differences(s, frames); });
  }

  // The PNG the host wrote, once it is there whole.
  std::string ReadSnapshot(const std::string& leaf, IndexedFrame& frame) {
    return Until([&]() -> std::string {
      std::string error;
      return ReadPng(dir_ / "work" / leaf, frame, &error) ? "" : error;
    });
  }

  std::filesystem::path dir_;
  std::string window_;
  XServer x_;
  Child demo_;
};

TEST_F(WindowKeys, SnapshotsAndRecordingGoToFilesAndNeverToTheProgram) {
  // A snapshot name already taken is skipped.
  { std::ofstream(dir_ / "work" / "pcx16-demo-001.png") << "taken"; }
  StartDemo();
  ASSERT_EQ(WaitForScreen(TextScreen({kPrompt}, 1, 0)), "") << "prompt";

  // Ctrl+F5: the screen as the headless snapshots write it (no cursor), the
  // name in the title for two seconds.
  Keys("key ctrl+F5");
  IndexedFrame shot;
  ASSERT_EQ(ReadSnapshot("pcx16-demo-002.png", shot), "");
  const IndexedFrame prompt = TextScreen({kPrompt}, -1, -1)[1];
  EXPECT_EQ(shot.palette, prompt.palette);
  EXPECT_EQ(shot.pixels, prompt.pixels);
  const auto text_phys = ReadPhys(dir_ / "work" / "pcx16-demo-002.png");
  ASSERT_TRUE(text_phys.has_value());
  EXPECT_EQ(text_phys->x, 6u);
  EXPECT_EQ(text_phys->y, 5u);
  EXPECT_EQ(ReadAll(dir_ / "work" / "pcx16-demo-001.png"), "taken");
  const auto noted = Clock::now();
  EXPECT_EQ(Title(), "pcx16-demo: saved pcx16-demo-002.png");

  // Ctrl+F6 starts a recording; the title says so once the note has gone.
  Keys("key ctrl+F6");
  EXPECT_EQ(TitleIs("pcx16-demo: recording pcx16-demo-001.wav"), "");
  EXPECT_GE(Clock::now() - noted, 1500ms);

  // The host's keys typed into the line input change nothing in it.
  Keys("type --delay 60 'Zoé'");
  Keys("key ctrl+F5 alt+Return alt+Return");
  Keys("key Return");
  ASSERT_EQ(WaitForScreen(TextScreen(kGreeting, 4, 0)), "") << "greeting";
  ASSERT_EQ(ReadSnapshot("pcx16-demo-003.png", shot), "");

  // The demo now waits for any keystroke: the host's keys must not be one.
  Keys("key ctrl+F5 alt+Return alt+Return");
  ASSERT_EQ(ReadSnapshot("pcx16-demo-004.png", shot), "");
  EXPECT_EQ(shot.pixels, TextScreen(kGreeting, -1, -1)[1].pixels);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(WaitForScreen(TextScreen(kGreeting, 4, 0)), "") << "still the greeting";

  // The graphics screen with its 150 ms tone at 440 Hz, then the recording stops.
  Keys("key space");
  ASSERT_EQ(Until([&]() -> std::string {
              const auto s = Screenshot();
              return s && s->at(20 + 9 * 40, 240) == Rgb8{0x55, 0x55, 0xFF} ? "" : "no bars";
            }),
            "");
  std::this_thread::sleep_for(600ms);
  Keys("key ctrl+F6");
  EXPECT_EQ(TitleIs("pcx16-demo: saved pcx16-demo-001.wav"), "");
  Keys("key ctrl+F5");
  ASSERT_EQ(ReadSnapshot("pcx16-demo-005.png", shot), "");
  EXPECT_EQ(BarsDiffer(shot), "");
  const auto graphics_phys = ReadPhys(dir_ / "work" / "pcx16-demo-005.png");
  ASSERT_TRUE(graphics_phys.has_value());
  EXPECT_EQ(graphics_phys->x, graphics_phys->y);
  EXPECT_EQ(TitleIs("pcx16-demo"), "") << "the note goes away";

  Keys("key Escape");
  EXPECT_EQ(demo_.Wait(20s), 0) << ReadAll(dir_ / "demo.err");
  EXPECT_EQ(ReadAll(dir_ / "demo.out"), "");

  // Everything the host wrote, and nothing else.
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "work"))
    files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"pcx16-demo-001.png", "pcx16-demo-001.wav",
                                             "pcx16-demo-002.png", "pcx16-demo-003.png",
                                             "pcx16-demo-004.png", "pcx16-demo-005.png"}));

  // The recording: silence from the prompt on, the tone, silence after it.
  const auto wav = ParseWav(ReadAll(dir_ / "work" / "pcx16-demo-001.wav"));
  ASSERT_TRUE(wav.has_value());
  EXPECT_EQ(wav->format, 1);
  EXPECT_EQ(wav->channels, 1);
  EXPECT_EQ(wav->rate, 44100u);
  EXPECT_EQ(wav->bits, 16);
  const auto& s = wav->samples;
  std::size_t first = s.size(), last = 0, crossings = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == 0) continue;
    if (first == s.size()) first = i;
    if (last != 0 && (s[i] > 0) != (s[last] > 0)) ++crossings;
    last = i;
  }
  ASSERT_LT(first, last) << "no tone in " << s.size() << " samples";
  const double seconds = static_cast<double>(last + 1 - first) / 44100.0;
  EXPECT_NEAR(seconds, 0.150, 0.03);
  EXPECT_NEAR(static_cast<double>(crossings) / 2.0 / seconds, 440.0, 10.0);
  EXPECT_GT(first, 44100u / 2) << "the typing before the tone is silent";
  EXPECT_GT(s.size() - last, 44100u / 4) << "the wait after the tone is silent";
}

// Resized by hand, the window shows the same frame again at once (the demo
// sits in its line input), the largest 4:3 picture with black bars around it
// (sizes that stay on the test's screen, which xwd clips to).
TEST_F(WindowKeys, ResizedWindowKeepsFourByThreeBetweenBlackBars) {
  StartDemo();
  const auto prompt = TextScreen({kPrompt}, 1, 0);
  ASSERT_EQ(WaitForScreen(prompt), "");
  for (const char* size : {"900 480", "640 700", "700 620"}) {
    SCOPED_TRACE(size);
    int status = 0;
    X(std::string("xdotool windowsize --sync ") + window_ + " " + size, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(WaitForScreen(prompt), "");
  }
  Keys("key ctrl+Pause");
  EXPECT_EQ(demo_.Wait(20s), 255);
}

// PCX16_CAPTURE_DIR takes the snapshots and recordings; a folder that is not
// there is said so, in the title and on standard error, and nothing is written.
TEST_F(WindowKeys, CapturesGoToTheCaptureFolder) {
  const std::filesystem::path captures = dir_ / "captures";
  std::filesystem::create_directory(captures);
  StartDemo({"PCX16_SCALE=1", "SDL_AUDIODRIVER=disk", "PCX16_CAPTURE_DIR=" + captures.string()});
  ASSERT_EQ(WaitForScreen(TextScreen({kPrompt}, 1, 0)), "") << "prompt";
  Keys("key ctrl+F5");
  const std::string shot = (captures / "pcx16-demo-001.png").string();
  EXPECT_EQ(TitleIs("pcx16-demo: saved " + shot), "");
  Keys("key ctrl+F6");
  const std::string wav = (captures / "pcx16-demo-001.wav").string();
  EXPECT_EQ(TitleIs("pcx16-demo: recording " + wav), "");
  Keys("key ctrl+F6");
  EXPECT_EQ(TitleIs("pcx16-demo: saved " + wav), "");
  IndexedFrame frame;
  std::string error;
  EXPECT_TRUE(ReadPng(shot, frame, &error)) << error;
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "work"));
  // Only the two files, no temporary left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(captures),
                          std::filesystem::directory_iterator{}),
            2);
  Keys("key ctrl+Pause");
  EXPECT_EQ(demo_.Wait(20s), 255);

  StartDemo({"PCX16_SCALE=1", "SDL_AUDIODRIVER=disk",
             "PCX16_CAPTURE_DIR=" + (dir_ / "missing").string()});
  ASSERT_EQ(WaitForScreen(TextScreen({kPrompt}, 1, 0)), "") << "prompt";
  Keys("key ctrl+F5");
  const std::string problem = "cannot write " + (dir_ / "missing" / "pcx16-demo-001.png").string() +
                              ": No such file or directory";
  EXPECT_EQ(TitleIs("pcx16-demo: " + problem), "");
  Keys("key ctrl+Pause");
  EXPECT_EQ(demo_.Wait(20s), 255);
  EXPECT_EQ(ReadAll(dir_ / "demo.err"), "pcx16-demo: " + problem + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

// Shift+Insert types the clipboard's text at the prompt, line end and all, in
// code page 437 as a key script would; the program never sees the key itself.
// A note of the runner's (here a picture that is not there) shows in the
// title for a few seconds as well as on stderr; PCX16_QUIET=1 silences both.
TEST_F(WindowKeys, NotesShowInTheTitleForAFewSeconds) {
  const std::string viewer = std::string(PCX16_BIN_DIR) + "/viewer";
  const std::string note =
      "absent.pcx: no such file in " + std::filesystem::canonical(dir_ / "work").string();
  for (const char* quiet : {"0", "1"}) {
    SCOPED_TRACE(std::string("PCX16_QUIET=") + quiet);
    StartProgram(viewer, "viewer",
                 {"PCX16_SCALE=1", "SDL_AUDIODRIVER=disk", std::string("PCX16_QUIET=") + quiet});
    Keys("type --delay 20 absent");
    // The note comes after the Enter, and stays two seconds from then.
    const auto typed = Clock::now();
    Keys("key Return");
    if (quiet[0] == '0') {
      EXPECT_EQ(TitleIs("viewer: " + note), "");
      EXPECT_EQ(TitleIs("viewer"), "") << "the note goes away";
      EXPECT_GE(Clock::now() - typed, 1900ms);
      EXPECT_EQ(ReadAll(dir_ / "demo.err"), note + "\n");
    } else {
      std::this_thread::sleep_for(1s);
      EXPECT_EQ(Title(), "viewer");
      EXPECT_EQ(ReadAll(dir_ / "demo.err"), "");
    }
    Keys("key space");
    const auto code = demo_.Wait(10s);
    ASSERT_TRUE(code) << "the viewer did not end on its key";
    EXPECT_EQ(*code, 0);
  }
}

TEST_F(WindowKeys, ShiftInsertTypesTheClipboard) {
  if (!testing::OnPath("xclip")) GTEST_SKIP() << "xclip is not installed";
  StartDemo();
  ASSERT_EQ(WaitForScreen(TextScreen({kPrompt}, 1, 0)), "") << "prompt";
  { std::ofstream(dir_ / "clip.txt", std::ios::binary) << "Zo\xC3\xA9\n"; }
  int status = -1;
  X("xclip -selection clipboard -loops 1 -i " + (dir_ / "clip.txt").string() + " >/dev/null 2>&1 &",
    &status);
  ASSERT_EQ(status, 0);
  std::this_thread::sleep_for(300ms);
  Keys("key shift+Insert");
  EXPECT_EQ(WaitForScreen(TextScreen(kGreeting, 4, 0)), "") << "greeting";
  Keys("key space");
  std::this_thread::sleep_for(300ms);
  Keys("key Escape");
  EXPECT_EQ(demo_.Wait(20s), 0) << ReadAll(dir_ / "demo.err");
}

// In the graphics mode the title shows the display pixel under the mouse.
TEST_F(WindowKeys, TitleShowsThePixelUnderTheMouse) {
  StartDemo();
  ASSERT_EQ(WaitForScreen(TextScreen({kPrompt}, 1, 0)), "") << "prompt";
  X("xdotool mousemove --window " + window_ + " 200 60");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(Title(), "pcx16-demo") << "no coordinates in text mode";
  Keys("type --delay 60 'Zoé'");
  Keys("key Return space");
  ASSERT_EQ(Until([&]() -> std::string {
              const auto s = Screenshot();
              return s && s->at(20 + 9 * 40, 240) == Rgb8{0x55, 0x55, 0xFF} ? "" : "no bars";
            }),
            "");
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{100, 50}, {0, 0}, {639, 479}}) {
    X("xdotool mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y));
    EXPECT_EQ(TitleIs("pcx16-demo (" + std::to_string(x) + ", " + std::to_string(y) + ")"), "");
  }
  Keys("key Escape");
  EXPECT_EQ(demo_.Wait(20s), 0) << ReadAll(dir_ / "demo.err");
}

// The window's size at each scale on a 1280 x 1024 screen: a scale too
// large is cut to what fits, with a note; without one, the largest that fits
// (4 on a 2600 x 2000 screen).
TEST_F(WindowKeys, ScaleIsWhatFitsTheScreen) {
  struct Case {
    const char* scale;  // PCX16_SCALE, empty for none
    const char* geometry;
    const char* note;
  };
  const Case cases[] = {
      {"", "1280x960", ""},
      {"1", "640x480", ""},
      {"3", "1280x960",
       "pcx16-demo: PCX16_SCALE=3 makes a window of 1920 x 1440, larger than the screen's "
       "1280 x 1024: scale 2 instead\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> variables = {"SDL_AUDIODRIVER=disk"};
    if (*c.scale != 0) variables.push_back(std::string("PCX16_SCALE=") + c.scale);
    StartDemo(variables);
    const std::string info = X("xwininfo -id " + window_);
    const auto at = [&](const std::string& key) {
      const auto p = info.find(key);
      return p == std::string::npos
                 ? std::string("?")
                 : info.substr(p + key.size(), info.find('\n', p) - p - key.size());
    };
    EXPECT_EQ(at("Width: ") + "x" + at("Height: "), c.geometry) << c.scale;
    Keys("key ctrl+Pause");
    EXPECT_EQ(demo_.Wait(20s), 255);
    EXPECT_EQ(ReadAll(dir_ / "demo.err"), c.note) << c.scale;
  }
  // On a large screen the default goes past 2 while the picture fits.
  x_.Stop();
  ASSERT_TRUE(x_.Start(dir_, "2600x2000x24"));
  StartDemo({"SDL_AUDIODRIVER=disk"});
  const std::string info = X("xwininfo -id " + window_);
  EXPECT_NE(info.find("Width: 2560"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 1920"), std::string::npos) << info;
  Keys("key ctrl+Pause");
  EXPECT_EQ(demo_.Wait(20s), 255);
}

// Without a sound device the window opens without a word from the audio
// libraries, and the sound is silence: the demo's tone plays into nothing.
TEST_F(WindowKeys, WithoutASoundDeviceTheWindowIsSilent) {
  // ALSA with a card that is not there, as on a machine without sound.
  StartDemo({"PCX16_SCALE=1", "SDL_AUDIODRIVER=alsa", "ALSA_CARD=pcx16-none"});
  ASSERT_EQ(WaitForScreen(TextScreen({kPrompt}, 1, 0)), "") << "prompt";
  Keys("type --delay 60 'Zoé'");
  Keys("key Return space");
  ASSERT_EQ(Until([&]() -> std::string {
              const auto s = Screenshot();
              return s && s->at(20 + 9 * 40, 240) == Rgb8{0x55, 0x55, 0xFF} ? "" : "no bars";
            }),
            "");
  std::this_thread::sleep_for(500ms);
  Keys("key Escape");
  EXPECT_EQ(demo_.Wait(20s), 0);
  EXPECT_EQ(ReadAll(dir_ / "demo.err"), "");
}

// PCX16_SNAPSHOT on the window host, in this process: a snapshot that cannot
// be written at the end of graphics makes a run the program ended with 0 end
// with 2 (as under the headless host); the program's own code stands otherwise.
TEST(WindowExitCode, AFailedSnapshotAtGraphicsEndGivesTwo) {
  if (!testing::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  const auto dir = FreshDir("window-exit");
  XServer x;
  ASSERT_TRUE(x.Start(dir));
  setenv("DISPLAY", x.display().c_str(), 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  struct Case {
    std::filesystem::path snapshot;
    int program, run;
  };
  const Case cases[] = {
      {dir / "shot.png", 0, 0}, {"/dev/full", 0, 2}, {"/dev/full", 255, 255},
      {"/dev/full", 106, 106},  {{}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.snapshot.string() + " after " + std::to_string(c.program));
    WindowOptions options;
    options.title = "window-exit";
    options.scale = 1;
    options.snapshot_at_graphics_end = c.snapshot;
    std::string error;
    std::unique_ptr<Host> host = OpenWindowHost(options, &error);
    ASSERT_TRUE(host) << error;
    {
      Machine machine(*host);
      machine.bios.SetMode(0x12);
      host->GraphicsEnded(machine);
      host->ProgramEnded(machine, c.program, "");
    }
    EXPECT_EQ(host->RunExitCode(c.program), c.run);
  }
  IndexedFrame frame;
  std::string error;
  EXPECT_TRUE(ReadPng(dir / "shot.png", frame, &error)) << error;
  EXPECT_EQ(frame.width, 640);
  unsetenv("DISPLAY");
  unsetenv("SDL_AUDIODRIVER");
  x.Stop();
}

}  // namespace
}  // namespace pcx16
