/*
 * Draws a dial with its numerals, then polls the time of day until a key is waiting, stepping the
 * pendulum and redrawing both hands whenever the second changes. The steps share one ClockState:
 * PolarToXY leaves an offset in PolarX and PolarY, and HandLine draws from the centre to it. Hands
 * are drawn in XOR, so repeating a line at its stored angle removes it, provided colour, length,
 * line style and write mode have not changed in between.
 */
#include "clock/clock.h"

#include <cmath>

#include "clock/pendulum.h"
#include "platform/runtime/machine.h"

namespace clockface {

using pcx16::Machine;

namespace {

constexpr int kCentreX = 322, kCentreY = 136;
constexpr int kPendulumX = 300, kPendulumY = 227;

// Keeps the low 16 bits as a signed number, so a value out of range wraps instead of saturating:
// 40000 becomes -25536.
std::int16_t Low16(std::int32_t v) {
  return static_cast<std::int16_t>(
      static_cast<std::uint16_t>(static_cast<std::uint32_t>(v) & 0xFFFF));
}

void Click(Machine& machine) {
  pcx16::Runtime& rt = machine.runtime;
  rt.SpeakerOn(2600);
  rt.Pause(1);
  rt.SpeakerOff();
  rt.SpeakerOn(500);
  rt.Pause(1);
  rt.SpeakerOff();
}

void HandLine(Machine& machine, ClockState& s) {
  machine.graph.Line(kCentreX, kCentreY, kCentreX + s.PolarX, kCentreY + s.PolarY);
}

// 30 x hour + minute / 2, rounded, from the hour and minute of the poll before.
void ComputeHourBase(Machine& machine, ClockState& s) {
  // At 15:30 the hour becomes 3 and the base 90 + 15 = 105. The reduced hour is written back to
  // the state, but Main reloads PrevHour on each pass.
  if (s.PrevHour > 11) s.PrevHour = static_cast<std::int16_t>(s.PrevHour - 12);
  const auto thirty_hours = static_cast<std::int16_t>(30 * s.PrevHour);
  const double base = static_cast<double>(s.PrevMinute) * 0.5 + static_cast<double>(thirty_hours);
  s.HourBase = static_cast<std::uint16_t>(Low16(machine.runtime.RoundReal(base)));
}

}  // namespace

void PolarToXY(Machine& machine, std::uint16_t angle, std::uint16_t radius, std::int16_t& x,
               std::int16_t& y) {
  // The product first, then the division; the constant is a little below pi.
  const double a = static_cast<double>(angle) * 3.14156 / 180.0;
  // Angle 270 with radius 31 gives (0, -31), straight up on the screen. Angles above 360 need no
  // reduction, as cosine and sine repeat.
  x = Low16(machine.runtime.RoundReal(static_cast<double>(radius) * std::cos(a)));
  y = Low16(machine.runtime.RoundReal(static_cast<double>(radius) * std::sin(a)));
}

void DrawDial(Machine& machine, ClockState& s) {
  pcx16::Graph& g = machine.graph;
  pcx16::InitGraphics(machine);
  g.SetColor(0);
  s.pcx.ShowPcx(pcx16::PString<255>("DialFace.pcx"));
  g.SetColor(4);
  g.Circle(kCentreX, kCentreY, 5);
  // The angle accumulates, so the layout relies on DialAngle being zero on entry: numeral 1 then
  // lands at 295 and numeral 12 at 625, a full turn past 265.
  s.DialAngle = static_cast<std::uint16_t>(s.DialAngle + 265);
  g.SetTextStyle(0, 0, 0);
  g.SetColor(13);
  for (s.NumeralIndex = 1; s.NumeralIndex <= 12; ++s.NumeralIndex) {
    const std::int16_t n = s.NumeralIndex;
    s.NumeralRadius = static_cast<std::uint16_t>(n <= 9 ? s.DialRadius - 30 : s.DialRadius - 26);
    s.DialAngle = static_cast<std::uint16_t>(s.DialAngle + 30);
    PolarToXY(machine, s.DialAngle, s.NumeralRadius, s.PolarX, s.PolarY);
    s.NumeralText = pcx16::PString<3>(pcx16::Runtime::NumberText(n, 3));
    // From here PolarX and PolarY hold a screen position, no longer an offset. With DialRadius 55,
    // numeral 3 has angle 355 and radius 25, offset (25, -2), and is written at (346, 133).
    s.PolarX = static_cast<std::int16_t>(s.PolarX + (n == 1 ? 325 : 321));
    s.PolarY = static_cast<std::int16_t>(s.PolarY + 135);
    g.OutTextXY(s.PolarX, s.PolarY, s.NumeralText.view());
  }
}

void SelectSprite(ClockState& s, const pcx16::PString<255>& /*name*/, std::int16_t slot) {
  // The slot alone chooses; the name is the label the image was made under.
  if (slot == 1) {
    s.PendulumImage[1] = balg.data();
  } else {
    s.PendulumImage[0] = bald.data();
  }
}

// PendulumArmed keeps one call from showing both images: the first branch clears it just before
// setting the side that the second branch tests. Starting from side 1 and unarmed, as Main leaves
// it, the first call only arms; later calls alternate image 1 and image 0.
void SwingPendulum(Machine& machine, ClockState& s) {
  pcx16::Graph& g = machine.graph;
  if (s.PendulumSide == 0) {
    g.PutImage(kPendulumX, kPendulumY, s.PendulumImage[0], 0);
    Click(machine);
    s.PendulumArmed = 0;
    s.PendulumSide = 1;
  }
  if (s.PendulumSide == 1 && s.PendulumArmed == 1) {
    g.PutImage(kPendulumX, kPendulumY, s.PendulumImage[1], 0);
    Click(machine);
    s.PendulumSide = 0;
  }
  s.PendulumArmed = 1;
}

void DrawMinuteHand(Machine& machine, ClockState& s) {
  machine.graph.SetColor(4);
  if (s.MinuteFirst == 1) {
    // Adding 45 minutes turns the zero angle from the right to the top: minute 0 gives 270, minute
    // 15 gives 360.
    s.HandAngle = static_cast<std::uint16_t>((s.PrevMinute + 45) * 6);
    PolarToXY(machine, s.HandAngle, s.MinuteHandLength, s.PolarX, s.PolarY);
    HandLine(machine, s);
    s.MinuteAngle = s.HandAngle;
  }
  if (s.MinuteFirst == 0) {
    // Uses the saved angle, since PrevMinute may have moved on and would miss the old line.
    PolarToXY(machine, s.MinuteAngle, s.MinuteHandLength, s.PolarX, s.PolarY);
    HandLine(machine, s);  // erases the hand drawn last
    s.HandAngle = static_cast<std::uint16_t>((s.PrevMinute + 45) * 6);
    PolarToXY(machine, s.HandAngle, s.MinuteHandLength, s.PolarX, s.PolarY);
    HandLine(machine, s);
    s.MinuteAngle = s.HandAngle;
  }
  s.MinuteFirst = 0;
}

void DrawHourHand(Machine& machine, ClockState& s) {
  machine.graph.SetColor(4);
  if (s.HourFirst == 1) {
    ComputeHourBase(machine, s);
    s.HandAngle = static_cast<std::uint16_t>(s.HourBase + 295);
    PolarToXY(machine, s.HandAngle, s.HourHandLength, s.PolarX, s.PolarY);
    HandLine(machine, s);
    s.HourAngle = s.HandAngle;
  }
  if (s.HourFirst == 0) {
    ComputeHourBase(machine, s);
    PolarToXY(machine, s.HourAngle, s.HourHandLength, s.PolarX, s.PolarY);
    HandLine(machine, s);  // erases the hand drawn last
    s.HandAngle = static_cast<std::uint16_t>(s.HourBase + 268);
    PolarToXY(machine, s.HandAngle, s.HourHandLength, s.PolarX, s.PolarY);
    HandLine(machine, s);
    // Saved for the next call, which must retrace exactly this line to remove it.
    s.HourAngle = s.HandAngle;
  }
  s.HourFirst = 0;
}

void Main(Machine& machine) {
  ClockState s(machine);
  pcx16::Graph& g = machine.graph;
  pcx16::Runtime& rt = machine.runtime;

  pcx16::InitGraphics(machine);
  g.SetColor(0);
  s.pcx.ShowPcx(pcx16::PString<255>("dialface.pcx"));
  SelectSprite(s, pcx16::PString<255>("bald"), 0);
  SelectSprite(s, pcx16::PString<255>("balg"), 1);
  s.DialRadius = 55;
  s.HourHandLength = 25;
  s.MinuteHandLength = 31;
  DrawDial(machine, s);
  s.PendulumSide = 1;
  s.MinuteFirst = 1;
  s.HourFirst = 1;
  // Set after the dial is finished and left alone through the loop, because a hand is erased only
  // by a line of the same style in the same mode.
  g.SetLineStyle(4, 0xFFFF, 3);
  g.SetWriteMode(1);

  for (;;) {
    // Copied before the clock is read again, so the comparison below sees a change of second, and
    // the hands take their angles from the earlier reading.
    s.PrevSecond = static_cast<std::int16_t>(s.Second);
    s.PrevMinute = static_cast<std::int16_t>(s.Minute);
    s.PrevHour = static_cast<std::int16_t>(s.Hour);
    rt.TimeOfDay(s.Hour, s.Minute, s.Second, s.Sec100);
    if (static_cast<std::int16_t>(s.Second) != s.PrevSecond) {
      SwingPendulum(machine, s);
      DrawMinuteHand(machine, s);
      DrawHourHand(machine, s);
    }
    if (rt.KeyWaiting()) break;
  }

  g.CloseGraph();
  rt.EndProgram(0);  // the key that ended the loop stays in the buffer
}

}  // namespace clockface
