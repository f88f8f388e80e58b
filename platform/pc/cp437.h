// Code page 437 and Unicode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pcx16 {

// One character at the start of UTF-8 text: its code point and its length in
// bytes.
struct Utf8Char {
  char32_t code;
  std::size_t length;
};
// The character at the start of text, or nothing when its bytes are not a
// well-formed UTF-8 character: a stray or cut sequence, an overlong form, a
// surrogate, a value past 10FFFFh.
std::optional<Utf8Char> DecodeUtf8(std::string_view text);

// The Unicode code point of a code page 437 byte (graphic forms for 00h-1Fh and 7Fh).
char32_t Cp437ToUnicode(std::uint8_t ch);
// The code page 437 byte of a code point, if it has one.
std::optional<std::uint8_t> UnicodeToCp437(char32_t cp);
// Bytes of code page 437 text as UTF-8; control characters 00h-1Fh stay as they are.
std::string Cp437ToUtf8(std::string_view cp437);
// UTF-8 text as code page 437; characters without a byte become '?'.
std::string Utf8ToCp437(std::string_view utf8);

}  // namespace pcx16
