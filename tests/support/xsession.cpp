/*
 * Runs programs on a virtual X display and checks what their windows show. XServer::Start launches
 * Xvfb through Child and learns the display number from a pipe; the other XServer methods need
 * that number, so Start must have succeeded first. Keys are sent and windows found by running
 * command line tools through Shell, and Screenshot parses an xwd dump into a Shot. Differences
 * then compares a Shot with rendered frames such as those of TextScreen, and returns an empty
 * string for a match, the same sign of success that Until and WaitForScreen wait for.
 */
#include "tests/support/xsession.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "tests/support/test_host.h"

namespace pcx16::testing {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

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

std::string Shell(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) {
    if (status != nullptr) *status = -1;
    return out;
  }
  char buf[256];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  // Everything has been read by now, so the command cannot be stuck on a full pipe while pclose
  // waits. A command ended by a signal gives -1, as one that could not be started does.
  const int s = pclose(p);
  if (status != nullptr) *status = s != -1 && WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return out;
}

std::string SanitizerOptions() {
  // Options already given are kept in front: abort_on_error=1 gives
  // ASAN_OPTIONS=abort_on_error=1:detect_leaks=0. The later option wins, so leak detection is off
  // whatever was given. The NAME=value form is what Child::Start takes in set_env.
  const char* given = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (given != nullptr ? std::string(given) + ":" : "") +
         "detect_leaks=0";
}

const std::vector<std::string> kHostVariables = {"PCX16_DISPLAY",   "PCX16_TIME",
                                                 "PCX16_KEYS",      "PCX16_SNAPSHOT",
                                                 "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};

std::string Until(const std::function<std::string()>& check, std::chrono::milliseconds timeout,
                  std::chrono::milliseconds pause) {
  const auto end = Clock::now() + timeout;
  std::string why;
  do {
    why = check();
    if (why.empty()) return why;
    std::this_thread::sleep_for(pause);
  } while (Clock::now() < end);
  return why;
}

// ---- Child

void Child::Start(const std::vector<std::string>& argv, const std::vector<std::string>& set_env,
                  const std::vector<std::string>& unset_env, const std::filesystem::path& dir,
                  const std::filesystem::path& out, const std::filesystem::path& err, int fd3) {
  Kill();
  code_.reset();
  pid_ = fork();
  // The parent returns here, and so does a failed fork: pid_ is then -1, and Wait gives nullopt.
  if (pid_ != 0) return;
  // The child: only async-signal-safe work would be strictly right here, but
  // the test process has a single thread at this point.
  if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
  const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Without a file for errors both streams share one descriptor, and so one file position, and
  // neither overwrites the other.
  const int e = err.empty() ? o : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int in = open("/dev/null", O_RDONLY);
  if (o < 0 || e < 0 || in < 0) _exit(126);
  dup2(in, 0);
  dup2(o, 1);
  dup2(e, 2);
  // Done after 0 to 2 are in place, since o, e or in may itself have been number 3.
  if (fd3 >= 0) dup2(fd3, 3);
  for (const auto& name : unset_env) unsetenv(name.c_str());
  for (const auto& kv : set_env) {
    // Split at the first =: A=b=c sets A to b=c, and a bare A sets it to the empty string.
    const auto eq = kv.find('=');
    setenv(kv.substr(0, eq).c_str(), eq == std::string::npos ? "" : kv.c_str() + eq + 1, 1);
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // Reached only when execvp fails. _exit leaves out the exit handlers and buffered output copied
  // from the test process, which would otherwise run twice; 126 above marks a failed setup and 127
  // a program not started.
  _exit(127);
}

std::optional<int> Child::Wait(std::chrono::milliseconds timeout) {
  if (code_) return code_;
  if (pid_ <= 0) return std::nullopt;
  const auto end = Clock::now() + timeout;
  do {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The system may give the number to another process from here on, so Kill must no longer see
      // it.
      pid_ = -1;
      // An end by signal is coded as a shell does: SIGKILL, 9, gives 137.
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return code_;
    }
    std::this_thread::sleep_for(20ms);
  } while (Clock::now() < end);
  return std::nullopt;
}

void Child::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (!Wait(3s)) {
    kill(pid_, SIGKILL);
    Wait(3s);
  }
}

// ---- Screenshots

namespace {

std::uint32_t Be32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  // The cast keeps bytes from 0x80 up from being sign-extended over the higher ones. The caller
  // sees to it that four bytes exist at this offset.
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

std::uint8_t MaskedByte(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  // Scales a narrower field up to 0..255: with mask 0xF800 a field of 16 gives 16 * 255 / 31 =
  // 131.
  const std::uint32_t v = (pixel & mask) >> shift, max = mask >> shift;
  return static_cast<std::uint8_t>(max == 255 ? v : v * 255 / max);
}

}  // namespace

std::optional<Shot> ParseXwd(const std::string& d, std::string* why) {
  if (d.size() < 100) {
    *why = "short xwd dump";
    return std::nullopt;
  }
  const std::uint32_t header_size = Be32(d, 0), format = Be32(d, 8), width = Be32(d, 16),
                      height = Be32(d, 20), byte_order = Be32(d, 28), bpp = Be32(d, 44),
                      bytes_per_line = Be32(d, 48), red = Be32(d, 56), green = Be32(d, 60),
                      blue = Be32(d, 64), ncolors = Be32(d, 76);
  if (format != 2 || bpp != 32 || width == 0 || height == 0 || width > 8192 || height > 8192 ||
      bytes_per_line / 4 < width || ncolors > 65536) {
    *why = "unexpected xwd format";
    return std::nullopt;
  }
  // Pixels follow the header and a colour table of 12 bytes an entry: 100 + 256 * 12 = 3172.
  const std::size_t data = std::size_t{header_size} + std::size_t{ncolors} * 12u;
  if (d.size() < data || d.size() - data < std::size_t{bytes_per_line} * height) {
    *why = "truncated xwd dump";
    return std::nullopt;
  }
  Shot shot;
  shot.width = static_cast<int>(width);
  shot.height = static_cast<int>(height);
  shot.pixels.resize(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t at = data + std::size_t{y} * bytes_per_line + x * 4u;
      std::uint32_t v = 0;
      for (std::size_t i = 0; i < 4; ++i) {
        const auto b = static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + i]));
        v |= byte_order == 0 ? b << (8 * i) : b << (8 * (3 - i));
      }
      shot.pixels[std::size_t{y} * width + x] = {MaskedByte(v, red), MaskedByte(v, green),
                                                 MaskedByte(v, blue)};
    }
  }
  return shot;
}

std::string Hex(Rgb8 c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X", c.r, c.g, c.b);
  return buf;
}

std::string Differences(const Shot& shot, const std::vector<IndexedFrame>& frames) {
  if (frames.empty()) return "no frame to compare with";
  // The largest 4:3 area that fits, centred: a 1280x720 window gives 1280x960, too high, so
  // 960x720 with ax 160 and ay 0.
  int w = shot.width, h = shot.width * 3 / 4;
  if (h > shot.height) {
    h = shot.height;
    w = shot.height * 4 / 3;
  }
  const int ax = (shot.width - w) / 2, ay = (shot.height - h) / 2;
  // All frames are taken to have the size of the first.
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
        // The source pixels that this window pixel overlaps. With fw 640 and w 960, column 1 spans
        // 640/960 to 1280/960, so x0 is 0 and x1 is 2239/960 - 1 = 1; the colour of either is
        // accepted, a blend of them is not.
        const int x0 = (x - ax) * fw / w, x1 = std::min(((x - ax + 1) * fw + w - 1) / w, fw) - 1;
        const int y0 = (y - ay) * fh / h, y1 = std::min(((y - ay + 1) * fh + h - 1) / h, fh) - 1;
        // Each pixel may match any frame on its own, so a picture caught between two frames still
        // passes.
        for (const IndexedFrame& f : frames) {
          for (int sy = y0; sy <= y1 && !ok; ++sy) {
            for (int sx = x0; sx <= x1 && !ok; ++sx) ok = colour(f, sx, sy) == got;
          }
        }
      }
      if (!ok && bad++ == 0) {
        // Appended: g++ 12 at -O3 warns falsely (-Wrestrict) on "(" + string.
        first = "window pixel (";
        first += std::to_string(x) + ", " + std::to_string(y) + ") is " + Hex(got);
      }
    }
  }
  if (bad == 0) return {};
  return std::to_string(bad) + " pixels differ; first: " + first;
}

std::vector<IndexedFrame> TextScreen(const std::vector<std::string>& rows, int row, int column) {
  TestMachine tm;
  tm->bios.SetMode(0x03);
  auto& b800 = tm->vga.b800();
  for (std::size_t r = 0; r < 25; ++r) {
    for (std::size_t c = 0; c < 80; ++c) {
      // Each cell takes two bytes, character then attribute: row 1, column 2 is at (80 + 2) * 2 =
      // 164. Missing rows and columns become blanks.
      const std::size_t i = (r * 80 + c) * 2;
      b800[i] = r < rows.size() && c < rows[r].size() ? static_cast<std::uint8_t>(rows[r][c])
                                                      : std::uint8_t{' '};
      b800[i + 1] = 0x07;
    }
  }
  tm->vga.Touch();
  // One frame is rendered with the row and column and one without, so Differences accepts either
  // state at each pixel.
  return {RenderScreen(tm->vga, row, column), RenderScreen(tm->vga)};
}

// ---- XServer

::testing::AssertionResult XServer::Start(const std::filesystem::path& dir,
                                          const std::string& screen) {
  dir_ = dir;
  display_.clear();
  int fds[2];
  if (pipe(fds) != 0) return ::testing::AssertionFailure() << "no pipe for Xvfb";
  // -displayfd: the server picks a free display and writes its number once
  // it takes connections. -noreset: by default the server starts afresh when
  // its last client leaves, and refuses the next one for that moment (a
  // test that opens one window after another would find no display).
  xvfb_.Start({"Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", screen, "-nolisten", "tcp"},
              {}, {}, dir, dir / "xvfb.out", dir / "xvfb.err", fds[1]);
  // Our copy of the write end must go, or read would not return 0 when the server ends.
  close(fds[1]);
  // Without this a silent server would block read, and the 30 second limit would not be checked.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  std::string number;
  const auto end = Clock::now() + 30s;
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
  if (number.find('\n') == std::string::npos) {
    return ::testing::AssertionFailure() << "Xvfb did not start: " << ReadAll(dir / "xvfb.err");
  }
  display_ = ":";
  display_ += number.substr(0, number.find('\n'));
  return ::testing::AssertionSuccess();
}

std::string XServer::Run(const std::string& command, int* status) const {
  // Error text is joined to the output so that failure messages can show it; timeout ends a
  // command that hangs for 30 seconds, with a status other than 0.
  return Shell("DISPLAY=" + display_ + " timeout 30 " + command + " 2>&1", status);
}

std::string XServer::FindWindow(const std::string& name) const {
  int status = 0;
  const std::string out = Run("xdotool search --sync --onlyvisible --name '" + name + "'", &status);
  return status == 0 ? out.substr(0, out.find('\n')) : std::string();
}

::testing::AssertionResult XServer::Keys(const std::string& window,
                                         const std::string& xdotool_args) const {
  int status = 0;
  std::string out = Run("xdotool windowfocus --sync " + window, &status);
  if (status != 0) return ::testing::AssertionFailure() << "focusing " << window << ": " << out;
  out = Run("xdotool " + xdotool_args, &status);
  if (status != 0)
    return ::testing::AssertionFailure() << "xdotool " << xdotool_args << ": " << out;
  return ::testing::AssertionSuccess();
}

std::optional<Shot> XServer::Screenshot(const std::string& window, std::string* why) const {
  const auto file = dir_ / "shot.xwd";
  // An older picture must not be left to be read as this one.
  std::filesystem::remove(file);
  int status = 0;
  const std::string out =
      Run("xwd -id " + window + " -silent -out '" + file.string() + "'", &status);
  if (status != 0) {
    *why = "xwd failed: " + out;
    return std::nullopt;
  }
  return ParseXwd(ReadAll(file), why);
}

std::string XServer::WaitForScreen(const std::string& window, const Child& program,
                                   const std::function<std::string(const Shot&)>& check,
                                   std::chrono::milliseconds timeout) const {
  std::string why = "no screenshot";
  const auto end = Clock::now() + timeout;
  do {
    if (const auto shot = Screenshot(window, &why)) {
      why = check(*shot);
      if (why.empty()) return why;
    }
    // Looked at after the picture, so a last screen that passes still counts.
    if (!program.running()) return "the program ended; " + why;
    std::this_thread::sleep_for(100ms);
  } while (Clock::now() < end);
  return why;
}

namespace {

// The client message a window manager sends to close a window (the layout
// of Xlib's event; its header's macros do not mix with the test framework).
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
  // Brings the union to the size of Xlib's XEvent, as XSendEvent takes a pointer to one.
  long pad[24];
};

}  // namespace

::testing::AssertionResult XServer::RequestClose(const std::string& window) const {
  unsigned long id = 0;
  try {
    // stoul throws on the empty string that FindWindow returns when it finds nothing.
    id = std::stoul(window);
  } catch (const std::exception&) {
    return ::testing::AssertionFailure() << "no window id: \"" << window << "\"";
  }
  // libX11 is loaded at run time so the tests build without its headers.
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (x11 == nullptr) return ::testing::AssertionFailure() << "libX11 not loadable";
  auto open_display = reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
  auto intern =
      reinterpret_cast<unsigned long (*)(void*, const char*, int)>(dlsym(x11, "XInternAtom"));
  auto send = reinterpret_cast<int (*)(void*, unsigned long, int, long, XEventBytes*)>(
      dlsym(x11, "XSendEvent"));
  auto flush = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XFlush"));
  auto close_display = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XCloseDisplay"));
  ::testing::AssertionResult result = ::testing::AssertionFailure() << "libX11 functions missing";
  if (open_display && intern && send && flush && close_display) {
    if (void* d = open_display(display_.c_str())) {
      XEventBytes e{};
      e.message.type = 33;
      e.message.window = id;
      e.message.message_type = intern(d, "WM_PROTOCOLS", 0);
      e.message.format = 32;
      e.message.data[0] = static_cast<long>(intern(d, "WM_DELETE_WINDOW", 0));
      e.message.data[1] = 0;  // CurrentTime
      result = send(d, id, 0, 0, &e) != 0 ? ::testing::AssertionSuccess()
                                          : ::testing::AssertionFailure() << "XSendEvent failed";
      // XSendEvent only queues the request, so success says that it was sent off, not that the
      // window has closed; the flush puts it on the wire.
      flush(d);
      close_display(d);
    } else {
      result = ::testing::AssertionFailure() << "cannot open " << display_;
    }
  }
  dlclose(x11);
  return result;
}

}  // namespace pcx16::testing
