/*
 * Turns timed tone changes into samples: Change and Stop first call Advance, which writes the
 * sound up to now with the tone still in force.
 */
#include "platform/host/outputs/recorder.h"

#include <algorithm>
#include <array>
#include <utility>

namespace pcx16 {

bool SpeakerRecorder::Start(std::filesystem::path file, std::uint32_t hz, double now,
                            std::string* error) {
  if (!wav_.Open(file, kWavSampleRate, error, Existing::kClaimed)) return false;
  recording_ = true;
  file_ = std::move(file);
  written_ = 0;
  start_ = now;
  wave_.SetTone(0);
  wave_.SetTone(hz);
  return true;
}

void SpeakerRecorder::Change(std::uint32_t hz, double now) {
  if (!recording_) return;
  Advance(now);
  wave_.SetTone(hz);
}

bool SpeakerRecorder::Stop(double now, std::string* error) {
  Advance(now);
  recording_ = false;
  return wav_.Finish(error);
}

void SpeakerRecorder::Advance(double now) {
  // Measured from start_, not from the last call, so rounding never adds up; a clock behind start_
  // writes nothing, and the total stops at 900 seconds.
  const double seconds = std::clamp(now - start_, 0.0, kMaxSeconds);
  const auto due = static_cast<std::uint64_t>(seconds * kWavSampleRate);
  std::array<std::int16_t, 4096> piece;
  while (written_ < due) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(due - written_, piece.size()));
    wave_.Write(piece.data(), n);
    wav_.Append(piece.data(), n);
    written_ += n;
  }
}

}  // namespace pcx16
