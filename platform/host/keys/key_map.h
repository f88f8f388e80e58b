// The one map from the keys a host hears of to the BIOS keystrokes a PC
// keyboard gives: the named keys (by their key script names and by the
// page's key names), the function keys with Shift, Ctrl and Alt, and the keys
// the hosts keep for themselves. The window, the page, the terminal and key
// scripts all go through it.
#pragma once

#include <optional>
#include <string_view>

#include "platform/pc/keyboard.h"

namespace pcx16 {

// The characters the BIOS stores with the keys that give one.
namespace key_char {
constexpr std::uint8_t kBackspace = 0x08, kTab = 0x09, kEnter = 0x0D, kEsc = 0x1B;
}  // namespace key_char

enum class NamedKey {
  kEnter,
  kEsc,
  kBackspace,
  kTab,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
};

struct KeyMods {
  bool ctrl = false, alt = false, shift = false;
};

// The keystroke of key with mods held: the function keys and Tab change
// with them (Shift+Tab gives no character), the others do not.
Keystroke KeystrokeFor(NamedKey key, KeyMods mods = {});

// A key by its key script name in lower case ("enter", "esc", "f5", "up", ...).
std::optional<NamedKey> ScriptKeyNamed(std::string_view name);
// A key by its name in the page's key events ("Enter", "Escape", "ArrowUp",
// "F5", ...).
std::optional<NamedKey> PageKeyNamed(std::string_view name);

// The keys a host keeps for itself, which the program never sees: Ctrl+F5
// snapshot, Ctrl+F6 recording on and off, Alt+Enter full screen, Shift+Insert
// paste of the clipboard's text.
enum class HostKey { kNone, kSnapshot, kRecord, kFullScreen, kPaste };
HostKey HostKeyFor(NamedKey key, KeyMods mods);

// The keystroke of a character typed as text (the window's text input, the
// page's characters): a code page 437 character as on a US layout, nothing
// for a control character or one the code page lacks.
std::optional<Keystroke> TypedKeystroke(char32_t code);

// Whether text that comes in pieces (a key script, the terminal) starts with
// the first bytes of a well-formed UTF-8 character that more bytes complete:
// a lead byte and fewer continuation bytes than it needs.
bool CutUtf8Character(std::string_view rest);

}  // namespace pcx16
