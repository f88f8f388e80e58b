// Running the built programs as a person does: as child processes, in an X
// server of the test's own (Xvfb), with keys typed by xdotool and the window
// read back with xwd.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc/screen.h"

namespace pcx16::testing {

// Whether the tool is an executable in a folder of PATH.
bool OnPath(const std::string& tool);

// The whole file; empty when it cannot be read.
std::string ReadAll(const std::filesystem::path& file);

// Runs a shell command; its standard output, and its exit status in *status
// (-1 when it did not exit normally).
std::string Shell(const std::string& command, int* status = nullptr);

// ASAN_OPTIONS for a child program under the sanitizers: as given, but with
// leak checking left to the in-process tests, since the system libraries
// under SDL (D-Bus, libraries loaded and unloaded) keep some allocations to
// the end of the process.
std::string SanitizerOptions();

// The variables that choose and steer the program's host; a program run in
// a window starts without them.
extern const std::vector<std::string> kHostVariables;

// Calls check until it finds nothing wrong (returns "") or the time is up;
// then returns what it last found wrong.
std::string Until(const std::function<std::string()>& check,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20),
                  std::chrono::milliseconds pause = std::chrono::milliseconds(50));

// A child process with its own environment, folder and output files, killed
// when it goes out of scope.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { Kill(); }

  // Runs argv (looked up on PATH) in dir (the current folder when empty) with
  // the variables of unset_env removed and those of set_env ("NAME=value")
  // set; standard input is /dev/null, standard output goes to out, standard
  // error to err (to out as well when err is empty). fd3, when given, becomes
  // the child's file descriptor 3. A child still running is killed first.
  void Start(const std::vector<std::string>& argv, const std::vector<std::string>& set_env,
             const std::vector<std::string>& unset_env, const std::filesystem::path& dir,
             const std::filesystem::path& out, const std::filesystem::path& err = {}, int fd3 = -1);

  // The exit code (128 + signal when killed), or nullopt while it still runs
  // after the timeout (or was never started).
  std::optional<int> Wait(std::chrono::milliseconds timeout);

  // SIGTERM, then SIGKILL if it has not ended within 3 s.
  void Kill();

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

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

// An XWD dump of a true-colour window, 32 bits per pixel. Read here rather
// than through netpbm or ImageMagick: netpbm's reader takes the padding byte
// for a colour.
std::optional<Shot> ParseXwd(const std::string& dump, std::string* why);

// "RRGGBB".
std::string Hex(Rgb8 c);

// Compares the window with the frames (any of them: the cursor's blink
// phases) stretched over the largest centred 4:3 area, black around it. A
// window pixel may show any source pixel it overlaps (the scaler's rounding
// is its own). Empty when they match, else how many pixels differ and the
// first.
std::string Differences(const Shot& shot, const std::vector<IndexedFrame>& frames);

// The text screen holding these rows (code page 437, attribute 07h) as
// RenderScreen shows it, with the cursor at (row, column) and without it.
std::vector<IndexedFrame> TextScreen(const std::vector<std::string>& rows, int row, int column);

// An X server of the test's own: Xvfb on a display it picks itself, stopped
// when it goes out of scope.
class XServer {
 public:
  // Starts Xvfb in dir (its output in xvfb.out and xvfb.err there, the
  // screenshots in shot.xwd) and waits up to 30 s until it is ready.
  ::testing::AssertionResult Start(const std::filesystem::path& dir,
                                   const std::string& screen = "1280x1024x24");
  void Stop() { xvfb_.Kill(); }

  // ":N".
  const std::string& display() const { return display_; }

  // Runs a shell command against this display, for 30 s at most; its
  // standard output and error output.
  std::string Run(const std::string& command, int* status = nullptr) const;

  // The first visible window of this name, once it is mapped; empty when
  // none came.
  std::string FindWindow(const std::string& name) const;

  // Focuses the window and runs xdotool with these arguments: keys typed
  // through the X server's test extension, as a keyboard would.
  ::testing::AssertionResult Keys(const std::string& window, const std::string& xdotool_args) const;

  // The window's contents, by xwd.
  std::optional<Shot> Screenshot(const std::string& window, std::string* why) const;

  // Takes screenshots, ten a second, until check finds nothing wrong
  // (returns ""), the program has ended or the time is up; then returns what
  // was last wrong.
  std::string WaitForScreen(const std::string& window, const Child& program,
                            const std::function<std::string(const Shot&)>& check,
                            std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  // Sends the window manager's close request, as a click on the title bar's
  // close button does (there is no window manager on this server).
  ::testing::AssertionResult RequestClose(const std::string& window) const;

 private:
  std::filesystem::path dir_;
  std::string display_;
  Child xvfb_;
};

}  // namespace pcx16::testing
