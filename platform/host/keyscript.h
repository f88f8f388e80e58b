// Key scripts for the headless host: the text is typed as keystrokes, with
// {Name} directives for special keys, waits and snapshots.
#pragma once

#include <cstdint>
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
  std::string directive;  // the offending text, braces included
  int line = 0;           // from 1
  int column = 0;         // from 1, in characters
  std::string message;    // a whole sentence naming both
};

// Parses a UTF-8 key script; on failure returns false and fills error.
bool ParseKeyScript(std::string_view text, std::vector<ScriptEvent>& events, KeyScriptError& error);

}  // namespace pcx16
