/*
 * Converts text between code page 437 and Unicode, as single characters or as whole UTF-8 strings.
 * Two lookup tables, one for each direction, are built at the first conversion that needs them and
 * are only read after that. Outgoing bytes from 0x80 up are looked up and encoded; incoming UTF-8
 * is decoded to a code point, then looked up. In a string, what cannot be decoded or has no byte
 * becomes '?'.
 */
#include "platform/cp437.h"

#include <iconv.h>

#include <array>
#include <map>

namespace pcx16 {
namespace {

// Graphic forms of the control characters, as the adapter draws them.
constexpr std::array<char32_t, 32> kControlGlyphs = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// Several code points may lead to one byte: 0x263A and 0x01 both give byte 1.
struct Tables {
  std::array<char32_t, 256> to_unicode{};
  std::map<char32_t, std::uint8_t> from_unicode;

  Tables() {
    // The upper half comes from the C library's converter for code page 437.
    iconv_t cd = iconv_open("UTF-32LE", "CP437");
    for (int i = 0; i < 256; ++i) {
      char32_t cp = static_cast<char32_t>(i);
      if (i < 32) cp = kControlGlyphs[static_cast<std::size_t>(i)];
      if (i == 0x7F) cp = 0x2302;
      // Without a converter, or where it refuses the byte, cp keeps the byte's own number.
      if (i >= 0x80 && cd != reinterpret_cast<iconv_t>(-1)) {
        char in = static_cast<char>(i);
        unsigned char out[4] = {0, 0, 0, 0};
        char* inp = &in;
        char* outp = reinterpret_cast<char*>(out);
        std::size_t inleft = 1, outleft = 4;
        if (iconv(cd, &inp, &inleft, &outp, &outleft) != static_cast<std::size_t>(-1)) {
          cp = static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24));
        }
      }
      to_unicode[static_cast<std::size_t>(i)] = cp;
      // emplace leaves an existing entry alone, so the lowest byte wins a shared code point.
      from_unicode.emplace(cp, static_cast<std::uint8_t>(i));
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    // Plain ASCII and control codes map to themselves.
    for (int i = 0; i < 0x80; ++i)
      from_unicode[static_cast<char32_t>(i)] = static_cast<std::uint8_t>(i);
  }
};

const Tables& GetTables() {
  static const Tables tables;  // constant data, built once
  return tables;
}

// Example: 0x2588 takes the three-byte form E2 96 88.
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

char32_t Cp437ToUnicode(std::uint8_t ch) { return GetTables().to_unicode[ch]; }

std::optional<std::uint8_t> UnicodeToCp437(char32_t cp) {
  const auto& map = GetTables().from_unicode;
  const auto it = map.find(cp);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

// Bytes below 0x80 are copied as they are, so a newline stays a newline, where Cp437ToUnicode
// gives the glyph 0x25D9.
std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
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

// Example: C3 A9 has length 2 and gives (0x03 << 6) | 0x29 = 0xE9, which is then looked up.
std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<std::uint8_t>(utf8[i]);
    char32_t cp = 0;
    std::size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      len = 4;
    } else {
      out.push_back('?');
      ++i;
      continue;
    }
    // A sequence cut off by the end of the text fails here, before the loop could read past it.
    bool ok = i + len <= utf8.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto c = static_cast<std::uint8_t>(utf8[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Only the lead byte is given up and decoding resumes at the next one, so C3 41 becomes "?A".
    if (!ok) {
      out.push_back('?');
      ++i;
      continue;
    }
    i += len;
    const auto mapped = UnicodeToCp437(cp);
    out.push_back(mapped ? static_cast<char>(*mapped) : '?');
  }
  return out;
}

}  // namespace pcx16
