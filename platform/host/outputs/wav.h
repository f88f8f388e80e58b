// WAV files of the speaker's sound: mono 16-bit PCM, written as the sound
// comes, the sizes in the header filled in at the end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "output/output_file.h"

namespace pcx16 {

constexpr std::uint32_t kWavSampleRate = 44100;

class WavWriter {
 public:
  // Starts the file (see OutputFile); false with a reason in error.
  bool Open(const std::filesystem::path& path, std::uint32_t sample_rate, std::string* error,
            Existing existing = Existing::kReplace);
  bool is_open() const { return out_.stream() != nullptr; }
  // Samples at the end of the sound so far.
  void Append(const std::int16_t* samples, std::size_t count);
  void Append(std::int16_t sample) { Append(&sample, 1); }
  void AppendSilence(std::uint64_t count);
  // Completes the header and the file; false with a reason in error (nothing
  // then replaces what was at the path).
  bool Finish(std::string* error);
  std::uint64_t samples() const { return samples_; }

 private:
  void Flush();

  OutputFile out_;
  std::filesystem::path path_;
  std::uint64_t samples_ = 0;
  bool too_long_ = false;
  std::vector<std::uint8_t> buffer_;
};

// The whole sound at once; false with a reason in error when the file cannot be written.
bool WriteWav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples,
              std::uint32_t sample_rate, std::string* error,
              Existing existing = Existing::kReplace);

}  // namespace pcx16
