// The Ctrl+F6 recording: what the speaker plays, as the headless host writes
// it (a square wave at each tone's frequency, silence between), but timed by
// the host's clock, so that the file lasts as long as the recording did.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pcx16 {

class SpeakerRecorder {
 public:
  // A recording ends by itself after this long.
  static constexpr double kMaxSeconds = 15 * 60;

  bool recording() const { return recording_; }
  const std::filesystem::path& file() const { return file_; }

  // Starts into file (claimed already), the speaker playing hz; now in seconds.
  void Start(std::filesystem::path file, std::uint32_t hz, double now);
  // The speaker changes to hz at now.
  void Change(std::uint32_t hz, double now);
  bool Full(double now) const { return recording_ && now - start_ >= kMaxSeconds; }
  // Ends the recording at now and writes its file; false with the reason in error.
  bool Stop(double now, std::string* error);

 private:
  void Advance(double now);

  bool recording_ = false;
  std::filesystem::path file_;
  std::vector<std::int16_t> samples_;
  double start_ = 0;
  std::uint32_t hz_ = 0;
  std::uint64_t tone_samples_ = 0;
};

}  // namespace pcx16
