// Reads the Pascal typed-constant byte array text that converter writes
// ("CONST name : Array [ 1..N] of Byte = (v,v,...);"), so the clock's build
// can carry the bytes without anyone copying them by hand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace clockface {

struct ByteArrayConst {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// False with a reason (and the line it was found on) in error when the text is
// not one such constant, or its values do not match the declared range 1..N.
bool ParseByteArrayConst(std::string_view text, ByteArrayConst& out, std::string& error);

}  // namespace clockface
