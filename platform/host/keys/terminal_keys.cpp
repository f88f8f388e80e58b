#include "platform/host/keys/terminal_keys.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "platform/host/keys/key_map.h"
#include "platform/pc/cp437.h"

namespace pcx16 {
namespace {

// Escape sequences as xterm and the Linux console send them.
struct Sequence {
  std::string_view bytes;  // after ESC
  NamedKey key;
};
constexpr std::array<Sequence, 30> kSequences = {{
    {"[A", NamedKey::kUp},    {"[B", NamedKey::kDown},  {"[C", NamedKey::kRight},
    {"[D", NamedKey::kLeft},  {"OA", NamedKey::kUp},    {"OB", NamedKey::kDown},
    {"OC", NamedKey::kRight}, {"OD", NamedKey::kLeft},  {"[H", NamedKey::kHome},
    {"[F", NamedKey::kEnd},   {"OH", NamedKey::kHome},  {"OF", NamedKey::kEnd},
    {"[1~", NamedKey::kHome}, {"[4~", NamedKey::kEnd},  {"[7~", NamedKey::kHome},
    {"[8~", NamedKey::kEnd},  {"OP", NamedKey::kF1},    {"OQ", NamedKey::kF2},
    {"OR", NamedKey::kF3},    {"OS", NamedKey::kF4},    {"[15~", NamedKey::kF5},
    {"[17~", NamedKey::kF6},  {"[18~", NamedKey::kF7},  {"[19~", NamedKey::kF8},
    {"[20~", NamedKey::kF9},  {"[21~", NamedKey::kF10}, {"[23~", NamedKey::kF11},
    {"[24~", NamedKey::kF12}, {"[[A", NamedKey::kF1},   {"[[E", NamedKey::kF5},
}};

// Control bytes a terminal sends for keys of its own.
constexpr unsigned char kLineFeed = 0x0A, kDel = 0x7F, kNul = 0x00, kCtrlZ = 0x1A;
// A control sequence's parameter and intermediate bytes, and its final byte.
constexpr unsigned char kCsiMiddleFirst = 0x20, kCsiMiddleLast = 0x3F;
constexpr unsigned char kCsiFinalFirst = 0x40, kCsiFinalLast = 0x7E;
// The first byte that is no control character.
constexpr unsigned char kFirstPrintable = 0x20;

// The length of a whole escape sequence at the start of rest (after ESC):
// 0 when it is still cut, npos when rest starts no sequence.
std::size_t SequenceLength(std::string_view rest) {
  if (rest.empty()) return 0;
  if (rest[0] != '[' && rest[0] != 'O') return std::string_view::npos;
  if (rest[0] == 'O') return rest.size() >= 2 ? 2 : 0;
  // CSI: parameters and intermediates, then a final byte 40h-7Eh.
  for (std::size_t i = 1; i < rest.size(); ++i) {
    const auto c = static_cast<unsigned char>(rest[i]);
    if (i == 1 && c == '[') continue;  // the Linux console's F1-F5
    if (c >= kCsiFinalFirst && c <= kCsiFinalLast) return i + 1;
    if (c < kCsiMiddleFirst || c > kCsiMiddleLast) return std::string_view::npos;
  }
  return 0;
}

// The key of one control byte.
std::optional<Keystroke> ControlKey(unsigned char c) {
  switch (c) {
    case key_char::kEnter:
    case kLineFeed:
      return KeystrokeFor(NamedKey::kEnter);
    case kDel:
    case key_char::kBackspace:
      return KeystrokeFor(NamedKey::kBackspace);
    case key_char::kTab:
      return KeystrokeFor(NamedKey::kTab);
    case kNul:
      return std::nullopt;
    default:
      if (c <= kCtrlZ) return KeystrokeForCtrlLetter(static_cast<char>('A' + c - 1));
      return std::nullopt;  // Ctrl+\ ] ^ _: no key of the PC's
  }
}

}  // namespace

void DecodeTerminalKeys(std::string& bytes, bool more_may_come, std::deque<ScriptEvent>& out) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::string_view rest = std::string_view(bytes).substr(pos);
    const auto c = static_cast<unsigned char>(rest[0]);
    if (c == key_char::kEsc) {
      const std::size_t n = SequenceLength(rest.substr(1));
      if (n == 0 && more_may_come) break;
      if (n == 0 || n == std::string_view::npos) {
        out.emplace_back(ScriptKey{KeystrokeFor(NamedKey::kEsc)});  // Esc alone
        ++pos;
        continue;
      }
      const std::string_view seq = rest.substr(1, n);
      for (const Sequence& s : kSequences) {
        if (seq == s.bytes) out.emplace_back(ScriptKey{KeystrokeFor(s.key)});
      }
      pos += 1 + n;  // a sequence of no PC key is dropped whole
      continue;
    }
    if (c < kFirstPrintable || c == kDel) {
      if (const auto key = ControlKey(c)) out.emplace_back(ScriptKey{*key});
      ++pos;
      continue;
    }
    const auto ch = DecodeUtf8(rest);
    if (!ch && more_may_come && CutUtf8Character(rest)) break;
    std::uint8_t byte = '?';
    if (ch) {
      if (const auto b = UnicodeToCp437(ch->code)) byte = *b;
    }
    out.emplace_back(ScriptKey{KeystrokeForChar(byte)});
    pos += ch ? ch->length : 1;
  }
  bytes.erase(0, pos);
}

TerminalKeys::TerminalKeys(int fd, bool own)
    : fd_(fd), own_(own), terminal_(std::make_unique<RawTerminal>(fd)) {}

TerminalKeys::~TerminalKeys() {
  terminal_.reset();
  if (own_) ::close(fd_);
}

void TerminalKeys::ReadAvailable(int ms) {
  if (ended_) return;
  char piece[256];
  const long n = terminal_->Read(piece, sizeof piece, ms);
  if (n == RawTerminal::kInterrupted) return;
  if (n == 0) {
    // A lone Esc is known by nothing following it.
    if (!bytes_.empty()) DecodeTerminalKeys(bytes_, false, pending_);
    return;
  }
  if (n == RawTerminal::kEnded) {
    ended_ = true;
    DecodeTerminalKeys(bytes_, false, pending_);
    return;
  }
  bytes_.append(piece, static_cast<std::size_t>(n));
  DecodeTerminalKeys(bytes_, true, pending_);
  if (!bytes_.empty()) ReadAvailable(30);  // the rest of a sequence comes at once
}

const ScriptEvent* TerminalKeys::Front() {
  if (pending_.empty()) ReadAvailable(0);
  return pending_.empty() ? nullptr : &pending_.front();
}

void TerminalKeys::Wait(int ms) {
  if (pending_.empty()) ReadAvailable(ms);
}

}  // namespace pcx16
