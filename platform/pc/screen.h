// What the display shows, as an indexed frame: colour values and the colours
// they show. The snapshots write it; the hosts convert it to RGBA
// (platform/host/present/rgba.h).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/pc/vga.h"

namespace pcx16 {

struct IndexedFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height values, row by row
  std::vector<Rgb8> palette;         // the colour each value shows
};

// A text cell: 8 x 16 pixels.
constexpr int kTextCellWidth = 8, kTextCellHeight = 16;

// The text cursor: scan lines 13 and 14 of the 16-line cell, where the BIOS
// puts it in the VGA's text mode.
constexpr int kCursorFirstLine = 13, kCursorLastLine = 14;

// The text mode blinks as the VGA scans it out at 70 frames a second: the
// cursor 8 frames on and 8 off, characters with attribute bit 7 (while the
// attribute mode control's blink bit is set) 16 on and 16 off.
struct TextBlink {
  bool cursor_on = true;
  bool chars_on = true;
};
// The phases at ms milliseconds of a steady clock.
TextBlink TextBlinkAt(std::uint64_t ms);
// The first millisecond after ms at which a phase changes.
std::uint64_t NextTextBlinkChange(std::uint64_t ms);

// What a frame shows besides display memory at ms, with the BIOS cursor at
// (cursor_row, cursor_column): the memory's generation, the mode, the cursor
// where it is shown (-1, -1 while it is off or outside the text mode) and the
// characters' blink phase. A host presents again only when this changes.
struct ShownScreen {
  std::uint64_t generation;
  std::uint8_t mode;
  int cursor_row, cursor_column;
  bool chars_on;
  bool operator==(const ShownScreen&) const = default;
};
ShownScreen ShownAt(const Vga& vga, int cursor_row, int cursor_column, std::uint64_t ms);

// Mode 12h: 640 x 480, 16 entries; mode 04h: 320 x 200, 4 entries; text mode:
// 640 x 400 (8 x 16 cells), 16 entries, the attribute colours.
// Text mode draws the cursor (an underline) at (cursor_row, cursor_column)
// when both are in range. Attribute bit 7 blinks the character (chars_on
// gives the phase: off, the cell shows only its background) while the blink
// bit of the attribute mode control is set, and brightens the background when
// it is clear.
IndexedFrame RenderScreen(const Vga& vga, int cursor_row = -1, int cursor_column = -1,
                          bool chars_on = true);

// One cell of the text mode as RenderScreen draws it: its 16 lines of 8
// colour values, with the cursor when cursor_here.
using TextCellPixels = std::array<std::array<std::uint8_t, kTextCellWidth>, kTextCellHeight>;
void RenderTextCell(const Vga& vga, int row, int column, bool cursor_here, bool chars_on,
                    TextCellPixels& out);

}  // namespace pcx16
