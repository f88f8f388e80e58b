/*
 * Supplies the time of day as a tick count from one of two clocks. Real time goes from the system
 * clock to microseconds since local midnight and then to a tick; virtual time is a stored tick
 * that SetVirtual starts and Advance moves. ParseTimeOfDay yields hundredths since midnight, the
 * unit SetVirtual takes.
 */
#include "platform/pc/timer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>

#include "platform/pc/host_files.h"

namespace pcx16 {

namespace {

constexpr std::int64_t kMicrosecondsPerDay = std::int64_t{86400} * 1000000;

// The tick running at a microsecond of the day: the day's last one lasts
// until midnight, where the count starts again.
std::uint32_t TickAtMicrosecond(std::int64_t us) {
  const auto n =
      static_cast<std::uint32_t>(us * TimeSource::kTimerHz / (std::int64_t{65536} * 1000000));
  // Just before midnight the quotient reaches 1573042, past the last tick 1573039, so the last
  // tick is stretched to cover the rest.
  return std::min(n, TimeSource::kTicksPerDay - 1);
}

// The microsecond of the day at which a tick begins (the day's count: midnight).
std::int64_t TickStartMicrosecond(std::uint32_t tick) {
  if (tick >= TimeSource::kTicksPerDay) return kMicrosecondsPerDay;
  const std::int64_t scaled = std::int64_t{tick} * 65536 * 1000000;
  // Rounded up so that TickAtMicrosecond of the result gives this same tick: tick 1 begins at
  // 54926, while 54925 still counts as tick 0.
  return (scaled + TimeSource::kTimerHz - 1) / TimeSource::kTimerHz;
}

}  // namespace

std::int64_t TimeSource::MicrosecondOfDay() const {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // Rounds towards minus infinity, so the remainder added below stays within 0 to 999999 even
  // before 1970.
  const std::int64_t second = us >= 0 ? us / 1000000 : (us - 999999) / 1000000;
  if (second != cached_second_) {
    const auto t = static_cast<std::time_t>(second);
    const std::tm local = host_files::LocalTime(t);
    cached_second_ = second;
    cached_second_of_day_ =
        static_cast<std::uint32_t>((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec);
  }
  return std::int64_t{cached_second_of_day_} * 1000000 + (us - second * 1000000);
}

std::uint32_t TimeSource::Ticks() const {
  if (virtual_) return ticks_;
  return TickAtMicrosecond(MicrosecondOfDay());
}

std::uint32_t TimeSource::MicrosecondsToNextTick() const {
  if (virtual_) return 0;
  const std::int64_t us = MicrosecondOfDay();
  const std::int64_t next = TickStartMicrosecond(TickAtMicrosecond(us) + 1);
  // At least 1, which keeps a real-time answer apart from the 0 of virtual time.
  return static_cast<std::uint32_t>(std::max<std::int64_t>(next - us, 1));
}

void TimeSource::SetVirtual(std::uint32_t hundredths) {
  hundredths %= kDay;
  virtual_ = true;
  started_ = false;
  ticks_ = FirstTickAt(hundredths);
  // 00:00:00.99 first gives tick 19, which reads 00:00:01.04; stepping back to tick 18 reads
  // 00:00:00.98, in the second asked for. Tick 0 reads 0 and is never stepped back.
  if (ticks_ >= kTicksPerDay || HundredthsAtTick(ticks_) / 100 != hundredths / 100) --ticks_;
}

void TimeSource::Advance(std::uint32_t hundredths) {
  if (!virtual_) return;
  // Counted on from midnight when the target lies in the next day.
  std::uint64_t target = std::uint64_t{HundredthsAtTick(ticks_)} + hundredths;
  if (target >= kDay) target %= kDay;
  // A target after the day's last tick gives kTicksPerDay, which the remainder turns into tick 0
  // of the next day.
  ticks_ = FirstTickAt(static_cast<std::uint32_t>(target)) % kTicksPerDay;
}

std::optional<std::uint32_t> ParseTimeOfDay(std::string_view text) {
  auto two = [&](std::size_t at) -> int {
    if (at + 2 > text.size() || !std::isdigit(static_cast<unsigned char>(text[at])) ||
        !std::isdigit(static_cast<unsigned char>(text[at + 1]))) {
      return -1;
    }
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
  };
  // The length is checked first, so the separators can be indexed without further bounds checks.
  if (text.size() != 8 && text.size() != 11) return std::nullopt;
  if (text[2] != ':' || text[5] != ':') return std::nullopt;
  const int h = two(0), m = two(3), s = two(6);
  int c = 0;
  if (text.size() == 11) {
    if (text[8] != '.') return std::nullopt;
    c = two(9);
  }
  // A field that is not two digits arrives as -1 and fails here with the out-of-range ones.
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || c < 0) return std::nullopt;
  return static_cast<std::uint32_t>(((h * 60 + m) * 60 + s) * 100 + c);
}

}  // namespace pcx16
