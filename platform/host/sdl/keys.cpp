/*
 * Turns one SDL event into what it gives the machine or the host. Typed text is decoded character
 * by character into keystrokes. A key press is tried first as a host key, then as Ctrl-Break, then
 * as a BIOS keystroke, and the first match ends the search. A key that gives text yields nothing
 * on its press, since its SDL_TEXTINPUT event brings the character; otherwise it would be typed
 * twice.
 */
#include "platform/host/sdl/keys.h"

#include <array>
#include <optional>

#include "platform/pc/cp437.h"

namespace pcx16 {
namespace {

struct SymKey {
  SDL_Keycode sym;
  NamedKey key;
};

// Keypad keys give text with Num Lock on, and move the cursor with it off.
constexpr std::array<SymKey, 10> kKeypadCursorKeys = {{
    {SDLK_KP_7, NamedKey::kHome},
    {SDLK_KP_8, NamedKey::kUp},
    {SDLK_KP_9, NamedKey::kPageUp},
    {SDLK_KP_4, NamedKey::kLeft},
    {SDLK_KP_6, NamedKey::kRight},
    {SDLK_KP_1, NamedKey::kEnd},
    {SDLK_KP_2, NamedKey::kDown},
    {SDLK_KP_3, NamedKey::kPageDown},
    {SDLK_KP_0, NamedKey::kInsert},
    {SDLK_KP_PERIOD, NamedKey::kDelete},
}};

// Keys that give no text.
constexpr std::array<SymKey, 27> kPlainKeys = {{
    {SDLK_RETURN, NamedKey::kEnter},
    {SDLK_KP_ENTER, NamedKey::kEnter},
    {SDLK_BACKSPACE, NamedKey::kBackspace},
    {SDLK_TAB, NamedKey::kTab},
    {SDLK_ESCAPE, NamedKey::kEsc},
    {SDLK_UP, NamedKey::kUp},
    {SDLK_DOWN, NamedKey::kDown},
    {SDLK_LEFT, NamedKey::kLeft},
    {SDLK_RIGHT, NamedKey::kRight},
    {SDLK_HOME, NamedKey::kHome},
    {SDLK_END, NamedKey::kEnd},
    {SDLK_PAGEUP, NamedKey::kPageUp},
    {SDLK_PAGEDOWN, NamedKey::kPageDown},
    {SDLK_INSERT, NamedKey::kInsert},
    {SDLK_DELETE, NamedKey::kDelete},
    {SDLK_F1, NamedKey::kF1},
    {SDLK_F2, NamedKey::kF2},
    {SDLK_F3, NamedKey::kF3},
    {SDLK_F4, NamedKey::kF4},
    {SDLK_F5, NamedKey::kF5},
    {SDLK_F6, NamedKey::kF6},
    {SDLK_F7, NamedKey::kF7},
    {SDLK_F8, NamedKey::kF8},
    {SDLK_F9, NamedKey::kF9},
    {SDLK_F10, NamedKey::kF10},
    {SDLK_F11, NamedKey::kF11},
    {SDLK_F12, NamedKey::kF12},
}};

std::optional<NamedKey> Find(const auto& table, SDL_Keycode sym) {
  for (const SymKey& k : table) {
    if (k.sym == sym) return k.key;
  }
  return std::nullopt;
}

KeyMods ModsOf(const SDL_Keysym& key) {
  return {(key.mod & KMOD_CTRL) != 0, (key.mod & KMOD_ALT) != 0, (key.mod & KMOD_SHIFT) != 0};
}

// The keystroke of a key that gives no text, or nullopt for keys that do (or
// that the BIOS ignores).
std::optional<Keystroke> KeystrokeForKeyDown(const SDL_Keysym& key) {
  const KeyMods mods = ModsOf(key);
  const SDL_Keycode sym = key.sym;
  // Ctrl+letter gives no text event, so it is made here: SDLK_c is 2 past SDLK_a and becomes 'C'.
  // With Alt held too, the letter falls through to the tables, which hold no letters, and gives
  // nothing.
  if (mods.ctrl && !mods.alt && sym >= SDLK_a && sym <= SDLK_z) {
    return KeystrokeForCtrlLetter(static_cast<char>('A' + (sym - SDLK_a)));
  }
  std::optional<NamedKey> named;
  // With Num Lock on, keypad 7 is looked up only among the plain keys, is not found, and is left
  // to its text event. With it off, the same key is Home.
  if ((key.mod & KMOD_NUM) == 0) named = Find(kKeypadCursorKeys, sym);
  if (!named) named = Find(kPlainKeys, sym);
  if (!named) return std::nullopt;
  return KeystrokeFor(*named, mods);
}

// Only keys in kPlainKeys can be host keys; a keypad key moving the cursor stays with the program.
HostKey HostKeyOf(const SDL_Keysym& key) {
  const auto named = Find(kPlainKeys, key.sym);
  return named ? HostKeyFor(*named, ModsOf(key)) : HostKey::kNone;
}

// Windows gives Ctrl+Pause as its Cancel key (VK_CANCEL).
bool IsCtrlBreak(const SDL_Keysym& key) {
  if ((key.mod & KMOD_CTRL) == 0) return false;
  // Either the key's place or its symbol is enough, as a layout may change the symbol.
  return key.scancode == SDL_SCANCODE_PAUSE || key.sym == SDLK_PAUSE ||
         key.scancode == SDL_SCANCODE_CANCEL || key.sym == SDLK_CANCEL ||
         key.scancode == SDL_SCANCODE_SCROLLLOCK || key.sym == SDLK_SCROLLLOCK;
}

}  // namespace

KeyInput TranslateKeyEvent(const SDL_Event& event) {
  KeyInput input;
  if (event.type == SDL_TEXTINPUT) {
    std::string_view text(event.text.text);
    while (!text.empty()) {
      // Decodes the front of what is left; the prefix removed is the character's length in bytes,
      // 2 for an accented letter such as U+00E9. A character without a keystroke is dropped and
      // the rest still typed.
      const auto c = DecodeUtf8(text);
      text.remove_prefix(c ? c->length : 1);  // a malformed byte is skipped
      if (!c) continue;
      if (const auto k = TypedKeystroke(c->code)) input.keys.push_back(*k);
    }
    return input;
  }
  if (event.type != SDL_KEYDOWN) return input;
  const SDL_Keysym& key = event.key.keysym;
  if (const HostKey host_key = HostKeyOf(key); host_key != HostKey::kNone) {
    // Held down, a host key acts once.
    if (event.key.repeat == 0) input.host_key = host_key;
    // Returns for a repeat too, with nothing set, so that a held host key does not reach the
    // program.
    return input;
  }
  if (IsCtrlBreak(key)) {
    input.ctrl_break = true;
  } else if (const auto k = KeystrokeForKeyDown(key)) {
    input.keys.push_back(*k);
  }
  return input;
}

}  // namespace pcx16
