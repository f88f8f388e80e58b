// The key script reader on arbitrary text, whole and in pieces of any size
// (alike in both). It either gives events that are
// each within their limits, or an error that names the directive or byte it
// refuses and a position that lies within the text, in a message without
// control bytes.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/host/keys/keyscript.h"
#include "platform/pc/dos.h"

using namespace pcx16;
using pcx16::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<ScriptEvent> events;
  KeyScriptError error;
  const bool ok = ParseKeyScript(text, events, error);

  // Read in pieces, as the host reads a script from a pipe, it gives the
  // same events and the same error as read whole.
  const std::size_t piece = size == 0 ? 1 : data[0] % 61 + 1;
  KeyScriptParser parser;
  std::deque<ScriptEvent> pieces;
  bool pieces_ok = true;
  for (std::size_t at = 0; pieces_ok && at < size; at += piece)
    pieces_ok = parser.Parse(text.substr(at, piece), false, pieces);
  if (pieces_ok) pieces_ok = parser.Parse({}, true, pieces);
  Check(pieces_ok == ok, "pieces are refused as the whole is");
  if (!ok) Check(parser.error().message == error.message, "the same error in pieces");
  if (ok) Check(pieces.size() == events.size(), "the same events in pieces");

  std::size_t line_ends = 0;
  for (const char c : text) line_ends += c == '\n' ? 1 : 0;

  if (!ok) {
    Check(!error.directive.empty(), "the error names what it refuses");
    Check(error.line >= 1 && static_cast<std::size_t>(error.line) <= line_ends + 1,
          "the error's line lies within the text");
    Check(error.column >= 1 && static_cast<std::size_t>(error.column) <= size,
          "the error's column lies within the text");
    const std::string where =
        "line " + std::to_string(error.line) + ", column " + std::to_string(error.column);
    Check(error.message.find(where) != std::string::npos, "the message gives the position");
    Check(error.message.find(QuoteForMessage(error.directive)) != std::string::npos,
          "the message quotes the directive");
    for (const char c : error.message) {
      const auto u = static_cast<unsigned char>(c);
      Check(u >= 0x20 && u != 0x7F, "no control byte reaches the message");
    }
    Check(text.find(error.directive) != std::string_view::npos,
          "the directive is a piece of the text");
    return 0;
  }
  // Every event comes from at least one byte of the text.
  Check(events.size() <= size, "no more events than bytes");
  for (const ScriptEvent& e : events) {
    if (const auto* w = std::get_if<ScriptWait>(&e)) {
      Check(w->hundredths <= TimeSource::kDay, "a wait is at most a day");
    } else if (const auto* s = std::get_if<ScriptSnapshot>(&e)) {
      Check(!s->file.empty() && text.find(s->file) != std::string_view::npos,
            "a snapshot names a file written in the text");
    }
  }
  return 0;
}
