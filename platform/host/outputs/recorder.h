// The Ctrl+F6 recording: what the speaker plays, as the headless host writes
// it (a square wave at each tone's frequency, silence between), but timed by
// the host's clock, so that the file lasts as long as the recording did. The
// sound goes to the file as it comes, in pieces, whatever the length.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/host/outputs/square_wave.h"
#include "platform/host/outputs/wav.h"

namespace pcx16 {

class SpeakerRecorder {
 public:
  // A recording ends by itself after this long.
  static constexpr double kMaxSeconds = 15 * 60;

  bool recording() const { return recording_; }
  const std::filesystem::path& file() const { return file_; }

  // Starts into file (claimed already), the speaker playing hz; now in
  // seconds. False with the reason in error.
  bool Start(std::filesystem::path file, std::uint32_t hz, double now, std::string* error);
  // The speaker changes to hz at now.
  void Change(std::uint32_t hz, double now);
  bool Full(double now) const { return recording_ && now - start_ >= kMaxSeconds; }
  // Ends the recording at now and completes its file; false with the reason
  // in error.
  bool Stop(double now, std::string* error);

 private:
  void Advance(double now);

  bool recording_ = false;
  std::filesystem::path file_;
  WavWriter wav_;
  std::uint64_t written_ = 0;  // samples
  double start_ = 0;
  // The headless host's level.
  SquareWave wave_{8000, kWavSampleRate};
};

}  // namespace pcx16
