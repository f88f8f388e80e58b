/*
 * Counts half periods from the sample index, so rounding does not build up: at 441 Hz and 44100
 * samples a second the level flips every 50 samples.
 */
#include "platform/host/outputs/square_wave.h"

namespace pcx16 {

std::int16_t SquareWave::Next() {
  if (hz_ == 0) return 0;
  const std::uint64_t halves = samples_ * 2 * hz_ / rate_;
  ++samples_;
  return halves % 2 == 0 ? amplitude_ : static_cast<std::int16_t>(-amplitude_);
}

}  // namespace pcx16
