/*
 * Builds PCX fixtures: a 128-byte header from the given fields, rows run-length coded onto the
 * caller's buffer, and a plain write to disk.
 */
#include "tests/support/pcx_writer.h"

#include <fstream>

namespace pcx16::testing {

std::vector<std::uint8_t> PcxHeader(const PcxFields& f) {
  std::vector<std::uint8_t> h(128, 0);
  // Low byte first: an xmax of 639 (0x027F) is stored as 7F 02.
  auto word = [&h](std::size_t at, std::int16_t v) {
    h[at] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) & 0xFF);
    h[at + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
  };
  h[0] = f.manufacturer;
  h[1] = f.version;
  h[2] = f.encoding;
  h[3] = f.bits_per_pixel;
  word(4, f.xmin);
  word(6, f.ymin);
  word(8, f.xmax);
  word(10, f.ymax);
  word(12, f.hdpi);
  word(14, f.vdpi);
  for (std::size_t i = 0; i < 48; ++i) h[16 + i] = f.colour_map[i];
  h[64] = f.reserved;
  h[65] = f.nplanes;
  word(66, f.bytes_per_line);
  word(68, f.palette_info);
  return h;
}

void EncodeRow(std::vector<std::uint8_t>& out, const std::uint8_t* row, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = 1;
    while (i + run < n && run < 63 && row[i + run] == row[i]) ++run;
    // Set top bits mark a count, so a lone value from 0xC0 up needs a count of 1: C5 becomes C1
    // C5, while five 07 become C5 07.
    if (run > 1 || row[i] >= 0xC0) out.push_back(static_cast<std::uint8_t>(0xC0 | run));
    out.push_back(row[i]);
    i += run;
  }
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace pcx16::testing
