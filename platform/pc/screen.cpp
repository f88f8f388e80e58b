/*
 * Turns the adapter's memory and colour registers into a frame of small colour values plus the RGB
 * colour each one shows. RenderScreen picks one of three painters by video mode, and the text
 * painter builds its frame from single cells drawn by RenderTextCell. Time enters separately:
 * TextBlinkAt turns a millisecond clock into blink phases, ShownAt folds them into a comparable
 * summary of the screen, and the phases reach the painters only as arguments. The adapter is only
 * read here.
 */
#include "platform/pc/screen.h"

#include <array>
#include <cstring>

#include "platform/pc/font.h"
#include "platform/pc/planar_pixels.h"

namespace pcx16 {
namespace {

void RenderPlanar(const Vga& vga, IndexedFrame& f) {
  f.width = Vga::kWidth;
  f.height = Vga::kHeight;
  // No clearing is needed: the loop below writes eight pixels for every plane byte, which fills
  // the frame exactly because a line is kBytesPerLine * 8 pixels wide.
  f.pixels.resize(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height));
  f.palette.resize(16);
  for (int c = 0; c < 16; ++c)
    f.palette[static_cast<std::size_t>(c)] = ToRgb8(vga.ShownColour(static_cast<std::uint8_t>(c)));
  const std::uint8_t* const planes[4] = {vga.plane(0).data(), vga.plane(1).data(),
                                         vga.plane(2).data(), vga.plane(3).data()};
  std::uint8_t* out = f.pixels.data();
  const std::size_t bytes = static_cast<std::size_t>(Vga::kHeight) * Vga::kBytesPerLine;
  for (std::size_t i = 0; i < bytes; ++i) {
    const std::uint64_t eight = EightPixels(planes, i);
    // The spread table is built for the host's byte order, so copying the integer as raw bytes
    // puts the leftmost pixel first on any host.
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
      // Four pixels to a byte, the leftmost in the top two bits: 1Bh gives 0, 1, 2, 3.
      out[b * 4 + 0] = static_cast<std::uint8_t>(v >> 6);
      out[b * 4 + 1] = static_cast<std::uint8_t>((v >> 4) & 3);
      out[b * 4 + 2] = static_cast<std::uint8_t>((v >> 2) & 3);
      out[b * 4 + 3] = static_cast<std::uint8_t>(v & 3);
    }
  }
}

constexpr std::uint64_t kTextFramesPerSecond = 70;
constexpr std::uint64_t kCursorBlinkFrames = 8;
constexpr std::uint64_t kCharBlinkFrames = 16;
constexpr std::uint8_t kAttrModeBlink = 0x08;  // attribute mode control: bit 7 blinks

// Whole frames only, rounded down: 114 ms is still frame 7, 115 ms is frame 8.
std::uint64_t TextFrames(std::uint64_t ms) { return ms * kTextFramesPerSecond / 1000; }

void RenderText(const Vga& vga, IndexedFrame& f, int cursor_row, int cursor_column, bool chars_on) {
  f.width = Vga::kTextColumns * kTextCellWidth;
  f.height = Vga::kTextRows * kTextCellHeight;
  f.pixels.resize(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height));
  f.palette.resize(16);
  for (int c = 0; c < 16; ++c)
    f.palette[static_cast<std::size_t>(c)] = ToRgb8(vga.ShownColour(static_cast<std::uint8_t>(c)));
  const auto width = static_cast<std::size_t>(f.width);
  TextCellPixels cell;
  for (int r = 0; r < Vga::kTextRows; ++r) {
    for (int col = 0; col < Vga::kTextColumns; ++col) {
      // A cursor at (-1, -1) matches no cell, so nothing is drawn for it. The one cell buffer can
      // be reused because each call overwrites all its pixels.
      RenderTextCell(vga, r, col, r == cursor_row && col == cursor_column, chars_on, cell);
      for (int gy = 0; gy < kTextCellHeight; ++gy) {
        std::memcpy(f.pixels.data() + static_cast<std::size_t>(r * kTextCellHeight + gy) * width +
                        static_cast<std::size_t>(col * kTextCellWidth),
                    cell[static_cast<std::size_t>(gy)].data(), kTextCellWidth);
      }
    }
  }
}

}  // namespace

void RenderTextCell(const Vga& vga, int row, int column, bool cursor_here, bool chars_on,
                    TextCellPixels& out) {
  const std::size_t cell = static_cast<std::size_t>(row * Vga::kTextColumns + column) * 2;
  const std::uint8_t ch = vga.b800()[cell];
  const std::uint8_t attr = vga.b800()[cell + 1];
  const bool blink = (vga.attr_mode_control() & kAttrModeBlink) != 0;
  const bool blinks = blink && (attr & 0x80) != 0;
  const auto fg = static_cast<std::uint8_t>(attr & 0x0F);
  // With blinking on, bit 7 is no longer part of the background: attribute 9Fh gives background 1
  // and a blinking character, but background 9 when blinking is off.
  const auto bg = static_cast<std::uint8_t>(blink ? (attr >> 4) & 0x07 : attr >> 4);
  const auto& glyph = kFont8x16[ch];
  for (int gy = 0; gy < kTextCellHeight; ++gy) {
    std::uint8_t bits = blinks && !chars_on ? std::uint8_t{0} : glyph[static_cast<std::size_t>(gy)];
    // Applied after the blink, so the cursor still shows over a character in its hidden phase, in
    // the cell's foreground colour.
    if (cursor_here && gy >= kCursorFirstLine && gy <= kCursorLastLine) bits = 0xFF;
    auto& line = out[static_cast<std::size_t>(gy)];
    for (int gx = 0; gx < kTextCellWidth; ++gx)
      line[static_cast<std::size_t>(gx)] = ((bits << gx) & 0x80) ? fg : bg;
  }
}

TextBlink TextBlinkAt(std::uint64_t ms) {
  const std::uint64_t frames = TextFrames(ms);
  // Both phases start on. At 115 ms (frame 8) the cursor goes off; at 229 ms (frame 16) it is on
  // again and the characters go off.
  return {(frames / kCursorBlinkFrames) % 2 == 0, (frames / kCharBlinkFrames) % 2 == 0};
}

std::uint64_t NextTextBlinkChange(std::uint64_t ms) {
  // Both phases change on a multiple of the cursor's frames: the first
  // millisecond of the next such frame.
  const std::uint64_t next_frame = (TextFrames(ms) / kCursorBlinkFrames + 1) * kCursorBlinkFrames;
  // Rounded up: from 0 ms the next change is frame 8, at 115 ms. Rounding down would give 114 ms,
  // still frame 7, and a host waking then would find nothing changed.
  return (next_frame * 1000 + kTextFramesPerSecond - 1) / kTextFramesPerSecond;
}

ShownScreen ShownAt(const Vga& vga, int cursor_row, int cursor_column, std::uint64_t ms) {
  const bool text = vga.mode() == static_cast<std::uint8_t>(VideoMode::kText80x25);
  const TextBlink blink = TextBlinkAt(ms);
  const bool cursor_on = text && blink.cursor_on;
  // Outside the text mode the cursor and blink fields are constants, so passing time alone never
  // makes two results differ.
  return {vga.generation(), vga.mode(), cursor_on ? cursor_row : -1, cursor_on ? cursor_column : -1,
          !text || blink.chars_on};
}

IndexedFrame RenderScreen(const Vga& vga, int cursor_row, int cursor_column, bool chars_on) {
  IndexedFrame frame;
  switch (static_cast<VideoMode>(vga.mode())) {
    case VideoMode::kVga640x480x16:
      RenderPlanar(vga, frame);
      break;
    case VideoMode::kCga320x200x4:
      RenderCga(vga, frame);
      break;
    // Any mode other than the two graphics modes is drawn as text.
    default:
      RenderText(vga, frame, cursor_row, cursor_column, chars_on);
      break;
  }
  return frame;
}

}  // namespace pcx16
