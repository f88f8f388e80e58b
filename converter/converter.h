// converter: captures a rectangle of a 16-colour picture as a bit image and
// writes its bytes as the source text of a Pascal typed-constant byte array.
#pragma once

#include <cstdint>

#include "pcxshow/pcxshow.h"
#include "platform/runtime/pstring.h"

namespace pcx16 {
class Machine;
}

namespace converter {

struct ConverterState {
  explicit ConverterState(pcx16::Machine& machine) : pcx(machine) {}
  pcx16::PString<15> SpriteName;
  std::int16_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  pcxshow::PcxShow pcx;
};

// Reads the four corners, asking again for a value off the screen and
// starting over for a rectangle too large to capture.
void ReadCorners(pcx16::Machine& machine, ConverterState& state);
// Captures the rectangle and writes its constant text under the given name.
void SaveImageConst(pcx16::Machine& machine, ConverterState& state, pcx16::PString<255> name);
// The program's main sequence.
void Main(pcx16::Machine& machine);

}  // namespace converter
