/*
 * Turns a picture of colour values into the bytes of a PCX file in memory. Both encoders start
 * from the header bytes, pack each line into a reused row buffer and append it through EncodeRow.
 * The buffer's size and the header's BytesPerLine come from the same function, so the two agree.
 */
#include "pcxfile/writer.h"

#include <algorithm>

#include "pcxfile/items.h"

namespace pcxfile {
namespace {

PcxHeader PictureHeader(int width, int height, int bits, int planes, int bytes_per_line,
                        std::span<const Rgb> colours) {
  PcxHeader h;
  h.BitsPerPixel = static_cast<std::uint8_t>(bits);
  // Xmax and Ymax are inclusive: a width of 640 is stored as 639.
  h.Xmax = static_cast<std::int16_t>(width - 1);
  h.Ymax = static_cast<std::int16_t>(height - 1);
  h.NPlanes = static_cast<std::uint8_t>(planes);
  h.BytesPerLine = static_cast<std::int16_t>(bytes_per_line);
  h.SetColours(colours);
  return h;
}

}  // namespace

// Sixteen one-bit pixels fill a word, so a width of 17 takes 4 bytes.
int PlanarBytesPerLine(int width) { return (width + 15) / 16 * 2; }
// Eight two-bit pixels fill a word, so a width of 9 takes 4 bytes.
int CgaBytesPerLine(int width) { return (width + 7) / 8 * 2; }

PcxHeader PlanarHeader(int width, int height, std::span<const Rgb> colours) {
  return PictureHeader(width, height, 1, 4, PlanarBytesPerLine(width), colours);
}

PcxHeader CgaHeader(int width, int height, std::span<const Rgb> colours) {
  return PictureHeader(width, height, 2, 1, CgaBytesPerLine(width), colours);
}

void EncodeRow(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> row) {
  std::size_t i = 0;
  while (i < row.size()) {
    const std::uint8_t b = row[i];
    std::size_t n = 1;
    while (i + n < row.size() && n < std::size_t{kMaxCount} && row[i + n] == b) ++n;
    // A lone byte below C0h goes out bare; a lone C0h would read as a count, so it becomes C1h
    // C0h.
    if (n > 1 || IsCountByte(b)) out.push_back(CountByte(static_cast<int>(n)));
    out.push_back(b);
    i += n;
  }
}

std::vector<std::uint8_t> EncodePlanar(const Picture& p, std::span<const Rgb> colours) {
  std::vector<std::uint8_t> out = HeaderBytes(PlanarHeader(p.width, p.height, colours));
  std::vector<std::uint8_t> row(static_cast<std::size_t>(PlanarBytesPerLine(p.width)));
  for (int y = 0; y < p.height; ++y)
    for (int k = 0; k < 4; ++k) {
      // Bits are only ORed in below, so the previous plane's must go; padding stays 0.
      std::fill(row.begin(), row.end(), 0);
      // The leftmost pixel takes the highest bit: x = 10 sets 20h in byte 1.
      for (int x = 0; x < p.width; ++x)
        if (p.at(x, y) & (1 << k))
          row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      EncodeRow(out, row);
    }
  return out;
}

std::vector<std::uint8_t> EncodeCga(const Picture& p, std::span<const Rgb> colours) {
  std::vector<std::uint8_t> out = HeaderBytes(CgaHeader(p.width, p.height, colours));
  std::vector<std::uint8_t> row(static_cast<std::size_t>(CgaBytesPerLine(p.width)));
  for (int y = 0; y < p.height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    // Four pixels per byte, leftmost highest: x = 5 with value 3 sets 30h in byte 1.
    for (int x = 0; x < p.width; ++x)
      row[static_cast<std::size_t>(x / 4)] |=
          static_cast<std::uint8_t>((p.at(x, y) & 3) << (6 - 2 * (x % 4)));
    EncodeRow(out, row);
  }
  return out;
}

}  // namespace pcxfile
