// The pictures that come with pcx16, one file each, and their palettes.
#pragma once

#include <array>

#include "pictures/canvas.h"

namespace picturegen {

// Test card in the standard VGA colours (mire.cpp).
extern const Palette kVgaPalette;
Canvas Mire();
// Landscape (paysage.cpp).
extern const Palette kLandPalette;
Canvas Paysage();
// The clock's background (dialface.cpp) and the sheet the two pendulum
// images are captured from (pendulum_sheet.cpp), in the clock's palette.
extern const Palette kClockPalette;
Canvas DialFace();
Canvas PendulumSheet();
// CGA test card, 320 x 200, in the four colours of mode 04h (mirecga.cpp).
extern const std::array<Rgb, 4> kCgaPalette;
Canvas MireCga();

}  // namespace picturegen
