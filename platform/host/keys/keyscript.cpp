/*
 * Turns key script text into events, whatever the sizes of the pieces it comes in. Parse joins
 * each piece to the bytes carried over and calls Step for one item at a time; Step hands an item
 * that opens with a brace to StepDirective, which finds its end and lets Directive give it a
 * meaning. A step that returns 0 has either failed, with failed_ set, or needs more bytes, which
 * then wait in carry_. Line and column move only past items that were accepted, so an error points
 * at the start of the item at fault.
 */
#include "platform/host/keys/keyscript.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <optional>

#include "platform/host/keys/key_map.h"
#include "platform/pc/cp437.h"

namespace pcx16 {
namespace {

// The length in bytes of the character at text[pos]: one for a byte that
// starts no well-formed character.
std::size_t CharLength(std::string_view text, std::size_t pos) {
  const auto c = DecodeUtf8(text.substr(pos));
  return c ? c->length : 1;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Seconds with an optional fraction, as hundredths (rounded); at most a day.
std::optional<std::uint32_t> ParseSeconds(std::string_view s) {
  std::uint64_t whole = 0;
  std::size_t i = 0;
  std::size_t digits = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i, ++digits) {
    whole = whole * 10 + static_cast<std::uint64_t>(s[i] - '0');
    // Tested at each digit, so a long row of digits is refused long before whole could overflow.
    if (whole > 24 * 3600) return std::nullopt;
  }
  std::uint64_t frac = 0;  // thousandths, for rounding
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::uint64_t scale = 100;
    // The scale runs 100, 10, 1 and then 0, so digits after the third are accepted but add
    // nothing.
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i, ++digits) {
      frac += static_cast<std::uint64_t>(s[i] - '0') * scale;
      scale /= 10;
    }
  }
  // At least one digit is needed on either side of the point: "5." and ".5" pass, "." and an empty
  // text do not.
  if (i != s.size() || digits == 0) return std::nullopt;
  // For "1.239", frac is 239 and (239 + 5) / 10 gives 24, so the result is 124. For "0.995" the
  // fraction rounds up to 100, a full second.
  const std::uint64_t hundredths = whole * 100 + (frac + 5) / 10;
  // The loop lets 86400 through with a fraction, so "86400.5" is refused only here.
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
  // The whole text is tried as a key name before it is split into a word and its argument.
  const std::string name = Lower(Trim(inner));
  if (const auto key = NamedKeystroke(name)) return ScriptKey{*key};
  if (name == "ctrl-break") return ScriptCtrlBreak{};
  if (name.size() == 6 && name.starts_with("ctrl-") && name[5] >= 'a' && name[5] <= 'z') {
    return ScriptKey{KeystrokeForCtrlLetter(name[5])};
  }
  const std::string_view trimmed = Trim(inner);
  const auto space = trimmed.find_first_of(" \t");
  const std::string word = Lower(trimmed.substr(0, space));
  // The argument is cut from the text as written, not from the lowered copy, so a file name keeps
  // its case.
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
  return std::nullopt;
}

}  // namespace

std::optional<Keystroke> NamedKeystroke(std::string_view name) {
  if (const auto key = ScriptKeyNamed(name)) return KeystrokeFor(*key);
  return std::nullopt;
}

std::string QuoteForMessage(std::string_view raw, std::size_t shown_max) {
  std::string out;
  std::size_t shown = 0, pos = 0;
  while (pos < raw.size() && shown < shown_max) {
    const auto c = DecodeUtf8(raw.substr(pos));
    // Control characters count as unprintable even when well formed, 80h to 9Fh included. They are
    // written byte by byte, and each escaped byte counts as one character shown.
    if (c && c->code >= 0x20 && c->code != 0x7F && !(c->code >= 0x80 && c->code < 0xA0)) {
      out.append(raw.substr(pos, c->length));
      pos += c->length;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(raw[pos]));
      out += hex;
      ++pos;
    }
    ++shown;
  }
  if (pos < raw.size()) out += "...";
  return out;
}

// Marks the parser as failed for good, so Parse refuses whatever comes later.
bool KeyScriptParser::Fail(std::string_view directive, int at_line, int at_column,
                           std::string_view what, std::string_view reason) {
  failed_ = true;
  error_.directive = std::string(directive);
  error_.line = at_line;
  error_.column = at_column;
  error_.message = "key script, line " + std::to_string(at_line) + ", column " +
                   std::to_string(at_column) + ": " + std::string(what) + " " +
                   QuoteForMessage(directive);
  if (!reason.empty()) error_.message += ": " + std::string(reason);
  return false;
}

bool KeyScriptParser::Parse(std::string_view piece, bool at_end, std::deque<ScriptEvent>& out) {
  if (failed_) return false;
  carry_.append(piece);
  // A view into carry_, so carry_ must not change until the loop is over; what was used is erased
  // in one go below.
  const std::string_view text = carry_;
  std::size_t pos = 0;
  bool ok = true;
  while (pos < text.size()) {
    const std::size_t used = Step(text, pos, at_end, out);
    // Tested before used, because a failed step returns 0 just as an unfinished one does. Events
    // from before the error stay in out.
    if (failed_) {
      ok = false;
      break;
    }
    if (used == 0) break;  // an item the next piece completes
    pos += used;
  }
  carry_.erase(0, pos);
  return ok;
}

// One item at text[pos]: a key, a line end or a directive. Returns the bytes
// it took, 0 when it is cut at the end of what has come so far.
std::size_t KeyScriptParser::Step(std::string_view text, std::size_t pos, bool at_end,
                                  std::deque<ScriptEvent>& out) {
  const std::string_view rest = text.substr(pos);
  const char c = rest[0];
  if (c == '\r') {
    // Whether this CR belongs to a CR LF is known only from the next byte, so it waits unless the
    // text ends here.
    if (rest.size() == 1 && !at_end) return 0;
    // Takes the CR without an event; the LF that follows gives the one Enter and moves the line
    // on. A CR with no LF after it goes on to be handled as a character.
    if (rest.size() > 1 && rest[1] == '\n') return 1;  // the CR of a CR LF line end
  }
  if (c == '\n') {
    out.emplace_back(ScriptKey{KeystrokeFor(NamedKey::kEnter)});
    ++line_;
    column_ = 1;
    return 1;
  }
  if (c == '\0') {
    Fail(rest.substr(0, 1), line_, column_, "a NUL byte,", "");
    return 0;
  }
  if (c == '{') return StepDirective(rest, at_end, out);
  const auto cp = DecodeUtf8(rest);
  if (!cp) {
    if (!at_end && CutUtf8Character(rest)) return 0;
    Fail(rest.substr(0, 1), line_, column_, "a byte that is not UTF-8,", "");
    return 0;
  }
  ++column_;
  // A character that code page 437 lacks is typed as a question mark and is no error.
  std::uint8_t ch = '?';
  if (const auto b = UnicodeToCp437(cp->code)) ch = *b;
  out.emplace_back(ScriptKey{KeystrokeForChar(ch)});
  return cp->length;
}

std::size_t KeyScriptParser::StepDirective(std::string_view rest, bool at_end,
                                           std::deque<ScriptEvent>& out) {
  // The next byte decides between a doubled brace, which types one, and a directive.
  if (rest.size() == 1 && !at_end) return 0;
  if (rest.size() > 1 && rest[1] == '{') {
    out.emplace_back(ScriptKey{KeystrokeForChar('{')});
    column_ += 2;
    return 2;
  }
  // A directive ends on its line, and within kMaxDirective bytes.
  const std::size_t close = rest.substr(0, kMaxDirective).find_first_of("}\n");
  // Only a text still below the limit waits for more, which bounds what carry_ holds for a
  // directive that never closes.
  if (close == std::string_view::npos && !at_end && rest.size() < kMaxDirective) return 0;
  if (close == std::string_view::npos || rest[close] != '}') {
    // With nothing found, close is npos, the largest value, so the minimum is kMaxDirective. The
    // CR of a CR LF is then left out of the message.
    std::string_view shown = rest.substr(0, std::min(close, kMaxDirective));
    if (!shown.empty() && shown.back() == '\r') shown.remove_suffix(1);
    Fail(shown, line_, column_, "unclosed brace in", "");
    return 0;
  }
  const std::string_view whole = rest.substr(0, close + 1);
  // Directive takes the bytes as they are, so a NUL or malformed UTF-8, in a file name say, has to
  // be caught before it.
  for (std::size_t i = 0; i < whole.size();) {
    const auto ch = DecodeUtf8(whole.substr(i));
    if (!ch || ch->code == 0) {
      Fail(whole, line_, column_, ch ? "a NUL byte in" : "a byte that is not UTF-8 in", "");
      return 0;
    }
    i += ch->length;
  }
  std::string reason;
  const auto event = Directive(whole.substr(1, whole.size() - 2), reason);
  if (!event) {
    // Directive leaves reason empty for a name it does not know and fills it for a known one with
    // a bad argument.
    Fail(whole, line_, column_, reason.empty() ? "unknown directive" : "bad directive", reason);
    return 0;
  }
  out.push_back(*event);
  // Columns count characters, not bytes.
  for (std::size_t p = 0; p < whole.size(); p += CharLength(whole, p)) ++column_;
  return whole.size();
}

// On failure events still holds what was parsed before the error, so the result must be tested
// first.
bool ParseKeyScript(std::string_view text, std::vector<ScriptEvent>& events,
                    KeyScriptError& error) {
  events.clear();
  KeyScriptParser parser;
  std::deque<ScriptEvent> out;
  const bool ok = parser.Parse(text, true, out);
  if (!ok) error = parser.error();
  events.assign(std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
  return ok;
}

}  // namespace pcx16
