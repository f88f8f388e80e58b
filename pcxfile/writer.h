// The PCX writer: pictures of colour values to run-length coded PCX bytes,
// 16-colour (one bit in each of four planes) or CGA four-colour (two bits
// in one plane). Runs never cross a plane row, as encoders write them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pcxfile/header.h"

namespace pcxfile {

// Colour values, row by row.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> values;  // width * height

  Picture() = default;
  Picture(int w, int h, std::uint8_t fill = 0)
      : width(w),
        height(h),
        values(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}
  std::uint8_t at(int x, int y) const {
    return values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
  std::uint8_t& at(int x, int y) {
    return values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// Bytes in one plane row: whole 16-bit words, as the format wants.
int PlanarBytesPerLine(int width);
int CgaBytesPerLine(int width);

// The header of a picture of the given kind: from (0, 0), the colours as
// the first colour-map entries.
PcxHeader PlanarHeader(int width, int height, std::span<const Rgb> colours);
PcxHeader CgaHeader(int width, int height, std::span<const Rgb> colours);

// Appends one plane row, run-length coded: runs of up to 63, and a count
// byte before every data byte of C0h or more.
void EncodeRow(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> row);

// Whole files: the header, then each line's plane rows.
std::vector<std::uint8_t> EncodePlanar(const Picture& p, std::span<const Rgb> colours);
std::vector<std::uint8_t> EncodeCga(const Picture& p, std::span<const Rgb> colours);

}  // namespace pcxfile
