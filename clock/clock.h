// clock: a pendulum clock over a dial picture, with XOR-drawn hands and a
// pendulum that swings with a click on every new second, until a key.
#pragma once

#include <cstdint>

#include "pcxshow/pcxshow.h"
#include "platform/runtime/pstring.h"

namespace pcx16 {
class Machine;
}

namespace clockface {

// The clock's globals; all zero at start, the main block sets the rest.
struct ClockState {
  explicit ClockState(pcx16::Machine& machine) : pcx(machine) {}

  // Dial and polar geometry.
  std::uint16_t DialRadius = 0;
  std::uint16_t DialAngle = 0;
  std::int16_t NumeralIndex = 0;
  std::uint16_t NumeralRadius = 0;
  pcx16::PString<3> NumeralText;
  std::int16_t PolarX = 0, PolarY = 0;

  // Clock loop.
  const std::uint8_t* PendulumImage[2] = {nullptr, nullptr};
  std::uint16_t PendulumSide = 0;
  std::uint16_t PendulumArmed = 0;
  std::uint16_t MinuteFirst = 0, HourFirst = 0;
  std::uint16_t MinuteHandLength = 0, HourHandLength = 0;
  std::uint16_t MinuteAngle = 0, HourAngle = 0, HandAngle = 0;
  std::uint16_t HourBase = 0;
  std::uint16_t Hour = 0, Minute = 0, Second = 0, Sec100 = 0;
  std::int16_t PrevSecond = 0, PrevMinute = 0, PrevHour = 0;

  pcxshow::PcxShow pcx;
};

// Offsets of a point at angle degrees (clockwise from the positive x axis,
// as y grows downwards) and radius pixels from the centre.
void PolarToXY(pcx16::Machine& machine, std::uint16_t angle, std::uint16_t radius, std::int16_t& x,
               std::int16_t& y);
void DrawDial(pcx16::Machine& machine, ClockState& s);
void SelectSprite(ClockState& s, const pcx16::PString<255>& name, std::int16_t slot);
void SwingPendulum(pcx16::Machine& machine, ClockState& s);
void DrawMinuteHand(pcx16::Machine& machine, ClockState& s);
void DrawHourHand(pcx16::Machine& machine, ClockState& s);
// The program's main block.
void Main(pcx16::Machine& machine);

}  // namespace clockface
