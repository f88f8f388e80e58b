// The BIOS keyboard buffer: keystrokes as (scan code << 8 | character) words,
// 15 of them at most, as in the BIOS data area; and the Ctrl-Break flag that the
// BIOS break interrupt raises for the runtime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace pcx16 {

using Keystroke = std::uint16_t;

constexpr Keystroke MakeKey(std::uint8_t scan, std::uint8_t ch) {
  return static_cast<Keystroke>((scan << 8) | ch);
}
constexpr std::uint8_t KeyScan(Keystroke k) { return static_cast<std::uint8_t>(k >> 8); }
constexpr std::uint8_t KeyChar(Keystroke k) { return static_cast<std::uint8_t>(k & 0xFF); }

// PC scan codes (set 1) of the keys the hosts and key scripts produce.
namespace scan {
constexpr std::uint8_t kEsc = 0x01, kBackspace = 0x0E, kTab = 0x0F, kEnter = 0x1C, kSpace = 0x39;
constexpr std::uint8_t kF1 = 0x3B;  // F1..F10 are 3Bh..44h
constexpr std::uint8_t kF11 = 0x85, kF12 = 0x86;
// With Shift, Ctrl or Alt: F1..F10 from 54h, 5Eh, 68h; F11 and F12 from 87h, 89h, 8Bh.
constexpr std::uint8_t kShiftF1 = 0x54, kCtrlF1 = 0x5E, kAltF1 = 0x68;
constexpr std::uint8_t kShiftF11 = 0x87, kCtrlF11 = 0x89, kAltF11 = 0x8B;
constexpr std::uint8_t kHome = 0x47, kUp = 0x48, kPageUp = 0x49, kLeft = 0x4B, kRight = 0x4D,
                       kEnd = 0x4F, kDown = 0x50, kPageDown = 0x51, kInsert = 0x52, kDelete = 0x53;
}  // namespace scan

// The keystroke the BIOS stores for a code page 437 character typed on a US
// layout (scan code of the key that carries it; 0 for characters typed through
// an Alt code or a dead key, as for most non-ASCII letters).
Keystroke KeystrokeForChar(std::uint8_t ch);
// Ctrl+letter, letter 'A'..'Z': character 01h..1Ah with the letter key's scan code.
Keystroke KeystrokeForCtrlLetter(char letter);

class Keyboard {
 public:
  static constexpr std::size_t kCapacity = 15;

  // Stores a keystroke; false (and a lost key, as the BIOS beeps) when full.
  bool Push(Keystroke k);
  bool Empty() const { return buffer_.empty(); }
  std::size_t Size() const { return buffer_.size(); }
  bool Full() const { return buffer_.size() >= kCapacity; }
  std::optional<Keystroke> Peek() const;
  std::optional<Keystroke> Pop();
  void Clear() { buffer_.clear(); }

  // Ctrl-Break: the BIOS empties the buffer, stores a 0000h keystroke and
  // raises the break flag, which the runtime checks at its next console access.
  void CtrlBreak();
  bool break_pending() const { return break_pending_; }
  void clear_break() { break_pending_ = false; }

 private:
  std::deque<Keystroke> buffer_;
  bool break_pending_ = false;
};

}  // namespace pcx16
