#include "platform/host/outputs/snapshot.h"

#if PCX16_LIBDEFLATE
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <numeric>
#include <vector>

#include "platform/host/run/process.h"

namespace pcx16 {
namespace {

#if PCX16_LIBDEFLATE
// libdeflate's level for a picture, by what the picture is like, so that it
// comes out no larger than zlib's level 6 makes it, in less time: a band of
// rows from the middle, compressed at level 1, tells them apart.
//   - Noise-like dithering (the band shrinks by less than 30 %): longer
//     searches find matches too short to pay, so level 1 is within a few per
//     cent of the best and takes half the time of the others.
//   - Photographs and ordinary artwork: level 6, whose lazy matching gains
//     up to a tenth on topcx's dithered photographs over the greedy levels.
//   - The flattest artwork (the band shrinks below 6 %): level 7, whose
//     longer searches take up to a tenth off long runs of few colours and
//     cost little there.
int LevelFor(double band_ratio) {
  if (band_ratio > 0.7) return 1;
  if (band_ratio >= 0.06) return 6;
  return 7;
}
#endif

int BitDepthFor(std::size_t entries) {
  if (entries <= 2) return 1;
  if (entries <= 4) return 2;
  if (entries <= 16) return 4;
  return 8;
}

// Every mode fills the same 4:3 tube, so a pixel is (4 / width) wide and
// (3 / height) tall; pHYs gives pixels per unit, the inverse of that, reduced.
void PixelsPerUnitAt4To3(std::uint32_t width, std::uint32_t height, std::uint32_t& x,
                         std::uint32_t& y) {
  const std::uint64_t px = 3ull * width, py = 4ull * height;
  const std::uint64_t g = std::gcd(px, py);
  x = static_cast<std::uint32_t>(px / g);
  y = static_cast<std::uint32_t>(py / g);
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
#if PCX16_LIBDEFLATE
  return libdeflate_crc32(crc, data, size);
#else
  return static_cast<std::uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
#endif
}

// One chunk: length, type, data, and the CRC of type and data.
void PutChunk(std::vector<std::uint8_t>& out, const char (&type)[5],
              const std::vector<std::uint8_t>& data) {
  PutU32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutU32(out, Crc32(0, out.data() + start, out.size() - start));
}

// The IDAT chunk: the zlib stream of the filtered rows, compressed straight
// into the file's bytes (stride: the bytes of a filtered row). libdeflate
// (where the build has it) gives the size zlib's level 6 gives in a fraction
// of its time.
bool PutImageData(std::vector<std::uint8_t>& png, const std::vector<std::uint8_t>& raw,
                  [[maybe_unused]] std::size_t stride) {
  const std::size_t at = png.size();
#if PCX16_LIBDEFLATE
  using Compressor = std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)>;
  Compressor fast(libdeflate_alloc_compressor(1), &libdeflate_free_compressor);
  if (fast == nullptr) return false;
  double band_ratio = 0;
  if (const std::size_t rows = raw.size() / stride, band = std::min<std::size_t>(rows, 48);
      band != 0) {
    const std::uint8_t* start = raw.data() + (rows - band) / 2 * stride;
    const std::size_t length = band * stride;
    std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(fast.get(), length));
    const std::size_t n =
        libdeflate_zlib_compress(fast.get(), start, length, out.data(), out.size());
    band_ratio = static_cast<double>(n) / static_cast<double>(length);
  }
  // The trial's compressor does the whole at level 1; another level takes its place.
  Compressor c = std::move(fast);
  if (const int level = LevelFor(band_ratio); level != 1)
    c.reset(libdeflate_alloc_compressor(level));
  if (c == nullptr) return false;
  png.resize(at + 8 + libdeflate_zlib_compress_bound(c.get(), raw.size()));
  const std::size_t n = libdeflate_zlib_compress(c.get(), raw.data(), raw.size(),
                                                 png.data() + at + 8, png.size() - at - 8);
  if (n == 0) return false;
#else
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  png.resize(at + 8 + n);
  if (compress2(png.data() + at + 8, &n, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
    return false;
#endif
  png.resize(at + 8 + n);
  const auto length = static_cast<std::uint32_t>(n);
  for (int i = 0; i < 4; ++i)
    png[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
  std::memcpy(png.data() + at + 4, "IDAT", 4);
  PutU32(png, Crc32(0, png.data() + at + 4, png.size() - at - 4));
  return true;
}

// One row of values, packed Depth bits each from the high bits down; Checked,
// a value beyond the palette (it would make an invalid file) becomes 0.
template <int Depth, bool Checked>
void PackRowAt(const std::uint8_t* in, std::size_t width, unsigned entries, std::uint8_t* out) {
  constexpr std::size_t kPerByte = 8 / Depth;
  auto value = [entries](unsigned v) { return !Checked || v < entries ? v : 0u; };
  const std::size_t whole = width / kPerByte;
  for (std::size_t i = 0; i < whole; ++i, in += kPerByte) {
    unsigned byte = 0;
    for (std::size_t k = 0; k < kPerByte; ++k) byte = (byte << Depth) | value(in[k]);
    out[i] = static_cast<std::uint8_t>(byte);
  }
  if (const std::size_t rest = width % kPerByte; rest != 0) {
    unsigned byte = 0;
    for (std::size_t k = 0; k < kPerByte; ++k)
      byte = (byte << Depth) | (k < rest ? value(in[k]) : 0u);
    out[whole] = static_cast<std::uint8_t>(byte);
  }
}

template <bool Checked>
void PackRow(const std::uint8_t* in, std::size_t width, unsigned entries, int depth,
             std::uint8_t* out) {
  switch (depth) {
    case 1:
      return PackRowAt<1, Checked>(in, width, entries, out);
    case 2:
      return PackRowAt<2, Checked>(in, width, entries, out);
    case 4:
      return PackRowAt<4, Checked>(in, width, entries, out);
    default:
      return PackRowAt<8, Checked>(in, width, entries, out);
  }
}

// The PNG file of a frame: the rows packed at the palette's depth, each with
// filter type 0 (none), as suits indexed pictures of a few colours.
bool EncodePng(const IndexedFrame& frame, PixelShape shape, std::vector<std::uint8_t>& png) {
  const auto w = static_cast<std::uint32_t>(frame.width);
  const auto h = static_cast<std::uint32_t>(frame.height);
  const int depth = BitDepthFor(frame.palette.size());
  const std::size_t row_bytes =
      (static_cast<std::size_t>(w) * static_cast<std::size_t>(depth) + 7) / 8;
  const auto entries = static_cast<unsigned>(frame.palette.size());
  // A screen's values all lie in its palette: then the rows pack unchecked.
  const bool in_palette = std::all_of(frame.pixels.begin(), frame.pixels.end(),
                                      [entries](std::uint8_t v) { return v < entries; });
  std::vector<std::uint8_t> raw((row_bytes + 1) * h, 0);
  for (std::size_t y = 0; y < h; ++y) {
    std::uint8_t* row = raw.data() + y * (row_bytes + 1) + 1;
    if (in_palette)
      PackRow<false>(frame.pixels.data() + y * w, w, entries, depth, row);
    else
      PackRow<true>(frame.pixels.data() + y * w, w, entries, depth, row);
  }

  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  png.assign(std::begin(kSignature), std::end(kSignature));
  std::vector<std::uint8_t> data;
  PutU32(data, w);
  PutU32(data, h);
  data.insert(data.end(),
              {static_cast<std::uint8_t>(depth), 3, 0, 0, 0});  // palette, deflate, no interlace
  PutChunk(png, "IHDR", data);
  data.clear();
  for (const Rgb8& c : frame.palette) data.insert(data.end(), {c.r, c.g, c.b});
  PutChunk(png, "PLTE", data);
  std::uint32_t ppu_x = shape.across, ppu_y = shape.down;
  if (ppu_x == 0 || ppu_y == 0) PixelsPerUnitAt4To3(w, h, ppu_x, ppu_y);
  data.clear();
  PutU32(data, ppu_x);
  PutU32(data, ppu_y);
  data.push_back(0);  // the unit is unknown: the numbers give the shape alone
  PutChunk(png, "pHYs", data);
  if (!PutImageData(png, raw, row_bytes + 1)) return false;
  PutChunk(png, "IEND", {});
  return true;
}

}  // namespace

bool WritePng(const IndexedFrame& frame, const std::filesystem::path& path, std::string* error,
              PixelShape shape, Existing existing) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = "cannot write " + NameForMessage(path) + ": " + why;
    return false;
  };
  const std::size_t w = static_cast<std::size_t>(frame.width);
  const std::size_t h = static_cast<std::size_t>(frame.height);
  if (frame.width <= 0 || frame.height <= 0 || frame.pixels.size() != w * h ||
      frame.palette.empty() || frame.palette.size() > 256) {
    return fail("the frame is empty or inconsistent");
  }
  std::vector<std::uint8_t> png;
  if (!EncodePng(frame, shape, png)) return fail("out of memory");
  return WriteOutput(path, png, existing, error);
}

}  // namespace pcx16
