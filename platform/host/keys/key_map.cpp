/*
 * Turns keys, as a host names or receives them, into the keystrokes a program reads. Names from
 * key scripts and from pages are looked up in one table, giving a NamedKey; that key and its
 * modifiers then give either a keystroke or a command for the host itself. Typed characters skip
 * the table and go through code page 437. A last helper tells whether a piece of UTF-8 input stops
 * in the middle of a character.
 */
#include "platform/host/keys/key_map.h"

#include <array>

#include "platform/pc/cp437.h"

namespace pcx16 {
namespace {

struct KeyEntry {
  NamedKey key;
  std::string_view script;  // empty where key scripts have no name for it
  std::string_view page;
  // The keystroke where no modifier changes it; keys without a character carry 0 and are told
  // apart by scan code.
  Keystroke plain;
};

// Rows stand in the order of NamedKey, since EntryOf uses the key's number as the index. A new key
// needs its row at the same position.
constexpr std::array<KeyEntry, 26> kKeys = {{
    {NamedKey::kEnter, "enter", "Enter", MakeKey(scan::kEnter, key_char::kEnter)},
    {NamedKey::kEsc, "esc", "Escape", MakeKey(scan::kEsc, key_char::kEsc)},
    {NamedKey::kBackspace, "backspace", "Backspace",
     MakeKey(scan::kBackspace, key_char::kBackspace)},
    {NamedKey::kTab, "tab", "Tab", MakeKey(scan::kTab, key_char::kTab)},
    {NamedKey::kUp, "up", "ArrowUp", MakeKey(scan::kUp, 0)},
    {NamedKey::kDown, "down", "ArrowDown", MakeKey(scan::kDown, 0)},
    {NamedKey::kLeft, "left", "ArrowLeft", MakeKey(scan::kLeft, 0)},
    {NamedKey::kRight, "right", "ArrowRight", MakeKey(scan::kRight, 0)},
    {NamedKey::kHome, "home", "Home", MakeKey(scan::kHome, 0)},
    {NamedKey::kEnd, "end", "End", MakeKey(scan::kEnd, 0)},
    {NamedKey::kPageUp, "", "PageUp", MakeKey(scan::kPageUp, 0)},
    {NamedKey::kPageDown, "", "PageDown", MakeKey(scan::kPageDown, 0)},
    {NamedKey::kInsert, "", "Insert", MakeKey(scan::kInsert, 0)},
    {NamedKey::kDelete, "", "Delete", MakeKey(scan::kDelete, 0)},
    {NamedKey::kF1, "f1", "F1", MakeKey(scan::kF1, 0)},
    {NamedKey::kF2, "f2", "F2", MakeKey(scan::kF1 + 1, 0)},
    {NamedKey::kF3, "f3", "F3", MakeKey(scan::kF1 + 2, 0)},
    {NamedKey::kF4, "f4", "F4", MakeKey(scan::kF1 + 3, 0)},
    {NamedKey::kF5, "f5", "F5", MakeKey(scan::kF1 + 4, 0)},
    {NamedKey::kF6, "f6", "F6", MakeKey(scan::kF1 + 5, 0)},
    {NamedKey::kF7, "f7", "F7", MakeKey(scan::kF1 + 6, 0)},
    {NamedKey::kF8, "f8", "F8", MakeKey(scan::kF1 + 7, 0)},
    {NamedKey::kF9, "f9", "F9", MakeKey(scan::kF1 + 8, 0)},
    {NamedKey::kF10, "f10", "F10", MakeKey(scan::kF1 + 9, 0)},
    {NamedKey::kF11, "f11", "F11", MakeKey(scan::kF11, 0)},
    {NamedKey::kF12, "f12", "F12", MakeKey(scan::kF12, 0)},
}};

const KeyEntry& EntryOf(NamedKey key) { return kKeys[static_cast<std::size_t>(key)]; }

constexpr bool TableInOrder() {
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (static_cast<std::size_t>(kKeys[i].key) != i) return false;
  }
  return true;
}
static_assert(TableInOrder(), "kKeys is indexed by NamedKey");

}  // namespace

// When several modifiers are held, Alt goes before Ctrl and Ctrl before Shift. Outside the
// function keys only Shift+Tab differs from the plain keystroke.
Keystroke KeystrokeFor(NamedKey key, KeyMods mods) {
  const auto k = static_cast<int>(key);
  if (key >= NamedKey::kF1 && key <= NamedKey::kF10) {
    const int first = mods.alt     ? scan::kAltF1
                      : mods.ctrl  ? scan::kCtrlF1
                      : mods.shift ? scan::kShiftF1
                                   : scan::kF1;
    // The scan codes of each group run on from its first: Shift+F3 is kShiftF1 + 2.
    return MakeKey(static_cast<std::uint8_t>(first + k - static_cast<int>(NamedKey::kF1)), 0);
  }
  // F11 and F12 have base codes of their own and do not continue the F1 to F10 run.
  if (key == NamedKey::kF11 || key == NamedKey::kF12) {
    const int first = mods.alt     ? scan::kAltF11
                      : mods.ctrl  ? scan::kCtrlF11
                      : mods.shift ? scan::kShiftF11
                                   : scan::kF11;
    return MakeKey(static_cast<std::uint8_t>(first + k - static_cast<int>(NamedKey::kF11)), 0);
  }
  // Same scan code as Tab, but with character 0, which lets a program tell the two apart.
  if (key == NamedKey::kTab && mods.shift) return MakeKey(scan::kTab, 0);
  return EntryOf(key).plain;
}

std::optional<NamedKey> ScriptKeyNamed(std::string_view name) {
  // Rows without a script name hold an empty string, so an empty name would otherwise match
  // PageUp.
  if (name.empty()) return std::nullopt;
  for (const KeyEntry& e : kKeys) {
    if (e.script == name) return e.key;
  }
  return std::nullopt;
}

std::optional<NamedKey> PageKeyNamed(std::string_view name) {
  for (const KeyEntry& e : kKeys) {
    if (e.page == name) return e.key;
  }
  return std::nullopt;
}

// The modifiers tested must fit exactly, but Shift is not looked at in the first three:
// Ctrl+Shift+F5 is a snapshot too.
HostKey HostKeyFor(NamedKey key, KeyMods mods) {
  if (mods.alt && !mods.ctrl && key == NamedKey::kEnter) return HostKey::kFullScreen;
  if (mods.ctrl && !mods.alt && key == NamedKey::kF5) return HostKey::kSnapshot;
  if (mods.ctrl && !mods.alt && key == NamedKey::kF6) return HostKey::kRecord;
  if (mods.shift && !mods.ctrl && !mods.alt && key == NamedKey::kInsert) return HostKey::kPaste;
  return HostKey::kNone;
}

std::optional<Keystroke> TypedKeystroke(char32_t code) {
  constexpr std::uint8_t kFirstPrintable = 0x20;
  const auto ch = UnicodeToCp437(code);
  // The limit applies to the code page byte, not to the Unicode number, so a symbol mapped to a
  // control byte is refused as well.
  if (!ch || *ch < kFirstPrintable) return std::nullopt;
  return KeystrokeForChar(*ch);
}

// True when more bytes could still complete the character: E2 96 needs a third byte, while C3 A9
// is whole and C3 41 is broken, so both give false.
bool CutUtf8Character(std::string_view rest) {
  if (rest.empty() || rest.size() >= 4) return false;
  const auto b = static_cast<unsigned char>(rest[0]);
  // Length by lead byte. ASCII, stray continuation bytes and leads that UTF-8 does not use count
  // as 1, so nothing is awaited after them.
  const std::size_t want = b >= 0xF5 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 1;
  if (want == 1 || rest.size() >= want) return false;
  for (std::size_t i = 1; i < rest.size(); ++i) {
    if ((static_cast<unsigned char>(rest[i]) & 0xC0) != 0x80) return false;
  }
  return true;
}

}  // namespace pcx16
