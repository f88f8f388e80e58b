// The BIOS keyboard buffer and the Ctrl-Break flag.
#include <gtest/gtest.h>

#include "platform/pc/keyboard.h"

namespace pcx16 {
namespace {

TEST(Keyboard, HoldsFifteenKeystrokesAndBreakEmptiesIt) {
  Keyboard kb;
  for (int i = 0; i < 16; ++i) kb.Push(KeystrokeForChar('a'));
  EXPECT_EQ(kb.Size(), 15u);
  kb.CtrlBreak();
  EXPECT_TRUE(kb.break_pending());
  EXPECT_EQ(kb.Size(), 1u);
  EXPECT_EQ(*kb.Pop(), 0);
  EXPECT_EQ(KeystrokeForChar('a'), 0x1E61);
  EXPECT_EQ(KeystrokeForChar('\r'), 0x1C0D);
}

}  // namespace
}  // namespace pcx16
