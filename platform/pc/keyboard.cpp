/*
 * Builds BIOS keystroke words from characters and queues them first in, first out.
 * KeystrokeForChar picks the scan code, passing control characters on to KeystrokeForCtrlLetter,
 * and both index the same table. The Keyboard methods only move finished words and do not check
 * them.
 */
#include "platform/pc/keyboard.h"

#include <array>

namespace pcx16 {
namespace {

// Scan codes of the US layout for the printable ASCII characters 20h..7Eh.
constexpr std::array<std::uint8_t, 95> kAsciiScan = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34,
    0x35,                                                        // sp ! " # $ % & ' ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,  // 0-9
    0x27, 0x27, 0x33, 0x0D, 0x34, 0x35, 0x03,                    // : ; < = > ? @
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // A-Z
    0x1A, 0x2B, 0x1B, 0x07, 0x0C, 0x29,                                // [ \ ] ^ _ `
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // a-z
    0x1A, 0x2B, 0x1B, 0x29,                                            // { | } ~
};

}  // namespace

Keystroke KeystrokeForChar(std::uint8_t ch) {
  switch (ch) {
    // These four have keys of their own and must come before the control range below, which would
    // turn 0Dh into Ctrl+M.
    case 0x0D:
      return MakeKey(scan::kEnter, 0x0D);
    case 0x08:
      return MakeKey(scan::kBackspace, 0x08);
    case 0x09:
      return MakeKey(scan::kTab, 0x09);
    case 0x1B:
      return MakeKey(scan::kEsc, 0x1B);
    default:
      break;
  }
  // The table starts at 20h: 'A' (41h) takes entry 33, scan code 1Eh, giving 1E41h.
  if (ch >= 0x20 && ch <= 0x7E) return MakeKey(kAsciiScan[ch - 0x20], ch);
  // For example, 03h becomes 'C' and comes back as 2E03h.
  if (ch >= 0x01 && ch <= 0x1A) return KeystrokeForCtrlLetter(static_cast<char>('A' + ch - 1));
  return MakeKey(0, ch);
}

Keystroke KeystrokeForCtrlLetter(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  // Zero means no such key, but it is also the word CtrlBreak stores, so callers must not push it
  // unchecked.
  if (letter < 'A' || letter > 'Z') return 0;
  return MakeKey(kAsciiScan[static_cast<std::size_t>(letter - 0x20)],
                 static_cast<std::uint8_t>(letter - 'A' + 1));
}

bool Keyboard::Push(Keystroke k) {
  if (Full()) return false;
  buffer_.push_back(k);
  return true;
}

std::optional<Keystroke> Keyboard::Peek() const {
  if (buffer_.empty()) return std::nullopt;
  return buffer_.front();
}

std::optional<Keystroke> Keyboard::Pop() {
  if (buffer_.empty()) return std::nullopt;
  const Keystroke k = buffer_.front();
  buffer_.pop_front();
  return k;
}

void Keyboard::CtrlBreak() {
  buffer_.clear();
  // Needs no check for room, as the buffer was just emptied. The flag outlives this keystroke:
  // popping it leaves break_pending_ set until clear_break.
  buffer_.push_back(0x0000);
  break_pending_ = true;
}

}  // namespace pcx16
