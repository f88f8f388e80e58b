#include "platform/host/sdl/recording.h"

#include <algorithm>

#include "platform/host/capture.h"
#include "platform/host/wav.h"

namespace pcx16 {
namespace {

// The headless host's level.
constexpr std::int16_t kRecordAmplitude = 8000;

}  // namespace

void SpeakerRecorder::Start(std::filesystem::path file, std::uint32_t hz, double now) {
  recording_ = true;
  file_ = std::move(file);
  samples_.clear();
  start_ = now;
  hz_ = hz;
  tone_samples_ = 0;
}

void SpeakerRecorder::Change(std::uint32_t hz, double now) {
  if (!recording_) return;
  Advance(now);
  if (hz == hz_) return;
  hz_ = hz;
  tone_samples_ = 0;
}

bool SpeakerRecorder::Stop(double now, std::string* error) {
  Advance(now);
  recording_ = false;
  const bool ok = FinishCapture(
      file_,
      [&](const std::filesystem::path& temp, std::string* why) {
        return WriteWav(temp, samples_, kWavSampleRate, why);
      },
      error);
  std::vector<std::int16_t>().swap(samples_);
  return ok;
}

void SpeakerRecorder::Advance(double now) {
  const double seconds = std::clamp(now - start_, 0.0, kMaxSeconds);
  const auto due = static_cast<std::size_t>(seconds * kWavSampleRate);
  if (hz_ == 0) {
    if (samples_.size() < due) samples_.resize(due, 0);
    return;
  }
  samples_.reserve(due);
  while (samples_.size() < due) {
    // Half periods passed since the tone began decide the level.
    const std::uint64_t halves = tone_samples_ * 2 * hz_ / kWavSampleRate;
    samples_.push_back(halves % 2 == 0 ? kRecordAmplitude
                                       : static_cast<std::int16_t>(-kRecordAmplitude));
    ++tone_samples_;
  }
}

}  // namespace pcx16
