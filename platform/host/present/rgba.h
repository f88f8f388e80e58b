// The screen in RGBA for the window and the page: an indexed frame converted,
// or the 640 x 480 16-colour screen straight from its planes, with SSSE3
// where the processor has it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/pc/screen.h"
#include "platform/pc/vga.h"

namespace pcx16 {

// RGBA (bytes R, G, B, A in memory) of the frame.
void FrameToRgba(const IndexedFrame& frame, std::vector<std::uint32_t>& rgba);

// The 640 x 480 16-colour screen straight to RGBA, as FrameToRgba of its
// RenderScreen gives it, without the indexed frame in between: what the
// window does for every new frame of that mode.
void PlanarToRgba(const Vga& vga, std::vector<std::uint32_t>& rgba);

// The 640 x 480 16-colour screen in RGBA, kept up to date from one frame to
// the next: only the lines whose plane bytes changed are converted again
// (all of them at the first update and when a colour shown changed).
class PlanarRgba {
 public:
  struct Lines {
    int first, end;  // the lines that changed, end excluded; first == end when none did
  };
  Lines Update(const Vga& vga);
  const std::vector<std::uint32_t>& rgba() const { return rgba_; }

 private:
  std::vector<std::uint32_t> rgba_;
  std::array<std::vector<std::uint8_t>, 4> planes_;  // the shown lines of each plane
  std::array<std::uint32_t, 16> colours_{};
};

// The text mode's 640 x 400 frame in RGBA, kept up to date from one frame to
// the next: only the cells whose character or attribute changed, the cells
// the cursor left and reached, and the blinking characters when their phase
// turns are drawn again (all of them at the first update and when a colour
// shown or the blink bit changed).
class TextRgba {
 public:
  struct Lines {
    int first, end;  // the lines that changed, end excluded; first == end when none did
  };
  Lines Update(const Vga& vga, int cursor_row, int cursor_column, bool chars_on);
  const std::vector<std::uint32_t>& rgba() const { return rgba_; }

 private:
  static constexpr std::size_t kCells =
      static_cast<std::size_t>(Vga::kTextRows) * Vga::kTextColumns;
  void DrawCell(const Vga& vga, int row, int column, bool cursor_here, bool chars_on);

  std::vector<std::uint32_t> rgba_;
  std::array<std::uint8_t, kCells * 2> cells_{};  // the characters and attributes drawn
  std::array<std::uint32_t, 16> colours_{};
  std::uint8_t mode_control_ = 0;
  int cursor_row_ = -1, cursor_column_ = -1;
  bool chars_on_ = true;
};

// The screen in RGBA as a host shows it, whatever the mode, with the lines
// that changed since the last update.
class ScreenRgba {
 public:
  struct Frame {
    const std::vector<std::uint32_t>* rgba;
    int width, height;
    int first_line, end_line;  // the lines that changed, end excluded
  };
  // Nothing when the mode gives no frame.
  std::optional<Frame> Update(const Vga& vga, int cursor_row, int cursor_column, bool chars_on);

 private:
  PlanarRgba planar_;
  TextRgba text_;
  std::vector<std::uint32_t> other_;  // the CGA mode's frames, converted whole
  std::uint8_t last_mode_ = 0xFF;
};

}  // namespace pcx16
