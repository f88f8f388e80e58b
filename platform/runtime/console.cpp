// The runtime's console: screen clearing and cursor placing, output on the
// standard output, the line editor behind the standard input, line and number
// reads, single keystrokes, and the Ctrl-Break check.
#include <algorithm>
#include <cstring>

#include "platform/runtime/machine.h"
#include "platform/runtime/runtime.h"

namespace pcx16 {
namespace {

constexpr std::size_t kTokenMax = 32;

// A key with no character: character 00h, or E0h from one of the grey keys of
// an enhanced keyboard (E0h with scan code 0 is the character alpha).
bool IsExtendedKey(Keystroke k) {
  return KeyChar(k) == 0x00 || (KeyChar(k) == 0xE0 && KeyScan(k) != 0);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The number syntax: [+|-] digits, or [+|-] $ hex digits. Decimal must fit a
// signed 32-bit value; hexadecimal may take all 32 bits and is read as the
// signed value of those bits ($FFFFFFFF is -1), then negated after a minus.
bool ParseNumber(std::string_view token, std::int32_t& out) {
  std::size_t at = 0;
  bool negative = false;
  if (at < token.size() && (token[at] == '+' || token[at] == '-')) {
    negative = token[at] == '-';
    ++at;
  }
  std::uint64_t value = 0;
  if (at < token.size() && token[at] == '$') {
    ++at;
    if (at == token.size()) return false;
    for (; at < token.size(); ++at) {
      const int d = HexDigit(token[at]);
      if (d < 0) return false;
      value = value * 16 + static_cast<std::uint64_t>(d);
      if (value > 0xFFFFFFFFu) return false;
    }
    const auto bits = static_cast<std::uint32_t>(value);
    std::uint32_t result = negative ? 0u - bits : bits;
    std::memcpy(&out, &result, sizeof out);
    return true;
  }
  if (at == token.size()) return false;
  const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
  for (; at < token.size(); ++at) {
    const char c = token[at];
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > limit) return false;
  }
  const std::int64_t v =
      negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
  out = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace

// --- Output -------------------------------------------------------------------

void Runtime::ClearScreen() {
  CheckBreak();
  Vga& vga = m_.vga;
  switch (vga.mode()) {
    case 0x12:
      for (int k = 0; k < 4; ++k) {
        auto& p = vga.plane(k);
        std::fill_n(p.begin(), Vga::kBytesPerLine * Vga::kHeight, std::uint8_t{0});
      }
      vga.Touch();
      break;
    case 0x04:
      vga.b800().fill(0);
      vga.Touch();
      break;
    default:
      for (std::uint16_t cell = 0; cell < Vga::kTextColumns * Vga::kTextRows; ++cell) {
        const auto at = static_cast<std::uint16_t>(cell * 2);
        vga.WriteB800(at, 0x20);
        vga.WriteB800(static_cast<std::uint16_t>(at + 1), kTextAttr);
      }
      break;
  }
  m_.bios.SetCursor(0, 0);
}

void Runtime::PlaceCursor(int column, int row) {
  if (column < 1 || column > Vga::kTextColumns || row < 1 || row > Vga::kTextRows) return;
  m_.bios.SetCursor(row - 1, column - 1);
}

bool Runtime::ConsoleBytes(std::string_view cp437) {
  bool whole = true;
  while (!cp437.empty()) {
    const std::size_t n = std::min<std::size_t>(cp437.size(), 0xFFFF);
    const DosResult r = m_.dos.Write(1, reinterpret_cast<const std::uint8_t*>(cp437.data()),
                                     static_cast<std::uint16_t>(n));
    whole = whole && r.ok() && r.value == n;
    cp437.remove_prefix(n);
  }
  return whole;
}

void Runtime::Echo(std::uint8_t ch) {
  const char c = static_cast<char>(ch);
  ConsoleBytes(std::string_view(&c, 1));
}

void Runtime::Write(std::string_view text) {
  CheckBreak();
  ConsoleBytes(text);
}

void Runtime::WriteLine(std::string_view text) {
  CheckBreak();
  ConsoleBytes(text);
  ConsoleBytes("\r\n");
}

void Runtime::CheckBreak() {
  if (!m_.keyboard.break_pending()) return;
  m_.keyboard.Clear();
  m_.keyboard.clear_break();
  ConsoleBytes("^C\r\n");
  EndProgram(255);
}

// --- Keys -----------------------------------------------------------------------

std::uint16_t Runtime::NextKey() {
  CheckBreak();
  const std::uint16_t k = m_.bios.ReadKey();
  CheckBreak();
  return k;
}

std::uint8_t Runtime::ReadKeystroke() {
  CheckBreak();
  if (pending_scan_ >= 0) {
    const auto scan_code = static_cast<std::uint8_t>(pending_scan_);
    pending_scan_ = -1;
    return scan_code;
  }
  const Keystroke k = NextKey();
  if (IsExtendedKey(k)) {
    pending_scan_ = KeyScan(k);
    return 0;
  }
  return KeyChar(k);
}

bool Runtime::KeyWaiting() {
  CheckBreak();
  if (pending_scan_ >= 0) return true;
  const bool waiting = m_.bios.KeyAvailable();
  CheckBreak();  // the host may have pressed Ctrl-Break while it was looked at
  if (waiting) return true;
  m_.time.StepForEmptyLook();
  m_.PollHost(Poll::kKeyWaiting);
  CheckBreak();
  return false;
}

// --- Line editor and standard input -------------------------------------------------

std::string Runtime::EditLine() {
  std::string line;
  std::size_t refused = 0;  // characters typed into a full line
  auto remove_last = [&] {
    line.pop_back();
    Echo(0x08);
    Echo(' ');
    Echo(0x08);
  };
  auto recall_one = [&] {
    if (line.size() >= previous_line_.size() || line.size() >= kLineMax) return false;
    const char c = previous_line_[line.size()];
    line.push_back(c);
    Echo(static_cast<std::uint8_t>(c));
    return true;
  };
  for (;;) {
    pending_scan_ = -1;
    const Keystroke k = NextKey();
    if (IsExtendedKey(k)) continue;
    const std::uint8_t ch = KeyChar(k);
    switch (ch) {
      case 0x08:  // Backspace
      case 0x13:  // Ctrl-S
        if (!line.empty()) remove_last();
        break;
      case 0x1B:  // Esc
      case 0x01:  // Ctrl-A
        while (!line.empty()) remove_last();
        break;
      case 0x04:  // Ctrl-D
        recall_one();
        break;
      case 0x06:  // Ctrl-F
        while (recall_one()) {
        }
        break;
      case 0x0D:
        Echo(0x0D);
        Echo(0x0A);
        previous_line_ = line;
        if (refused > 0 && m_.config.watch != nullptr) {
          m_.config.watch->LineCut(line, line.size() + refused);
        }
        return line;
      default:
        // Ctrl-Z and the other control characters are not taken.
        if (ch >= 0x20 && line.size() < kLineMax) {
          line.push_back(static_cast<char>(ch));
          Echo(ch);
        } else if (ch >= 0x20) {
          ++refused;
        }
        break;
    }
  }
}

bool Runtime::FillInput() {
  if (input_eof_) return false;
  input_line_ = EditLine();
  input_line_.append("\r\n");
  input_pos_ = 0;
  return true;
}

int Runtime::InputPeek() {
  if (input_pos_ >= input_line_.size() && !FillInput()) return -1;
  return static_cast<std::uint8_t>(input_line_[input_pos_]);
}

void Runtime::InputDiscardLine() {
  // The buffer holds one line with its end: the rest of it goes.
  input_line_.clear();
  input_pos_ = 0;
}

std::string Runtime::ReadLineText(std::size_t max) {
  CheckBreak();
  std::string text;
  std::size_t typed = 0;
  for (int c = InputPeek(); c >= 0 && c != 0x0D && c != 0x0A; c = InputPeek()) {
    if (text.size() < max) text.push_back(static_cast<char>(c));
    ++typed;
    ++input_pos_;
  }
  InputDiscardLine();
  if (typed > text.size() && m_.config.watch != nullptr) m_.config.watch->LineCut(text, typed);
  return text;
}

std::int32_t Runtime::ReadNumber32() {
  CheckBreak();
  int c = InputPeek();
  while (c >= 0 && c <= 0x20) {
    ++input_pos_;
    c = InputPeek();
  }
  std::string token;
  while (c > 0x20 && token.size() < kTokenMax) {
    token.push_back(static_cast<char>(c));
    ++input_pos_;
    c = input_pos_ < input_line_.size() ? static_cast<std::uint8_t>(input_line_[input_pos_]) : -1;
  }
  InputDiscardLine();
  if (token.empty()) return 0;  // end of input
  std::int32_t value = 0;
  if (!ParseNumber(token, value)) {
    set_io_result(rterr::kInvalidNumber);
    return 0;
  }
  return value;
}

void Runtime::ReadNumber(std::int16_t& value) {
  const auto bits = static_cast<std::uint16_t>(static_cast<std::uint32_t>(ReadNumber32()) & 0xFFFF);
  std::memcpy(&value, &bits, sizeof value);
}

}  // namespace pcx16
