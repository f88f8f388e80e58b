// The one test of a test program that does not run on Windows: it says why,
// as a skip, so that the run lists it rather than leaving it out.
#include <gtest/gtest.h>

TEST(OnWindows, Skipped) { GTEST_SKIP() << PCX16_SKIP_REASON; }
