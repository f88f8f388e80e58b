// The time of day: DOS's reading of the BIOS tick count, the parser of a
// given time, virtual time stepping by ticks, and the host's real local time
// counted in ticks.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "tests/support/test_pc_host.h"

namespace pcx16 {
namespace {

using testing::TestPc;

std::string Clock(std::uint32_t hundredths) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u.%02u", hundredths / 360000,
                hundredths / 6000 % 60, hundredths / 100 % 60, hundredths % 100);
  return text;
}

std::string Clock(const DosTime& t) {
  return Clock(((t.hour * 60u + t.minute) * 60u + t.second) * 100u + t.hundredths);
}

TEST(TimeOfDay, DosReadsTheTickCountAsTheRealDosDoes) {
  struct Case {
    std::uint32_t ticks;
    const char* read;
  };
  const Case cases[] = {
      {0, "00:00:00.00"},      {1, "00:00:00.05"},      {2, "00:00:00.10"},
      {18, "00:00:00.98"},     {19, "00:00:01.04"},     {65543, "00:59:59.98"},
      {665811, "10:09:29.99"}, {665812, "10:09:30.05"}, {1573039, "23:59:59.94"},
  };
  for (const Case& c : cases) EXPECT_EQ(Clock(HundredthsAtTick(c.ticks)), c.read) << c.ticks;
  // Over the whole day every tick moves the time on by 5 or 6 hundredths,
  // and the first tick at or after a time is the one that reads it first.
  for (std::uint32_t n = 1; n < TimeSource::kTicksPerDay; ++n) {
    const std::uint32_t step = HundredthsAtTick(n) - HundredthsAtTick(n - 1);
    ASSERT_TRUE(step == 5 || step == 6) << n;
    const std::uint32_t h = HundredthsAtTick(n - 1) + 1;
    ASSERT_EQ(FirstTickAt(h), n) << n;
  }
  EXPECT_EQ(FirstTickAt(TimeSource::kDay - 1), TimeSource::kTicksPerDay);
}

TEST(TimeOfDay, ParsesTheGivenTime) {
  EXPECT_EQ(ParseTimeOfDay("10:09:30"), 3656999u + 1u);
  EXPECT_EQ(ParseTimeOfDay("23:59:59.99"), TimeSource::kDay - 1);
  for (const char* bad : {"24:00:00", "1:00:00", "10:60:00", "10:09:30.5", "10-09-30", ""}) {
    EXPECT_FALSE(ParseTimeOfDay(bad)) << bad;
  }
}

TEST(TimeOfDay, VirtualTimeStartsInTheGivenSecondAndStepsByTicks) {
  struct Case {
    const char* start;
    const char* first;  // what the first reading gives
    const char* second;
  };
  const Case cases[] = {
      {"10:09:30", "10:09:30.05", "10:09:30.10"},
      {"10:09:29.99", "10:09:29.99", "10:09:30.05"},
      {"10:09:29.995", nullptr, nullptr},  // not a time: skipped below
      {"12:00:00.99", "12:00:00.98", "12:00:01.04"},
      {"23:59:59.99", "23:59:59.94", "00:00:00.00"},  // midnight wraps
      {"00:00:00", "00:00:00.00", "00:00:00.05"},
  };
  for (const Case& c : cases) {
    const auto start = ParseTimeOfDay(c.start);
    if (!c.first) {
      EXPECT_FALSE(start);
      continue;
    }
    ASSERT_TRUE(start) << c.start;
    TestPc tm;
    tm->time.SetVirtual(*start);
    EXPECT_EQ(Clock(tm->dos.GetTime()), c.first) << c.start;
    EXPECT_EQ(Clock(tm->dos.GetTime()), c.second) << c.start;
  }
}

TEST(TimeOfDay, AReadingAndALookTakeOneTickAPass) {
  TestPc tm;
  tm->time.SetVirtual(*ParseTimeOfDay("08:00:00"));
  const std::uint32_t start = tm->time.Ticks();
  // A loop that reads the time and then finds no key: one tick a pass.
  for (int pass = 0; pass < 10; ++pass) {
    tm->dos.GetTime();
    tm->time.StepForEmptyLook();
  }
  EXPECT_EQ(tm->time.Ticks(), start + 9);  // the first reading reads the start
  // A loop that only looks at the keyboard: a tick a look.
  for (int look = 0; look < 5; ++look) tm->time.StepForEmptyLook();
  EXPECT_EQ(tm->time.Ticks(), start + 14);
}

TEST(TimeOfDay, AWaitMovesVirtualTimeToTheFirstTickPastIt) {
  struct Case {
    const char* from;
    std::uint32_t wait;  // hundredths
    const char* to;
  };
  const Case cases[] = {
      {"10:09:30", 100, "10:09:31.09"},  // 1 s on from 30.05, the first tick
      {"10:09:30", 1, "10:09:30.10"},    // the next tick
      {"10:09:30", 0, "10:09:30.05"},    // no time: no step
      {"23:59:59", 200, "00:00:01.04"},  // across midnight
      {"23:59:59.99", 6, "00:00:00.00"},
  };
  for (const Case& c : cases) {
    TimeSource time;
    time.SetVirtual(*ParseTimeOfDay(c.from));
    time.Advance(c.wait);
    EXPECT_EQ(Clock(time.Now()), c.to) << c.from << " + " << c.wait;
  }
}

// The host's local time in hundredths since midnight, as the C library gives it.
std::int64_t LocalHundredths() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const std::time_t seconds = ts.tv_sec;
  const std::tm local = *std::localtime(&seconds);
  return ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 100 + ts.tv_nsec / 10'000'000;
}

TEST(TimeOfDay, RealTimeFollowsTheLocalClockInTicks) {
  // Read for a little over a second, so that whole seconds turn over while
  // the same clock is asked again and again. Each reading lies within a tick
  // before the C library's reading; DOS counts the tick a little short
  // (65536/1193180 s), so late in the day it reads up to 15 hundredths ahead.
  const TimeSource time;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1300);
  int seconds_seen = 0, changes = 0;
  std::uint32_t last = 0;
  for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
    const std::int64_t before = LocalHundredths();
    const std::uint32_t now = time.Now();
    const std::int64_t after = LocalHundredths();
    if (after < before) continue;  // midnight passed
    ASSERT_LE(before - 6, now) << "reading " << n;
    ASSERT_LE(now, after + 15) << "reading " << n;
    if (n > 0 && now != last) {
      ++changes;
      const std::uint32_t step = now - last;
      ASSERT_TRUE(step == 5 || step == 6) << "a tick was skipped at reading " << n;
    }
    if (n > 0 && now / 100 != last / 100) ++seconds_seen;
    last = now;
  }
  EXPECT_GE(seconds_seen, 1);
  EXPECT_GE(changes, 20);  // 18.2 ticks a second
  EXPECT_LE(changes, 26);
}

TEST(TimeOfDay, AHostThatSleepsUntilTheNextTickFindsIt) {
  const TimeSource time;
  for (int i = 0; i < 5; ++i) {
    const std::uint32_t ticks = time.Ticks();
    const std::uint32_t us = time.MicrosecondsToNextTick();
    ASSERT_GE(us, 1u);
    ASSERT_LE(us, 54926u);  // at most one tick: 65536/1193182 s
    // Until the time has passed: some systems' sleeps (mingw-w64's, under
    // wine) come back a little early.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
    while (std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(until - std::chrono::steady_clock::now());
    const std::uint32_t after = time.Ticks();
    EXPECT_TRUE(after == (ticks + 1) % TimeSource::kTicksPerDay ||
                after == (ticks + 2) % TimeSource::kTicksPerDay)
        << ticks << " then " << after;
  }
  TimeSource virtual_time;
  virtual_time.SetVirtual(0);
  EXPECT_EQ(virtual_time.MicrosecondsToNextTick(), 0u);
}

}  // namespace
}  // namespace pcx16
