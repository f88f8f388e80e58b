// Programs at the edges of what they are given: standard streams closed
// (the files they open do not take descriptor 1 or 2, so no console text or
// note lands in a recording), and outputs to a pipe nobody reads (a request
// to end still ends the run).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/run_program.h"
#include "tests/support/test_host.h"

namespace pcx16 {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] std::string ReadText(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Closing a standard stream, and the FIFOs and signals below, are the shell's
// and POSIX systems' own: those tests run there alone.
TEST(StandardStreams, AClosedStreamIsNeverARecording) {
#ifdef _WIN32
  GTEST_SKIP() << "closes standard streams with a POSIX shell's redirections";
#else
  struct Case {
    const char* program;
    const char* closed;
  };
  const Case cases[] = {
      {"viewer", "2>&-"},        {"viewer", ">&- 2>&-"}, {"clock", "2>&-"},
      {"clock", "<&- >&- 2>&-"}, {"cgaview", ">&-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.closed);
    const auto dir = testing::FreshDir("closed");
    std::ofstream(dir / "keys.txt") << "nosuch{enter}{wait 0.3}";
    const std::string line = "cd '" + dir.string() +
                             "' && PCX16_DISPLAY=headless PCX16_KEYS=keys.txt "
                             "PCX16_SPEAKER=s.wav PCX16_SNAPSHOT=s.png '" PCX16_BIN_DIR "/" +
                             c.program + "' " + c.closed;
    const int code = testing::RunProcess(testing::Command({"sh", "-c", line})).code;
    ASSERT_GE(code, 0);
    const std::string wav = ReadText(dir / "s.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 4), "WAVE");
    const auto riff = static_cast<std::uint32_t>(static_cast<unsigned char>(wav[4])) |
                      static_cast<std::uint32_t>(static_cast<unsigned char>(wav[5])) << 8 |
                      static_cast<std::uint32_t>(static_cast<unsigned char>(wav[6])) << 16 |
                      static_cast<std::uint32_t>(static_cast<unsigned char>(wav[7])) << 24;
    EXPECT_EQ(riff, wav.size() - 8);
    const std::string png = ReadText(dir / "s.png");
    if (!png.empty()) {
      EXPECT_EQ(png.substr(1, 3), "PNG");
    }
  }
#endif
}

TEST(OutputsToPipes, ARequestToEndEndsAWaitForAReader) {
#ifdef _WIN32
  GTEST_SKIP() << "writes to a FIFO and ends the program with POSIX signals";
#else
  for (const char* variable : {"PCX16_SPEAKER", "PCX16_SNAPSHOT"}) {
    SCOPED_TRACE(variable);
    const auto dir = testing::FreshDir("unread");
    std::ofstream(dir / "keys.txt") << "{wait 0.2}";
    const std::string line = "cd '" + dir.string() + "' && mkfifo fifo && PCX16_DISPLAY=headless " +
                             "PCX16_KEYS=keys.txt " + variable +
                             "=fifo '" PCX16_BIN_DIR
                             "/clock' >/dev/null 2>&1 & p=$!; sleep 0.5; kill -s TERM $p; "
                             "sleep 0.5; kill -s KILL $p 2>/dev/null && exit 99; wait $p";
    EXPECT_EQ(testing::RunProcess(testing::Command({"sh", "-c", line})).code, 255);
  }
#endif
}

// A key-script file's snapshots are outputs like the others: a place where
// none can be made is refused before the program starts, with nothing run.
TEST(KeyScriptFiles, ASnapshotThatCannotBeMadeIsRefusedBeforeTheStart) {
  const auto dir = testing::FreshDir("script-places");
  std::ofstream(dir / "keys.txt") << "{wait 0.1}{snapshot ok.png}{wait 0.1}"
                                  << "{snapshot missing/x.png}";
  testing::Process p;
  p.argv = {testing::Built("clock")};
  p.env = {{"PCX16_DISPLAY", "headless"}, {"PCX16_KEYS", "keys.txt"}, {"PCX16_SPEAKER", "s.wav"}};
  p.dir = dir;
  const auto r = testing::RunProcess(p);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err,
            "clock: keys.txt (PCX16_KEYS): {snapshot missing/x.png}: cannot write "
            "missing/x.png: no folder missing\n");
  EXPECT_FALSE(fs::exists(dir / "ok.png"));
  EXPECT_FALSE(fs::exists(dir / "s.wav"));
}

}  // namespace
}  // namespace pcx16
