// The speaker's sound as samples, for every host that plays or records it: a
// square wave at the tone's frequency whose level is set by the half periods
// passed since the tone began (high first), and silence while the speaker is off.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pcx16 {

class SquareWave {
 public:
  SquareWave(std::int16_t amplitude, std::uint32_t sample_rate)
      : amplitude_(amplitude), rate_(sample_rate) {}

  // The speaker's frequency in hertz, 0 for off. A new frequency starts its
  // wave afresh; the one already sounding goes on where it was.
  void SetTone(std::uint32_t hz) {
    if (hz == hz_) return;
    hz_ = hz;
    samples_ = 0;
  }
  std::uint32_t hz() const { return hz_; }

  // The next sample.
  std::int16_t Next();
  // The next count samples into out.
  void Write(std::int16_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = Next();
  }

 private:
  std::int16_t amplitude_;
  std::uint32_t rate_;
  std::uint32_t hz_ = 0;
  std::uint64_t samples_ = 0;  // of the current tone so far
};

}  // namespace pcx16
