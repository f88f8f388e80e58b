/*
 * Parses one Pascal-style constant, such as CONST T : Array[1..3] of Byte = (7, 8, 9);, into a
 * name and its bytes. A small cursor class skips blanks and consumes one token per call, and the
 * parse function calls it in the fixed order of the grammar. The first mismatch ends the parse
 * with a message and the line the cursor has reached. On failure the output may already hold the
 * name and some of the bytes, so callers must go by the returned bool.
 */
#include "tools/consttext.h"

#include <cctype>

namespace clockface {
namespace {

// Holds only a view, so the text must outlive the reader. A failed Word, Symbol or Identifier
// moves past blanks only, which lets the caller try another token at the same place.
class Reader {
 public:
  explicit Reader(std::string_view text) : t_(text) {}

  void SkipBlanks() {
    while (i_ < t_.size() &&
           (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\r' || t_[i_] == '\n')) {
      ++i_;
    }
  }
  // A keyword, without regard to case as in Pascal.
  bool Word(std::string_view w) {
    SkipBlanks();
    if (t_.size() - i_ < w.size()) return false;
    for (std::size_t k = 0; k < w.size(); ++k) {
      if (std::toupper(static_cast<unsigned char>(t_[i_ + k])) !=
          std::toupper(static_cast<unsigned char>(w[k]))) {
        return false;
      }
    }
    // The keyword must end here: "Byte" does not match the start of "Bytes" or "Byte_1".
    const std::size_t end = i_ + w.size();
    if (end < t_.size() && (std::isalnum(static_cast<unsigned char>(t_[end])) || t_[end] == '_')) {
      return false;
    }
    i_ = end;
    return true;
  }
  bool Symbol(std::string_view s) {
    SkipBlanks();
    if (t_.substr(i_, s.size()) != s) return false;
    i_ += s.size();
    return true;
  }
  bool Identifier(std::string& out) {
    SkipBlanks();
    const std::size_t start = i_;
    if (i_ >= t_.size() || !(std::isalpha(static_cast<unsigned char>(t_[i_])) || t_[i_] == '_')) {
      return false;
    }
    while (i_ < t_.size() && (std::isalnum(static_cast<unsigned char>(t_[i_])) || t_[i_] == '_'))
      ++i_;
    out = std::string(t_.substr(start, i_ - start));
    return true;
  }
  bool Number(std::uint32_t& out, std::uint32_t limit) {
    SkipBlanks();
    const std::size_t start = i_;
    std::uint64_t v = 0;
    while (i_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[i_]))) {
      v = v * 10 + static_cast<std::uint64_t>(t_[i_] - '0');
      // Checking after each digit keeps v small, so a long run of digits cannot overflow it. With
      // limit 255, "256" passes at 25 and fails at 256, the cursor still on the 6.
      if (v > limit) return false;
      ++i_;
    }
    if (i_ == start) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
  }
  bool AtEnd() {
    SkipBlanks();
    return i_ >= t_.size();
  }
  int Line() const {
    int line = 1;
    for (std::size_t k = 0; k < i_ && k < t_.size(); ++k) line += t_[k] == '\n' ? 1 : 0;
    return line;
  }

 private:
  std::string_view t_;
  std::size_t i_ = 0;
};

}  // namespace

bool ParseByteArrayConst(std::string_view text, ByteArrayConst& out, std::string& error) {
  Reader r(text);
  auto fail = [&](std::string_view what) {
    error = std::string(what) + " (line " + std::to_string(r.Line()) + ")";
    return false;
  };
  std::uint32_t first = 0, last = 0;
  if (!r.Word("CONST")) return fail("expected CONST");
  if (!r.Identifier(out.name)) return fail("expected the constant's name");
  if (!r.Symbol(":")) return fail("expected ':'");
  if (!r.Word("Array")) return fail("expected Array");
  if (!r.Symbol("[")) return fail("expected '['");
  if (!r.Number(first, 65535) || first != 1) return fail("expected the index range to start at 1");
  if (!r.Symbol("..")) return fail("expected '..'");
  if (!r.Number(last, 65535) || last < 1) return fail("expected the last index, 1 to 65535");
  if (!r.Symbol("]")) return fail("expected ']'");
  if (!r.Word("of")) return fail("expected of");
  if (!r.Word("Byte")) return fail("expected Byte");
  if (!r.Symbol("=")) return fail("expected '='");
  if (!r.Symbol("(")) return fail("expected '('");
  out.bytes.clear();
  out.bytes.reserve(last);
  for (;;) {
    std::uint32_t v = 0;
    if (!r.Number(v, 255)) return fail("expected a byte value 0 to 255");
    // Tested before the push, so bytes never outgrows the declared range.
    if (out.bytes.size() >= last) return fail("more values than the index range holds");
    out.bytes.push_back(static_cast<std::uint8_t>(v));
    // A comma must be followed by another number, so "(1, 2,)" fails, as does an empty "()".
    if (r.Symbol(",")) continue;
    if (r.Symbol(")")) break;
    return fail("expected ',' or ')'");
  }
  if (!r.Symbol(";")) return fail("expected ';'");
  if (out.bytes.size() != last) return fail("fewer values than the index range holds");
  if (!r.AtEnd()) return fail("text after the constant");
  return true;
}

}  // namespace clockface
