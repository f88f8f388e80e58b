#include "platform/pc/timer.h"

#include <cctype>
#include <chrono>
#include <ctime>

#include "platform/pc/host_files.h"

namespace pcx16 {

std::uint32_t TimeSource::Now() const {
  if (virtual_) return now_;
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
  const std::int64_t second = std::chrono::floor<std::chrono::seconds>(ms).count();
  if (second != cached_second_) {
    const auto t = static_cast<std::time_t>(second);
    const std::tm local = host_files::LocalTime(t);
    cached_second_ = second;
    cached_second_of_day_ =
        static_cast<std::uint32_t>((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec);
  }
  const auto within = static_cast<std::uint32_t>(ms.count() - second * 1000);
  return cached_second_of_day_ * 100 + within / 10;
}

std::uint32_t TimeSource::MicrosecondsToNextStep() const {
  if (virtual_) return 0;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  constexpr std::int64_t kStep = 10000;  // a hundredth
  return static_cast<std::uint32_t>(kStep - us % kStep);
}

std::optional<std::uint32_t> ParseTimeOfDay(std::string_view text) {
  auto two = [&](std::size_t at) -> int {
    if (at + 2 > text.size() || !std::isdigit(static_cast<unsigned char>(text[at])) ||
        !std::isdigit(static_cast<unsigned char>(text[at + 1]))) {
      return -1;
    }
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
  };
  if (text.size() != 8 && text.size() != 11) return std::nullopt;
  if (text[2] != ':' || text[5] != ':') return std::nullopt;
  const int h = two(0), m = two(3), s = two(6);
  int c = 0;
  if (text.size() == 11) {
    if (text[8] != '.') return std::nullopt;
    c = two(9);
  }
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || c < 0) return std::nullopt;
  return static_cast<std::uint32_t>(((h * 60 + m) * 60 + s) * 100 + c);
}

}  // namespace pcx16
