// The window host's own keys and its look, in a real X server (Xvfb) with
// keys typed by xdotool: Ctrl+F5 snapshots and Ctrl+F6 recordings land in
// the current folder under the next free name and never reach the program;
// a resized window keeps the picture at 4:3 between black bars.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/screen.h"
#include "platform/snapshot.h"
#include "tests/support/test_host.h"

namespace pcx16 {
namespace {

using namespace std::chrono_literals;
using testing::FreshDir;
using testing::TestMachine;
using Clock = std::chrono::steady_clock;

const std::string kDemo = std::string(PCX16_BIN_DIR) + "/pcx16-demo";
const std::string kPrompt =
    "Tapez votre nom puis Entr\x82"
    "e :";
const std::vector<std::string> kGreeting = {kPrompt, "Zo\x82", "Bonjour, Zo\x82 !",
                                            "Appuyez sur une touche pour voir les couleurs."};

bool OnPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  const int s = pclose(p);
  if (status != nullptr) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return out;
}

// A child process in a folder, with its output in files.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { Kill(); }

  void Start(const std::vector<std::string>& argv, const std::vector<std::string>& set_env,
             const std::vector<std::string>& unset_env, const std::filesystem::path& dir,
             const std::filesystem::path& out, const std::filesystem::path& err,
             int extra_fd = -1) {
    code_.reset();
    pid_ = fork();
    if (pid_ != 0) return;
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (o < 0 || e < 0 || in < 0) _exit(126);
    dup2(o, 1);
    dup2(e, 2);
    dup2(in, 0);
    if (extra_fd >= 0) dup2(extra_fd, 3);
    for (const auto& name : unset_env) unsetenv(name.c_str());
    for (const auto& kv : set_env) {
      const auto eq = kv.find('=');
      setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }

  std::optional<int> Wait(std::chrono::milliseconds timeout) {
    if (code_) return code_;
    if (pid_ <= 0) return std::nullopt;
    const auto end = Clock::now() + timeout;
    do {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return code_;
      }
      std::this_thread::sleep_for(20ms);
    } while (Clock::now() < end);
    return std::nullopt;
  }

  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!Wait(3s)) {
      kill(pid_, SIGKILL);
      Wait(3s);
    }
  }

  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  std::optional<int> code_;
};

// A window screenshot.
struct Shot {
  int width = 0, height = 0;
  std::vector<Rgb8> pixels;
  Rgb8 at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

std::uint32_t Be32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

std::uint8_t MaskedByte(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  const std::uint32_t v = (pixel & mask) >> shift, max = mask >> shift;
  return static_cast<std::uint8_t>(max == 255 ? v : v * 255 / max);
}

// An XWD dump of a true-colour window, 32 bits per pixel (netpbm's reader
// takes the padding byte for a colour).
std::optional<Shot> ParseXwd(const std::string& d) {
  if (d.size() < 100) return std::nullopt;
  const std::uint32_t header_size = Be32(d, 0), format = Be32(d, 8), width = Be32(d, 16),
                      height = Be32(d, 20), byte_order = Be32(d, 28), bpp = Be32(d, 44),
                      bytes_per_line = Be32(d, 48), red = Be32(d, 56), green = Be32(d, 60),
                      blue = Be32(d, 64), ncolors = Be32(d, 76);
  if (format != 2 || bpp != 32 || width == 0 || height == 0 || width > 8192 || height > 8192) {
    return std::nullopt;
  }
  const std::size_t data = header_size + ncolors * 12u;
  if (d.size() < data + static_cast<std::size_t>(bytes_per_line) * height) return std::nullopt;
  Shot shot;
  shot.width = static_cast<int>(width);
  shot.height = static_cast<int>(height);
  shot.pixels.resize(static_cast<std::size_t>(width) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t at = data + static_cast<std::size_t>(y) * bytes_per_line + x * 4u;
      std::uint32_t v = 0;
      for (std::size_t i = 0; i < 4; ++i) {
        const auto b = static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + i]));
        v |= byte_order == 0 ? b << (8 * i) : b << (8 * (3 - i));
      }
      shot.pixels[static_cast<std::size_t>(y) * width + x] = {
          MaskedByte(v, red), MaskedByte(v, green), MaskedByte(v, blue)};
    }
  }
  return shot;
}

// Compares the window with the frames (any of them: the cursor's phases)
// stretched over the largest centred 4:3 area, black around it. A window
// pixel may show any source pixel it overlaps. Empty when they match.
std::string Differences(const Shot& shot, const std::vector<IndexedFrame>& frames) {
  int w = shot.width, h = shot.width * 3 / 4;
  if (h > shot.height) {
    h = shot.height;
    w = shot.height * 4 / 3;
  }
  const int ax = (shot.width - w) / 2, ay = (shot.height - h) / 2;
  const int fw = frames[0].width, fh = frames[0].height;
  auto colour = [&](const IndexedFrame& f, int sx, int sy) {
    return f.palette[f.pixels[static_cast<std::size_t>(sy * fw + sx)]];
  };
  std::size_t bad = 0;
  std::string first;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const Rgb8 got = shot.at(x, y);
      bool ok = false;
      if (x < ax || x >= ax + w || y < ay || y >= ay + h) {
        ok = got == Rgb8{};
      } else {
        const int x0 = (x - ax) * fw / w, x1 = std::min(((x - ax + 1) * fw + w - 1) / w, fw) - 1;
        const int y0 = (y - ay) * fh / h, y1 = std::min(((y - ay + 1) * fh + h - 1) / h, fh) - 1;
        for (const IndexedFrame& f : frames) {
          for (int sy = y0; sy <= y1 && !ok; ++sy) {
            for (int sx = x0; sx <= x1 && !ok; ++sx) ok = colour(f, sx, sy) == got;
          }
        }
      }
      if (!ok && bad++ == 0) {
        // Appended: g++ 12 at -O3 warns falsely (-Wrestrict) on "(" + string.
        first = "(";
        first += std::to_string(x) + ", " + std::to_string(y) + ")";
      }
    }
  }
  return bad == 0 ? std::string() : std::to_string(bad) + " pixels differ, first at " + first;
}

// The demo's text screen: these rows in attribute 07h, with the cursor at
// (row, column) and without it.
std::vector<IndexedFrame> TextScreen(const std::vector<std::string>& rows, int row, int column) {
  TestMachine tm;
  tm->bios.SetMode(0x03);
  auto& b800 = tm->vga.b800();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      b800[(r * 80 + c) * 2] = static_cast<std::uint8_t>(rows[r][c]);
    }
  }
  tm->vga.Touch();
  return {RenderScreen(tm->vga, row, column), RenderScreen(tm->vga)};
}

// The demo's graphics screen shows the 16 colour values as bars 40 pixels wide.
std::string BarsDiffer(const IndexedFrame& f) {
  if (f.width != 640 || f.height != 480 || f.palette.size() != 16) return "not a 640 x 480 frame";
  for (int c = 0; c < 16; ++c) {
    const std::size_t at = 240 * 640 + static_cast<std::size_t>(c * 40 + 20);
    if (f.pixels[at] != c) return "bar " + std::to_string(c) + " missing";
  }
  return {};
}

struct Phys {
  png_uint_32 x = 0, y = 0;
};

std::optional<Phys> ReadPhys(const std::filesystem::path& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::optional<Phys> phys;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_read_info(png, info);
    Phys p;
    int unit = 0;
    if (png_get_pHYs(png, info, &p.x, &p.y, &unit) != 0) phys = p;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return phys;
}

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

std::string SanitizerOptions() {
  const char* given = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (given != nullptr ? std::string(given) + ":" : "") +
         "detect_leaks=0";
}

class WindowKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xwd"}) {
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    ASSERT_EQ(access(kDemo.c_str(), X_OK), 0) << kDemo;
    // Other runs of the suite may be at the same test at the same time.
    dir_ = FreshDir("keys." + std::to_string(getpid()));
    std::filesystem::create_directory(dir_ / "work");
    StartX();
  }

  void TearDown() override {
    demo_.Kill();
    xvfb_.Kill();
  }

  // Xvfb picks a free display and writes its number when it is ready.
  void StartX() {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xvfb_.Start({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {},
                {}, dir_, dir_ / "xvfb.out", dir_ / "xvfb.err", fds[1]);
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string number;
    const auto end = Clock::now() + 30s;
    while (Clock::now() < end && number.find('\n') == std::string::npos) {
      char c;
      const ssize_t n = read(fds[0], &c, 1);
      if (n == 1) {
        number.push_back(c);
      } else if (n == 0) {
        break;
      } else {
        std::this_thread::sleep_for(20ms);
      }
    }
    close(fds[0]);
    ASSERT_NE(number.find('\n'), std::string::npos) << ReadAll(dir_ / "xvfb.err");
    display_ = ":";
    display_ += number.substr(0, number.find('\n'));
  }

  // The demo in the folder work/, its sound going nowhere.
  void StartDemo() {
    demo_.Start({kDemo},
                {"DISPLAY=" + display_, "PCX16_SCALE=1", "SDL_AUDIODRIVER=disk",
                 "SDL_DISKAUDIOFILE=" + (dir_ / "speaker.raw").string(), SanitizerOptions()},
                {"PCX16_DISPLAY", "PCX16_TIME", "PCX16_KEYS", "PCX16_SNAPSHOT", "WAYLAND_DISPLAY",
                 "SDL_VIDEODRIVER"},
                dir_ / "work", dir_ / "demo.out", dir_ / "demo.err");
    const std::string out = X("xdotool search --sync --onlyvisible --name pcx16-demo");
    window_ = out.substr(0, out.find('\n'));
    ASSERT_FALSE(window_.empty()) << ReadAll(dir_ / "demo.err");
  }

  std::string X(const std::string& command, int* status = nullptr) {
    return Shell("DISPLAY=" + display_ + " timeout 30 " + command + " 2>&1", status);
  }

  void Keys(const std::string& xdotool_args) {
    int status = 0;
    X("xdotool windowfocus --sync " + window_, &status);
    EXPECT_EQ(status, 0);
    const std::string out = X("xdotool " + xdotool_args, &status);
    EXPECT_EQ(status, 0) << out;
  }

  std::string Title() {
    std::string t = X("xdotool getwindowname " + window_);
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
  }

  // Polls until check is empty (then returns it) or the time is up (then
  // returns what was last wrong).
  std::string Until(const std::function<std::string()>& check,
                    std::chrono::milliseconds timeout = 20s) {
    const auto end = Clock::now() + timeout;
    std::string why;
    do {
      why = check();
      if (why.empty()) return why;
      std::this_thread::sleep_for(50ms);
    } while (Clock::now() < end);
    return why;
  }

  std::string TitleIs(const std::string& want) {
    return Until([&]() -> std::string {
      const std::string t = Title();
      return t == want ? "" : "title \"" + t + "\"";
    });
  }

  std::optional<Shot> Screenshot() {
    const auto file = dir_ / "shot.xwd";
    int status = 0;
    X("sh -c 'xwd -id " + window_ + " -silent > " + file.string() + "'", &status);
    if (status != 0) return std::nullopt;
    return ParseXwd(ReadAll(file));
  }

  std::string WaitForScreen(const std::vector<IndexedFrame>& frames) {
    return Until([&]() -> std::string {
      if (!demo_.running()) return "the demo ended";
      const auto shot = Screenshot();
      return shot ? Differences(*shot, frames) : "no screenshot";
    });
  }

  // The PNG the host wrote, once it is there whole.
  std::string ReadSnapshot(const std::string& leaf, IndexedFrame& frame) {
    return Until([&]() -> std::string {
      std::string error;
      return ReadPng(dir_ / "work" / leaf, frame, &error) ? "" : error;
    });
  }

  std::filesystem::path dir_;
  std::string display_;
  std::string window_;
  Child xvfb_;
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

}  // namespace
}  // namespace pcx16
