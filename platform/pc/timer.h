// The time of day the PC keeps: the BIOS count of timer ticks since
// midnight, read as DOS reads it; and the parser of a time of day given as
// "HH:MM:SS[.cc]" (the PCX16_TIME variable of the runner).
//
// The timer's channel 0 divides its 1193182 Hz input by 65536: the BIOS
// counts a tick every 65536/1193182 s (18.2 a second) and starts again after
// 1573040 (1800B0h) ticks, at midnight. DOS (function 2Ch) takes the count
// and works out the hundredths since midnight as
//     ticks * 5 * 65536 / 59659   (rounded down),
// that is ticks * 65536 * 100 / 1193180 with the fraction cut by 20; then
// hours, minutes, seconds and hundredths by dividing by 100, 60 and 60. The
// time a program reads therefore moves on in steps of 5 or 6 hundredths,
// from 00:00:00.00 at tick 0 to 23:59:59.94 at the day's last tick.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pcx16 {

// DOS's time of day, in hundredths since midnight, at a tick count.
constexpr std::uint32_t HundredthsAtTick(std::uint32_t ticks) {
  return static_cast<std::uint32_t>(std::uint64_t{ticks} * 5 * 65536 / 59659);
}

// The tick count at which a time of day is the first one read at or after
// the given hundredths; the day's count itself (1573040) past the last tick.
constexpr std::uint32_t FirstTickAt(std::uint32_t hundredths) {
  return static_cast<std::uint32_t>((std::uint64_t{hundredths} * 59659 + 5 * 65536 - 1) /
                                    (5 * 65536));
}

// The time of day: the host's local time counted in timer ticks, or a virtual
// time that moves on one tick for each round of the program's polling: at
// each reading of the time, and at each look at an empty keyboard that came
// after no reading (a loop that reads the time and looks at the keyboard
// takes one tick a pass, as one that only looks does).
class TimeSource {
 public:
  static constexpr std::uint32_t kDay = 24u * 3600u * 100u;  // hundredths
  static constexpr std::uint32_t kTicksPerDay = 0x1800B0;
  static constexpr std::uint32_t kTimerHz = 1193182;  // the timer's input

  // Virtual time from the given hundredths: the program's first poll reads
  // the first tick at or after them, or the tick before when that one lies
  // in the next second; so the first second read is the given one.
  void SetVirtual(std::uint32_t hundredths);
  bool is_virtual() const { return virtual_; }
  // The BIOS tick count since midnight.
  std::uint32_t Ticks() const;
  // Current time of day in hundredths since midnight, as DOS reads it.
  std::uint32_t Now() const { return HundredthsAtTick(Ticks()); }
  // The program reads the time of day: virtual time moves on first.
  void StepForReading() {
    Step();
    read_since_look_ = true;
  }
  // The program found the keyboard empty: virtual time moves on unless the
  // program has read the time since its last look.
  void StepForEmptyLook() {
    if (!read_since_look_) Step();
    read_since_look_ = false;
  }
  // Real time: microseconds until the next tick, when the time of day next
  // moves on, so that a host with nothing to do can sleep until then (0
  // under virtual time).
  std::uint32_t MicrosecondsToNextTick() const;
  // Virtual time only: moves the clock on to the first tick at which at
  // least the given hundredths have passed (a host that waits).
  void Advance(std::uint32_t hundredths);

 private:
  // Real time: microseconds since the local midnight.
  std::int64_t MicrosecondOfDay() const;
  // Virtual time moves on one tick; the first poll after the start reads the start.
  void Step() {
    if (virtual_ && started_) ticks_ = (ticks_ + 1) % kTicksPerDay;
    started_ = true;
  }

  bool virtual_ = false;
  std::uint32_t ticks_ = 0;
  bool read_since_look_ = false;
  bool started_ = false;  // virtual time: the program has polled since the start
  // The local time of the last whole second asked for: the programs read the
  // clock thousands of times a second, and the time zone is looked at only
  // when the second changes.
  mutable std::int64_t cached_second_ = -1;
  mutable std::uint32_t cached_second_of_day_ = 0;
};

// Parses "HH:MM:SS" or "HH:MM:SS.cc"; nullopt when malformed.
std::optional<std::uint32_t> ParseTimeOfDay(std::string_view text);

}  // namespace pcx16
