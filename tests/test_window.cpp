// The window host end to end, as a person uses it: pcx16-demo runs in a real
// X server (Xvfb), keys are typed into its window with xdotool, and what the
// window shows is read back with xwd and compared with the expected screens.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

#include "platform/font.h"
#include "platform/screen.h"
#include "tests/support/test_host.h"

namespace pcx16 {
namespace {

using namespace std::chrono_literals;
using testing::FreshDir;
using testing::TestMachine;
using Clock = std::chrono::steady_clock;

const std::string kDemo = std::string(PCX16_BIN_DIR) + "/pcx16-demo";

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

// A child process with its own environment, folder and output files.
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
    // The child: only async-signal-safe work would be strictly right here,
    // but the test process has a single thread at this point.
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0) _exit(126);
    dup2(o, 1);
    dup2(e, 2);
    const int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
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

  // The exit code (128 + signal when killed), or nullopt while it still runs
  // after the timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout) {
    if (code_) return code_;
    if (pid_ <= 0) return std::nullopt;
    const auto end = Clock::now() + timeout;
    do {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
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

// Runs a shell command; its standard output, and its exit status in *status.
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

struct Shot {
  int width = 0, height = 0;
  std::vector<Rgb8> pixels;
  Rgb8 at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

std::uint32_t Be32(const std::string& s, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

std::uint8_t MaskedByte(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  const std::uint32_t v = (pixel & mask) >> shift;
  const std::uint32_t max = mask >> shift;
  return static_cast<std::uint8_t>(max == 255 ? v : v * 255 / max);
}

// An XWD dump of a true-colour window, 32 bits per pixel.
std::optional<Shot> ParseXwd(const std::string& d, std::string* why) {
  if (d.size() < 100) {
    *why = "short xwd dump";
    return std::nullopt;
  }
  const std::uint32_t header_size = Be32(d, 0), format = Be32(d, 8), width = Be32(d, 16),
                      height = Be32(d, 20), byte_order = Be32(d, 28), bpp = Be32(d, 44),
                      bytes_per_line = Be32(d, 48), red = Be32(d, 56), green = Be32(d, 60),
                      blue = Be32(d, 64), ncolors = Be32(d, 76);
  if (format != 2 || bpp != 32 || width == 0 || height == 0 || width > 8192 || height > 8192) {
    *why = "unexpected xwd format";
    return std::nullopt;
  }
  const std::size_t data = header_size + ncolors * 12u;
  if (d.size() < data + static_cast<std::size_t>(bytes_per_line) * height) {
    *why = "truncated xwd dump";
    return std::nullopt;
  }
  Shot shot;
  shot.width = static_cast<int>(width);
  shot.height = static_cast<int>(height);
  shot.pixels.resize(static_cast<std::size_t>(width) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t at = data + static_cast<std::size_t>(y) * bytes_per_line + x * 4u;
      std::uint32_t v = 0;
      for (int i = 0; i < 4; ++i) {
        const auto b = static_cast<std::uint32_t>(
            static_cast<unsigned char>(d[at + static_cast<std::size_t>(i)]));
        v |= byte_order == 0 ? b << (8 * i) : b << (8 * (3 - i));
      }
      shot.pixels[static_cast<std::size_t>(y) * width + x] = {
          MaskedByte(v, red), MaskedByte(v, green), MaskedByte(v, blue)};
    }
  }
  return shot;
}

// The VGA's colours after a mode set, as the monitor shows them.
constexpr Rgb8 kVgaColours[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

std::string Hex(Rgb8 c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X", c.r, c.g, c.b);
  return buf;
}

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

// Compares the window with the frame stretched over its 4:3 area, black
// around it. A window pixel may show any source pixel it overlaps (the
// scaler's rounding is its own); several frames may be allowed (the cursor's
// two blink phases). Empty when they match, else what differs.
std::string Differences(const Shot& shot, const std::vector<IndexedFrame>& frames) {
  std::vector<std::vector<std::uint32_t>> rgba(frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) FrameToRgba(frames[i], rgba[i]);
  const int fw = frames[0].width, fh = frames[0].height;
  const Area a = PictureArea(shot);
  auto colour_of = [&](std::size_t f, int sx, int sy) {
    const std::uint32_t v = rgba[f][static_cast<std::size_t>(sy * fw + sx)];
    const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
    return Rgb8{b[0], b[1], b[2]};
  };
  std::size_t bad = 0;
  std::string first;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const Rgb8 got = shot.at(x, y);
      bool ok = false;
      const bool inside = x >= a.x && x < a.x + a.w && y >= a.y && y < a.y + a.h;
      if (!inside) {
        ok = got == Rgb8{};
      } else {
        const int x0 = (x - a.x) * fw / a.w, x1 = ((x - a.x + 1) * fw + a.w - 1) / a.w - 1;
        const int y0 = (y - a.y) * fh / a.h, y1 = ((y - a.y + 1) * fh + a.h - 1) / a.h - 1;
        for (std::size_t f = 0; f < frames.size() && !ok; ++f) {
          for (int sy = y0; sy <= std::min(y1, fh - 1) && !ok; ++sy) {
            for (int sx = x0; sx <= std::min(x1, fw - 1) && !ok; ++sx) {
              ok = colour_of(f, sx, sy) == got;
            }
          }
        }
      }
      if (!ok) {
        if (bad == 0) {
          first =
              "window pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + Hex(got);
        }
        ++bad;
      }
    }
  }
  if (bad == 0) return {};
  return std::to_string(bad) + " pixels differ; first: " + first;
}

// The text screen holding these rows (code page 437, attribute 07h), as
// RenderScreen shows it with the cursor at (row, column) and without it.
std::vector<IndexedFrame> TextScreen(const std::vector<std::string>& rows, int row, int column) {
  TestMachine tm;
  auto& b800 = tm->vga.b800();
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      const auto i = static_cast<std::size_t>((r * 80 + c) * 2);
      const auto rr = static_cast<std::size_t>(r), cc = static_cast<std::size_t>(c);
      b800[i] = rr < rows.size() && cc < rows[rr].size() ? static_cast<std::uint8_t>(rows[rr][cc])
                                                         : std::uint8_t{' '};
      b800[i + 1] = 0x07;
    }
  }
  tm->vga.Touch();
  return {RenderScreen(tm->vga, row, column), RenderScreen(tm->vga)};
}

// The client message a window manager sends to close a window (the layout of
// Xlib's event; its header's macros do not mix with the test framework).
struct CloseMessage {
  int type;  // ClientMessage, 33
  unsigned long serial;
  int send_event;
  void* display;
  unsigned long window;
  unsigned long message_type;
  int format;
  long data[5];
};
union XEventBytes {
  CloseMessage message;
  long pad[24];
};

// Sends the window manager's close request, as a click on the title bar's
// close button does (there is no window manager in the test's X server).
bool RequestClose(const std::string& display, unsigned long window, std::string* why) {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (x11 == nullptr) {
    *why = "libX11 not loadable";
    return false;
  }
  auto open_display = reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
  auto intern =
      reinterpret_cast<unsigned long (*)(void*, const char*, int)>(dlsym(x11, "XInternAtom"));
  auto send = reinterpret_cast<int (*)(void*, unsigned long, int, long, XEventBytes*)>(
      dlsym(x11, "XSendEvent"));
  auto flush = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XFlush"));
  auto close_display = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XCloseDisplay"));
  bool ok = false;
  if (open_display && intern && send && flush && close_display) {
    if (void* d = open_display(display.c_str())) {
      XEventBytes e{};
      e.message.type = 33;
      e.message.window = window;
      e.message.message_type = intern(d, "WM_PROTOCOLS", 0);
      e.message.format = 32;
      e.message.data[0] = static_cast<long>(intern(d, "WM_DELETE_WINDOW", 0));
      e.message.data[1] = 0;  // CurrentTime
      ok = send(d, window, 0, 0, &e) != 0;
      flush(d);
      close_display(d);
    } else {
      *why = "cannot open " + display;
    }
  } else {
    *why = "libX11 functions missing";
  }
  dlclose(x11);
  return ok;
}

// Under the sanitizers, leak checking stays with the in-process tests: the
// system libraries under SDL (D-Bus, libraries it loads and unloads) keep
// some allocations to the end of the process.
std::string SanitizerOptions() {
  const char* given = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (given != nullptr ? std::string(given) + ":" : "") +
         "detect_leaks=0";
}

const std::string kPrompt =
    "Tapez votre nom puis Entr\x82"
    "e :";

class WindowDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xwd"}) {
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    ASSERT_EQ(access(kDemo.c_str(), X_OK), 0) << kDemo;
    dir_ = FreshDir("run");
    StartX();
  }

  // Xvfb picks a free display itself and writes its number when it is ready.
  void StartX() {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xvfb_.Start({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {},
                {}, dir_, dir_ / "xvfb.out", dir_ / "xvfb.err", fds[1]);
    close(fds[1]);
    std::string number;
    const auto end = Clock::now() + 30s;
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    while (Clock::now() < end && number.find('\n') == std::string::npos) {
      char c;
      const ssize_t n = read(fds[0], &c, 1);
      if (n == 1) {
        number.push_back(c);
      } else if (n == 0) {
        break;  // the server ended
      } else {
        std::this_thread::sleep_for(20ms);
      }
    }
    close(fds[0]);
    ASSERT_NE(number.find('\n'), std::string::npos)
        << "Xvfb did not start: " << ReadAll(dir_ / "xvfb.err");
    display_ = ":" + number.substr(0, number.find('\n'));
  }

  void StartDemo(const std::string& display) {
    // SDL's disk audio driver plays in real time into a file of samples.
    demo_.Start({kDemo},
                {"DISPLAY=" + display, "PCX16_SCALE=1", "SDL_AUDIODRIVER=disk",
                 "SDL_DISKAUDIOFILE=" + (dir_ / "speaker.raw").string(), SanitizerOptions()},
                {"PCX16_DISPLAY", "PCX16_TIME", "PCX16_KEYS", "PCX16_SNAPSHOT", "WAYLAND_DISPLAY",
                 "SDL_VIDEODRIVER"},
                dir_, dir_ / "demo.out", dir_ / "demo.err");
  }

  std::string X(const std::string& command, int* status = nullptr) {
    return Shell("DISPLAY=" + display_ + " timeout 30 " + command + " 2>&1", status);
  }

  // The demo's window, once it is mapped.
  std::string FindWindow() {
    std::string out = X("xdotool search --sync --onlyvisible --name pcx16-demo");
    out = out.substr(0, out.find('\n'));
    return out;
  }

  std::optional<Shot> Screenshot(const std::string& window, std::string* why) {
    const auto file = dir_ / "shot.xwd";
    int status = 0;
    X("sh -c 'xwd -id " + window + " -silent > " + file.string() + "'", &status);
    if (status != 0) {
      *why = "xwd failed";
      return std::nullopt;
    }
    return ParseXwd(ReadAll(file), why);
  }

  // Takes screenshots until check finds nothing wrong (an empty string) or
  // the time is up; then returns what was wrong with the last one.
  std::string WaitForScreen(const std::string& window,
                            const std::function<std::string(const Shot&)>& check) {
    std::string why = "no screenshot";
    const auto end = Clock::now() + 20s;
    do {
      if (const auto shot = Screenshot(window, &why)) {
        why = check(*shot);
        if (why.empty()) return why;
      }
      std::this_thread::sleep_for(100ms);
    } while (Clock::now() < end && demo_.running());
    return why;
  }

  std::string WaitForText(const std::string& window, const std::vector<std::string>& rows, int row,
                          int column) {
    const auto frames = TextScreen(rows, row, column);
    return WaitForScreen(window, [&](const Shot& s) { return Differences(s, frames); });
  }

  // Focuses the window and types through the X server's test extension, as
  // a keyboard would.
  void Keys(const std::string& window, const std::string& xdotool_args) {
    int status = 0;
    X("xdotool windowfocus --sync " + window, &status);
    EXPECT_EQ(status, 0);
    const std::string out = X("xdotool " + xdotool_args, &status);
    EXPECT_EQ(status, 0) << out;
  }

  void TearDown() override {
    demo_.Kill();
    xvfb_.Kill();
  }

  std::filesystem::path dir_;
  std::string display_;
  Child xvfb_;
  Child demo_;
};

TEST_F(WindowDemo, DialogueThenColourBarsThenExitZero) {
  StartDemo(display_);
  const std::string win = FindWindow();
  ASSERT_FALSE(win.empty()) << ReadAll(dir_ / "demo.err");

  // PCX16_SCALE=1: 640 x 480, centred on the 1280 x 1024 screen.
  const std::string geometry = X("xdotool getwindowgeometry " + win);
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
    StartDemo(display_);
    const std::string win = FindWindow();
    ASSERT_FALSE(win.empty()) << ReadAll(dir_ / "demo.err");
    ASSERT_EQ(WaitForText(win, {kPrompt}, 1, 0), "");
    if (c.close_request) {
      std::string why;
      ASSERT_TRUE(RequestClose(display_, std::stoul(win), &why)) << why;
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
                             unset = {"PCX16_DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    if (display.empty()) {
      unset.push_back("DISPLAY");
    } else {
      set.push_back("DISPLAY=" + display);
    }
    demo.Start({kDemo}, set, unset, dir, dir / "out", dir / "err");
    EXPECT_EQ(demo.Wait(20s), 1);
    const std::string err = ReadAll(dir / "err");
    EXPECT_NE(err.find("PCX16_DISPLAY=headless"), std::string::npos) << err;
    EXPECT_EQ(ReadAll(dir / "out"), "");
  }
}

}  // namespace
}  // namespace pcx16
