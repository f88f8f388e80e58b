/*
 * Turns key script text into events in the order they are to be played. ParseKeyScript walks the
 * text once, keeping a byte position for slicing and a line and column for messages. Text in
 * single braces goes to Directive, which tries the key names first and then the words that take an
 * argument; other text is decoded from UTF-8 and typed as code page 437 characters. The first
 * error ends the walk, and the events gathered before it stay in the caller's list.
 */
#include "platform/host/keyscript.h"

#include <array>
#include <cctype>
#include <optional>

#include "platform/pc/cp437.h"

namespace pcx16 {
namespace {

// The length in bytes of the character at text[pos]: one for a byte that
// starts no well-formed character.
std::size_t CharLength(std::string_view text, std::size_t pos) {
  const auto c = DecodeUtf8(text.substr(pos));
  return c ? c->length : 1;
}

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 0x7F are where char is signed.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct NamedKey {
  const char* name;  // lower case
  Keystroke key;
};

// Directive compares these with lowered text, so a name with a capital here would never match. F2
// to F10 count up from F1's code; F11 and F12 have codes of their own.
constexpr std::array<NamedKey, 22> kNamedKeys = {{
    {"enter", MakeKey(scan::kEnter, 0x0D)},
    {"esc", MakeKey(scan::kEsc, 0x1B)},
    {"backspace", MakeKey(scan::kBackspace, 0x08)},
    {"tab", MakeKey(scan::kTab, 0x09)},
    {"f1", MakeKey(scan::kF1, 0)},
    {"f2", MakeKey(scan::kF1 + 1, 0)},
    {"f3", MakeKey(scan::kF1 + 2, 0)},
    {"f4", MakeKey(scan::kF1 + 3, 0)},
    {"f5", MakeKey(scan::kF1 + 4, 0)},
    {"f6", MakeKey(scan::kF1 + 5, 0)},
    {"f7", MakeKey(scan::kF1 + 6, 0)},
    {"f8", MakeKey(scan::kF1 + 7, 0)},
    {"f9", MakeKey(scan::kF1 + 8, 0)},
    {"f10", MakeKey(scan::kF1 + 9, 0)},
    {"f11", MakeKey(scan::kF11, 0)},
    {"f12", MakeKey(scan::kF12, 0)},
    {"up", MakeKey(scan::kUp, 0)},
    {"down", MakeKey(scan::kDown, 0)},
    {"left", MakeKey(scan::kLeft, 0)},
    {"right", MakeKey(scan::kRight, 0)},
    {"home", MakeKey(scan::kHome, 0)},
    {"end", MakeKey(scan::kEnd, 0)},
}};

// Seconds with an optional fraction, as hundredths (rounded); at most a day.
std::optional<std::uint32_t> ParseSeconds(std::string_view s) {
  std::uint64_t whole = 0;
  std::size_t i = 0;
  std::size_t digits = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i, ++digits) {
    whole = whole * 10 + static_cast<std::uint64_t>(s[i] - '0');
    // Checked after each digit, so a long run of digits is refused before it can overflow.
    if (whole > 24 * 3600) return std::nullopt;
  }
  std::uint64_t frac = 0;  // thousandths, for rounding
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::uint64_t scale = 100;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i, ++digits) {
      // Digits past the third add nothing, as scale has reached 0: 1.2345 gives 234 thousandths,
      // and 100 + (234 + 5) / 10 makes 123 hundredths.
      frac += static_cast<std::uint64_t>(s[i] - '0') * scale;
      scale /= 10;
    }
  }
  // Digits on one side of the point are enough: "5." and ".5" pass, while a lone point, an empty
  // argument or a trailing unit does not.
  if (i != s.size() || digits == 0) return std::nullopt;
  const std::uint64_t hundredths = whole * 100 + (frac + 5) / 10;
  // Catches what the whole part alone let through, such as 86400.5.
  if (hundredths > 24u * 3600u * 100u) return std::nullopt;
  return static_cast<std::uint32_t>(hundredths);
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The event a directive's inner text stands for; nullopt when it is none (with
// a reason when it is a known directive written wrongly).
std::optional<ScriptEvent> Directive(std::string_view inner, std::string& reason) {
  const std::string name = Lower(Trim(inner));
  for (const NamedKey& k : kNamedKeys) {
    if (name == k.name) return ScriptKey{k.key};
  }
  if (name == "ctrl-break") return ScriptCtrlBreak{};
  // The length is tested first, so that name[5] exists.
  if (name.size() == 6 && name.starts_with("ctrl-") && name[5] >= 'a' && name[5] <= 'z') {
    return ScriptKey{KeystrokeForCtrlLetter(name[5])};
  }
  // Cut from the original text, not from name, because a snapshot's file name must keep its case.
  const std::string_view trimmed = Trim(inner);
  const auto space = trimmed.find_first_of(" \t");
  const std::string word = Lower(trimmed.substr(0, space));
  const std::string_view arg =
      space == std::string_view::npos ? std::string_view{} : Trim(trimmed.substr(space));
  if (word == "wait") {
    if (const auto h = ParseSeconds(arg)) return ScriptWait{*h};
    reason = "the wait needs a number of seconds (up to a day), such as {wait 1.5}";
    return std::nullopt;
  }
  if (word == "snapshot") {
    if (!arg.empty()) return ScriptSnapshot{std::string(arg)};
    reason = "the snapshot needs a file name, such as {snapshot screen.png}";
    return std::nullopt;
  }
  // The reason stays empty here, which is how the caller tells an unknown directive from a bad
  // one.
  return std::nullopt;
}

}  // namespace

bool ParseKeyScript(std::string_view text, std::vector<ScriptEvent>& events,
                    KeyScriptError& error) {
  events.clear();
  int line = 1;
  int column = 1;
  std::size_t pos = 0;
  auto fail = [&](std::string_view directive, int at_line, int at_column, std::string_view what,
                  std::string_view reason) {
    error.directive = std::string(directive);
    error.line = at_line;
    error.column = at_column;
    error.message = "key script, line " + std::to_string(at_line) + ", column " +
                    std::to_string(at_column) + ": " + std::string(what) + " " + error.directive;
    if (!reason.empty()) error.message += ": " + std::string(reason);
    return false;
  };
  while (pos < text.size()) {
    const char c = text[pos];
    // Skipped without an event or a column, so CR LF types one Enter; a CR alone is handled as a
    // character below.
    if (c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') {
      ++pos;  // the CR of a CR LF line end
      continue;
    }
    if (c == '\n') {
      events.emplace_back(ScriptKey{MakeKey(scan::kEnter, 0x0D)});
      ++pos;
      ++line;
      column = 1;
      continue;
    }
    if (c == '{') {
      // Tested before the directive, so a doubled brace types a single one.
      if (pos + 1 < text.size() && text[pos + 1] == '{') {
        events.emplace_back(ScriptKey{KeystrokeForChar('{')});
        pos += 2;
        column += 2;
        continue;
      }
      // A directive ends on its line.
      const std::size_t close = text.find_first_of("}\n", pos + 1);
      if (close == std::string_view::npos || text[close] != '}') {
        const std::size_t end = close == std::string_view::npos ? text.size() : close;
        std::string_view shown = text.substr(pos, end - pos);
        // With CR LF line ends the CR would otherwise show up in the message.
        if (!shown.empty() && shown.back() == '\r') shown.remove_suffix(1);
        return fail(shown, line, column, "unclosed brace in", "");
      }
      const std::string_view whole = text.substr(pos, close + 1 - pos);
      std::string reason;
      const auto event = Directive(whole.substr(1, whole.size() - 2), reason);
      if (!event) {
        return fail(whole, line, column, reason.empty() ? "unknown directive" : "bad directive",
                    reason);
      }
      events.push_back(*event);
      // Columns count characters, not bytes.
      std::size_t p = pos;
      // Only the column moves, as a directive holds no line end: {up} adds 4, braces included.
      while (p <= close) {
        p += CharLength(text, p);
        ++column;
      }
      pos = close + 1;
      continue;
    }
    const auto cp = DecodeUtf8(text.substr(pos));
    pos += cp ? cp->length : 1;
    ++column;
    // Stands for a malformed byte as well as for a character that code page 437 lacks, so either
    // still types one key.
    std::uint8_t ch = '?';
    if (cp) {
      if (const auto b = UnicodeToCp437(cp->code)) ch = *b;
    }
    events.emplace_back(ScriptKey{KeystrokeForChar(ch)});
  }
  return true;
}

}  // namespace pcx16
