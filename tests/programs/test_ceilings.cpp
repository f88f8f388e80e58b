// Resource ceilings of long and large headless runs, measured on the built
// programs: an hour of the clock's virtual time with its sound recorded, a
// 100 MB key script through a pipe, an endless script of NUL bytes. Each
// stays within a few megabytes, however long it lasts.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "tests/support/test_host.h"

extern char** environ;

namespace pcx16 {
namespace {

namespace fs = std::filesystem;

struct Usage {
  int code = -1;
  // The largest resident set in kilobytes, as the kernel counts it for the
  // process (from before its exec too: never below this test's own).
  long peak_kb = 0;
};

// Runs a shell command line in dir (its last command exec'd, so that the
// measured process is the program itself) and reads its peak memory.
Usage Measure(const fs::path& dir, const std::string& line) {
  const std::string cmd = "cd '" + dir.string() + "' && " + line;
  const char* argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
  pid_t pid = 0;
  Usage u;
  if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    return u;
  int status = 0;
  struct rusage ru {};
  if (::wait4(pid, &status, 0, &ru) != pid) return u;
  u.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  u.peak_kb = ru.ru_maxrss;
  return u;
}

constexpr long kCeilingKb = 20 * 1024;

std::string Program(const char* name) { return std::string(PCX16_BIN_DIR) + "/" + name; }

TEST(Ceilings, LongAndLargeRunsStayInAFewMegabytes) {
  for (const char* p : {"clock", "viewer"}) {
    if (!fs::exists(Program(p))) GTEST_SKIP() << p << " is not built";
  }
  const fs::path dir = testing::FreshDir("ceilings");
  fs::copy_file(fs::path(PCX16_SOURCE_DIR) / "pictures" / "dialface.pcx", dir / "dialface.pcx");
  const std::string env =
      // Under AddressSanitizer, freed memory waits in a quarantine of 256 MB
      // unless told otherwise; without it the variable is not looked at.
      "exec env -u PCX16_KEYS -u PCX16_SNAPSHOT ASAN_OPTIONS=quarantine_size_mb=1 "
      "PCX16_DISPLAY=headless "
      "PCX16_TIME=10:00:00 ";
  struct Case {
    const char* what;
    std::string line;
    int code;
  };
  const Case cases[] = {
      {"an hour of the clock, its sound recorded",
       "printf '{wait 3600} ' | " + env + "PCX16_SPEAKER=/dev/null " + Program("clock") +
           " > /dev/null",
       0},
      {"an hour of the clock, no sound asked for",
       "printf '{wait 3600} ' | " + env + Program("clock") + " > /dev/null", 0},
      {"100 MB of keys through a pipe",
       "head -c 100000000 /dev/zero | tr '\\0' a | " + env + Program("viewer") + " > /dev/null",
       255},
      {"endless NUL bytes",
       env + "PCX16_KEYS=/dev/zero " + Program("viewer") + " > /dev/null 2> /dev/null", 2},
  };
  for (const Case& c : cases) {
    const Usage u = Measure(dir, c.line);
    EXPECT_EQ(u.code, c.code) << c.what;
    EXPECT_GT(u.peak_kb, 0) << c.what;
    EXPECT_LT(u.peak_kb, kCeilingKb) << c.what;
    std::printf("%s: peak %ld KB\n", c.what, u.peak_kb);
  }
}

}  // namespace
}  // namespace pcx16
