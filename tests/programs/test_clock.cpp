// The pendulum clock: polar geometry, the dial, the hands, the pendulum and its
// click, run on the machine model under virtual time.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "clock/clock.h"
#include "clock/pendulum.h"
#include "platform/host/run/program.h"
#include "tests/support/run_program.h"
#include "tests/support/system_fixtures.h"
#include "tests/support/test_host.h"
#include "tools/consttext.h"

namespace pcx16 {
namespace {

using clockface::ClockState;
using testing::FreshDir;
using testing::TestMachine;

constexpr std::uint32_t At(int h, int m, int s, int c = 0) {
  return static_cast<std::uint32_t>(((h * 60 + m) * 60 + s) * 100 + c);
}

TEST(PolarToXY, CasesWhereTheConstantAndTheRoundingShow) {
  struct Case {
    std::uint16_t angle, radius;
    std::int16_t x, y;
  };
  TestMachine tm;
  for (const Case c : {Case{295, 25, 11, -23}, Case{150, 25, -22, 13}, Case{30, 25, 22, 12},
                       Case{210, 25, -22, -12}, Case{270, 25, 0, -25}, Case{0, 25, 25, 0},
                       Case{625, 29, -3, -29}, Case{123, 0, 0, 0}, Case{0, 0, 0, 0}}) {
    std::int16_t x = 99, y = 99;
    clockface::PolarToXY(*tm, c.angle, c.radius, x, y);
    EXPECT_EQ(x, c.x) << c.angle << "," << c.radius;
    EXPECT_EQ(y, c.y) << c.angle << "," << c.radius;
  }
}

// Points at the hands' and numerals' radii, around the dial and past a turn:
// at 150, 300 or 600 degrees (166 and 256 at 31) the constant a little below
// pi gives another point than pi itself would.
TEST(PolarToXY, TheClocksRadiiGiveTheseFixedPoints) {
  struct Point {
    std::uint16_t angle;
    std::int16_t x, y;
  };
  struct Radius {
    std::uint16_t radius;
    std::vector<Point> points;
  };
  const std::vector<Radius> table = {
      {25,
       {{0, 25, 0},
        {45, 18, 18},
        {90, 0, 25},
        {150, -22, 13},
        {210, -22, -12},
        {300, 12, -22},
        {420, 13, 22},
        {600, -13, -22},
        {690, 22, -13},
        {719, 25, 0}}},
      {29,
       {{0, 29, 0},
        {45, 21, 21},
        {90, 0, 29},
        {150, -25, 15},
        {210, -25, -14},
        {300, 14, -25},
        {420, 15, 25},
        {600, -15, -25},
        {690, 25, -15},
        {719, 29, -1}}},
      {31,
       {{0, 31, 0},
        {90, 0, 31},
        {150, -27, 16},
        {166, -30, 8},
        {210, -27, -15},
        {256, -8, -30},
        {300, 15, -27},
        {346, 30, -8},
        {436, 8, 30},
        {690, 27, -16}}},
  };
  TestMachine tm;
  for (const Radius& r : table)
    for (const Point& p : r.points) {
      std::int16_t x = 99, y = 99;
      clockface::PolarToXY(*tm, p.angle, r.radius, x, y);
      EXPECT_EQ(x, p.x) << p.angle << " at " << r.radius;
      EXPECT_EQ(y, p.y) << p.angle << " at " << r.radius;
    }
}

// The dial without its picture: the centre mark and the numerals on black,
// compared with the same drawn at the positions of the table.
TEST(DrawDial, NumeralsStandAtTheirPositions) {
  TestMachine dial(FreshDir("dial"));
  ClockState s(*dial);
  s.DialRadius = 55;
  InitGraphics(*dial);
  clockface::DrawDial(*dial, s);
  EXPECT_EQ(s.DialAngle, 625);
  EXPECT_EQ(dial->graph.colour(), 13);

  TestMachine want;
  InitGraphics(*want);
  want->graph.SetColor(4);
  want->graph.Circle(322, 136, 5);
  want->graph.SetColor(13);
  const struct {
    const char* text;
    int x, y;
  } numerals[] = {{"1", 336, 112}, {"2", 341, 121},  {"3", 346, 133},  {"4", 344, 146},
                  {"5", 335, 155}, {"6", 323, 160},  {"7", 310, 158},  {"8", 301, 149},
                  {"9", 296, 137}, {"10", 295, 123}, {"11", 304, 111}, {"12", 318, 106}};
  for (const auto& n : numerals) want->graph.OutTextXY(n.x, n.y, n.text);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(dial->vga.plane(k), want->vga.plane(k)) << "plane " << k;
}

// One hand drawn through the routines of the loop, from the hour and minute of
// the poll before.
TEST(Hands, AnglesAndEndPoints) {
  struct Case {
    bool minute_hand;
    bool first;
    int hour, minute;
    std::uint16_t angle;
    int end_x, end_y;
  };
  const Case cases[] = {
      {true, false, 0, 0, 270, 322, 105},    {true, false, 0, 15, 360, 353, 136},
      {true, false, 0, 30, 450, 322, 167},   {true, false, 0, 45, 540, 291, 136},
      {true, false, 0, 59, 624, 319, 105},   {true, true, 0, 59, 624, 319, 105},
      {false, false, 0, 0, 268, 321, 111},   {false, false, 12, 0, 268, 321, 111},
      {false, false, 3, 0, 358, 347, 135},   {false, false, 3, 1, 359, 347, 136},
      {false, false, 6, 30, 463, 316, 160},  {false, false, 9, 0, 538, 297, 137},
      {false, false, 11, 59, 628, 321, 111}, {false, true, 0, 0, 295, 333, 113},
      {false, false, 13, 30, 313, 0, 0},     {false, false, 1, 30, 313, 0, 0},
  };
  for (const Case& c : cases) {
    TestMachine tm;
    InitGraphics(*tm);
    ClockState s(*tm);
    s.MinuteHandLength = 31;
    s.HourHandLength = 25;
    s.MinuteFirst = s.HourFirst = c.first ? 1 : 0;
    s.PrevHour = static_cast<std::int16_t>(c.hour);
    s.PrevMinute = static_cast<std::int16_t>(c.minute);
    tm->graph.SetLineStyle(4, 0xFFFF, 3);
    tm->graph.SetWriteMode(1);
    // A later draw first erases the hand drawn last: put one there, opposite.
    const auto old_angle = static_cast<std::uint16_t>(c.angle + 180);
    if (!c.first) {
      std::int16_t ox = 0, oy = 0;
      clockface::PolarToXY(*tm, old_angle, c.minute_hand ? 31 : 25, ox, oy);
      tm->graph.SetColor(4);
      tm->graph.Line(322, 136, 322 + ox, 136 + oy);
      s.MinuteAngle = s.HourAngle = old_angle;
    }
    if (c.minute_hand) {
      clockface::DrawMinuteHand(*tm, s);
      EXPECT_EQ(s.MinuteAngle, c.angle) << c.hour << ":" << c.minute;
    } else {
      clockface::DrawHourHand(*tm, s);
      EXPECT_EQ(s.HourAngle, c.angle) << c.hour << ":" << c.minute;
    }
    if (c.end_x != 0) {
      EXPECT_EQ(322 + s.PolarX, c.end_x) << c.hour << ":" << c.minute;
      EXPECT_EQ(136 + s.PolarY, c.end_y) << c.hour << ":" << c.minute;
      EXPECT_EQ(tm->vga.Pixel(c.end_x, c.end_y), 4) << "the hand reaches its end point";
      std::int16_t ox = 0, oy = 0;
      clockface::PolarToXY(*tm, old_angle, c.minute_hand ? 31 : 25, ox, oy);
      if (!c.first) {
        EXPECT_EQ(tm->vga.Pixel(322 + ox, 136 + oy), 0) << "the old hand is gone";
      }
    }
  }
}

// The built-in images are converter's bit images of 48 x 120 pixels.
TEST(Pendulum, ImagesAreFortyEightByOneHundredTwenty) {
  for (const auto* img : {clockface::bald.data(), clockface::balg.data()}) {
    EXPECT_EQ(img[0], 47);
    EXPECT_EQ(img[1], 0);
    EXPECT_EQ(img[2], 119);
    EXPECT_EQ(img[3], 0);
    EXPECT_EQ(img[2884], 0);
    EXPECT_EQ(img[2885], 0);
  }
  EXPECT_NE(clockface::bald, clockface::balg);
}

// A run of the whole clock, watched at every poll.
struct Watch {
  std::vector<std::array<std::uint8_t, 2886>> pendulum;  // the pendulum area after each tick
  std::vector<std::vector<std::uint32_t>> clicks;        // speaker changes during each tick
};

std::array<std::uint8_t, 2886> PendulumArea(Machine& m) {
  std::array<std::uint8_t, 2886> a{};
  m.graph.GetImage(300, 227, 347, 346, a.data());
  return a;
}

TEST(ClockLoop, PendulumSwingsWithAClickFromTheSecondTickOn) {
  const auto dir = FreshDir("loop");
  TestMachine tm(dir);
  tm->time.SetVirtual(At(10, 9, 30, 50));
  tm.host.KeyAt(At(10, 9, 35, 50), KeystrokeForChar('k'));
  std::uint16_t last_second = 0xFFFF;
  std::vector<std::array<std::uint8_t, 2886>> areas;
  std::vector<std::size_t> speaker_marks;
  tm.host.on_poll = [&](Machine& m, Poll why) {
    if (why != Poll::kTimeOfDay || !m.graph.active() || m.graph.write_mode() != 1) return;
    // The poll that reads a new second comes before that tick is drawn: look
    // at the state the previous tick left. The poll sees the time about to be read.
    const std::uint32_t now = m.time.Now();
    const auto second = static_cast<std::uint16_t>((now / 100) % 60);
    if (second != last_second) {
      if (last_second != 0xFFFF) {
        areas.push_back(PendulumArea(m));
        speaker_marks.push_back(tm.host.speaker_events.size());
      }
      last_second = second;
    }
  };
  EXPECT_EQ(RunOnMachine(*tm, clockface::Main), 0);
  // Ticks at :30 (first, at once), :31, :32, :33, :34, :35.
  ASSERT_GE(areas.size(), 5u);
  std::array<std::uint8_t, 2886> blank{};
  TestMachine dial;
  InitGraphics(*dial);
  blank = PendulumArea(*dial);  // black window without a picture
  std::array<std::uint8_t, 2886> bald{}, balg{};
  std::copy(clockface::bald.begin(), clockface::bald.end() - 2, bald.begin());
  std::copy(clockface::balg.begin(), clockface::balg.end() - 2, balg.begin());
  EXPECT_EQ(areas[0], blank) << "the first tick shows no image";
  EXPECT_EQ(areas[1], balg);
  EXPECT_EQ(areas[2], bald);
  EXPECT_EQ(areas[3], balg);
  // Speaker: nothing on the first tick, then 2600 Hz and 500 Hz once per tick.
  EXPECT_EQ(speaker_marks[0], 0u);
  for (std::size_t i = 1; i < speaker_marks.size(); ++i) EXPECT_EQ(speaker_marks[i], 4 * i) << i;
  ASSERT_GE(tm.host.speaker_events.size(), 4u);
  EXPECT_EQ(tm.host.speaker_events[0].hz, 1193181u / (1193181u / 2600u));
  EXPECT_EQ(tm.host.speaker_events[1].hz, 0u);
  EXPECT_EQ(tm.host.speaker_events[2].hz, 1193181u / (1193181u / 500u));
  EXPECT_EQ(tm.host.speaker_events[3].hz, 0u);
  for (const std::uint32_t ms : tm.host.pauses) EXPECT_EQ(ms, 1u);
  // The key ends the loop and stays; the text mode is back.
  ASSERT_EQ(tm->keyboard.Size(), 1u);
  EXPECT_EQ(KeyChar(*tm->keyboard.Peek()), 'k');
  EXPECT_EQ(tm->vga.mode(), 0x03);
}

// After many ticks, the screen is the dial with exactly the two hands of the
// last tick over it: XOR-drawing them again gives back what DrawDial left.
TEST(ClockLoop, HandsRestoreTheDialAndMoveOnTheTickOfSecondOne) {
  const auto dir = FreshDir("hands");
  TestMachine tm(dir);
  tm->time.SetVirtual(At(13, 29, 55));
  tm.host.KeyAt(At(13, 30, 3, 50), KeystrokeForChar(' '));
  std::vector<std::array<std::vector<std::uint8_t>, 4>> screens;
  std::vector<std::uint16_t> seconds;
  std::array<std::vector<std::uint8_t>, 4> last;
  tm.host.on_poll = [&](Machine& m, Poll why) {
    if (why != Poll::kKeyWaiting || !m.graph.active() || m.graph.write_mode() != 1) return;
    for (int k = 0; k < 4; ++k)
      last[static_cast<std::size_t>(k)].assign(m.vga.plane(k).begin(),
                                               m.vga.plane(k).begin() + 38400);
    // Each pass reads the time, moving the virtual clock on by a tick, and
    // then tests the keyboard, which after a reading leaves it: the pass read Now().
    const auto second = static_cast<std::uint16_t>((m.time.Now() / 100) % 60);
    if (seconds.empty() || seconds.back() != second) {
      seconds.push_back(second);
      screens.push_back(last);
    }
  };
  tm.host.idle_limit = 1u << 30;
  ASSERT_EQ(RunOnMachine(*tm, clockface::Main), 0);

  // The dial alone.
  TestMachine dial(dir);
  ClockState ds(*dial);
  ds.DialRadius = 55;
  InitGraphics(*dial);
  clockface::DrawDial(*dial, ds);
  dial->graph.SetLineStyle(4, 0xFFFF, 3);
  dial->graph.SetWriteMode(1);
  dial->graph.SetColor(4);

  // The screen after a tick holds the hands for the time read one poll
  // before; from 13:30:01 on that is 13:30 (like 1:30: hour hand at 45 + 268).
  auto hands_removed = [&](const std::array<std::vector<std::uint8_t>, 4>& screen, int minute_angle,
                           int hour_angle) {
    TestMachine t;
    InitGraphics(*t);
    for (int k = 0; k < 4; ++k)
      std::copy(screen[static_cast<std::size_t>(k)].begin(),
                screen[static_cast<std::size_t>(k)].end(), t->vga.plane(k).begin());
    t->graph.SetLineStyle(4, 0xFFFF, 3);
    t->graph.SetWriteMode(1);
    t->graph.SetColor(4);
    for (const auto& [angle, len] : {std::pair<int, int>{minute_angle, 31}, {hour_angle, 25}}) {
      std::int16_t x = 0, y = 0;
      clockface::PolarToXY(*t, static_cast<std::uint16_t>(angle), static_cast<std::uint16_t>(len),
                           x, y);
      t->graph.Line(322, 136, 322 + x, 136 + y);
    }
    // Outside the pendulum window the dial is back, pixel for pixel.
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        if (x >= 300 && x <= 347 && y >= 227 && y <= 346) continue;
        if (t->vga.Pixel(x, y) != dial->vga.Pixel(x, y)) return false;
      }
    return true;
  };
  ASSERT_GE(seconds.size(), 8u);

  // Seconds seen: 55 (first tick: minute 0, hour 295), 56 .. 59, 0, 1, 2, 3.
  EXPECT_TRUE(hands_removed(screens[0], 270, 295));
  EXPECT_TRUE(hands_removed(screens[1], (29 + 45) * 6, 45 + 268))
      << "13:29 shows like 1:29: 30 + 14.5 rounds to 45";
  const std::size_t at0 =
      static_cast<std::size_t>(std::find(seconds.begin(), seconds.end(), 0) - seconds.begin());
  ASSERT_LT(at0 + 1, seconds.size());
  EXPECT_TRUE(hands_removed(screens[at0], (29 + 45) * 6, 45 + 268))
      << "second 0 still shows minute 29";
  EXPECT_TRUE(hands_removed(screens[at0 + 1], (30 + 45) * 6, 45 + 268))
      << "second 1 shows minute 30";
  EXPECT_TRUE(hands_removed(screens.back(), (30 + 45) * 6, 45 + 268));
}

TEST(ClockLoop, WithoutItsPictureTheClockRunsOnBlack) {
  const auto dir = FreshDir("nopic");
  TestMachine tm(dir);
  tm->time.SetVirtual(At(0, 0, 10));
  tm.host.KeyAt(At(0, 0, 12), KeystrokeForChar(' '));
  bool only_clock_colours = true;
  tm.host.on_poll = [&](Machine& m, Poll why) {
    if (why != Poll::kKeyWaiting || !m.graph.active() || m.graph.write_mode() != 1) return;
    for (int y = 0; y < 480; y += 3)
      for (int x = 0; x < 640; x += 3) {
        const bool pendulum = x >= 300 && x <= 347 && y >= 227 && y <= 346;
        const bool dial = std::abs(x - 322) <= 40 && std::abs(y - 136) <= 40;
        if (!pendulum && !dial && m.vga.Pixel(x, y) != 0) only_clock_colours = false;
      }
  };
  EXPECT_EQ(RunOnMachine(*tm, clockface::Main), 0);
  EXPECT_TRUE(only_clock_colours);
}

TEST(ConstantText, ReadsWhatConverterWritesAndRefusesTheRest) {
  clockface::ByteArrayConst c;
  std::string error;
  ASSERT_TRUE(
      clockface::ParseByteArrayConst("CONST ball : Array [ 1..22] of Byte = \r\n "
                                     "(15,0,1,0,255,255,255,255,255,255,255,255,255,255,"
                                     "255,255,255,255,255,\r\n 255,0,0);",
                                     c, error))
      << error;
  EXPECT_EQ(c.name, "ball");
  ASSERT_EQ(c.bytes.size(), 22u);
  EXPECT_EQ(c.bytes[0], 15);
  EXPECT_EQ(c.bytes[4], 255);
  for (const char* bad :
       {"", "CONST x : Array [ 1..2] of Byte = (1);", "CONST x : Array [ 1..1] of Byte = (1,2);",
        "CONST x : Array [ 1..1] of Byte = (256);", "CONST x : Array [ 0..1] of Byte = (1,2);",
        "CONST  : Array [ 1..1] of Byte = (1);", "CONST x : Array [ 1..1] of Byte = (1)",
        "CONST x : Array [ 1..1] of Byte = (1); x"}) {
    EXPECT_FALSE(clockface::ParseByteArrayConst(bad, c, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace pcx16

namespace pcx16 {
namespace {

std::string FileText(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The committed constant texts are what converter writes from the pendulum
// sheet with the recorded rectangles, byte for byte.
TEST(PendulumTexts, ConverterWritesTheCommittedTextsAgain) {
  const auto dir = testing::FreshDir("texts");
  const std::filesystem::path src = PCX16_SOURCE_DIR;
  struct Capture {
    const char* name;
    const char* corners;
  };
  for (const Capture c :
       {Capture{"bald", "100\n100\n147\n219\n"}, Capture{"balg", "300\n100\n347\n219\n"}}) {
    std::filesystem::copy_file(src / "pictures" / (std::string(c.name) + ".pcx"),
                               dir / (std::string(c.name) + ".pcx"));
    testing::Process p;
    p.argv = {testing::Built("converter")};
    p.env = {{"PCX16_DISPLAY", "headless"}};
    p.dir = dir;
    p.input = std::string(c.name) + "\n " + c.corners + " ";
    const testing::ProcessResult r = testing::RunProcess(p);
    ASSERT_EQ(r.code, 0) << c.name << ": " << r.err;
    EXPECT_EQ(FileText(dir / c.name), FileText(src / "clock" / c.name)) << c.name;
  }
}

}  // namespace
}  // namespace pcx16
