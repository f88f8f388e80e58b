// Length-prefixed strings: one length byte, then up to N characters in code page 437.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pcx16 {

template <std::size_t N>
struct PString {
  static_assert(N >= 1 && N <= 255);
  static constexpr std::size_t kMax = N;

  std::uint8_t length = 0;
  std::array<char, N> text{};

  PString() = default;
  // Assignment cuts to the declared maximum, as the runtime does.
  PString(std::string_view s) { assign(s); }  // NOLINT(google-explicit-constructor)

  void assign(std::string_view s) {
    length = static_cast<std::uint8_t>(std::min(s.size(), N));
    std::copy_n(s.data(), length, text.data());
  }
  std::string_view view() const { return {text.data(), length}; }
  std::string str() const { return std::string(view()); }
  bool empty() const { return length == 0; }
};

// Concatenation: the result is cut to 255 characters.
template <std::size_t A>
PString<255> Concat(const PString<A>& a, std::string_view b) {
  std::string s(a.view());
  s.append(b);
  return PString<255>(s);
}

}  // namespace pcx16
