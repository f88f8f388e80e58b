#include "platform/host/outputs/wav.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pcx16 {
namespace {

// The RIFF sizes are 32-bit: the data stays below 4 GiB.
constexpr std::uint64_t kMaxSamples = (0xFFFFFFFFu - 36u) / 2u;
constexpr std::size_t kBufferBytes = 64 * 1024;

using WavHeader = std::array<std::uint8_t, 44>;

void Put16(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v & 0xFF);
  at[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
void Put32(std::uint8_t* at, std::uint32_t v) {
  Put16(at, v & 0xFFFF);
  Put16(at + 2, v >> 16);
}

// The header for data_bytes of sound.
WavHeader Header(std::uint32_t sample_rate, std::uint32_t data_bytes) {
  WavHeader h{};
  std::memcpy(h.data(), "RIFF", 4);
  Put32(h.data() + 4, 36 + data_bytes);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  Put32(h.data() + 16, 16);
  Put16(h.data() + 20, 1);  // PCM
  Put16(h.data() + 22, 1);  // mono
  Put32(h.data() + 24, sample_rate);
  Put32(h.data() + 28, sample_rate * 2);  // bytes per second
  Put16(h.data() + 32, 2);                // bytes per frame
  Put16(h.data() + 34, 16);               // bits per sample
  std::memcpy(h.data() + 36, "data", 4);
  Put32(h.data() + 40, data_bytes);
  return h;
}

}  // namespace

bool WavWriter::Open(const std::filesystem::path& path, std::uint32_t sample_rate,
                     std::string* error, Existing existing) {
  if (!out_.Open(path, existing, error)) return false;
  path_ = path;
  samples_ = 0;
  too_long_ = false;
  // A stream that cannot be rewound (a pipe) keeps the largest sizes, as
  // players of endless streams expect.
  const WavHeader head = Header(sample_rate, out_.seekable() ? 0 : 0xFFFFFFFFu - 36u);
  buffer_.assign(head.begin(), head.end());
  buffer_.reserve(kBufferBytes + 2);
  return true;
}

void WavWriter::Append(const std::int16_t* samples, std::size_t count) {
  if (!is_open()) return;
  for (std::size_t i = 0; i < count; ++i) {
    if (samples_ == kMaxSamples) {
      too_long_ = true;
      return;
    }
    const auto v = static_cast<std::uint16_t>(samples[i]);
    buffer_.push_back(static_cast<std::uint8_t>(v & 0xFF));
    buffer_.push_back(static_cast<std::uint8_t>(v >> 8));
    ++samples_;
    if (buffer_.size() >= kBufferBytes) Flush();
  }
}

void WavWriter::AppendSilence(std::uint64_t count) {
  constexpr std::size_t kPiece = 4096;
  static constexpr std::int16_t kZeros[kPiece] = {};
  while (count > 0 && !too_long_ && is_open()) {
    const std::size_t n = count < kPiece ? static_cast<std::size_t>(count) : kPiece;
    Append(kZeros, n);
    count -= n;
  }
}

void WavWriter::Flush() {
  // A failed write shows in the stream's error flag, seen at Finish.
  std::fwrite(buffer_.data(), 1, buffer_.size(), out_.stream());
  buffer_.clear();
}

bool WavWriter::Finish(std::string* error) {
  if (!is_open()) {
    if (error != nullptr) *error = "cannot write " + NameForMessage(path_) + ": not open";
    return false;
  }
  Flush();
  if (too_long_) {
    if (error != nullptr)
      *error = "cannot write " + NameForMessage(path_) + ": too much sound for one file";
    out_.Abandon();
    return false;
  }
  if (out_.seekable()) {
    const auto data_bytes = static_cast<std::uint32_t>(samples_ * 2);
    const WavHeader head = Header(0, data_bytes);
    // The two sizes; the format in between stays as written.
    if (std::fseek(out_.stream(), 4, SEEK_SET) == 0)
      std::fwrite(head.data() + 4, 1, 4, out_.stream());
    if (std::fseek(out_.stream(), 40, SEEK_SET) == 0)
      std::fwrite(head.data() + 40, 1, 4, out_.stream());
  }
  return out_.Finish(error);
}

bool WriteWav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples,
              std::uint32_t sample_rate, std::string* error, Existing existing) {
  WavWriter wav;
  if (!wav.Open(path, sample_rate, error, existing)) return false;
  if (samples.size() > kMaxSamples) {
    if (error != nullptr)
      *error = "cannot write " + NameForMessage(path) + ": too much sound for one file";
    return false;  // the output is abandoned with wav
  }
  wav.Append(samples.data(), samples.size());
  return wav.Finish(error);
}

}  // namespace pcx16
