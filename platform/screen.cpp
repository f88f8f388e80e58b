/*
 * Turns the contents of the adapter's memory into a picture of one palette index per pixel, with
 * its colours beside it, and such a picture into 32-bit pixels. RenderScreen chooses a renderer by
 * the current video mode, and that renderer fills in the size, pixels and palette of a new frame,
 * only reading the adapter. FrameToRgba is a separate step that needs nothing but a finished
 * frame.
 */
#include "platform/screen.h"

#include <array>
#include <cstring>

#include "platform/font.h"

namespace pcx16 {
namespace {

// Byte i of entry v (in memory order) is bit 7 - i of v: one plane byte spread
// over the eight pixel bytes it covers, leftmost pixel first.
struct SpreadTable {
  std::array<std::uint64_t, 256> bits{};
  SpreadTable() {
    // Entry 0x81 gets the bytes 1,0,0,0,0,0,0,1. They are copied in and out with memcpy, so the
    // pixel order holds whatever the processor's byte order.
    for (unsigned v = 0; v < 256; ++v) {
      std::array<std::uint8_t, 8> bytes{};
      for (unsigned i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>((v >> (7 - i)) & 1);
      std::memcpy(&bits[v], bytes.data(), 8);
    }
  }
};

// The table is built on the first call and shared from then on; the language makes that first call
// safe from several threads.
const SpreadTable& Spread() {
  static const SpreadTable table;  // constant data
  return table;
}

void RenderPlanar(const Vga& vga, IndexedFrame& f) {
  f.width = Vga::kWidth;
  f.height = Vga::kHeight;
  f.pixels.resize(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height));
  f.palette.resize(16);
  for (int c = 0; c < 16; ++c)
    f.palette[static_cast<std::size_t>(c)] = ToRgb8(vga.ShownColour(static_cast<std::uint8_t>(c)));
  const auto& spread = Spread().bits;
  const std::uint8_t* p0 = vga.plane(0).data();
  const std::uint8_t* p1 = vga.plane(1).data();
  const std::uint8_t* p2 = vga.plane(2).data();
  const std::uint8_t* p3 = vga.plane(3).data();
  std::uint8_t* out = f.pixels.data();
  // Each plane byte yields eight pixels, so the writes fit the frame only while kWidth is at least
  // eight times kBytesPerLine.
  const std::size_t bytes = static_cast<std::size_t>(Vga::kHeight) * Vga::kBytesPerLine;
  for (std::size_t i = 0; i < bytes; ++i) {
    // Every spread byte is 0 or 1, so a shift of up to 3 never carries into the neighbouring
    // pixel. Plane n supplies bit n of the index: a pixel set in planes 0 and 2 alone becomes 1 +
    // 4 = 5.
    const std::uint64_t eight =
        spread[p0[i]] | (spread[p1[i]] << 1) | (spread[p2[i]] << 2) | (spread[p3[i]] << 3);
    std::memcpy(out + i * 8, &eight, 8);
  }
}

void RenderCga(const Vga& vga, IndexedFrame& f) {
  f.width = 320;
  f.height = 200;
  f.pixels.resize(320 * 200);
  f.palette.resize(4);
  for (int c = 0; c < 4; ++c)
    f.palette[static_cast<std::size_t>(c)] = ToRgb8(vga.CgaColour(static_cast<std::uint8_t>(c)));
  const auto& mem = vga.b800();
  for (std::size_t y = 0; y < 200; ++y) {
    const std::size_t row = ((y & 1) ? Vga::kCgaOddBank : 0) + (y >> 1) * 80;
    std::uint8_t* out = f.pixels.data() + y * 320;
    for (std::size_t b = 0; b < 80; ++b) {
      const std::uint8_t v = mem[row + b];
      // Four pixels a byte, leftmost in the top bits: 0x1B gives 0, 1, 2, 3.
      out[b * 4 + 0] = static_cast<std::uint8_t>(v >> 6);
      out[b * 4 + 1] = static_cast<std::uint8_t>((v >> 4) & 3);
      out[b * 4 + 2] = static_cast<std::uint8_t>((v >> 2) & 3);
      out[b * 4 + 3] = static_cast<std::uint8_t>(v & 3);
    }
  }
}

void RenderText(const Vga& vga, IndexedFrame& f, int cursor_row, int cursor_column) {
  constexpr int kCellW = 8, kCellH = 16;
  f.width = Vga::kTextColumns * kCellW;
  f.height = Vga::kTextRows * kCellH;
  f.pixels.resize(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height));
  f.palette.resize(16);
  for (int c = 0; c < 16; ++c)
    f.palette[static_cast<std::size_t>(c)] = ToRgb8(vga.ShownColour(static_cast<std::uint8_t>(c)));
  const auto& mem = vga.b800();
  const auto width = static_cast<std::size_t>(f.width);
  for (int r = 0; r < Vga::kTextRows; ++r) {
    for (int col = 0; col < Vga::kTextColumns; ++col) {
      const std::size_t cell = static_cast<std::size_t>(r * Vga::kTextColumns + col) * 2;
      const std::uint8_t ch = mem[cell];
      const std::uint8_t attr = mem[cell + 1];
      // Attribute 0x1E gives foreground 14 on background 1.
      const auto fg = static_cast<std::uint8_t>(attr & 0x0F);
      const auto bg = static_cast<std::uint8_t>((attr >> 4) & 0x07);  // bit 7 blinks: shown steady
      const bool cursor_here = r == cursor_row && col == cursor_column;
      const auto& glyph = kFont8x16[ch];
      for (int gy = 0; gy < kCellH; ++gy) {
        std::uint8_t bits = glyph[static_cast<std::size_t>(gy)];
        // The cursor covers the cell's bottom two lines in its foreground colour. Rows and columns
        // count from 0, and a position outside the grid draws none.
        if (cursor_here && gy >= 14) bits = 0xFF;
        std::uint8_t* out = f.pixels.data() + static_cast<std::size_t>(r * kCellH + gy) * width +
                            static_cast<std::size_t>(col * kCellW);
        for (int gx = 0; gx < kCellW; ++gx) out[gx] = ((bits << gx) & 0x80) ? fg : bg;
      }
    }
  }
}

}  // namespace

IndexedFrame RenderScreen(const Vga& vga, int cursor_row, int cursor_column) {
  IndexedFrame frame;
  switch (static_cast<VideoMode>(vga.mode())) {
    case VideoMode::kVga640x480x16:
      RenderPlanar(vga, frame);
      break;
    case VideoMode::kCga320x200x4:
      RenderCga(vga, frame);
      break;
    // Any other mode is drawn as text; only here does the cursor position matter.
    default:
      RenderText(vga, frame, cursor_row, cursor_column);
      break;
  }
  return frame;
}

void FrameToRgba(const IndexedFrame& frame, std::vector<std::uint32_t>& rgba) {
  // Values without a palette entry show black.
  std::array<std::uint32_t, 256> lut{};
  // One entry for each possible byte value, so the pixel loop needs no range check. The bytes lie
  // in memory as R, G, B, A, with alpha opaque.
  for (std::size_t i = 0; i < lut.size(); ++i) {
    Rgb8 c;
    if (i < frame.palette.size()) c = frame.palette[i];
    const std::array<std::uint8_t, 4> bytes = {c.r, c.g, c.b, 0xFF};
    std::memcpy(&lut[i], bytes.data(), 4);
  }
  rgba.resize(frame.pixels.size());
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) rgba[i] = lut[frame.pixels[i]];
}

}  // namespace pcx16
