// What pcx16 sprite --from-const does with a constant text, on arbitrary
// text: the constant read, then its bytes as a bit image turned into a
// picture. A picture has the sizes its first two words give and only
// colour values 0-15, and written back as a bit image gives the bytes it
// came from (bits past the width aside); a refusal is one line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "command/bit_image.h"
#include "fuzz/fuzz_support.h"
#include "tools/consttext.h"

using pcx16::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  clockface::ByteArrayConst parsed;
  std::string error;
  if (!clockface::ParseByteArrayConst(text, parsed, error)) {
    Check(!error.empty() && error.find('\n') == std::string::npos, "a refusal is one line");
    return 0;
  }
  Check(!parsed.bytes.empty() && parsed.bytes.size() <= 65535, "1 to 65535 bytes");
  const std::vector<pcx16::Rgb8> colours(16);
  pcx16::IndexedFrame frame;
  if (!pcx16cmd::BitImageFrame(parsed.bytes, colours, frame, &error)) {
    Check(!error.empty() && error.find('\n') == std::string::npos, "a refusal is one line");
    return 0;
  }
  const std::vector<std::uint8_t>& b = parsed.bytes;
  const int w = (b[0] | b[1] << 8) + 1, h = (b[2] | b[3] << 8) + 1;
  Check(frame.width == w && frame.height == h, "the sizes the first two words give");
  Check(frame.pixels.size() == static_cast<std::size_t>(w) * static_cast<std::size_t>(h),
        "one value a pixel");
  const std::size_t row = static_cast<std::size_t>((w + 7) / 8);
  std::vector<std::uint8_t> back(4 + 4 * row * static_cast<std::size_t>(h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t v =
          frame.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                       static_cast<std::size_t>(x)];
      Check(v < 16, "colour values 0-15");
      for (std::size_t k = 0; k < 4; ++k)
        if ((v >> k) & 1u)
          back[4 + (static_cast<std::size_t>(y) * 4 + (3 - k)) * row +
               static_cast<std::size_t>(x) / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
    }
  // Bits past the width in each row's last byte show nothing.
  const auto tail = static_cast<std::uint8_t>(w % 8 == 0 ? 0xFF : (0xFF00u >> (w % 8)) & 0xFF);
  for (std::size_t i = 4; i < back.size(); ++i) {
    const std::uint8_t mask = (i - 4) % row == row - 1 ? tail : 0xFF;
    Check((b[i] & mask) == back[i], "the picture written back gives the bit image's bytes");
  }
  return 0;
}
