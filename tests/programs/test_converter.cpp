// converter end to end on the machine model: the screens, the corner prompts,
// the constant text byte for byte, its failures, and a Pascal compiler reading it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "converter/converter.h"
#include "pcxfile/header.h"
#include "pcxfile/writer.h"
#include "platform/host/run/program.h"
#include "tests/support/run_program.h"
#include "tests/support/system_fixtures.h"
#include "tests/support/test_host.h"

namespace pcx16 {
namespace {

using testing::FreshDir;
using testing::TestMachine;

// A 640 x 480 four-plane picture whose colour values come from a function.
void WritePicture(const std::filesystem::path& file, const std::function<int(int, int)>& colour) {
  // Colour-map bytes run from 0 to 47 * 5 = 235, so the cast to a byte loses nothing.
  pcxfile::PcxHeader f;
  for (std::size_t i = 0; i < 48; ++i) f.ColorMap[i] = static_cast<std::uint8_t>(i * 5);
  std::vector<std::uint8_t> bytes = pcxfile::HeaderBytes(f);
  // Rows go out as four plane rows each, plane 0 first. The loop order matters because the encoded
  // rows carry no position of their own.
  for (int y = 0; y < 480; ++y)
    for (int k = 0; k < 4; ++k) {
      // Plane k holds bit k of each pixel's colour, eight pixels to a byte with the leftmost in
      // the top bit. A set bit at x = 10 becomes 0x20 in byte 1. The row must start at zero, since
      // the loop only sets bits.
      std::uint8_t row[80] = {};
      for (int x = 0; x < 640; ++x)
        if ((colour(x, y) >> k) & 1)
          row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
      pcxfile::EncodeRow(bytes, {row, 80});
    }
  testing::WriteFile(file, bytes);
}

// Binary mode keeps the CR LF pairs that the tests compare. A file that cannot be opened gives an
// empty string, so it shows up as a text mismatch and not as an exception.
std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The code starts at -1, which no test here expects, so a result that was never filled in cannot
// pass for a normal end.
struct RunResult {
  int code = -1;
  std::string console;
};

// Name line, the key after the explanation, the coordinate lines, the last key.
RunResult Convert(const std::filesystem::path& dir, std::string_view script,
                  const std::function<void(testing::TestHost&)>& more = {}) {
  // Each call gets a new machine, but the folder is the caller's, so pictures and output files
  // carry over from one run to the next.
  TestMachine tm(dir);
  tm.host.Type(script);
  if (more) more(tm.host);
  RunResult r;
  r.code = RunOnMachine(*tm, converter::Main);
  r.console = tm.host.console;
  return r;
}

// Script("dot", 5, 7, 5, 7) gives "dot\n 5\n7\n5\n7\n ". The space before the first number is the
// key that leaves the explanation, and the last space is the closing key.
std::string Script(std::string_view name, int x1, int y1, int x2, int y2) {
  std::ostringstream s;
  s << name << "\n " << x1 << "\n" << y1 << "\n" << x2 << "\n" << y2 << "\n ";
  return s.str();
}

TEST(Converter, DotAndBallExamplesByteForByte) {
  const auto dir = FreshDir("examples");
  // The background is colour 3, so reading a neighbouring pixel by mistake would give the plane
  // bytes 0,0,128,128. The dot itself has colour 15 and gives 128 four times, between the four
  // size bytes and two closing zeros: 10 values.
  WritePicture(dir / "dot.pcx", [](int x, int y) { return x == 5 && y == 7 ? 15 : 3; });
  WritePicture(dir / "ball.pcx",
               [](int x, int y) { return x >= 32 && x < 48 && y >= 10 && y < 12 ? 15 : 0; });
  EXPECT_EQ(Convert(dir, Script("dot", 5, 7, 5, 7)).code, 0);
  EXPECT_EQ(ReadAll(dir / "dot"),
            "CONST dot : Array [ 1..10] of Byte = \r\n (0,0,0,0,128,128,128,128,0,0);");
  // The ball is 16 x 2 pixels: size bytes 15,0,1,0, then 2 bytes * 4 planes * 2 rows = 16 times
  // 255, then 0,0, which makes 22. The first line of values ends after 19 of them.
  EXPECT_EQ(Convert(dir, Script("ball", 32, 10, 47, 11)).code, 0);
  EXPECT_EQ(ReadAll(dir / "ball"),
            "CONST ball : Array [ 1..22] of Byte = \r\n"
            " (15,0,1,0,255,255,255,255,255,255,255,255,255,255,255,255,255,255,255,\r\n"
            " 255,0,0);");
}

// The rectangle is 41 x 41 pixels, so a plane row takes 6 bytes and the array has 4 + 4 * 6 * 41 +
// 2 = 990 elements whichever corner is typed first.
TEST(Converter, CornersInAnyOrderGiveTheSameImage) {
  const auto dir = FreshDir("orders");
  WritePicture(dir / "pic.pcx", [](int x, int y) { return (x * 7 + y * 3) % 16; });
  struct Corners {
    int x1, y1, x2, y2;
  };
  std::string first;
  for (const Corners c : {Corners{100, 50, 140, 90}, Corners{140, 90, 100, 50},
                          Corners{140, 50, 100, 90}, Corners{100, 90, 140, 50}}) {
    ASSERT_EQ(Convert(dir, Script("pic", c.x1, c.y1, c.x2, c.y2)).code, 0);
    const std::string text = ReadAll(dir / "pic");
    EXPECT_TRUE(text.starts_with("CONST pic : Array [ 1..990] of Byte = \r\n ("))
        << text.substr(0, 50);
    // The first order supplies the reference, and the other three must match it to the byte. The
    // output file is rewritten on each pass, so its text has to be kept here.
    if (first.empty()) first = text;
    EXPECT_EQ(text, first) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }
}

TEST(Converter, SizesFromOnePixelToTheLargestFullWidthRectangle) {
  const auto dir = FreshDir("sizes");
  WritePicture(dir / "s.pcx", [](int x, int) { return x % 16; });
  struct Case {
    int x1, y1, x2, y2;
    const char* size;
    std::size_t lines;
  };
  // One line holds the declaration, the next 19 values, and those after it 18 each, rounded up.
  // For 2886 values that is 1 + 1 + 160 = 162 lines; 10 values fit on the first value line.
  for (const Case c :
       {Case{0, 0, 0, 0, "10", 2}, Case{0, 0, 639, 203, "65286", 1 + 1 + (65286 - 19 + 17) / 18},
        Case{300, 227, 347, 346, "2886", 1 + 161}}) {
    ASSERT_EQ(Convert(dir, Script("s", c.x1, c.y1, c.x2, c.y2)).code, 0);
    const std::string text = ReadAll(dir / "s");
    EXPECT_TRUE(
        text.starts_with(std::string("CONST s : Array [ 1..") + c.size + "] of Byte = \r\n"))
        << c.size;
    // The text has no line end after its last line, so the count is one more than the number of CR
    // LF pairs. Writing the bound as i + 1 avoids an unsigned wrap on an empty text.
    std::size_t lines = 1;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
      lines += text[i] == '\r' && text[i + 1] == '\n';
    EXPECT_EQ(lines, c.lines) << c.size;
    EXPECT_EQ(text.substr(text.size() - 6), ",0,0);") << "the two bytes behind the image are 0 0";
  }
}

// With no name the text goes to the console and the constant's name is blank, which leaves two
// spaces after CONST. No picture was written, so the pixel captured is 0.
TEST(Converter, EmptyNameWritesTheTextToTheConsole) {
  const auto dir = FreshDir("empty");
  const RunResult r = Convert(dir, Script("", 0, 0, 0, 0));
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.console.find("CONST  : Array [ 1..10] of Byte = \r\n (0,0,0,0,0,0,0,0,0,0);"),
            std::string::npos)
      << r.console;
}

TEST(Converter, LongNamesKeepTheirFirstFifteenCharacters) {
  const auto dir = FreshDir("long");
  // The picture is stored under the 15-letter name, so the 255s in the result show that the
  // shortened name is used for reading as well as for the output file. Colour 9 sets planes 3 and
  // 0, hence 255,0,0,255.
  WritePicture(dir / "abcdefghijklmno.pcx", [](int, int) { return 9; });
  EXPECT_EQ(Convert(dir, Script("abcdefghijklmnopqrstuvwxyz", 0, 0, 7, 0)).code, 0);
  EXPECT_EQ(ReadAll(dir / "abcdefghijklmno"),
            "CONST abcdefghijklmno : Array [ 1..10] of Byte = \r\n (7,0,0,0,255,0,0,255,0,0);");
}

TEST(Converter, NumberSyntaxAtThePrompts) {
  const auto dir = FreshDir("numbers");
  WritePicture(dir / "n.pcx", [](int, int) { return 1; });
  // Blank lines are skipped, a second number on the line is dropped, $ is hexadecimal.
  EXPECT_EQ(Convert(dir, "n\n \n\n  3 99\n$1F\n3\n$1f 7\n ").code, 0);
  // The lines typed give X1 = 3, Y1 = 31, X2 = 3 and Y2 = 31, a single pixel and thus 10 values.
  // Taking the 99 or the 7 as an answer of its own would change the rectangle.
  EXPECT_TRUE(ReadAll(dir / "n").starts_with("CONST n : Array [ 1..10] of Byte = \r\n (0,"));
  // Letters straight after digits make the number invalid, and the program ends there with error
  // 106, so the script needs no further keys.
  const RunResult bad = Convert(dir, "n\n 12abc\n");
  EXPECT_EQ(bad.code, 106);
  EXPECT_NE(bad.console.find("Runtime error 106 at "), std::string::npos) << bad.console;
}

TEST(Converter, OffScreenValuesAndTooLargeRectanglesAreAskedAgain) {
  const auto dir = FreshDir("again");
  WritePicture(dir / "r.pcx", [](int, int) { return 2; });
  // Each hold stops at a prompt; the test records whether a remark stands at
  // (10, 70) on that screen.
  std::vector<bool> remark_shown;
  TestMachine tm(dir);
  // The area searched is one text row, 8 pixels high. Any pixel that is not 0 counts, so the test
  // does not depend on the wording of the remark.
  tm.host.on_blocking_read = [&remark_shown](Machine& m) {
    bool any = false;
    for (int y = 70; y < 78; ++y)
      for (int x = 10; x < 400; ++x) any |= m.vga.Pixel(x, y) != 0;
    remark_shown.push_back(any);
  };
  // The name and the key after the explanation are typed without a hold, so the first entry
  // recorded belongs to the first X1 prompt.
  tm.host.Type("r\n ");
  for (const char* line : {"-1", "640", "0", "480", "0", "639", "479",  // too large: 640 x 480
                           "0", "0", "1", "1"}) {
    tm.host.Hold();
    tm.host.Type(line);
    tm.host.Type("\n");
  }
  tm.host.Type(" ");
  EXPECT_EQ(RunOnMachine(*tm, converter::Main), 0);
  // X1 twice off the screen, Y1 once, then a rectangle too large starts over.
  const std::vector<bool> want = {false, true, true,  false, true, false,
                                  false, true, false, false, false};
  EXPECT_EQ(remark_shown, want);
  // The accepted corners 0,0 and 1,1 give 2 x 2 pixels: 4 + 4 * 1 * 2 + 2 = 14.
  EXPECT_TRUE(ReadAll(dir / "r").starts_with("CONST r : Array [ 1..14] of Byte = \r\n"));
}

TEST(Converter, OutputFileFailures) {
  const auto dir = FreshDir("fail");
  WritePicture(dir / "full.pcx", [](int x, int) { return x % 16; });
  // A missing folder: DOS error 3 as the run-time error.
  {
    TestMachine tm(dir);
    tm.host.Type(Script("gone\\x", 0, 0, 7, 0));
    EXPECT_EQ(RunOnMachine(*tm, converter::Main), 3);
    EXPECT_NE(tm.host.console.find("Runtime error 003 at "), std::string::npos);
  }
  // A full disk: error 101, and what was written before stays.
  if (const auto full = testing::FullDevice()) {
    // The link carries the output name, so the program opens the full device through it. The whole
    // part is skipped where the system offers no such device.
    std::filesystem::create_symlink(*full, dir / "full");
    TestMachine tm(dir);
    tm.host.Type(Script("full", 0, 0, 639, 10));
    EXPECT_EQ(RunOnMachine(*tm, converter::Main), 101);
    EXPECT_NE(tm.host.console.find("Runtime error 101 at "), std::string::npos);
    // The link must outlive the error: a program that removed its output after a failed write
    // would delete it.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "full"));
  }
  // A read-only file of that name: error 5, its old text kept, also when the
  // program runs as root (who may write any file).
  std::ofstream(dir / "kept") << "old text";
  std::filesystem::permissions(dir / "kept", std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::group_read |
                                                 std::filesystem::perms::others_read);
  {
    TestMachine tm(dir);
    tm.host.Type(Script("kept", 0, 0, 7, 0));
    EXPECT_EQ(RunOnMachine(*tm, converter::Main), 5);
    EXPECT_NE(tm.host.console.find("Runtime error 005 at "), std::string::npos);
    EXPECT_EQ(ReadAll(dir / "kept"), "old text");
  }
}

TEST(Converter, TheDisplayStaysInGraphicsModeAtTheEnd) {
  const auto dir = FreshDir("mode");
  TestMachine tm(dir);
  tm.host.Type(Script("none", 0, 0, 0, 0));
  EXPECT_EQ(RunOnMachine(*tm, converter::Main), 0);
  // 12h is the 640 x 480 graphics mode; the program must not set text mode before it ends.
  EXPECT_EQ(tm->vga.mode(), 0x12);
  // No picture: the capture reads the cleared screen.
  EXPECT_EQ(ReadAll(dir / "none"),
            "CONST none : Array [ 1..10] of Byte = \r\n (0,0,0,0,0,0,0,0,0,0);");
}

// The constant text inside a real Pascal program, compiled by Free Pascal,
// gives back the captured bytes.
TEST(Converter, FreePascalCompilesTheTextToTheCapturedBytes) {
  if (!testing::FindProgram("fpc")) GTEST_SKIP() << "fpc is not installed";
  const auto dir = FreshDir("fpc");
  WritePicture(dir / "sprite.pcx", [](int x, int y) { return (x ^ y) % 16; });
  TestMachine tm(dir);
  tm.host.Type(Script("sprite", 13, 20, 60, 139));
  ASSERT_EQ(RunOnMachine(*tm, converter::Main), 0);
  // What GetImage gives for the same rectangle on the same screen.
  std::vector<std::uint8_t> want(2886, 0);
  // InitGraph takes both variables by reference. No driver is registered here, so this start
  // relies on the converter having run on the same machine first.
  int driver = kVgaDriver, mode = kVgaHi;
  tm->graph.InitGraph(driver, mode, "");
  pcxshow::PcxShow(*tm).ShowPcx(PString<255>("sprite.pcx"));
  // GetImage leaves the last two of the 2886 bytes untouched. They are 0 from the vector's
  // construction, which matches the 0,0 that closes the constant.
  tm->graph.GetImage(13, 20, 60, 139, want.data());

  // The include directive names the converter's output file as it stands, without an extension.
  // High(sprite) takes the count from the declaration, so a wrong array bound would change the
  // size of out.bin.
  std::ofstream(dir / "dump.pas")
      << "program dump;\n{$I sprite}\nvar f: file of Byte; i: Integer;\n"
      << "begin\n  Assign(f, 'out.bin'); Rewrite(f);\n"
      << "  for i := 1 to High(sprite) do Write(f, sprite[i]);\n  Close(f);\nend.\n";
  // The dump program runs only if the compiler succeeds, so a non-zero code covers a failure of
  // either step.
  const testing::ProcessResult built = testing::RunLine(dir, "fpc -v0 dump.pas && ./dump");
  ASSERT_EQ(built.code, 0) << built.out << built.err;
  const std::string got = ReadAll(dir / "out.bin");
  ASSERT_EQ(got.size(), want.size());
  EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.end()), want);
}

}  // namespace
}  // namespace pcx16
