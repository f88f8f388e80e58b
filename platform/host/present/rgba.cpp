/*
 * Converts the screen to 32-bit RGBA words, redoing only what changed where it can.
 * ScreenRgba::Update chooses by video mode: the planar and text converters keep their last image
 * with a copy of the video memory and colours it came from, and report the changed lines as a
 * half-open range, {0, 0} for none; other modes are rendered to an indexed frame and converted
 * whole. The planar and indexed paths look up sixteen pixels at a time where SSSE3 is in use, and
 * one by one otherwise. Colours are assembled by memcpy, so memory holds R, G, B, A whatever the
 * byte order.
 */
#include "platform/host/present/rgba.h"

#include <algorithm>
#include <cstring>

#include "platform/pc/planar_pixels.h"
#include "platform/simd/simd.h"

namespace pcx16 {
namespace {

#if PCX16_SSSE3
// The RGBA colours of values 0-15 as four registers, one per colour byte: a
// shuffle with sixteen values (each below 16) looks that byte up for all.
struct ColourShuffles {
  __m128i red, green, blue, alpha;
};

// Turns sixteen words into four byte tables: parts[c][v] is byte c of colour v. Only the first 16
// entries are read, so a 256-entry table may be passed too.
__attribute__((target("ssse3"))) ColourShuffles MakeColourShuffles(const std::uint32_t* rgba) {
  // _mm_load_si128 needs 16-byte alignment; each inner array is 16 bytes long, so aligning the
  // first aligns all four.
  alignas(16) std::array<std::array<std::uint8_t, 16>, 4> parts{};
  for (std::size_t v = 0; v < 16; ++v) {
    std::array<std::uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), &rgba[v], 4);
    for (std::size_t c = 0; c < 4; ++c) parts[c][v] = bytes[c];
  }
  auto load = [&](std::size_t c) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(parts[c].data()));
  };
  return {load(0), load(1), load(2), load(3)};
}

// Sixteen pixels' colour values (each below 16) as sixteen RGBA words at out.
__attribute__((target("ssse3"), always_inline)) inline void StoreSixteenRgba(
    const ColourShuffles& colours, __m128i values, std::uint32_t* out) {
  // The shuffle uses only the low four bits of an index and gives 0 when bit 7 is set, hence the
  // need for values below 16.
  const __m128i r = _mm_shuffle_epi8(colours.red, values);
  const __m128i g = _mm_shuffle_epi8(colours.green, values);
  const __m128i b = _mm_shuffle_epi8(colours.blue, values);
  const __m128i a = _mm_shuffle_epi8(colours.alpha, values);
  // Interleaving bytes gives r0 g0 r1 g1 and b0 a0 b1 a1; interleaving those as 16-bit pairs gives
  // r0 g0 b0 a0, r1 g1 b1 a1. The four stores hold pixels 0-3, 4-7, 8-11 and 12-15.
  const __m128i rg_lo = _mm_unpacklo_epi8(r, g), rg_hi = _mm_unpackhi_epi8(r, g);
  const __m128i ba_lo = _mm_unpacklo_epi8(b, a), ba_hi = _mm_unpackhi_epi8(b, a);
  auto* o = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(o + 0, _mm_unpacklo_epi16(rg_lo, ba_lo));
  _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(rg_lo, ba_lo));
  _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(rg_hi, ba_hi));
  _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(rg_hi, ba_hi));
}

// Sixteen pixels at a time while their values are below 16. Returns how many
// pixels it converted.
__attribute__((target("ssse3"))) std::size_t SixteenColoursToRgba(
    const std::uint8_t* in, std::uint32_t* out, std::size_t n,
    const std::array<std::uint32_t, 256>& lut) {
  const ColourShuffles colours = MakeColourShuffles(lut.data());
  const __m128i fifteen = _mm_set1_epi8(15);
  std::size_t i = 0;
  // Whole groups only: with 40 pixels of low values it converts 32 and returns 32. The first group
  // holding a larger value ends the loop for good, and the caller does the rest.
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    // Values of 16 and more (signed: 16-127 above 15, 128-255 negative).
    if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpgt_epi8(v, fifteen), v)) != 0) break;
    StoreSixteenRgba(colours, v, out + i);
  }
  return i;
}
#endif

// RGBA of each colour value 0-15 of the planar screen.
std::array<std::uint32_t, 16> PlanarColours(const Vga& vga) {
  std::array<std::uint32_t, 16> colours{};
  for (std::size_t c = 0; c < colours.size(); ++c) {
    const Rgb8 rgb = ToRgb8(vga.ShownColour(static_cast<std::uint8_t>(c)));
    const std::array<std::uint8_t, 4> bytes = {rgb.r, rgb.g, rgb.b, 0xFF};
    std::memcpy(&colours[c], bytes.data(), 4);
  }
  return colours;
}

#if PCX16_SSSE3
// Sixteen bytes of each plane (128 pixels) loaded at a time; then sixteen
// pixels at a time: the bits of two bytes of each plane spread over sixteen
// colour values with a shuffle and a compare, then to RGBA.
__attribute__((target("ssse3"))) void PlanarToRgbaSsse3(const std::uint8_t* const planes[4],
                                                        const std::array<std::uint32_t, 16>& rgba,
                                                        std::size_t first, std::size_t end,
                                                        std::uint32_t* out) {
  const ColourShuffles colours = MakeColourShuffles(rgba.data());
  // Pixel k of a plane byte is its bit 7 - k.
  const __m128i bits = _mm_set_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  // For pixels 16p to 16p + 15: plane byte 2p eight times, then 2p + 1.
  alignas(16) static constexpr std::array<std::array<std::uint8_t, 16>, 8> kPick = [] {
    // Row p = 3, for pixels 48 to 63, holds 6 eight times and then 7 eight times.
    std::array<std::array<std::uint8_t, 16>, 8> t{};
    for (std::size_t p = 0; p < 8; ++p)
      for (std::size_t b = 0; b < 16; ++b) t[p][b] = static_cast<std::uint8_t>(2 * p + b / 8);
    return t;
  }();
  // Plane k supplies bit k of the colour value.
  const __m128i weight[4] = {_mm_set1_epi8(1), _mm_set1_epi8(2), _mm_set1_epi8(4),
                             _mm_set1_epi8(8)};
  // The range must be a multiple of 16 bytes, or the last load and its 128 stored pixels would
  // pass the end. Whole screen lines meet this.
  for (std::size_t i = first; i < end; i += 16) {
    __m128i plane[4];
    for (int k = 0; k < 4; ++k)
      plane[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes[k] + i));
    for (std::size_t pair = 0; pair < 8; ++pair, out += 16) {
      const __m128i pick = _mm_load_si128(reinterpret_cast<const __m128i*>(kPick[pair].data()));
      __m128i v = _mm_setzero_si128();
      for (int k = 0; k < 4; ++k) {
        // Each byte keeps just its own pixel's bit; the compare makes that 0xFF or 0, and the mask
        // turns 0xFF into the plane's weight. A pixel set in planes 0 and 2 gets 1 | 4 = 5.
        const __m128i set = _mm_and_si128(_mm_shuffle_epi8(plane[k], pick), bits);
        v = _mm_or_si128(v, _mm_and_si128(_mm_cmpeq_epi8(set, bits), weight[k]));
      }
      StoreSixteenRgba(colours, v, out);
    }
  }
}
#endif

// Lines [first, end) of the planar screen into rgba (the whole screen's).
void PlanarLinesToRgba(const Vga& vga, const std::array<std::uint32_t, 16>& colours, int first,
                       int end, std::vector<std::uint32_t>& rgba) {
  const std::uint8_t* const planes[4] = {vga.plane(0).data(), vga.plane(1).data(),
                                         vga.plane(2).data(), vga.plane(3).data()};
  const auto from = static_cast<std::size_t>(first) * Vga::kBytesPerLine;
  const auto to = static_cast<std::size_t>(end) * Vga::kBytesPerLine;
  std::uint32_t* out = rgba.data() + from * 8;
#if PCX16_SSSE3
  // A line is five times sixteen bytes.
  if (UseSsse3()) {
    PlanarToRgbaSsse3(planes, colours, from, to, out);
    return;
  }
#endif
  for (std::size_t i = from; i < to; ++i) {
    // The pixels come one per byte, the leftmost in the lowest, so shifting by 8 * k takes them in
    // screen order.
    const std::uint64_t eight = EightPixels(planes, i);
    for (int k = 0; k < 8; ++k) *out++ = colours[(eight >> (8 * k)) & 0x0F];
  }
}

// Whether line y differs between the planes and their copy.
bool LineDiffers(const Vga& vga, const std::array<std::vector<std::uint8_t>, 4>& copy, int y) {
  const auto at = static_cast<std::size_t>(y) * Vga::kBytesPerLine;
  for (int k = 0; k < 4; ++k) {
    if (std::memcmp(vga.plane(k).data() + at, copy[static_cast<std::size_t>(k)].data() + at,
                    Vga::kBytesPerLine) != 0) {
      return true;
    }
  }
  return false;
}
}  // namespace

void PlanarToRgba(const Vga& vga, std::vector<std::uint32_t>& rgba) {
  rgba.resize(static_cast<std::size_t>(Vga::kWidth) * Vga::kHeight);
  PlanarLinesToRgba(vga, PlanarColours(vga), 0, Vga::kHeight, rgba);
}

PlanarRgba::Lines PlanarRgba::Update(const Vga& vga) {
  constexpr auto kShown = static_cast<std::size_t>(Vga::kHeight) * Vga::kBytesPerLine;
  const std::array<std::uint32_t, 16> colours = PlanarColours(vga);
  Lines lines{};
  // A colour change alters the picture while the planes stay equal, so comparing memory would miss
  // it. The first call also comes here, before the copies have a size to compare.
  if (rgba_.empty() || colours != colours_) {
    rgba_.resize(static_cast<std::size_t>(Vga::kWidth) * Vga::kHeight);
    for (auto& plane : planes_) plane.resize(kShown);
    colours_ = colours;
    lines = {0, Vga::kHeight};
  } else {
    int y = 0;
    while (y < Vga::kHeight && !LineDiffers(vga, planes_, y)) ++y;
    if (y == Vga::kHeight) return {0, 0};
    // This search needs no lower bound: line y is known to differ, so it stops there at the
    // latest.
    int last = Vga::kHeight - 1;
    while (!LineDiffers(vga, planes_, last)) --last;
    lines = {y, last + 1};
  }
  PlanarLinesToRgba(vga, colours_, lines.first, lines.end, rgba_);
  // The copies must follow the image, or the next call would compare against old memory. Lines
  // outside the range already match.
  const auto from = static_cast<std::size_t>(lines.first) * Vga::kBytesPerLine;
  const auto count = static_cast<std::size_t>(lines.end - lines.first) * Vga::kBytesPerLine;
  for (int k = 0; k < 4; ++k) {
    std::memcpy(planes_[static_cast<std::size_t>(k)].data() + from, vga.plane(k).data() + from,
                count);
  }
  return lines;
}

void FrameToRgba(const IndexedFrame& frame, std::vector<std::uint32_t>& rgba) {
  // Values without a palette entry show black.
  std::array<std::uint32_t, 256> lut{};
  for (std::size_t i = 0; i < lut.size(); ++i) {
    Rgb8 c;
    if (i < frame.palette.size()) c = frame.palette[i];
    const std::array<std::uint8_t, 4> bytes = {c.r, c.g, c.b, 0xFF};
    std::memcpy(&lut[i], bytes.data(), 4);
  }
  rgba.resize(frame.pixels.size());
  // Stays 0 where the shuffles are not used, and the loop below then converts everything.
  std::size_t done = 0;
#if PCX16_SSSE3
  if (UseSsse3()) {
    done = SixteenColoursToRgba(frame.pixels.data(), rgba.data(), frame.pixels.size(), lut);
  }
#endif
  // Takes up where the shuffles stopped, at the tail or at the first group with a value of 16 or
  // more.
  for (std::size_t i = done; i < frame.pixels.size(); ++i) rgba[i] = lut[frame.pixels[i]];
}
// Draws one cell in place in the kept image, which Update must have sized beforehand.
void TextRgba::DrawCell(const Vga& vga, int row, int column, bool cursor_here, bool chars_on) {
  TextCellPixels cell;
  RenderTextCell(vga, row, column, cursor_here, chars_on, cell);
  constexpr auto kWidth = static_cast<std::size_t>(Vga::kTextColumns) * kTextCellWidth;
  std::uint32_t* out = rgba_.data() + static_cast<std::size_t>(row) * kTextCellHeight * kWidth +
                       static_cast<std::size_t>(column) * kTextCellWidth;
  for (const auto& line : cell) {
    // The mask keeps the index within the sixteen colours.
    for (std::size_t x = 0; x < line.size(); ++x) out[x] = colours_[line[x] & 0x0F];
    // A step of one full image line, to the same column of the line below.
    out += kWidth;
  }
}

// Redraws only the cells whose look may have changed and returns the pixel lines from the first
// such row to the last.
TextRgba::Lines TextRgba::Update(const Vga& vga, int cursor_row, int cursor_column, bool chars_on) {
  const std::array<std::uint32_t, 16> colours = PlanarColours(vga);
  const std::uint8_t* mem = vga.b800().data();
  // New colours or a new mode control can change how cells look while their bytes stay the same,
  // so neither shows in the comparison below.
  const bool all = rgba_.empty() || colours != colours_ || vga.attr_mode_control() != mode_control_;
  if (all) {
    rgba_.resize(static_cast<std::size_t>(Vga::kTextColumns) * kTextCellWidth * Vga::kTextRows *
                 kTextCellHeight);
    colours_ = colours;
    mode_control_ = vga.attr_mode_control();
  }
  const bool phase_turned = chars_on != chars_on_;
  const bool cursor_moved = cursor_row != cursor_row_ || cursor_column != cursor_column_;
  // Starting values beyond both ends: last_row still at -1 after the loops means that nothing was
  // drawn.
  int first_row = Vga::kTextRows, last_row = -1;
  for (int r = 0; r < Vga::kTextRows; ++r) {
    for (int c = 0; c < Vga::kTextColumns; ++c) {
      const std::size_t at = static_cast<std::size_t>(r * Vga::kTextColumns + c) * 2;
      const bool cursor_here = r == cursor_row && c == cursor_column;
      // A cell is two bytes, the second its attribute. When the blink phase turns, cells with
      // attribute bit 7 are redrawn; when the cursor moves, both its new cell and its old one are,
      // the latter to remove it.
      const bool dirty =
          all || mem[at] != cells_[at] || mem[at + 1] != cells_[at + 1] ||
          (phase_turned && (mem[at + 1] & 0x80) != 0) ||
          (cursor_moved && (cursor_here || (r == cursor_row_ && c == cursor_column_)));
      if (!dirty) continue;
      DrawCell(vga, r, c, cursor_here, chars_on);
      first_row = std::min(first_row, r);
      last_row = r;
    }
  }
  // The kept state is replaced only after the loops, which need the old bytes, cursor place and
  // phase for every cell.
  std::memcpy(cells_.data(), mem, cells_.size());
  cursor_row_ = cursor_row;
  cursor_column_ = cursor_column;
  chars_on_ = chars_on;
  if (last_row < 0) return {0, 0};
  // Text rows to pixel lines, end exclusive: with rows 2 and 4 drawn, the range runs from 2 to 5
  // cell heights and takes in row 3.
  return {first_row * kTextCellHeight, (last_row + 1) * kTextCellHeight};
}

// The frame points at an image held in this object, which a later Update may change or resize;
// nothing is returned when the rendered screen has no size.
std::optional<ScreenRgba::Frame> ScreenRgba::Update(const Vga& vga, int cursor_row,
                                                    int cursor_column, bool chars_on) {
  const std::uint8_t mode = vga.mode();
  // The planar and text converters keep their images while another mode is shown. On return they
  // may find few or no changes, though the viewer last got a different picture, so a new mode
  // reports all lines.
  const bool new_mode = mode != last_mode_;
  last_mode_ = mode;
  switch (static_cast<VideoMode>(mode)) {
    case VideoMode::kVga640x480x16: {
      const PlanarRgba::Lines lines = planar_.Update(vga);
      return Frame{&planar_.rgba(), Vga::kWidth, Vga::kHeight, new_mode ? 0 : lines.first,
                   new_mode ? Vga::kHeight : lines.end};
    }
    case VideoMode::kText80x25: {
      const TextRgba::Lines lines = text_.Update(vga, cursor_row, cursor_column, chars_on);
      const int height = Vga::kTextRows * kTextCellHeight;
      return Frame{&text_.rgba(), Vga::kTextColumns * kTextCellWidth, height,
                   new_mode ? 0 : lines.first, new_mode ? height : lines.end};
    }
    default: {
      const IndexedFrame frame = RenderScreen(vga, cursor_row, cursor_column, chars_on);
      if (frame.width <= 0 || frame.height <= 0) return std::nullopt;
      FrameToRgba(frame, other_);
      // No earlier copy is kept for these modes, so all lines count as changed each time.
      return Frame{&other_, frame.width, frame.height, 0, frame.height};
    }
  }
}

}  // namespace pcx16
