// The time of day: the parser of a given time, virtual time, and the host's
// real local time.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "tests/support/test_pc_host.h"

namespace pcx16 {
namespace {

using testing::TestPc;

TEST(TimeOfDay, ParsesAndVirtualTimeAdvances) {
  EXPECT_EQ(ParseTimeOfDay("10:09:30"), 3656999u + 1u);
  EXPECT_EQ(ParseTimeOfDay("23:59:59.99"), TimeSource::kDay - 1);
  EXPECT_FALSE(ParseTimeOfDay("24:00:00"));
  EXPECT_FALSE(ParseTimeOfDay("1:00:00"));
  TestPc tm;
  tm->time.SetVirtual(TimeSource::kDay - 1);
  DosTime t = tm->dos.GetTime();
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.hundredths, 99);
  t = tm->dos.GetTime();  // midnight wraps
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.hundredths, 0);
}

// The host's local time in hundredths since midnight, as the C library gives it.
std::uint32_t LocalHundredths() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const std::time_t seconds = ts.tv_sec;
  const std::tm local = *std::localtime(&seconds);
  return static_cast<std::uint32_t>(
      ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 100 + ts.tv_nsec / 10'000'000);
}

TEST(TimeOfDay, RealTimeFollowsTheLocalClockAcrossSeconds) {
  // Read for a little over a second, so that whole seconds turn over while
  // the same clock is asked again and again; each reading lies between the
  // C library's readings just before and after it.
  const TimeSource time;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1300);
  int seconds_seen = 0;
  std::uint32_t last = 0;
  for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
    const std::uint32_t before = LocalHundredths();
    const std::uint32_t now = time.Now();
    const std::uint32_t after = LocalHundredths();
    if (after < before) continue;  // midnight passed
    ASSERT_LE(before, now) << "reading " << n;
    ASSERT_LE(now, after) << "reading " << n;
    if (n > 0 && now / 100 != last / 100) ++seconds_seen;
    last = now;
  }
  EXPECT_GE(seconds_seen, 1);
}

}  // namespace
}  // namespace pcx16
