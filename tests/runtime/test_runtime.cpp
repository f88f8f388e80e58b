// The runtime services: console line editor, number reads, keystrokes,
// Ctrl-Break, text files, heap, rounding, speaker, time and error reports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/system_fixtures.h"
#include "tests/support/test_host.h"

namespace pcx16 {
namespace {

using testing::FreshDir;
using testing::TestMachine;

// Runs a piece of program and returns its exit code (0 when it returns).
int RunPart(TestMachine& tm, const std::function<void(Runtime&)>& body) {
  // Only ProgramEnd is caught, so any other exception still reaches the test framework. When the
  // body ends this way the rest of it is skipped, and variables it captured keep whatever they
  // held at that moment.
  try {
    body(tm->runtime);
    return 0;
  } catch (const ProgramEnd& end) {
    return end.code;
  }
}

// Binary mode keeps CR LF pairs as they are on disk, so byte-exact comparisons work. A file that
// cannot be opened reads as an empty string.
std::string ReadFileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The code is padded to three digits, so 3 gives "Runtime error 003 at 0000:0000." followed by CR
// LF. That is 33 characters plus the terminating zero, which fits the 48-byte buffer.
std::string Report(int code) {
  char text[48];
  std::snprintf(text, sizeof text, "Runtime error %03d at 0000:0000.\r\n", code);
  return text;
}

// --- Numbers from the console ---------------------------------------------------

struct NumberCase {
  const char* typed;
  // Not looked at when exit_code is set: the test then expects the variable to be 0.
  std::int16_t value;  // what the 16-bit variable holds after a normal read
  int exit_code;       // 0, or the run-time error
};

TEST(ReadNumber, SyntaxAndSixteenBitResult) {
  // A number is range-checked as 32 bits and then cut to its low 16. So 70000 gives 70000 - 65536
  // = 4464, $FFFF gives -1, and -2147483648 gives 0 because its low word is zero. 2147483648 does
  // not fit 32 bits and is error 106 instead. A sign may stand before the $, but a second sign is
  // an error.
  const NumberCase cases[] = {
      {"12\n", 12, 0},
      {"$1F\n", 31, 0},
      {"$1f\n", 31, 0},
      {"70000\n", 4464, 0},
      {"-5\n", -5, 0},
      {"+7\n", 7, 0},
      {"-$10\n", -16, 0},
      {"$FFFF\n", -1, 0},
      {"32768\n", -32768, 0},
      {"-2147483648\n", 0, 0},
      {"\n\n   \n  42   \n", 42, 0},  // blanks and empty lines before the number
      {"12 34\n", 12, 0},
      {"000000000000000000000000000000007\n", 0, 0},  // only 32 characters form the token
      {"12abc\n", 0, 106},
      {"$\n", 0, 106},
      {"-\n", 0, 106},
      {"+-1\n", 0, 106},
      {"$1G\n", 0, 106},
      {"1.5\n", 0, 106},
      {"2147483648\n", 0, 106},
      {"-2147483649\n", 0, 106},
      {"$100000000\n", 0, 106},
      {"abc\n", 0, 106},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Each case gets its own machine, so unread keys, the I/O result and the error report of one
    // case cannot reach the next.
    TestMachine tm;
    tm.host.Type(c.typed);
    // 99 is no expected result in the table, so a failed read that left the variable untouched
    // would be noticed.
    std::int16_t v = 99;
    // A bad number is recorded in the I/O result, and IoCheck is what turns that result into the
    // end of the program. Both calls are needed to see the exit code.
    const int code = RunPart(tm, [&](Runtime& rt) {
      rt.ReadNumber(v);
      rt.IoCheck();
    });
    EXPECT_EQ(code, c.exit_code);
    if (c.exit_code == 0) {
      EXPECT_EQ(v, c.value);
      EXPECT_EQ(tm->runtime.error_report(), "");
    } else {
      EXPECT_EQ(v, 0);
      EXPECT_EQ(tm->runtime.error_report(), Report(c.exit_code));
      EXPECT_EQ(tm->runtime.io_result(), 0);  // reset by the check
    }
  }
}

// The same syntax without the cut to 16 bits. Hexadecimal digits fill the whole word, so $FFFFFFFF
// is -1 and $80000000 the minimum. Leading zeros do not count as overflow: $0000000012 has ten
// digits and still gives 18.
TEST(ReadNumber, ThirtyTwoBitRange) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"2147483647\n", 2147483647}, {"-2147483648\n", std::numeric_limits<std::int32_t>::min()},
      {"$FFFFFFFF\n", -1},          {"$80000000\n", std::numeric_limits<std::int32_t>::min()},
      {"$0000000012\n", 18},        {"-$7FFFFFFF\n", -2147483647},
  };
  for (const auto& [typed, want] : cases) {
    SCOPED_TRACE(typed);
    TestMachine tm;
    tm.host.Type(typed);
    std::int32_t v = 0;
    // There is no IoCheck here, so the I/O result is tested directly below; an exit code of 0
    // alone would not show a rejected number.
    EXPECT_EQ(RunPart(tm, [&](Runtime& rt) { v = rt.ReadNumber32(); }), 0);
    EXPECT_EQ(v, want);
    EXPECT_EQ(tm->runtime.io_result(), 0);
  }
}

TEST(ReadNumber, InvalidNumberEndsWithTheReportOnTheConsole) {
  TestMachine tm;
  tm.host.Type("12abc\n");
  const int code = RunPart(tm, [](Runtime& rt) {
    std::int16_t v = 0;
    rt.ReadNumber(v);
    rt.IoCheck();
  });
  EXPECT_EQ(code, 106);
  // The typed line is echoed in full with its line end before the number is judged, so the report
  // starts on a line of its own.
  EXPECT_EQ(tm.host.console, "12abc\r\nRuntime error 106 at 0000:0000.\r\n");
}

TEST(ReadNumber, RestOfTheLineIsDiscardedAndTheNextReadTakesANewLine) {
  TestMachine tm;
  // The first read takes 12 and drops " 34"; if the rest were kept, b would become 34. The second
  // read skips the empty line, takes 56 and drops " x", which leaves "name" for the line read.
  tm.host.Type("12 34\n\n56 x\nname\n");
  std::int16_t a = 0, b = 0;
  std::string s;
  EXPECT_EQ(RunPart(tm,
                    [&](Runtime& rt) {
                      rt.ReadNumber(a);
                      rt.IoCheck();
                      rt.ReadNumber(b);
                      rt.IoCheck();
                      s = rt.ReadLineText(255);
                    }),
            0);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 56);
  EXPECT_EQ(s, "name");
}

TEST(ReadNumber, OnlyBlankLinesKeepWaiting) {
  // The test host presses Ctrl-Break when a read finds no key left.
  TestMachine tm;
  // A blank line is neither a zero nor an error: the read echoes it and asks for another. The
  // console therefore shows the three line ends, with the two blanks, before the ^C that ends the
  // program with code 255.
  tm.host.Type("\n  \n\n");
  EXPECT_EQ(RunPart(tm,
                    [](Runtime& rt) {
                      std::int16_t v = 0;
                      rt.ReadNumber(v);
                    }),
            255);
  EXPECT_EQ(tm.host.console, "\r\n  \r\n\r\n^C\r\n");
}

// --- The line editor -------------------------------------------------------------

Keystroke Ctrl(char letter) { return KeystrokeForCtrlLetter(letter); }
// MakeKey takes the scan code first and the character second. The editor acts on the character; a
// key whose character is 0 has none.
constexpr Keystroke kBs = MakeKey(scan::kBackspace, 0x08);
constexpr Keystroke kEsc = MakeKey(scan::kEsc, 0x1B);
constexpr Keystroke kEnter = MakeKey(scan::kEnter, 0x0D);
constexpr Keystroke kF1 = MakeKey(scan::kF1, 0x00);
// With a scan code other than 0, the character 0xE0 marks an extended key and is ignored by the
// editor. The same character with scan code 0 is ordinary text, as the code page 437 case shows.
constexpr Keystroke kGreyUp = MakeKey(scan::kUp, 0xE0);
constexpr Keystroke kTabKey = MakeKey(scan::kTab, 0x09);

struct EditCase {
  const char* name;
  std::vector<Keystroke> keys;  // typed after the previous line "hello"
  std::string line;
  // What the second line alone adds to the console; the test puts the echo of "hello" in front of
  // it.
  std::string echo;
};

// The cast keeps bytes above 0x7F from turning negative where char is signed.
std::vector<Keystroke> Keys(std::string_view text) {
  std::vector<Keystroke> out;
  for (const char c : text) out.push_back(KeystrokeForChar(static_cast<std::uint8_t>(c)));
  return out;
}

// Lets a table row join typed text and special keys in one expression. The left operand is taken
// by value, so appending to it leaves the caller's vector alone.
std::vector<Keystroke> operator+(std::vector<Keystroke> a, const std::vector<Keystroke>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(LineEditor, EditingKeys) {
  // Rubbing out one character takes three: step back, overwrite with a blank, step back again. Esc
  // and Ctrl-A send this once for every character typed so far.
  const std::string rub = "\b \b";
  // Ctrl-D copies one character of the previous line from the current position, and Ctrl-F copies
  // the rest. After "X" the position is 1, so Ctrl-F adds "ello" and gives "Xello"; after
  // "abcdefg" the position is past the five letters of "hello" and nothing is added. A backspace
  // on an empty line echoes nothing.
  const EditCase cases[] = {
      {"plain", Keys("abc") + std::vector{kEnter}, "abc", "abc\r\n"},
      {"backspace", Keys("abc") + std::vector{kBs} + Keys("d") + std::vector{kEnter}, "abd",
       "abc" + rub + "d\r\n"},
      {"ctrl-s", Keys("ab") + std::vector{Ctrl('S'), kEnter}, "a", "ab" + rub + "\r\n"},
      {"backspace on empty", {kBs, kBs, kEnter}, "", "\r\n"},
      {"esc", Keys("abc") + std::vector{kEsc} + Keys("x") + std::vector{kEnter}, "x",
       "abc" + rub + rub + rub + "x\r\n"},
      {"ctrl-a", Keys("ab") + std::vector{Ctrl('A'), kEnter}, "", "ab" + rub + rub + "\r\n"},
      {"ctrl-d twice", {Ctrl('D'), Ctrl('D'), kEnter}, "he", "he\r\n"},
      {"ctrl-f after typing", Keys("X") + std::vector{Ctrl('F'), kEnter}, "Xello", "Xello\r\n"},
      {"ctrl-f then ctrl-d", {Ctrl('F'), Ctrl('D'), kEnter}, "hello", "hello\r\n"},
      {"ctrl-f past the previous line", Keys("abcdefg") + std::vector{Ctrl('F'), kEnter}, "abcdefg",
       "abcdefg\r\n"},
      {"control characters ignored",
       Keys("a") + std::vector{Ctrl('Z'), Ctrl('B'), kTabKey, Ctrl('J')} + Keys("b") +
           std::vector{kEnter},
       "ab", "ab\r\n"},
      {"extended keys ignored",
       Keys("a") + std::vector{kF1, kGreyUp} + Keys("b") + std::vector{kEnter}, "ab", "ab\r\n"},
      {"code page 437 characters",
       {MakeKey(0, 0x82), MakeKey(0, 0xE0), MakeKey(0, 0x85), kEnter},
       "\x82\xE0\x85",
       "\x82\xE0\x85\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine tm;
    // This first line becomes the previous line that Ctrl-D and Ctrl-F copy from.
    tm.host.Type("hello\n");
    for (const Keystroke k : c.keys) tm.host.Key(k);
    std::string first, second;
    ASSERT_EQ(RunPart(tm,
                      [&](Runtime& rt) {
                        // Both reads run on the same Runtime, because the previous line has to
                        // survive from the first to the second.
                        first = rt.ReadLineText(255);
                        second = rt.ReadLineText(255);
                      }),
              0);
    EXPECT_EQ(first, "hello");
    EXPECT_EQ(second, c.line);
    EXPECT_EQ(tm.host.console, "hello\r\n" + c.echo);
  }
}

TEST(LineEditor, EchoGoesToTheScreenAtTheBiosCursor) {
  TestMachine tm;
  // PlaceCursor takes column then row, both counted from 1, while the BIOS cursor is read back
  // counted from 0. Column 5, row 3 is cell 2 * 80 + 4, at two bytes a cell. After Enter the
  // cursor is at row 3, column 0 in the BIOS count, one line below the echo.
  tm->runtime.PlaceCursor(5, 3);
  tm.host.Type("ab\n");
  ASSERT_EQ(RunPart(tm, [](Runtime& rt) { rt.ReadLineText(255); }), 0);
  EXPECT_EQ(tm->vga.ReadB800((2 * 80 + 4) * 2), 'a');
  EXPECT_EQ(tm->vga.ReadB800((2 * 80 + 5) * 2), 'b');
  EXPECT_EQ(tm->bios.cursor_row(), 3);
  EXPECT_EQ(tm->bios.cursor_column(), 0);
}

TEST(LineEditor, TakesAtMost126Characters) {
  TestMachine tm;
  // The last four of the 130 characters are neither stored nor echoed, but Enter is still accepted
  // on a full line.
  tm.host.Type(std::string(130, 'x') + "\n");
  // The second line is filled to its limit, then a backspace makes room for one character: "z" is
  // taken and "w" is dropped, which gives 125 y's and a z.
  tm.host.Type(std::string(126, 'y'));
  tm.host.Key(kBs);
  tm.host.Type("zw\n");
  std::string first, second;
  ASSERT_EQ(RunPart(tm,
                    [&](Runtime& rt) {
                      first = rt.ReadLineText(255);
                      second = rt.ReadLineText(255);
                    }),
            0);
  EXPECT_EQ(first, std::string(126, 'x'));
  EXPECT_EQ(second, std::string(125, 'y') + "z");
  EXPECT_EQ(tm.host.console.substr(0, 128), std::string(126, 'x') + "\r\n");
}

TEST(LineEditor, KeptScanCodeIsDroppedBeforeALineIsRead) {
  TestMachine tm;
  // F1 has no character, so the first ReadKeystroke returns 0 and keeps its scan code for the next
  // call. Reading a line in between throws that code away; otherwise k2 would be the scan code
  // instead of 'q'.
  tm.host.Key(kF1);
  tm.host.Type("ab\nq");
  std::uint8_t k1 = 1, k2 = 0;
  std::string line;
  ASSERT_EQ(RunPart(tm,
                    [&](Runtime& rt) {
                      k1 = rt.ReadKeystroke();
                      line = rt.ReadLineText(255);
                      k2 = rt.ReadKeystroke();
                    }),
            0);
  EXPECT_EQ(k1, 0);
  EXPECT_EQ(line, "ab");
  EXPECT_EQ(k2, 'q');
}

TEST(ReadLine, CutsToTheStringsMaximum) {
  TestMachine tm;
  // The first line has 21 letters and the string holds 15. The six letters cut off are lost with
  // their line and must not turn up in the next read, which gets "next". The third line has the
  // editor's full 126 characters and reaches the longer string uncut.
  tm.host.Type("abcdefghijklmnopqrstu\nnext\n" + std::string(126, 'n') + "\n");
  PString<15> name;
  PString<15> after;
  PString<255> big;
  ASSERT_EQ(RunPart(tm,
                    [&](Runtime& rt) {
                      rt.ReadLine(name);
                      rt.ReadLine(after);
                      rt.ReadLine(big);
                      rt.IoCheck();
                    }),
            0);
  EXPECT_EQ(name.view(), "abcdefghijklmno");
  EXPECT_EQ(after.view(), "next");
  EXPECT_EQ(big.str(), std::string(126, 'n'));
}

// --- Keystrokes ------------------------------------------------------------------

TEST(Keystrokes, KeyWaitingLeavesTheKeyForReadKeystroke) {
  TestMachine tm;
  tm.host.Type("k");
  bool w1 = false, w2 = false;
  std::uint8_t k = 0;
  ASSERT_EQ(RunPart(tm,
                    [&](Runtime& rt) {
                      // Looking twice shows that KeyWaiting does not take the key: it is still
                      // there for ReadKeystroke.
                      w1 = rt.KeyWaiting();
                      w2 = rt.KeyWaiting();
                      k = rt.ReadKeystroke();
                    }),
            0);
  EXPECT_TRUE(w1);
  EXPECT_TRUE(w2);
  EXPECT_EQ(k, 'k');
  EXPECT_TRUE(tm->keyboard.Empty());
}

TEST(Keystrokes, KeyWithoutCharacterGivesZeroThenItsScanCode) {
  // Both forms of an extended key, with character 0 and with 0xE0, must look the same to the
  // program: first 0, then the scan code.
  for (const Keystroke key : {MakeKey(scan::kUp, 0x00), MakeKey(scan::kUp, 0xE0)}) {
    SCOPED_TRACE(key);
    TestMachine tm;
    tm.host.Key(key);
    std::uint8_t k1 = 9, k2 = 0, k3 = 0;
    bool waiting = false;
    ASSERT_EQ(RunPart(tm,
                      [&](Runtime& rt) {
                        k1 = rt.ReadKeystroke();
                        waiting = rt.KeyWaiting();  // the kept scan code alone
                        k2 = rt.ReadKeystroke();
                        // Typed after the scan code was fetched, so k3 shows that the kept code is
                        // given out once and normal keys follow.
                        tm.host.Type("a");
                        k3 = rt.ReadKeystroke();
                      }),
              0);
    EXPECT_EQ(k1, 0);
    EXPECT_TRUE(waiting);
    EXPECT_EQ(k2, scan::kUp);
    EXPECT_EQ(k3, 'a');
  }
}

TEST(Keystrokes, KeyWaitingWithNoKeyMovesVirtualTimeOn) {
  TestMachine tm;
  // The virtual clock counts hundredths of a second, so 1000 is 00:00:10.00.
  tm->time.SetVirtual(1000);
  bool w = true;
  // The second look happens only because the first returned false, so a false result proves that
  // both found no key. Each look costs time, which lets a loop that polls for a key make progress
  // under a virtual clock.
  ASSERT_EQ(RunPart(tm, [&](Runtime& rt) { w = rt.KeyWaiting() || rt.KeyWaiting(); }), 0);
  EXPECT_FALSE(w);
  // The first look finds the start (00:00:10.05, its first tick); the second
  // moves on a tick.
  EXPECT_EQ(tm->time.Now(), 1010u);
}

// --- Ctrl-Break -------------------------------------------------------------------

struct BreakCase {
  const char* name;
  std::function<void(Runtime&)> body;
  // Holds the echo of keys handled before the break as well as the ^C itself. ReadKeystroke echoes
  // nothing, so its cases show the ^C alone.
  std::string console;
};

TEST(CtrlBreak, EndsTheProgramAtTheNextConsoleAccess) {
  const BreakCase cases[] = {
      {"during ReadLine", [](Runtime& rt) { rt.ReadLineText(255); }, "ab^C\r\n"},
      {"during ReadNumber",
       [](Runtime& rt) {
         std::int16_t v = 0;
         rt.ReadNumber(v);
       },
       "ab^C\r\n"},
      {"during ReadKeystroke",
       [](Runtime& rt) {
         // Three reads for two keys, so the last one has to meet the break instead of the "c"
         // typed after it.
         rt.ReadKeystroke();
         rt.ReadKeystroke();
         rt.ReadKeystroke();
       },
       "^C\r\n"},
      {"during KeyWaiting",
       [](Runtime& rt) {
         rt.ReadKeystroke();
         rt.ReadKeystroke();
         // Seeing the "c" typed after the break would end this loop normally, and the body would
         // return 0 instead of 255.
         while (!rt.KeyWaiting()) {
         }
       },
       "^C\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine tm;
    tm.host.Type("ab");
    tm.host.CtrlBreak();
    tm.host.Type("cd\n");  // typed after the break
    EXPECT_EQ(RunPart(tm, c.body), 255);
    EXPECT_EQ(tm.host.console, c.console);
    // The break is used up and takes the keys typed after it along, so "cd" is gone. It is an
    // ordinary program end, not a run-time error, and therefore leaves no report.
    EXPECT_FALSE(tm->keyboard.break_pending());
    EXPECT_TRUE(tm->keyboard.Empty());
    EXPECT_EQ(tm->runtime.error_report(), "");
  }
}

TEST(CtrlBreak, KeyWaitingLoopWithNoKeyEndsWhenTheHostBreaks) {
  TestMachine tm;
  // No key ever comes, so the loop cannot end by itself; the host's idle limit brings the break
  // that ends it.
  tm.host.idle_limit = 50;
  EXPECT_EQ(RunPart(tm,
                    [](Runtime& rt) {
                      while (!rt.KeyWaiting()) {
                      }
                    }),
            255);
  EXPECT_EQ(tm.host.console, "^C\r\n");
}

TEST(CtrlBreak, PendingBreakStopsAWriteBeforeItsText) {
  TestMachine tm;
  // The break is already pending when the program part starts. WriteLine checks for it before
  // sending text, so the console shows ^C and nothing of "never".
  tm->keyboard.CtrlBreak();
  EXPECT_EQ(RunPart(tm, [](Runtime& rt) { rt.WriteLine("never"); }), 255);
  EXPECT_EQ(tm.host.console, "^C\r\n");
}

TEST(CtrlBreak, ErrorReportIsNotInterruptedByAPendingBreak) {
  TestMachine tm;
  EXPECT_EQ(RunPart(tm,
                    [&](Runtime& rt) {
                      // With both an error and a break waiting, the error wins: IoCheck ends with
                      // 106, and its report is written whole, without a ^C in it.
                      rt.set_io_result(rterr::kInvalidNumber);
                      tm->keyboard.CtrlBreak();
                      rt.IoCheck();
                    }),
            106);
  EXPECT_EQ(tm.host.console, Report(106));
}

// --- Console output ------------------------------------------------------------------

TEST(Console, ClearScreenAndPlaceCursor) {
  TestMachine tm;
  // 80 x 25 cells of two bytes are 4000. The fill differs from a cleared cell in both character
  // and attribute, so the loop below proves that both are reset to a blank and 0x07.
  for (std::uint16_t i = 0; i < 4000; ++i) tm->vga.WriteB800(i, 0x4E);
  // Away from the top left corner, so that the cursor found at 0,0 afterwards is the work of
  // ClearScreen and not its starting value.
  tm->bios.SetCursor(7, 7);
  ASSERT_EQ(RunPart(tm,
                    [](Runtime& rt) {
                      rt.ClearScreen();
                      rt.PlaceCursor(0, 1);   // ignored
                      rt.PlaceCursor(81, 1);  // ignored
                      rt.PlaceCursor(1, 26);  // ignored
                    }),
            0);
  for (std::uint16_t i = 0; i < 4000; i += 2) {
    ASSERT_EQ(tm->vga.ReadB800(i), 0x20) << i;
    ASSERT_EQ(tm->vga.ReadB800(static_cast<std::uint16_t>(i + 1)), 0x07) << i;
  }
  EXPECT_EQ(tm->bios.cursor_row(), 0);
  EXPECT_EQ(tm->bios.cursor_column(), 0);

  ASSERT_EQ(RunPart(tm,
                    [](Runtime& rt) {
                      rt.PlaceCursor(10, 2);
                      rt.WriteLine("Ce");
                      rt.PlaceCursor(80, 25);
                      // Writing the last cell of row 25 scrolls the screen up one row. The "C" put
                      // at column 10, row 2 is then found in the first row at byte 18, and the "z"
                      // in row index 23 instead of 24.
                      rt.Write("z");  // the last cell: the screen scrolls
                    }),
            0);
  EXPECT_EQ(tm->vga.ReadB800(0 * 160 + 18), 'C');  // row 2 scrolled up to row 1
  EXPECT_EQ(tm->vga.ReadB800(23 * 160 + 158), 'z');
  EXPECT_EQ(tm.host.console, "Ce\r\nz");
}

TEST(Console, ClearScreenInTheGraphicsModeClearsThePlanes) {
  TestMachine tm;
  tm->bios.SetMode(0x12);
  for (int k = 0; k < 4; ++k) tm->vga.plane(k).fill(0xFF);
  tm->bios.SetCursor(5, 5);
  ASSERT_EQ(RunPart(tm, [](Runtime& rt) { rt.ClearScreen(); }), 0);
  // Samples the 640 x 480 picture rather than reading each pixel. The step of 13 has no factor in
  // common with 8, so the samples in a row fall on every bit position within a byte.
  for (int y = 0; y < 480; y += 7) {
    for (int x = 0; x < 640; x += 13) ASSERT_EQ(tm->vga.Pixel(x, y), 0) << x << "," << y;
  }
  EXPECT_EQ(tm->bios.cursor_row(), 0);
}

// --- Text files -------------------------------------------------------------------

TEST(TextFiles, ContentIsByteExactWithCrLfAndNoEndMark) {
  const auto dir = FreshDir("files");
  {
    std::ofstream(dir / "out.txt") << std::string(1000, '#');  // emptied by the creation
  }
  TestMachine tm(dir);
  std::string want;
  ASSERT_EQ(RunPart(tm,
                    [&](Runtime& rt) {
                      TextFile f;
                      // Must open the existing out.txt and not add a second file beside it; the
                      // count of one directory entry below checks this on hosts whose file names
                      // are case-sensitive.
                      rt.CreateTextFile(f, "OUT.TXT");  // the existing file, whatever its case
                      rt.IoCheck();
                      rt.WriteText(f, "CONST ");
                      // Numbers are written without padding or separators, so -123 and 0 run
                      // together as "-1230".
                      rt.WriteText(f, std::int32_t{-123});
                      rt.WriteText(f, std::int32_t{0});
                      rt.EndTextLine(f);
                      want = "CONST -1230\r\n";
                      // The 300 numbers and their commas come to 1090 bytes, enough to fill the
                      // text buffer several times, so the test also covers joins between buffer
                      // loads.
                      for (int i = 0; i < 300; ++i) {
                        rt.WriteText(f, std::int32_t{i});
                        rt.WriteText(f, ",");
                        want += std::to_string(i) + ",";
                      }
                      // A byte above 0x7F must reach the file unchanged, with no conversion to
                      // another character set.
                      rt.WriteText(f, "\xE9");
                      want += "\xE9";
                      rt.IoCheck();
                      rt.CloseTextFile(f);
                      rt.IoCheck();
                    }),
            0);
  EXPECT_EQ(ReadFileBytes(dir / "out.txt"), want);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_EQ(tm->dos.open_files(), 0);
  EXPECT_EQ(tm.host.console, "");
}

TEST(TextFiles, BufferIsWrittenOutWhenFull) {
  const auto dir = FreshDir("buffer");
  TestMachine tm(dir);
  TextFile f;
  ASSERT_EQ(RunPart(tm,
                    [&](Runtime& rt) {
                      rt.CreateTextFile(f, "b");
                      // One byte short of a full buffer, so the file on disk still has no content.
                      rt.WriteText(f, std::string(127, 'a'));
                    }),
            0);
  EXPECT_EQ(std::filesystem::file_size(dir / "b"), 0u);
  // The "b" is the 128th byte and causes the buffer to be written; the "c" starts the next load
  // and reaches the disk only when the file is closed.
  ASSERT_EQ(RunPart(tm, [&](Runtime& rt) { rt.WriteText(f, "bc"); }), 0);
  EXPECT_EQ(ReadFileBytes(dir / "b"), std::string(127, 'a') + "b");
  ASSERT_EQ(RunPart(tm, [&](Runtime& rt) { rt.CloseTextFile(f); }), 0);
  EXPECT_EQ(ReadFileBytes(dir / "b"), std::string(127, 'a') + "bc");
}

TEST(TextFiles, CreationInAMissingFolderIsDosError3) {
  const auto dir = FreshDir("missing");
  TestMachine tm(dir);
  TextFile f;
  EXPECT_EQ(RunPart(tm,
                    [&](Runtime& rt) {
                      // The backslash separates folders as in DOS. The DOS error number itself
                      // becomes the exit code, and the report pads it to 003.
                      rt.CreateTextFile(f, "nodir\\x.txt");
                      rt.IoCheck();
                    }),
            3);
  EXPECT_EQ(tm->runtime.error_report(), Report(3));
  EXPECT_EQ(tm.host.console, Report(3));
  EXPECT_EQ(f.state, TextFile::State::kClosed);
  // Nothing can be written to the file that was not created.
  EXPECT_EQ(RunPart(tm,
                    [&](Runtime& rt) {
                      // The failed creation left the file closed, so writing to it sets 103. The
                      // earlier IoCheck had already reset the I/O result, so the 3 does not show
                      // up again.
                      rt.WriteText(f, "x");
                      rt.IoCheck();
                    }),
            103);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST(TextFiles, FileNotOpenIs103) {
  TestMachine tm;
  TextFile f;
  EXPECT_EQ(RunPart(tm,
                    [&](Runtime& rt) {
                      rt.EndTextLine(f);
                      rt.IoCheck();
                    }),
            103);
  // The first part ended at its IoCheck, which cleared the result, so this 103 comes from closing
  // the file.
  EXPECT_EQ(RunPart(tm,
                    [&](Runtime& rt) {
                      rt.CloseTextFile(f);
                      rt.IoCheck();
                    }),
            103);
}

TEST(TextFiles, FullDiskIs101AtTheCheckAfterTheBufferFilled) {
  const auto dir = FreshDir("full");
  const auto full = testing::FullDevice();
  if (!full) GTEST_SKIP() << "this system has no full device";
  // The link makes the full device appear under a plain name in the test folder, where the program
  // can create it like any file.
  std::filesystem::create_symlink(*full, dir / "full");
  TestMachine tm(dir);
  TextFile f;
  EXPECT_EQ(RunPart(tm,
                    [&](Runtime& rt) {
                      rt.CreateTextFile(f, "full");
                      rt.IoCheck();
                      // 127 bytes stay in the buffer and the device is not touched, so the check
                      // passes. The one byte of the next part fills the buffer, and the write that
                      // follows fails with 101.
                      rt.WriteText(f, std::string(127, 'a'));
                      rt.IoCheck();  // still in the buffer
                    }),
            0);
  EXPECT_EQ(RunPart(tm,
                    [&](Runtime& rt) {
                      rt.WriteText(f, "b");
                      rt.IoCheck();
                    }),
            101);
  EXPECT_EQ(tm->runtime.error_report(), Report(101));
}

TEST(TextFiles, ShortWriteKeepsWhatWasWrittenBefore) {
  // A file size limit stands for a disk that fills up after 200 bytes.
  const auto dir = FreshDir("short");
  TestMachine tm(dir);
  // Held in an optional so that the limit can be lifted before the result is read and reported, as
  // it would otherwise still apply to the test itself.
  std::optional<testing::FileSizeLimit> limit(std::in_place, 200);
  if (!limit->active()) GTEST_SKIP() << "this system has no file size limit";
  std::string written;
  const int code = RunPart(tm, [&](Runtime& rt) {
    TextFile f;
    rt.CreateTextFile(f, "short");
    rt.IoCheck();
    for (int line = 0; line < 40; ++line) {
      const std::string text = "line " + std::to_string(line);
      rt.WriteText(f, text);
      rt.EndTextLine(f);
      // Added before the check, so the text of the failing line is included and the first 200
      // bytes can be compared.
      written += text + "\r\n";
      rt.IoCheck();
    }
    rt.CloseTextFile(f);
  });
  limit.reset();
  EXPECT_EQ(code, 101);
  EXPECT_EQ(ReadFileBytes(dir / "short"), written.substr(0, 200));
}

TEST(TextFiles, EmptyNameIsTheStandardOutput) {
  const auto dir = FreshDir("console");
  TestMachine tm(dir);
  ASSERT_EQ(RunPart(tm,
                    [&](Runtime& rt) {
                      TextFile f;
                      rt.WriteLine("before");
                      rt.CreateTextFile(f, "");
                      rt.IoCheck();
                      // Text sent to the standard output must not wait for a full buffer: this
                      // line has to appear before "between", which goes to the console directly.
                      // The blank at its end and the one starting the next text give the two
                      // blanks in the expected output.
                      rt.WriteText(f, "CONST ");
                      rt.WriteText(f, " : Array [ 1..");
                      rt.WriteText(f, std::int32_t{10});
                      rt.EndTextLine(f);
                      rt.WriteLine("between");
                      rt.WriteText(f, " (0);");
                      rt.CloseTextFile(f);
                      rt.IoCheck();
                      rt.WriteLine("after");  // the standard output stays open
                    }),
            0);
  EXPECT_EQ(tm.host.console, "before\r\nCONST  : Array [ 1..10\r\nbetween\r\n (0);after\r\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  EXPECT_EQ(tm->dos.open_files(), 0);
}

// --- Heap ---------------------------------------------------------------------------

TEST(Heap, ZeroBytesGiveANullBlock) {
  TestMachine tm;
  ASSERT_EQ(RunPart(tm,
                    [](Runtime& rt) {
                      HeapBlock b = rt.TakeBlock(0);
                      EXPECT_EQ(b.data, nullptr);
                      // Size 0 is the one size with which a null block may be given back; with
                      // size 8 the same block is error 204, as a later test shows.
                      rt.ReleaseBlock(b, 0);
                    }),
            0);
  EXPECT_EQ(tm->runtime.heap_free(), Runtime::kHeapBytes);
}

TEST(Heap, BlocksAreZeroFilledAndGivenBack) {
  TestMachine tm;
  ASSERT_EQ(RunPart(tm,
                    [](Runtime& rt) {
                      // The first round leaves the block full of 0xAA, so the second proves that
                      // memory is cleared when it is taken again, not just at the start.
                      for (int round = 0; round < 2; ++round) {
                        HeapBlock b = rt.TakeBlock(65286);
                        ASSERT_NE(b.data, nullptr);
                        for (std::size_t i = 0; i < 65286; ++i) ASSERT_EQ(b.data[i], 0) << i;
                        std::fill_n(b.data, 65286, std::uint8_t{0xAA});
                        // The free count falls by exactly the size asked for, without rounding or
                        // overhead.
                        EXPECT_EQ(rt.heap_free(), Runtime::kHeapBytes - 65286);
                        rt.ReleaseBlock(b, 65286);
                        EXPECT_EQ(rt.heap_free(), Runtime::kHeapBytes);
                      }
                    }),
            0);
}

TEST(Heap, NoRoomIs203) {
  TestMachine tm;
  std::vector<HeapBlock> blocks;
  const int code = RunPart(tm, [&](Runtime& rt) {
    // Eight blocks take 524280 bytes. The ninth request ends the program before push_back is
    // reached, so the vector holds just the eight that succeeded.
    for (int i = 0; i < 9; ++i) blocks.push_back(rt.TakeBlock(65535));
  });
  EXPECT_EQ(code, 203);
  EXPECT_EQ(blocks.size(), 8u);  // 8 x 65535 fit in the free heap
  EXPECT_EQ(tm->runtime.error_report(), Report(203));
}

TEST(Heap, ReleasingWhatIsNotALiveBlockIs204) {
  // Real memory that the heap never handed out, for the case of a foreign address.
  std::uint8_t outside[16] = {};
  struct Case {
    const char* name;
    std::function<void(Runtime&)> body;
  };
  // A release must name both the start address and the size of a live block. The cases break this
  // rule one way after another, and each must end with 204.
  const Case cases[] = {
      {"other size",
       [](Runtime& rt) {
         HeapBlock b = rt.TakeBlock(100);
         rt.ReleaseBlock(b, 99);
       }},
      {"twice",
       [](Runtime& rt) {
         HeapBlock b = rt.TakeBlock(100);
         // Keeps the address for the second release, whatever the first one does to b.
         HeapBlock copy = b;
         rt.ReleaseBlock(b, 100);
         rt.ReleaseBlock(copy, 100);
       }},
      {"inside a block",
       [](Runtime& rt) {
         HeapBlock b = rt.TakeBlock(100);
         HeapBlock inner{b.data + 4, 10};
         rt.ReleaseBlock(inner, 10);
       }},
      {"not from the heap",
       [&](Runtime& rt) {
         HeapBlock b{outside, 16};
         rt.ReleaseBlock(b, 16);
       }},
      {"null block",
       [](Runtime& rt) {
         HeapBlock b;
         rt.ReleaseBlock(b, 8);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine tm;
    EXPECT_EQ(RunPart(tm, c.body), 204);
    EXPECT_EQ(tm->runtime.error_report(), Report(204));
  }
}

// --- Numbers -------------------------------------------------------------------------

TEST(Numbers, RoundRealHalvesAwayFromZero) {
  // Halves move away from zero, so 2.5 gives 3 and -2.5 gives -3. The value just below 0.5 guards
  // against adding 0.5 and truncating: in double precision that sum becomes 1.0 and would give 1.
  // At the ends, 2147483647.4 still rounds to a value that fits.
  const std::pair<double, std::int32_t> cases[] = {
      {2.5, 3},
      {-2.5, -3},
      {0.4999, 0},
      {-0.4999, 0},
      {0.49999999999999994, 0},
      {1.5, 2},
      {-1.5, -2},
      {299.7, 300},
      {2147483647.4, 2147483647},
      {-2147483648.4, std::numeric_limits<std::int32_t>::min()},
  };
  TestMachine tm;
  for (const auto& [r, want] : cases) EXPECT_EQ(tm->runtime.RoundReal(r), want) << r;
}

TEST(Numbers, RoundRealOutOfRangeIs207) {
  // The range applies to the rounded value: 2147483647.5 would become 2147483648, one more than
  // fits. NaN needs care because every ordered comparison with it is false.
  for (const double r : {2147483647.5, -2147483648.5, 1e300, -1e300,
                         std::numeric_limits<double>::infinity(), std::nan("")}) {
    SCOPED_TRACE(r);
    TestMachine tm;
    EXPECT_EQ(RunPart(tm, [&](Runtime& rt) { rt.RoundReal(r); }), 207);
    EXPECT_EQ(tm->runtime.error_report(), Report(207));
  }
}

TEST(Numbers, NumberTextIsCut) {
  EXPECT_EQ(Runtime::NumberText(123, 3), "123");
  // Digits are cut from the right, not replaced by an error, and the sign counts toward the
  // length: -45 cut to two characters is "-4".
  EXPECT_EQ(Runtime::NumberText(12345, 3), "123");
  EXPECT_EQ(Runtime::NumberText(-45, 255), "-45");
  EXPECT_EQ(Runtime::NumberText(-45, 2), "-4");
  EXPECT_EQ(Runtime::NumberText(0, 255), "0");
  EXPECT_EQ(Runtime::NumberText(std::numeric_limits<std::int32_t>::min(), 255), "-2147483648");
}

// --- Speaker and time --------------------------------------------------------------------

TEST(SpeakerAndTime, SpeakerProgramsTimerChannelTwo) {
  TestMachine tm;
  // The divisor must fit 16 bits. 1193181 / 18 is 66287, too large, so the call leaves the speaker
  // off. 19 is the lowest frequency that works, with divisor 62799.
  tm->runtime.SpeakerOn(18);
  EXPECT_FALSE(tm->speaker.on());
  tm->runtime.SpeakerOn(2600);
  EXPECT_TRUE(tm->speaker.on());
  EXPECT_EQ(tm->speaker.divisor(), 1193181 / 2600);
  tm->runtime.SpeakerOn(500);
  EXPECT_EQ(tm->speaker.divisor(), 1193181 / 500);
  tm->runtime.SpeakerOn(19);
  EXPECT_EQ(tm->speaker.divisor(), 1193181 / 19);
  tm->runtime.SpeakerOff();
  EXPECT_FALSE(tm->speaker.on());
  // The low two bits of port 0x61 are the gate of timer channel 2 and the speaker data line; both
  // must be 0 for silence.
  EXPECT_EQ(tm->In8(0x61) & 3, 0);
  // Three tones and the switch-off. The refused 18 Hz sent no event.
  ASSERT_EQ(tm.host.speaker_events.size(), 4u);
  // The host hears what the whole-number divisor really produces: 1193181 / 2600 is 458, and
  // 1193181 / 458 is 2605 Hz, not 2600.
  EXPECT_EQ(tm.host.speaker_events[0].hz, 1193181u / (1193181u / 2600u));
  EXPECT_EQ(tm.host.speaker_events[3].hz, 0u);
  tm->runtime.Pause(1);
  EXPECT_EQ(tm.host.pauses, std::vector<std::uint32_t>{1});
}

TEST(SpeakerAndTime, TimeOfDayFromDos) {
  TestMachine tm;
  // This is 23:59:59.99 in hundredths of a second, the last value before midnight. The time read
  // back is that of a timer tick, so the hundredths come out as 94.
  tm->time.SetVirtual(((23 * 60 + 59) * 60 + 59) * 100 + 99);
  std::uint16_t h = 0, m = 0, s = 0, c = 0;
  tm->runtime.TimeOfDay(h, m, s, c);
  EXPECT_EQ(h, 23);
  EXPECT_EQ(m, 59);
  EXPECT_EQ(s, 59);
  EXPECT_EQ(c, 94);                   // the day's last tick
  tm->runtime.TimeOfDay(h, m, s, c);  // the virtual clock has moved past midnight
  EXPECT_EQ(h, 0);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(c, 0);
}

}  // namespace
}  // namespace pcx16
