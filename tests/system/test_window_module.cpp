// The window host is a module of its own, loaded only when a program opens a
// window: a headless run never loads SDL, and a program without its module
// says so and ends with 1.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/test_host.h"

namespace pcx16 {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

struct Outcome {
  int code = -1;
  std::string err;
};

// Runs a program in dir with the given variables and nothing else of the
// caller's display settings.
Outcome RunIn(const fs::path& program, const fs::path& dir, const std::string& variables) {
  const std::string command = "cd '" + dir.string() +
                              "' && env -u PCX16_DISPLAY -u DISPLAY -u WAYLAND_DISPLAY -u "
                              "PCX16_KEYS -u LD_DEBUG " +
                              variables + " '" + program.string() +
                              "' </dev/null >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  Outcome o;
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.err = ReadAll(dir / "err.txt");
  return o;
}

TEST(WindowModule, AHeadlessRunLoadsNoSdl) {
  const fs::path viewer = fs::path(PCX16_BIN_DIR) / "viewer";
  if (!fs::exists(viewer)) GTEST_SKIP() << "viewer is not built";
  const auto dir = testing::FreshDir("headless-libs");
  std::ofstream(dir / "keys.txt") << "nothing\n ";
  // The dynamic loader lists every library it loads.
  const Outcome o = RunIn(viewer, dir, "PCX16_DISPLAY=headless PCX16_KEYS=keys.txt LD_DEBUG=libs");
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.err.find("calling init"), std::string::npos) << "no loader trace: " << o.err;
  EXPECT_EQ(o.err.find("SDL"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("pcx16_window"), std::string::npos) << o.err;
}

TEST(WindowModule, AProgramWithoutItsModuleSaysSoAndEndsWithOne) {
  const fs::path viewer = fs::path(PCX16_BIN_DIR) / "viewer";
  if (!fs::exists(viewer)) GTEST_SKIP() << "viewer is not built";
  const auto dir = testing::FreshDir("no-module");
  fs::create_directories(dir / "bin");
  fs::copy_file(viewer, dir / "bin" / "viewer");
  const Outcome o = RunIn(dir / "bin" / "viewer", dir, "DISPLAY=:99");
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("viewer: cannot open a window: the window module cannot be loaded"),
            std::string::npos)
      << o.err;
  EXPECT_NE(o.err.find("pcx16_window.so"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("To run without a window, set PCX16_DISPLAY=headless"), std::string::npos)
      << o.err;
}

}  // namespace
}  // namespace pcx16
