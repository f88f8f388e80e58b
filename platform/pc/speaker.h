// The PC speaker: timer channel 2 (ports 42h/43h) gated through port 61h.
#pragma once

#include <cstdint>

namespace pcx16 {

class Pc;

class Speaker {
 public:
  static constexpr std::uint32_t kTimerHz = 1193181;  // 1234DDh

  explicit Speaker(Pc& pc) : m_(pc) {}

  // Port writes: 43h mode, 42h divisor (low byte, then high byte), 61h gate.
  void Out8(std::uint16_t port, std::uint8_t value);
  std::uint8_t In8(std::uint16_t port) const;

  bool on() const { return (port61_ & 3) == 3; }
  std::uint16_t divisor() const { return divisor_; }
  // Frequency that sounds, 0 when the speaker is off.
  std::uint32_t frequency() const;

 private:
  void Changed();

  Pc& m_;
  std::uint16_t divisor_ = 0;
  bool low_byte_next_ = true;
  std::uint8_t port61_ = 0;
  std::uint32_t last_hz_ = 0;
};

}  // namespace pcx16
