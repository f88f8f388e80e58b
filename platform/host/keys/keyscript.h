// Key scripts for the headless host: the text is typed as keystrokes, with
// {Name} directives for special keys, waits and snapshots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/pc/keyboard.h"

namespace pcx16 {

struct ScriptKey {
  Keystroke key = 0;
};
struct ScriptCtrlBreak {};
struct ScriptWait {
  std::uint32_t hundredths = 0;  // time of day to let pass before the next keys
};
struct ScriptSnapshot {
  std::string file;
};
using ScriptEvent = std::variant<ScriptKey, ScriptCtrlBreak, ScriptWait, ScriptSnapshot>;

struct KeyScriptError {
  std::string directive;  // the offending text as it stands, braces included
  int line = 0;           // from 1
  int column = 0;         // from 1, in characters
  std::string message;    // a whole sentence naming both
};

// The key a script names in braces, by its name in lower case ("enter",
// "f5", "up", ...); nothing for another name.
std::optional<Keystroke> NamedKeystroke(std::string_view name);

// Text as a message quotes it: at most shown characters (a few dozen of a
// script), unprintable bytes as \xNN, "..." where it is cut.
std::string QuoteForMessage(std::string_view raw, std::size_t shown = 40);

// Parses a key script as it comes, piece by piece, keeping only what an
// unfinished item (a directive, a character, a CR) needs of the last piece.
// A NUL byte or bytes that are not UTF-8 (overlong forms included) are errors.
class KeyScriptParser {
 public:
  // The longest directive: a snapshot's file name, with room to spare.
  static constexpr std::size_t kMaxDirective = 4200;

  // Appends the events of piece to out; at_end says that nothing follows.
  // False after an error (and for any piece after one).
  bool Parse(std::string_view piece, bool at_end, std::deque<ScriptEvent>& out);
  const KeyScriptError& error() const { return error_; }
  bool failed() const { return failed_; }

 private:
  std::size_t Step(std::string_view text, std::size_t pos, bool at_end,
                   std::deque<ScriptEvent>& out);
  std::size_t StepDirective(std::string_view rest, bool at_end, std::deque<ScriptEvent>& out);
  bool Fail(std::string_view directive, int at_line, int at_column, std::string_view what,
            std::string_view reason);

  std::string carry_;
  int line_ = 1;
  int column_ = 1;
  bool failed_ = false;
  KeyScriptError error_;
};

// Parses a whole UTF-8 key script; on failure returns false and fills error.
bool ParseKeyScript(std::string_view text, std::vector<ScriptEvent>& events, KeyScriptError& error);

}  // namespace pcx16
