// Code page 437: the program's table against the C library's converter.
#include <gtest/gtest.h>
#include <iconv.h>

#include "platform/pc/cp437.h"

namespace pcx16 {
namespace {

// The program's constant code page 437 table agrees with the C library's
// converter, byte for byte, both ways.
TEST(Cp437, AgreesWithTheCLibrarysConverter) {
  iconv_t cd = iconv_open("UTF-32LE", "CP437");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int i = 0x20; i < 0x100; ++i) {
    if (i == 0x7F) continue;  // drawn as a house; the converter gives DEL
    char in = static_cast<char>(i);
    unsigned char out[4] = {};
    char* inp = &in;
    char* outp = reinterpret_cast<char*>(out);
    std::size_t inleft = 1, outleft = 4;
    ASSERT_NE(iconv(cd, &inp, &inleft, &outp, &outleft), static_cast<std::size_t>(-1)) << i;
    const auto cp = static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24));
    EXPECT_EQ(Cp437ToUnicode(static_cast<std::uint8_t>(i)), cp) << i;
    EXPECT_EQ(UnicodeToCp437(cp), static_cast<std::uint8_t>(i)) << i;
  }
  iconv_close(cd);
  EXPECT_EQ(Utf8ToCp437("é à"), "\x82 \x85");
  EXPECT_EQ(Cp437ToUtf8("\x82 \x85"), "é à");
}

}  // namespace
}  // namespace pcx16
