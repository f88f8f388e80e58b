// WAV files of the speaker's sound: mono 16-bit PCM.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pcx16 {

constexpr std::uint32_t kWavSampleRate = 44100;

// Writes the samples; false with a reason in error when the file cannot be written.
bool WriteWav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples,
              std::uint32_t sample_rate, std::string* error);

}  // namespace pcx16
