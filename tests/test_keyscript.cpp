// Key scripts: text typed as keystrokes, named keys, waits, snapshots, and the
// scripts that are refused.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "platform/host/keyscript.h"

namespace pcx16 {
namespace {

// One readable token per event: a key as 4 hex digits, the directives by name.
std::string Describe(const std::vector<ScriptEvent>& events) {
  std::string out;
  // Four digits and the terminator fit easily; %04X keeps leading zeros, so Esc reads 011B and not
  // 11B.
  char buf[32];
  for (const ScriptEvent& e : events) {
    if (!out.empty()) out += ' ';
    // get_if gives null when the event holds another kind, so the chain tries each in turn. The
    // last branch takes a snapshot for granted: with a further kind in ScriptEvent, std::get would
    // throw there.
    if (const auto* k = std::get_if<ScriptKey>(&e)) {
      std::snprintf(buf, sizeof buf, "%04X", k->key);
      out += buf;
    } else if (std::holds_alternative<ScriptCtrlBreak>(e)) {
      out += "break";
    } else if (const auto* w = std::get_if<ScriptWait>(&e)) {
      out += "wait" + std::to_string(w->hundredths);
    } else {
      out += "snap:" + std::get<ScriptSnapshot>(e).file;
    }
  }
  return out;
}

// One accepted script; events is the exact string Describe must return, tokens parted by single
// blanks and empty for no events.
struct ParseCase {
  const char* name;
  std::string script;
  const char* events;
};

TEST(KeyScript, ParsesTextKeysAndDirectives) {
  // A key's high byte is its scan code and its low byte the character: 'a' is 1E61, scan 1E and
  // 61h, while F1 has no character and gives 3B00. Waits round to the nearest hundredth, so 0.004
  // s becomes 0 and 0.005 s becomes 1.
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
    // Stops the whole test at the first script refused, as its events would have nothing to
    // compare.
    ASSERT_TRUE(ParseKeyScript(c.script, events, error)) << c.name << ": " << error.message;
    EXPECT_EQ(Describe(events), c.events) << c.name;
  }
}

// One refused script; line and column count from 1 and point at the directive's opening brace.
struct RefusedCase {
  const char* name;
  std::string script;
  const char* directive;
  int line, column;
};

TEST(KeyScript, RefusesBadDirectivesNamingTheirPlace) {
  // Columns count characters of the script, not bytes or keys: two accented letters take four
  // bytes, yet {Shift} stands at column 3, and {Enter}x fills columns 1 to 8, so {Nope} is at 9.
  // An unclosed directive is reported up to the line end, without its CR LF.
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
    // The message must hold this wording exactly, though other text may surround it.
    const std::string place =
        "line " + std::to_string(c.line) + ", column " + std::to_string(c.column);
    EXPECT_NE(error.message.find(place), std::string::npos) << c.name << ": " << error.message;
    EXPECT_NE(error.message.find(c.directive), std::string::npos)
        << c.name << ": " << error.message;
  }
}

TEST(KeyScript, MalformedUtf8AndUnmappedCharactersTypeAQuestionMark) {
  std::vector<ScriptEvent> events;
  KeyScriptError error;
  // A stray continuation byte, a truncated sequence, and a character code page 437 lacks.
  ASSERT_TRUE(ParseKeyScript("\x80\xE2\x82\xE2\x82\xAC", events, error)) << error.message;
  // Four marks: one for the stray byte, one for each of the two bytes of the cut-off sequence, and
  // one for the whole three-byte euro sign.
  EXPECT_EQ(Describe(events), "353F 353F 353F 353F");
}

}  // namespace
}  // namespace pcx16
