// The pendulum sheet: the two 48 x 120 pendulum images on a neutral grey,
// each labelled with its corners, for converter to capture.
#include <cmath>
#include <string>

#include "pictures/clock_parts.h"
#include "pictures/pictures.h"

namespace picturegen {
namespace {

// The pendulum swung by the given angle (positive: to the right).
Canvas PendulumImage(double degrees) {
  using namespace clockpal;
  Canvas c = WindowInterior();
  const double a = degrees * 3.14159265358979 / 180;
  const double px = 23.5, py = 2, len = 93;
  const double bx = px + len * std::sin(a), by = py + len * std::cos(a);
  ThickLine(c, px, py, bx, by, 2.2, Solid(kDarkBrass));
  ThickLine(c, px, py, px + (len - 10) * std::sin(a), py + (len - 10) * std::cos(a), 0.9,
            Solid(kBrass));
  FillCircle(c, bx, by, 9.4, Solid(kDarkBrass));
  FillCircle(c, bx - 0.5, by - 0.5, 8, Solid(kBrass));
  FillCircle(c, bx - 3, by - 3, 3.2, Dither(kBrass, kBrassLight, 9));
  FillCircle(c, bx - 3.5, by - 3.5, 1.5, Solid(kBrassLight));
  FillCircle(c, px, py + 1, 1.6, Solid(kBrassLight));
  return c;
}

constexpr double kPendulumSwing = 8.0;

// The sheet the two pendulum images are captured from with converter.
struct Capture {
  const char* name;
  const char* side;
  int x, y;
  double swing;
};
constexpr std::array<Capture, 2> kCaptures = {
    {{"bald", "droite", 100, 100, kPendulumSwing}, {"balg", "gauche", 300, 100, -kPendulumSwing}}};

// "(x,y)", built by appending: g++ 12 at -O3 takes the chain of string
// operator+ for overlapping copies (-Wrestrict).
std::string PointText(int x, int y) {
  std::string s = "(";
  s += std::to_string(x);
  s += ',';
  s += std::to_string(y);
  s += ')';
  return s;
}

}  // namespace

Canvas PendulumSheet() {
  using namespace clockpal;
  Canvas c(640, 480, kNeutral);
  Text(c, 40, 24, "pcx16 - balanciers de l'horloge", kBlack, Font::k8x16);
  for (const Capture& cap : kCaptures) {
    Text(c, cap.x, 78, std::string(cap.name) + " - " + cap.side, kBlack);
    Text(c, cap.x, 88, PointText(cap.x, cap.y), kBlack);
    FrameRect(c, cap.x - 3, cap.y - 3, cap.x + kWindowW + 2, cap.y + kWindowH + 2, 1,
              Solid(kDarkWood));
    c.Paste(PendulumImage(cap.swing), cap.x, cap.y);
    const std::string corner = PointText(cap.x + kWindowW - 1, cap.y + kWindowH - 1);
    Text(c, cap.x + kWindowW - TextWidth(corner), cap.y + kWindowH + 6, corner, kBlack);
  }
  int y = 260;
  for (const std::string line :
       {"Images du balancier (48 x 120) pour converter :",
        "bald (droite) : X1 Y1 X2 Y2 = 100 100 147 219",
        "balg (gauche) : X1 Y1 X2 Y2 = 300 100 347 219", "Palette de dialface.pcx."}) {
    Text(c, 40, y, line, kBlack, Font::k8x16);
    y += 20;
  }
  return c;
}
}  // namespace picturegen
