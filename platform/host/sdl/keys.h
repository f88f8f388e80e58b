// The window's keyboard: SDL key and text input events as the BIOS keystrokes
// a PC keyboard would give, Ctrl-Break, and the keys the host keeps for
// itself (the program never sees them).
#pragma once

#include <SDL.h>

#include <vector>

#include "platform/host/keys/key_map.h"
#include "platform/pc/keyboard.h"

namespace pcx16 {

// What one SDL event gives the machine (or the host).
struct KeyInput {
  std::vector<Keystroke> keys;  // into the BIOS buffer, in order
  bool ctrl_break = false;      // Ctrl+Pause (Ctrl+Scroll Lock)
  HostKey host_key = HostKey::kNone;
};

// A key press (SDL_KEYDOWN: keys that give no text, Ctrl+letters, function
// keys, the keypad's cursor keys with Num Lock off) or typed text
// (SDL_TEXTINPUT: each character with a code page 437 byte, as typed on a US
// layout or through an Alt code). Other events give nothing.
KeyInput TranslateKeyEvent(const SDL_Event& event);

}  // namespace pcx16
