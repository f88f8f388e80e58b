#include "platform/pc/speaker.h"

#include "platform/pc/pc.h"

namespace pcx16 {

void Speaker::Out8(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case 0x43:
      low_byte_next_ = true;  // a new mode word: the divisor comes low byte first
      break;
    case 0x42:
      if (low_byte_next_) {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0xFF00) | value);
      } else {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0x00FF) | (value << 8));
      }
      low_byte_next_ = !low_byte_next_;
      break;
    case 0x61:
      port61_ = value;
      break;
    default:
      return;
  }
  Changed();
}

std::uint8_t Speaker::In8(std::uint16_t port) const { return port == 0x61 ? port61_ : 0xFF; }

std::uint32_t Speaker::frequency() const {
  if (!on()) return 0;
  const std::uint32_t d = divisor_ == 0 ? 0x10000u : divisor_;
  return kTimerHz / d;
}

void Speaker::Changed() {
  // Tell the host only when what sounds has changed, and not half-way through
  // loading a divisor.
  if (!low_byte_next_) return;
  const std::uint32_t hz = frequency();
  if (hz == last_hz_) return;
  last_hz_ = hz;
  m_.host.Speaker(m_, hz);
}

}  // namespace pcx16
