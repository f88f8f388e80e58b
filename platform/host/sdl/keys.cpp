#include "platform/host/sdl/keys.h"

#include <array>
#include <optional>

#include "platform/pc/cp437.h"

namespace pcx16 {
namespace {

struct SymKey {
  SDL_Keycode sym;
  Keystroke key;
};

// Keypad keys give text with Num Lock on, and move the cursor with it off.
constexpr std::array<SymKey, 10> kKeypadCursorKeys = {{
    {SDLK_KP_7, MakeKey(scan::kHome, 0)},
    {SDLK_KP_8, MakeKey(scan::kUp, 0)},
    {SDLK_KP_9, MakeKey(scan::kPageUp, 0)},
    {SDLK_KP_4, MakeKey(scan::kLeft, 0)},
    {SDLK_KP_6, MakeKey(scan::kRight, 0)},
    {SDLK_KP_1, MakeKey(scan::kEnd, 0)},
    {SDLK_KP_2, MakeKey(scan::kDown, 0)},
    {SDLK_KP_3, MakeKey(scan::kPageDown, 0)},
    {SDLK_KP_0, MakeKey(scan::kInsert, 0)},
    {SDLK_KP_PERIOD, MakeKey(scan::kDelete, 0)},
}};

// Keys that give no text (Shift+Tab is handled before: no character).
constexpr std::array<SymKey, 15> kPlainKeys = {{
    {SDLK_RETURN, MakeKey(scan::kEnter, 0x0D)},
    {SDLK_KP_ENTER, MakeKey(scan::kEnter, 0x0D)},
    {SDLK_BACKSPACE, MakeKey(scan::kBackspace, 0x08)},
    {SDLK_TAB, MakeKey(scan::kTab, 0x09)},
    {SDLK_ESCAPE, MakeKey(scan::kEsc, 0x1B)},
    {SDLK_UP, MakeKey(scan::kUp, 0)},
    {SDLK_DOWN, MakeKey(scan::kDown, 0)},
    {SDLK_LEFT, MakeKey(scan::kLeft, 0)},
    {SDLK_RIGHT, MakeKey(scan::kRight, 0)},
    {SDLK_HOME, MakeKey(scan::kHome, 0)},
    {SDLK_END, MakeKey(scan::kEnd, 0)},
    {SDLK_PAGEUP, MakeKey(scan::kPageUp, 0)},
    {SDLK_PAGEDOWN, MakeKey(scan::kPageDown, 0)},
    {SDLK_INSERT, MakeKey(scan::kInsert, 0)},
    {SDLK_DELETE, MakeKey(scan::kDelete, 0)},
}};

std::optional<Keystroke> Find(const auto& table, SDL_Keycode sym) {
  for (const SymKey& k : table) {
    if (k.sym == sym) return k.key;
  }
  return std::nullopt;
}

// The keystroke of a key that gives no text, or nullopt for keys that do (or
// that the BIOS ignores).
std::optional<Keystroke> KeystrokeForKeyDown(const SDL_Keysym& key) {
  const bool ctrl = (key.mod & KMOD_CTRL) != 0;
  const bool alt = (key.mod & KMOD_ALT) != 0;
  const bool shift = (key.mod & KMOD_SHIFT) != 0;
  const bool num_lock = (key.mod & KMOD_NUM) != 0;
  const SDL_Keycode sym = key.sym;

  if (ctrl && !alt && sym >= SDLK_a && sym <= SDLK_z) {
    return KeystrokeForCtrlLetter(static_cast<char>('A' + (sym - SDLK_a)));
  }
  // Shift, Ctrl and Alt with F1..F10 give 54h, 5Eh and 68h onwards; with F11
  // and F12, 87h, 89h and 8Bh onwards.
  if (sym >= SDLK_F1 && sym <= SDLK_F10) {
    const int first = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : scan::kF1;
    return MakeKey(static_cast<std::uint8_t>(first + (sym - SDLK_F1)), 0);
  }
  if (sym == SDLK_F11 || sym == SDLK_F12) {
    const int first = alt ? 0x8B : ctrl ? 0x89 : shift ? 0x87 : scan::kF11;
    return MakeKey(static_cast<std::uint8_t>(first + (sym == SDLK_F12 ? 1 : 0)), 0);
  }
  if (!num_lock) {
    if (const auto k = Find(kKeypadCursorKeys, sym)) return k;
  }
  if (sym == SDLK_TAB && shift) return MakeKey(scan::kTab, 0);
  return Find(kPlainKeys, sym);
}

HostKey HostKeyFor(const SDL_Keysym& key) {
  const bool ctrl = (key.mod & KMOD_CTRL) != 0;
  const bool alt = (key.mod & KMOD_ALT) != 0;
  const bool shift = (key.mod & KMOD_SHIFT) != 0;
  if (alt && !ctrl && (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER)) {
    return HostKey::kFullScreen;
  }
  if (ctrl && !alt && key.sym == SDLK_F5) return HostKey::kSnapshot;
  if (ctrl && !alt && key.sym == SDLK_F6) return HostKey::kRecord;
  if (shift && !ctrl && !alt && key.sym == SDLK_INSERT) return HostKey::kPaste;
  return HostKey::kNone;
}

bool IsCtrlBreak(const SDL_Keysym& key) {
  if ((key.mod & KMOD_CTRL) == 0) return false;
  return key.scancode == SDL_SCANCODE_PAUSE || key.sym == SDLK_PAUSE ||
         key.scancode == SDL_SCANCODE_SCROLLLOCK || key.sym == SDLK_SCROLLLOCK;
}

}  // namespace

KeyInput TranslateKeyEvent(const SDL_Event& event) {
  KeyInput input;
  if (event.type == SDL_TEXTINPUT) {
    std::string_view text(event.text.text);
    while (!text.empty()) {
      const auto c = DecodeUtf8(text);
      text.remove_prefix(c ? c->length : 1);  // a malformed byte is skipped
      if (!c) continue;
      const auto ch = UnicodeToCp437(c->code);
      if (!ch || *ch < 0x20) continue;  // nothing a PC keyboard can type
      input.keys.push_back(KeystrokeForChar(*ch));
    }
    return input;
  }
  if (event.type != SDL_KEYDOWN) return input;
  const SDL_Keysym& key = event.key.keysym;
  if (const HostKey host_key = HostKeyFor(key); host_key != HostKey::kNone) {
    // Held down, a host key acts once.
    if (event.key.repeat == 0) input.host_key = host_key;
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
