// What the clock's background and the pendulum sheet share: the clock's
// palette, its colour values, the face's centre and the pendulum window.
#pragma once

#include "pictures/canvas.h"

namespace picturegen {

// The clock: the face is value 15; a hand drawn in XOR with 4 shows 15 ^ 4 = 11
// on it (near black) and 13 ^ 4 = 9 over a numeral (dark too); 13 is the deep
// red of the numerals; 4, brass, is also the colour of the centre mark.
namespace clockpal {
constexpr Colour kBlack = 0, kDarkWood = 1, kWood = 2, kLightWood = 3, kBrass = 4, kDarkBrass = 5,
                 kFaceShade = 7, kInterior = 8, kWall = 10, kHand = 11, kNeutral = 12,
                 kNumeral = 13, kBrassLight = 14, kFace = 15;
inline constexpr Palette kPalette = {{{0, 0, 0},
                                      {72, 36, 20},
                                      {124, 64, 32},
                                      {176, 108, 56},
                                      {200, 160, 60},
                                      {132, 96, 32},
                                      {200, 160, 60},
                                      {200, 188, 160},
                                      {28, 20, 16},
                                      {56, 16, 28},
                                      {64, 88, 84},
                                      {20, 20, 36},
                                      {148, 152, 148},
                                      {168, 24, 24},
                                      {252, 228, 140},
                                      {244, 236, 212}}};
constexpr int kCentreX = 322, kCentreY = 136;
constexpr int kWindowX = 300, kWindowY = 227, kWindowW = 48, kWindowH = 120;
}  // namespace clockpal

// The inside of the pendulum window: a dark back board with a brass hanger at
// the top; the pendulum images share it (dialface.cpp).
Canvas WindowInterior();

}  // namespace picturegen
