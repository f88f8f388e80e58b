/*
 * Converts between code page 437 and Unicode, for single characters and for UTF-8 strings. One
 * 256-entry table, built at compile time, serves both directions: Cp437ToUnicode indexes it and
 * UnicodeToCp437 searches it. Cp437ToUtf8 encodes table entries through AppendUtf8, while
 * Utf8ToCp437 takes its input apart with DecodeUtf8 and looks up each code point. Bytes below 80h
 * pass through the string conversions unchanged, so line ends survive; the pictures for control
 * codes appear only in single lookups.
 */
#include "platform/pc/cp437.h"

#include <array>

namespace pcx16 {
namespace {

// Graphic forms of the control characters, as the adapter draws them.
constexpr std::array<char32_t, 32> kControlGlyphs = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// The upper half of code page 437 (bytes 80h-FFh), as the C library's
// converter gives it; constant data, so a program start has nothing to build.
constexpr std::array<char32_t, 128> kUpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr std::array<char32_t, 256> MakeToUnicode() {
  std::array<char32_t, 256> t{};
  for (std::size_t i = 0; i < 256; ++i) {
    // The ranges join without gaps: 01h gives 263Ah, 41h stays 41h, 7Fh gives the house 2302h and
    // 80h takes the first upper entry, 00C7h.
    t[i] = i < 32      ? kControlGlyphs[i]
           : i == 0x7F ? char32_t{0x2302}
           : i >= 0x80 ? kUpperHalf[i - 0x80]
                       : static_cast<char32_t>(i);
  }
  return t;
}
constexpr std::array<char32_t, 256> kToUnicode = MakeToUnicode();

// The lead byte tells the length and each later byte carries six bits: 00C7h becomes C3 87, and
// 2502h becomes E2 94 82.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t ch) { return kToUnicode[ch]; }

std::optional<std::uint8_t> UnicodeToCp437(char32_t cp) {
  // Plain ASCII and control codes map to themselves; otherwise the first byte
  // that shows the character.
  if (cp < 0x80) return static_cast<std::uint8_t>(cp);
  // The result can be a control code: the bullet 2022h gives 07h. Callers that want only printable
  // bytes must filter, as the window host does for typed text.
  for (std::size_t i = 0; i < kToUnicode.size(); ++i)
    if (kToUnicode[i] == cp) return static_cast<std::uint8_t>(i);
  return std::nullopt;
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  // A lower bound only: bytes from 80h up take two or three bytes in UTF-8, and the string then
  // grows.
  out.reserve(cp437.size());
  for (const char c : cp437) {
    const auto u = static_cast<std::uint8_t>(c);
    if (u < 0x80) {
      out.push_back(c);
    } else {
      AppendUtf8(out, Cp437ToUnicode(u));
    }
  }
  return out;
}

// Decodes only the first character and reports how many bytes it took. Empty, cut short or
// malformed text gives nullopt, and the caller decides how far to skip.
std::optional<Utf8Char> DecodeUtf8(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto b = static_cast<std::uint8_t>(text[0]);
  if (b < 0x80) return Utf8Char{b, 1};
  std::size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;  // the smallest code point of that length: below it is overlong
  if ((b & 0xE0) == 0xC0) {
    length = 2, code = b & 0x1Fu, least = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    length = 3, code = b & 0x0Fu, least = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    length = 4, code = b & 0x07u, least = 0x10000;
  } else {
    return std::nullopt;
  }
  // This check keeps text[k] below within the view when a sequence is cut off at the end.
  if (text.size() < length) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const auto c = static_cast<std::uint8_t>(text[k]);
    if ((c & 0xC0) != 0x80) return std::nullopt;
    // For E2 94 82 the code grows from 2h to 94h to 2502h.
    code = (code << 6) | (c & 0x3Fu);
  }
  // C0 80 would decode to 0, below its least value of 80h, and is refused; so are surrogate halves
  // and anything above 10FFFFh.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return Utf8Char{code, length};
}

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::optional<Utf8Char> ch = DecodeUtf8(utf8.substr(i));
    if (!ch) {
      out.push_back('?');
      // Moving on one byte finds the next valid character again, but a broken sequence can give
      // several marks: a cut-off E2 94 becomes two.
      ++i;
      continue;
    }
    i += ch->length;
    const auto mapped = UnicodeToCp437(ch->code);
    // A valid character without a code page byte gives one mark, however many bytes it had.
    out.push_back(mapped ? static_cast<char>(*mapped) : '?');
  }
  return out;
}

}  // namespace pcx16
