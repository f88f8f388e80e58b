/*
 * Builds the speaker's sound as samples in memory, filled in up to the present at each change of
 * tone and at the end, when they are written as a WAV file.
 */
#include "platform/host/sdl/recording.h"

#include <algorithm>

namespace pcx16 {
void SpeakerRecorder::Start(std::filesystem::path file, std::uint32_t hz, double now) {
  recording_ = true;
  file_ = std::move(file);
  samples_.clear();
  start_ = now;
  wave_.SetTone(0);
  wave_.SetTone(hz);
}

void SpeakerRecorder::Change(std::uint32_t hz, double now) {
  if (!recording_) return;
  Advance(now);
  wave_.SetTone(hz);
}

bool SpeakerRecorder::Stop(double now, std::string* error) {
  Advance(now);
  recording_ = false;
  const bool ok = WriteWav(file_, samples_, kWavSampleRate, error, Existing::kClaimed);
  std::vector<std::int16_t>().swap(samples_);
  return ok;
}

// Counts the samples due from the start, not from the last change, so rounding does not add up. It
// must run before a new tone is set: the time just passed belongs to the old one.
void SpeakerRecorder::Advance(double now) {
  const double seconds = std::clamp(now - start_, 0.0, kMaxSeconds);
  const auto due = static_cast<std::size_t>(seconds * kWavSampleRate);
  if (samples_.size() >= due) return;
  const std::size_t have = samples_.size();
  samples_.resize(due);
  wave_.Write(samples_.data() + have, due - have);
}

}  // namespace pcx16
