// The 128-byte PCX file header: its fields under the format's names, and the
// bytes they are written as and read from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pcxfile {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// Field offsets in the header; words are 16-bit little-endian.
namespace offset {
constexpr std::size_t kManufacturer = 0, kVersion = 1, kEncoding = 2, kBitsPerPixel = 3, kXmin = 4,
                      kYmin = 6, kXmax = 8, kYmax = 10, kHDpi = 12, kVDpi = 14, kColorMap = 16,
                      kReserved = 64, kNPlanes = 65, kBytesPerLine = 66, kPaletteInfo = 68,
                      kHScreenSize = 70, kVScreenSize = 72;
}  // namespace offset
constexpr std::size_t kHeaderBytes = 128;
// The first byte of every PCX file.
constexpr std::uint8_t kManufacturerPcx = 0x0A;
constexpr std::size_t kColorMapBytes = 48;

// Every field settable; the defaults are those of a 640 x 480 picture of
// four planes, version 5, run-length coded, 72 dpi.
struct PcxHeader {
  std::uint8_t Manufacturer = kManufacturerPcx, Version = 5, Encoding = 1, BitsPerPixel = 1;
  std::int16_t Xmin = 0, Ymin = 0, Xmax = 639, Ymax = 479;
  std::int16_t HDpi = 72, VDpi = 72;
  std::array<std::uint8_t, kColorMapBytes> ColorMap{};
  std::uint8_t Reserved = 0, NPlanes = 4;
  std::int16_t BytesPerLine = 80, PaletteInfo = 1;
  std::int16_t HScreenSize = 0, VScreenSize = 0;

  // Entry i of the colour map (0-15).
  Rgb Colour(std::size_t i) const {
    return {ColorMap[3 * i], ColorMap[3 * i + 1], ColorMap[3 * i + 2]};
  }
  void SetColours(std::span<const Rgb> colours);  // the first entries; at most 16
};

// The header as bytes; Filler is zeros.
std::vector<std::uint8_t> HeaderBytes(const PcxHeader& h);
// The header of a file; bytes the file lacks are read as zeros.
PcxHeader ReadHeader(std::span<const std::uint8_t> file);

}  // namespace pcxfile
