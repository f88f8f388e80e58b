// The constant-text reader of the clock's build on arbitrary text. What it
// accepts is one constant of 1 to 65535 bytes with an identifier for a name;
// the text converter would write for that name and those bytes reads back to
// the same.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "tools/consttext.h"

using pcx16::fuzz::Check;

namespace {

// The constant text in converter's layout: the header line, then the values,
// 19 on the first line and 18 on each further one.
std::string ConverterText(const clockface::ByteArrayConst& c) {
  const std::size_t n = c.bytes.size();
  std::string t = "CONST " + c.name + " : Array [ 1.." + std::to_string(n) + "] of Byte = \r\n (";
  for (std::size_t i = 0; i < n; ++i) {
    t += std::to_string(c.bytes[i]);
    t += i + 1 < n ? "," : ");";
    if (i > 0 && i % 18 == 0) t += "\r\n ";
  }
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  clockface::ByteArrayConst parsed;
  std::string error;
  if (!clockface::ParseByteArrayConst(text, parsed, error)) {
    Check(!error.empty() && error.find("(line ") != std::string::npos,
          "a refusal gives a reason and its line");
    return 0;
  }
  Check(!parsed.bytes.empty() && parsed.bytes.size() <= 65535, "1 to 65535 values");
  Check(!parsed.name.empty() &&
            (std::isalpha(static_cast<unsigned char>(parsed.name[0])) || parsed.name[0] == '_'),
        "the name is an identifier");
  for (const char c : parsed.name)
    Check(std::isalnum(static_cast<unsigned char>(c)) || c == '_', "the name is an identifier");

  clockface::ByteArrayConst again;
  std::string again_error;
  Check(clockface::ParseByteArrayConst(ConverterText(parsed), again, again_error),
        "the text converter writes for the bytes reads back");
  Check(again.name == parsed.name && again.bytes == parsed.bytes,
        "and gives the same name and bytes");
  return 0;
}
