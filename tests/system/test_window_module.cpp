// The window host is a module of its own, loaded only when a program opens a
// window: a headless run never loads SDL, and a program without its module
// says so and ends with 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/test_host.h"

namespace pcx16 {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int code = -1;
  std::string err;
};

// Runs a program in dir with the given variables and nothing else of the
// caller's display settings.
Outcome RunIn(const fs::path& program, const fs::path& dir,
              const std::vector<std::pair<std::string, std::optional<std::string>>>& variables) {
  testing::Process p;
  p.argv = {program.string()};
  p.env = {{"PCX16_DISPLAY", std::nullopt},
           {"DISPLAY", std::nullopt},
           {"WAYLAND_DISPLAY", std::nullopt},
           {"PCX16_KEYS", std::nullopt},
           {"LD_DEBUG", std::nullopt}};
  p.env.insert(p.env.end(), variables.begin(), variables.end());
  p.dir = dir;
  const testing::ProcessResult r = testing::RunProcess(p);
  return {r.code, r.err};
}

TEST(WindowModule, AHeadlessRunLoadsNoSdl) {
  const fs::path viewer = fs::path(PCX16_BIN_DIR) / "viewer";
  if (!fs::exists(viewer)) GTEST_SKIP() << "viewer is not built";
  const auto dir = testing::FreshDir("headless-libs");
  std::ofstream(dir / "keys.txt") << "nothing\n ";
  // The dynamic loader lists every library it loads.
  const Outcome o =
      RunIn(viewer, dir,
            {{"PCX16_DISPLAY", "headless"}, {"PCX16_KEYS", "keys.txt"}, {"LD_DEBUG", "libs"}});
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
  const Outcome o = RunIn(dir / "bin" / "viewer", dir, {{"DISPLAY", ":99"}});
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
