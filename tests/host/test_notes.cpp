// The host's notes on standard error: a picture that is not there, one the
// loader refuses, a typed name cut to the length the program keeps; each in
// one line, once, with the screen, the output and the exit code as without
// them; PCX16_QUIET=1 turns them off.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/run_program.h"
#include "tests/support/test_host.h"

namespace pcx16 {
namespace {

namespace fs = std::filesystem;

// Everything a run leaves to compare: run holds its exit code, output and error text.
struct Outcome {
  testing::ProgramRun run;
  std::string screen;  // the last graphics screen, as PNG bytes
};

// Runs a built program headless in dir with the key script; env adds its
// variables.
Outcome RunProgramIn(const fs::path& dir, const std::string& program, const std::string& keys,
                     const std::string& quiet = "") {
  testing::Process p;
  p.argv = {testing::Built(program)};
  // The time is fixed so that two runs of a program that draws it can give the same picture, byte
  // for byte.
  p.env = {{"PCX16_KEYS", std::nullopt},
           {"PCX16_QUIET", std::nullopt},
           {"PCX16_DISPLAY", "headless"},
           {"PCX16_TIME", "10:09:30"},
           {"PCX16_SNAPSHOT", "screen.png"}};
  p.dir = dir;
  p.input = keys;
  // This entry comes after the nullopt one for the same name and has to take effect over it.
  if (!quiet.empty()) p.env.emplace_back("PCX16_QUIET", quiet);
  p.timeout_seconds = 60;
  Outcome o;
  o.run = testing::RunProcess(p);
  o.screen = testing::ReadFile(dir / "screen.png");
  // The next run may use the same folder; a picture left here could pass for one that run never
  // wrote.
  fs::remove(dir / "screen.png");
  return o;
}

// A PCX header with the given form and a little data after it.
void WriteHeader(const fs::path& file, int manufacturer, int bits, int planes, int row_bytes) {
  // A header of 128 bytes and 64 bytes of data, zero wherever nothing is set below.
  std::string bytes(128 + 64, '\0');
  bytes[0] = static_cast<char>(manufacturer);
  bytes[1] = 5;
  bytes[2] = 1;
  bytes[3] = static_cast<char>(bits);
  bytes[10] = 9;  // Ymax: ten lines
  bytes[65] = static_cast<char>(planes);
  // The row length is stored low byte first: 640 is 280h, so byte 66 gets 80h and byte 67 gets
  // 02h.
  bytes[66] = static_cast<char>(row_bytes & 0xFF);
  bytes[67] = static_cast<char>(row_bytes >> 8);
  std::ofstream(file, std::ios::binary) << bytes;
}

TEST(Notes, SayWhatHappenedToThePictureInOneLineAndChangeNothingElse) {
  const fs::path pictures = fs::path(PCX16_SOURCE_DIR) / "pictures";
  struct Case {
    const char* what;
    const char* program;
    std::string keys;
    std::string note;  // the whole of standard error, with <dir> for the folder
  };
  const std::string fifteen = "abcdefghijklmno";
  // The keys type a name without its extension, and the notes show it with .pcx added. In the cut
  // rows the count is what was typed, not what was kept: fifteen letters and "pqr" make 18. The
  // clock runs on for two seconds so that a note told at each redraw would show up twice.
  const Case cases[] = {
      {"missing picture", "viewer", "mire\n ", "mire.pcx: no such file in <dir>\n"},
      {"missing folder", "viewer", "nowhere/mire\n ",
       "nowhere/mire.pcx: no such folder: <dir>/nowhere\n"},
      {"refused depth", "viewer", "photo\n ",
       "photo.pcx: 8 bits per pixel, 1 plane: not a 16-colour picture, nothing shown\n"},
      {"not a PCX file", "converter", "text\n \n0\n0\n7\n0\n ",
       "text.pcx: not a PCX file (first byte 54h, not 0Ah), nothing shown\n"},
      {"a 16-colour picture for the CGA loader", "cgaview", "paysage\n ",
       "paysage.pcx: 1 bit per pixel, 4 planes: not a CGA four-colour picture (2 bits per pixel, 1 "
       "plane), nothing shown\n"},
      {"clock without its dial, told once", "clock", "{wait 2} ",
       "dialface.pcx: no such file in <dir>\n"},
      {"name cut", "converter", fifteen + "pqr\n \n0\n0\n7\n0\n ",
       "the line typed was cut to the 15 characters the program keeps: \"" + fifteen +
           "\" (18 typed)\n" + fifteen + ".pcx: no such file in <dir>\n"},
      {"a line past the editor's end and the name's length: one note", "converter",
       std::string(200, 'x') + "\n \n0\n0\n7\n0\n ",
       "the line typed was cut to the 15 characters the program keeps: \"" + std::string(15, 'x') +
           "\" (200 typed)\n" + std::string(15, 'x') + ".pcx: no such file in <dir>\n"},
      {"an empty file", "viewer", "empty\n ",
       "empty.pcx: not a PCX file (first byte 00h, not 0Ah), nothing shown\n"},
      {"a picture shown: no note", "viewer", "paysage\n ", ""},
  };
  for (const Case& c : cases) {
    const fs::path dir = testing::FreshDir("notes");
    WriteHeader(dir / "photo.pcx", 0x0A, 8, 1, 640);
    // Apart from its first byte, 'T' or 54h, this header has the 16-colour form of 1 bit and 4
    // planes, so the first byte alone must cause the refusal.
    WriteHeader(dir / "text.pcx", 'T', 1, 4, 80);
    std::ofstream(dir / "empty.pcx").close();
    fs::copy_file(pictures / "paysage.pcx", dir / "paysage.pcx");
    std::string want = c.note;
    // The folder is known only now. The loop ends because the folder's path does not itself
    // contain "<dir>".
    for (std::size_t at; (at = want.find("<dir>")) != std::string::npos;) {
      want.replace(at, 5, dir.string());
    }
    const Outcome noted = RunProgramIn(dir, c.program, c.keys);
    EXPECT_EQ(testing::Slashes(noted.run.err), testing::Slashes(want)) << c.what;
    // The same keys in the same folder with notes off: this run is the measure for code, output
    // and screen.
    const Outcome quiet = RunProgramIn(dir, c.program, c.keys, "1");
    EXPECT_EQ(quiet.run.err, "") << c.what;
    EXPECT_EQ(noted.run.code, quiet.run.code) << c.what;
    EXPECT_EQ(noted.run.out, quiet.run.out) << c.what;
    // Without this, two runs that both left an empty screen would pass the comparison below.
    EXPECT_FALSE(noted.screen.empty()) << c.what;
    EXPECT_EQ(noted.screen, quiet.screen) << c.what;
  }
}

TEST(Notes, TheQuietSwitchTakesZeroOrOne) {
  // "0" behaves as if the variable were not set, so the note appears. Any other word than 0 or 1
  // ends the program with code 2 before it writes output.
  const fs::path dir = testing::FreshDir("quiet");
  const Outcome zero = RunProgramIn(dir, "viewer", "mire\n ", "0");
  EXPECT_EQ(zero.run.code, 0);
  EXPECT_EQ(testing::Slashes(zero.run.err),
            testing::Slashes("mire.pcx: no such file in " + dir.string() + "\n"));
  const Outcome yes = RunProgramIn(dir, "viewer", "mire\n ", "yes");
  EXPECT_EQ(yes.run.code, 2);
  EXPECT_EQ(yes.run.out, "");
  EXPECT_EQ(yes.run.err, "viewer: PCX16_QUIET must be 0 or 1, not \"yes\"\n");
}

TEST(Notes, AFolderNameWithControlCharactersStaysOnOneLine) {
#ifdef _WIN32
  // The skip returns from the test, so nothing below it runs on Windows.
  GTEST_SKIP() << "Windows file names hold no control characters";
#endif
  // The name holds a line feed and an ESC sequence; printed raw, they would break the line and
  // clear a terminal.
  const fs::path dir = testing::FreshDir("notes") / "we\nird\033[2J";
  fs::create_directories(dir);
  const Outcome noted = RunProgramIn(dir, "viewer", "mire\n ");
  // Only the last part of the path is escaped, with doubled backslashes in the source for single
  // ones in the note: the line feed becomes \x0A and ESC becomes \x1B.
  const std::string shown = (dir.parent_path() / "we\\x0Aird\\x1B[2J").string();
  EXPECT_EQ(noted.run.err, "mire.pcx: no such file in " + shown + "\n");
}

}  // namespace
}  // namespace pcx16
