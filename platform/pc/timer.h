// The time of day the PC keeps, and the parser of a time of day given as
// "HH:MM:SS[.cc]" (the PCX16_TIME variable of the runner).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pcx16 {

// The time of day: the host's local time, or a virtual time that moves on one
// hundredth of a second each time the program polls it.
class TimeSource {
 public:
  static constexpr std::uint32_t kDay = 24u * 3600u * 100u;  // hundredths

  void SetVirtual(std::uint32_t hundredths) {
    virtual_ = true;
    now_ = hundredths % kDay;
  }
  bool is_virtual() const { return virtual_; }
  // Current time of day in hundredths since midnight.
  std::uint32_t Now() const;
  // One poll: under virtual time the clock moves on by one hundredth.
  void Tick() {
    if (virtual_) now_ = (now_ + 1) % kDay;
  }
  // Real time: microseconds until the time of day next moves on, so that a
  // host with nothing to do can sleep until then (0 under virtual time).
  std::uint32_t MicrosecondsToNextStep() const;
  // Virtual time only: moves the clock on (a host that waits).
  void Advance(std::uint32_t hundredths) {
    if (virtual_) now_ = (now_ + hundredths) % kDay;
  }

 private:
  bool virtual_ = false;
  std::uint32_t now_ = 0;
  // The local time of the last whole second asked for: the programs read the
  // clock thousands of times a second, and the time zone is looked at only
  // when the second changes.
  mutable std::int64_t cached_second_ = -1;
  mutable std::uint32_t cached_second_of_day_ = 0;
};

// Parses "HH:MM:SS" or "HH:MM:SS.cc"; nullopt when malformed.
std::optional<std::uint32_t> ParseTimeOfDay(std::string_view text);

}  // namespace pcx16
