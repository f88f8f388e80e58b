/*
 * Builds a whole WAV file in memory, a 44-byte header and then the samples, and writes it in one
 * go. The Put helpers append to the buffer low byte first, whatever the machine's own byte order.
 */
#include "platform/host/wav.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pcx16 {
namespace {

// 44100 is AC44 in hex and goes out as 44 AC.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void PutTag(std::vector<std::uint8_t>& out, const char* tag) {
  out.insert(out.end(), tag, tag + 4);
}

}  // namespace

bool WriteWav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples,
              std::uint32_t sample_rate, std::string* error) {
  auto fail = [&](const char* why) {
    if (error != nullptr) *error = "cannot write " + path.string() + ": " + why;
    return false;
  };
  // The RIFF sizes are 32-bit: keep the data below 4 GiB.
  constexpr std::size_t kMaxSamples = (0xFFFFFFFFu - 36u) / 2u;
  // At the limit of 2147483629 samples the RIFF size is 4294967294, which still fits.
  if (samples.size() > kMaxSamples) return fail("too much sound for one file");
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::vector<std::uint8_t> out;
  out.reserve(44 + samples.size() * 2);
  PutTag(out, "RIFF");
  // The size leaves out the tag and itself, 8 of the 44 bytes: 3 samples give 42 in a 50-byte
  // file.
  Put32(out, 36 + data_bytes);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  Put32(out, 16);
  Put16(out, 1);  // PCM
  Put16(out, 1);  // mono
  Put32(out, sample_rate);
  Put32(out, sample_rate * 2);  // bytes per second
  Put16(out, 2);                // bytes per frame
  Put16(out, 16);               // bits per sample
  PutTag(out, "data");
  Put32(out, data_bytes);
  for (const std::int16_t s : samples) Put16(out, static_cast<std::uint16_t>(s));

  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return fail(std::strerror(errno));
  const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  const int write_errno = errno;
  // Buffered bytes may reach the disk only here, so a full disk can show up first at the close.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return fail(std::strerror(written ? errno : write_errno));
  }
  return true;
}

}  // namespace pcx16
