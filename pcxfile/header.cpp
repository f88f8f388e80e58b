/*
 * Turns a PcxHeader into the 128 bytes that open a PCX file and back again. Both directions go
 * through one table of offsets and one pair of word helpers, so a field added to one must be added
 * to the other. No value is checked here; the loaders judge what they are given.
 */
#include "pcxfile/header.h"

#include <algorithm>

namespace pcxfile {
namespace {

// Going through unsigned keeps a negative value's bit pattern: -2 is FFFEh, stored as FE FF.
void PutWord(std::vector<std::uint8_t>& out, std::size_t at, std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  out[at] = static_cast<std::uint8_t>(u & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>(u >> 8);
}

// Bytes 7F 02 give 027Fh, 639; a word of 8000h or more comes out negative, so callers must expect
// a BytesPerLine below zero.
std::int16_t GetWord(const std::array<std::uint8_t, kHeaderBytes>& in, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8)));
}

}  // namespace

void PcxHeader::SetColours(std::span<const Rgb> colours) {
  // 48 / 3 gives 16 entries: colours beyond them are ignored, and a shorter span leaves the later
  // entries as they were.
  const std::size_t n = std::min<std::size_t>(colours.size(), kColorMapBytes / 3);
  for (std::size_t i = 0; i < n; ++i) {
    ColorMap[3 * i] = colours[i].r;
    ColorMap[3 * i + 1] = colours[i].g;
    ColorMap[3 * i + 2] = colours[i].b;
  }
}

std::vector<std::uint8_t> HeaderBytes(const PcxHeader& h) {
  // No field covers bytes 74 to 127, so whatever a file held there is lost when its header is read
  // and written again.
  std::vector<std::uint8_t> out(kHeaderBytes, 0);
  out[offset::kManufacturer] = h.Manufacturer;
  out[offset::kVersion] = h.Version;
  out[offset::kEncoding] = h.Encoding;
  out[offset::kBitsPerPixel] = h.BitsPerPixel;
  PutWord(out, offset::kXmin, h.Xmin);
  PutWord(out, offset::kYmin, h.Ymin);
  PutWord(out, offset::kXmax, h.Xmax);
  PutWord(out, offset::kYmax, h.Ymax);
  PutWord(out, offset::kHDpi, h.HDpi);
  PutWord(out, offset::kVDpi, h.VDpi);
  std::copy(h.ColorMap.begin(), h.ColorMap.end(), out.begin() + offset::kColorMap);
  out[offset::kReserved] = h.Reserved;
  out[offset::kNPlanes] = h.NPlanes;
  PutWord(out, offset::kBytesPerLine, h.BytesPerLine);
  PutWord(out, offset::kPaletteInfo, h.PaletteInfo);
  PutWord(out, offset::kHScreenSize, h.HScreenSize);
  PutWord(out, offset::kVScreenSize, h.VScreenSize);
  return out;
}

PcxHeader ReadHeader(std::span<const std::uint8_t> file) {
  std::array<std::uint8_t, kHeaderBytes> in{};
  // An empty file copies nothing, and as every field is then assigned, Xmax becomes 0 rather than
  // its default 639.
  std::copy_n(file.begin(), std::min(file.size(), kHeaderBytes), in.begin());
  PcxHeader h;
  h.Manufacturer = in[offset::kManufacturer];
  h.Version = in[offset::kVersion];
  h.Encoding = in[offset::kEncoding];
  h.BitsPerPixel = in[offset::kBitsPerPixel];
  h.Xmin = GetWord(in, offset::kXmin);
  h.Ymin = GetWord(in, offset::kYmin);
  h.Xmax = GetWord(in, offset::kXmax);
  h.Ymax = GetWord(in, offset::kYmax);
  h.HDpi = GetWord(in, offset::kHDpi);
  h.VDpi = GetWord(in, offset::kVDpi);
  std::copy_n(in.begin() + offset::kColorMap, kColorMapBytes, h.ColorMap.begin());
  h.Reserved = in[offset::kReserved];
  h.NPlanes = in[offset::kNPlanes];
  h.BytesPerLine = GetWord(in, offset::kBytesPerLine);
  h.PaletteInfo = GetWord(in, offset::kPaletteInfo);
  h.HScreenSize = GetWord(in, offset::kHScreenSize);
  h.VScreenSize = GetWord(in, offset::kVScreenSize);
  return h;
}

}  // namespace pcxfile
