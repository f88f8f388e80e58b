// Pasted text typed as keystrokes, as a key script types text, for the hosts
// that paste (the window's Shift+Insert, the page's paste): the keys wait here
// and go into the BIOS buffer as the program makes room.
#pragma once

#include <deque>
#include <string_view>
#include <vector>

#include "platform/pc/keyboard.h"

namespace pcx16 {

// One pasted character: its code page 437 byte ('?' for one without), a line
// feed the Enter key.
Keystroke PastedKeystroke(char32_t c);

// Text typed as a key script types it: each character its code page 437 byte
// ('?' for those without one, and for each malformed byte), a line end
// (LF or CR LF) the Enter key.
std::vector<Keystroke> KeystrokesForText(std::string_view utf8);

class PasteQueue {
 public:
  void Add(std::string_view utf8);
  void Add(char32_t c) { keys_.push_back(PastedKeystroke(c)); }
  void Clear() { keys_.clear(); }
  // Moves keys into the buffer while it has room; true when some went in.
  bool Feed(Keyboard& keyboard);

 private:
  std::deque<Keystroke> keys_;
};

}  // namespace pcx16
