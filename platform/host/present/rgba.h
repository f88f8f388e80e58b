// The screen in RGBA for the window and the page: an indexed frame converted,
// or the 640 x 480 16-colour screen straight from its planes, with SSSE3
// where the processor has it.
#pragma once

#include <array>
#include <cstdint>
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

}  // namespace pcx16
