// A small PCX writer for test fixtures: a header with every field settable,
// and the data items written as given.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace pcx16::testing {

struct PcxFields {
  std::uint8_t manufacturer = 0x0A, version = 5, encoding = 1, bits_per_pixel = 1;
  std::int16_t xmin = 0, ymin = 0, xmax = 639, ymax = 479;
  std::int16_t hdpi = 72, vdpi = 72;
  std::array<std::uint8_t, 48> colour_map{};
  std::uint8_t reserved = 0, nplanes = 4;
  std::int16_t bytes_per_line = 80, palette_info = 1;
};

std::vector<std::uint8_t> PcxHeader(const PcxFields& f);
// Run-length codes one plane row as a PCX encoder would (runs cut at the row's end).
void EncodeRow(std::vector<std::uint8_t>& out, const std::uint8_t* row, std::size_t n);
void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace pcx16::testing
