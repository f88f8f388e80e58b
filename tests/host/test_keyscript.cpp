// Key scripts: text typed as keystrokes, named keys, waits, snapshots, and the
// scripts that are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <variant>
#include <vector>

#include "platform/host/keys/keyscript.h"
#include "platform/host/keys/terminal_keys.h"

namespace pcx16 {
namespace {

// One readable token per event: a key as 4 hex digits, the directives by name.
std::string Describe(const std::vector<ScriptEvent>& events) {
  std::string out;
  char buf[32];
  for (const ScriptEvent& e : events) {
    // The space goes before every token but the first, so an empty list gives an empty string,
    // which the "empty script" row expects.
    if (!out.empty()) out += ' ';
    if (const auto* k = std::get_if<ScriptKey>(&e)) {
      // Four padded digits show both halves of a keystroke: the scan code in the high byte, the
      // character in the low one. For example 'a' reads 1E61, and é, which has no scan code here,
      // reads 0082.
      std::snprintf(buf, sizeof buf, "%04X", k->key);
      out += buf;
    } else if (std::holds_alternative<ScriptCtrlBreak>(e)) {
      out += "break";
    } else if (const auto* w = std::get_if<ScriptWait>(&e)) {
      out += "wait" + std::to_string(w->hundredths);
    } else {
      // Whatever is left has to be a snapshot: std::get throws on any other alternative, so a new
      // kind of event needs its own branch above.
      out += "snap:" + std::get<ScriptSnapshot>(e).file;
    }
  }
  return out;
}

// events holds the wanted list in the form Describe gives it, with single spaces between tokens.
struct ParseCase {
  const char* name;
  std::string script;
  const char* events;
};

TEST(KeyScript, ParsesTextKeysAndDirectives) {
  // Some rows fix less obvious rules. "{{" types one brace while a lone "}" types itself, so
  // "{{x}" is three keys. Waits round to the nearest hundredth of a second: 0.004 gives 0 and
  // 0.005 gives 1.
  const ParseCase cases[] = {
      {"plain text", "aZ1 ", "1E61 2C5A 0231 3920"},
      {"utf8 becomes cp437 with scan 0", "\xC3\xA9\xC3\xA0", "0082 0085"},
      {"line feed is Enter", "a\nb", "1E61 1C0D 3062"},
      {"CR LF is one Enter", "a\r\nb\r\n", "1E61 1C0D 3062 1C0D"},
      {"lone CR is typed", "\r", "1C0D"},
      {"double brace", "{{x}", "1A7B 2D78 1B7D"},
      {"Enter Esc Backspace Tab", "{Enter}{Esc}{Backspace}{Tab}", "1C0D 011B 0E08 0F09"},
      {"function keys", "{F1}{F2}{F3}{F4}{F5}{F6}{F7}{F8}{F9}{F10}{F11}{F12}",
       "3B00 3C00 3D00 3E00 3F00 4000 4100 4200 4300 4400 8500 8600"},
      {"cursor keys", "{Up}{Down}{Left}{Right}{Home}{End}", "4800 5000 4B00 4D00 4700 4F00"},
      {"ctrl letters", "{Ctrl-A}{Ctrl-D}{Ctrl-F}{Ctrl-S}{Ctrl-Z}", "1E01 2004 2106 1F13 2C1A"},
      {"ctrl-break", "{Ctrl-Break}", "break"},
      {"wait whole and decimal", "{wait 2}{wait 0.5}{wait 1.25}{wait 0.004}{wait 0.005}",
       "wait200 wait50 wait125 wait0 wait1"},
      {"snapshot keeps the name", "{snapshot out/a b.png}", "snap:out/a b.png"},
      {"directives between keys", "1{wait 1}\n{snapshot s.png}2",
       "0231 wait100 1C0D snap:s.png 0332"},
      {"empty script", "", ""},
  };
  for (const ParseCase& c : cases) {
    std::vector<ScriptEvent> events;
    KeyScriptError error;
    // ASSERT ends the whole test at the first refusal, since a list from a refused script says
    // nothing worth comparing.
    ASSERT_TRUE(ParseKeyScript(c.script, events, error)) << c.name << ": " << error.message;
    EXPECT_EQ(Describe(events), c.events) << c.name;
  }
}

// The place is where the directive or bad byte starts, with line and column both counted from 1.
struct RefusedCase {
  const char* name;
  std::string script;
  const char* directive;
  int line, column;
};

TEST(KeyScript, RefusesBadDirectivesNamingTheirPlace) {
  // Columns count characters of the script as written, not keys or bytes. In "{Enter}x{Nope}" the
  // first directive fills columns 1 to 7 and x is column 8, so {Nope} stands at 9; two é take four
  // bytes but only two columns. An unclosed directive is quoted up to the line end, without its
  // CR. The longest wait is a day, 86400 seconds, so 86401 is one too many.
  const RefusedCase cases[] = {
      {"unknown directive", "ab\r\ncd{Foo}", "{Foo}", 2, 3},
      {"column counts characters", "\xC3\xA9\xC3\xA9{Shift}", "{Shift}", 1, 3},
      {"column after a directive", "{Enter}x{Nope}", "{Nope}", 1, 9},
      {"after an escaped brace", "{{{F13}", "{F13}", 1, 3},
      {"ctrl with no letter", "{Ctrl-1}", "{Ctrl-1}", 1, 1},
      {"unclosed at the end", "x\ny\nab{Enter", "{Enter", 3, 3},
      {"unclosed before the line end", "{wait 1\r\n}", "{wait 1", 1, 1},
      {"wait without a number", "{wait}", "{wait}", 1, 1},
      {"wait with a bad number", "\n{wait 1.x}", "{wait 1.x}", 2, 1},
      {"negative wait", "{wait -1}", "{wait -1}", 1, 1},
      {"wait longer than a day", "{wait 86401}", "{wait 86401}", 1, 1},
      {"snapshot without a file", "{snapshot }", "{snapshot }", 1, 1},
  };
  for (const RefusedCase& c : cases) {
    std::vector<ScriptEvent> events;
    KeyScriptError error;
    EXPECT_FALSE(ParseKeyScript(c.script, events, error)) << c.name;
    EXPECT_EQ(error.directive, c.directive) << c.name;
    EXPECT_EQ(error.line, c.line) << c.name;
    EXPECT_EQ(error.column, c.column) << c.name;
    // The fields are checked above; the message must also carry the same place and directive in
    // its own text.
    const std::string place =
        "line " + std::to_string(c.line) + ", column " + std::to_string(c.column);
    EXPECT_NE(error.message.find(place), std::string::npos) << c.name << ": " << error.message;
    EXPECT_NE(error.message.find(c.directive), std::string::npos)
        << c.name << ": " << error.message;
  }
}

// Valid UTF-8 that code page 437 lacks is typed, not refused. The euro sign and the snowman take
// three bytes each, and the result is two keys, so the question mark stands for a character and
// not for a byte.
TEST(KeyScript, UnmappedCharactersTypeAQuestionMark) {
  std::vector<ScriptEvent> events;
  KeyScriptError error;
  ASSERT_TRUE(ParseKeyScript("\xE2\x82\xAC\xE2\x98\x83", events, error)) << error.message;
  EXPECT_EQ(Describe(events), "353F 353F");
}

TEST(KeyScript, RefusesNulBytesAndTextThatIsNotUtf8) {
  // The overlong and out-of-range rows would decode to something if the parser only joined bits:
  // C1 B2 to 72h, the r of "mire", E0 80 AF to a slash, ED A0 80 to D800h and F4 90 80 80 to
  // 110000h. Strings with a NUL are built with their length, as the constructor would otherwise
  // stop there. The "e" is a literal of its own because the hex escape before it would swallow it.
  const RefusedCase cases[] = {
      {"stray continuation byte", std::string("ab\x80"), "\x80", 1, 3},
      {"cut at the end", std::string("\nab\xE2\x82"), "\xE2", 2, 3},
      {"cut by another character", std::string("\xE2\x82x"), "\xE2", 1, 1},
      {"overlong two bytes",
       std::string("mi\xC1\xB2"
                   "e"),
       "\xC1", 1, 3},
      {"overlong three bytes", std::string("\xE0\x80\xAF"), "\xE0", 1, 1},
      {"surrogate", std::string("\xED\xA0\x80"), "\xED", 1, 1},
      {"past 10FFFFh", std::string("\xF4\x90\x80\x80"), "\xF4", 1, 1},
      {"NUL byte", std::string("a\0b", 3), "", 1, 2},  // the directive: one NUL, below
      {"NUL in a directive", std::string("{snapshot a\0.png}", 17), "{snapshot a", 1, 1},
      {"bad byte in a directive", std::string("x{snapshot \xFF.png}"), "{snapshot \xFF.png}", 1, 2},
  };
  for (const RefusedCase& c : cases) {
    std::vector<ScriptEvent> events;
    KeyScriptError error;
    EXPECT_FALSE(ParseKeyScript(c.script, events, error)) << c.name;
    // The expected text is a C string and ends at its first NUL, so only that much of the
    // directive is compared. For the lone NUL it is empty and matches anything, hence the separate
    // check after the loop.
    EXPECT_EQ(error.directive.substr(0, std::strlen(c.directive)), c.directive) << c.name;
    EXPECT_EQ(error.line, c.line) << c.name;
    EXPECT_EQ(error.column, c.column) << c.name;
    // The message shows the bad bytes escaped, never raw.
    EXPECT_NE(error.message.find("\\x"), std::string::npos) << c.name << ": " << error.message;
    for (const char ch : error.message) {
      // Where char is signed, a byte such as FFh would be reported as -1 without this cast.
      const auto u = static_cast<unsigned char>(ch);
      EXPECT_TRUE(u >= 0x20 && u < 0x7F) << c.name << ": byte " << static_cast<int>(u);
    }
  }
  std::vector<ScriptEvent> events;
  KeyScriptError error;
  // The expected directive is a std::string of length one here, which the const char* field of the
  // table cannot express.
  EXPECT_FALSE(ParseKeyScript(std::string("a\0b", 3), events, error));
  EXPECT_EQ(error.directive, std::string(1, '\0'));
}

TEST(KeyScript, MessagesQuoteAFewDozenCharactersEscaped) {
  struct Case {
    std::string script;
    const char* quoted;  // what the message shows of the directive
  };
  // A long directive is cut and ends in three dots whether or not it was closed. Control bytes
  // appear as a backslash, x and two hex digits, so ESC reaches the message as text and a terminal
  // does not obey it.
  const Case cases[] = {
      {"{" + std::string(100000, 'x') + "}", "{xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx..."},
      {"{" + std::string(100000, 'y'), "{yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy..."},
      {"{Bad\x1B[31m\x7F}", "{Bad\\x1B[31m\\x7F}"},
      {"{\xC3\xA9t\xC3\xA9}", "{\xC3\xA9t\xC3\xA9}"},  // printable letters stay as they are
  };
  for (const Case& c : cases) {
    std::vector<ScriptEvent> events;
    KeyScriptError error;
    ASSERT_FALSE(ParseKeyScript(c.script, events, error));
    EXPECT_NE(error.message.find(c.quoted), std::string::npos) << error.message;
    // This catches a message that quotes the start correctly but still carries the 100000
    // characters somewhere else.
    EXPECT_LT(error.message.size(), 200u);
  }
}

// The script read piece by piece, cut anywhere (in a character, a directive,
// a CR LF, a doubled brace), gives the same events and errors as read whole.
TEST(KeyScript, PiecesGiveWhatTheWholeScriptGives) {
  // The first script is accepted and ends in a CR with no LF after it, which must still give one
  // Enter. The second is refused in the middle, the third only because it ends inside a character.
  const std::string scripts[] = {
      "ab\r\n{{x}\xC3\xA9{wait 1.5}\xE2\x82\xAC{snapshot d/s.png}\r{F12}\n\xF0\x9F\x98\x80z\r",
      "ok\n\xC3\xA9{Nope}",
      "ok\xE2\x82",
  };
  for (const std::string& script : scripts) {
    std::vector<ScriptEvent> whole;
    KeyScriptError whole_error;
    const bool whole_ok = ParseKeyScript(script, whole, whole_error);
    // Sizes run from single bytes up to the whole script in one piece, so each position is a cut
    // at least once.
    for (std::size_t piece = 1; piece <= script.size(); ++piece) {
      KeyScriptParser parser;
      std::deque<ScriptEvent> out;
      bool ok = true;
      for (std::size_t at = 0; ok && at < script.size(); at += piece) {
        // The parser and out live through all the pieces of one round, and substr shortens the
        // last piece to what is left.
        ok = parser.Parse(std::string_view(script).substr(at, piece), false, out);
      }
      // Only this call says that no more text follows. "ok\xE2\x82" must pass every piece before
      // it, as another byte could complete the character, and be refused here. It is skipped after
      // a refusal, so the error stays the first one.
      if (ok) ok = parser.Parse("", true, out);
      ASSERT_EQ(ok, whole_ok) << "pieces of " << piece;
      if (!ok) {
        // The message holds line and column, so equal messages also show that the position was
        // carried across the pieces.
        EXPECT_EQ(parser.error().message, whole_error.message) << "pieces of " << piece;
        continue;
      }
      EXPECT_EQ(Describe({out.begin(), out.end()}), Describe(whole)) << "pieces of " << piece;
    }
  }
}

// What a terminal sends, as keys: the bytes left over are those an escape
// sequence or a character still lacks while more may come.
TEST(TerminalKeys, DecodesWhatTheTerminalSends) {
  struct Case {
    const char* name;
    std::string bytes;
    bool more_may_come;
    const char* events;
    const char* left;
  };
  // Terminal bytes follow other rules than scripts: "{" is a plain key, and CR LF is two Enters,
  // not one. A lone ESC is the Esc key only when nothing more may come; otherwise it may begin a
  // sequence, as the "waits" row shows for one cut after "[1".
  const Case cases[] = {
      {"text, accents as code page 437", "a\xC3\xA9{", false, "1E61 0082 1A7B", ""},
      {"Enter, Backspace, Tab", "\r\n\x7F\x08\t", false, "1C0D 1C0D 0E08 0E08 0F09", ""},
      {"Ctrl+letters", "\x01\x1A", false, "1E01 2C1A", ""},
      {"cursor keys, both forms", "\x1B[A\x1B[B\x1BOC\x1BOD", false, "4800 5000 4D00 4B00", ""},
      {"Home and End, all forms", "\x1B[H\x1BOF\x1B[1~\x1B[4~\x1B[7~\x1B[8~", false,
       "4700 4F00 4700 4F00 4700 4F00", ""},
      {"function keys", "\x1BOP\x1BOS\x1B[15~\x1B[21~\x1B[24~\x1B[[A", false,
       "3B00 3E00 3F00 4400 8600 3B00", ""},
      {"a sequence of no PC key is dropped", "\x1B[3~x", false, "2D78", ""},
      {"Esc alone", "\x1B", false, "011B", ""},
      {"Esc then a letter", "\x1Bx", false, "011B 2D78", ""},
      {"a cut sequence waits", "a\x1B[1", true, "1E61", "\x1B[1"},
      {"a cut character waits", "a\xC3", true, "1E61", "\xC3"},
      {"bytes that are not UTF-8", "\xFF\xC3", false, "353F 353F", ""},
  };
  for (const Case& c : cases) {
    // The decoder takes what it has used out of its argument, so it gets a copy and the rest is
    // compared with left.
    std::string bytes = c.bytes;
    std::deque<ScriptEvent> out;
    DecodeTerminalKeys(bytes, c.more_may_come, out);
    EXPECT_EQ(Describe({out.begin(), out.end()}), c.events) << c.name;
    EXPECT_EQ(bytes, c.left) << c.name;
  }
}

}  // namespace
}  // namespace pcx16
