// viewer: asks for a picture name, shows the picture, waits for a key.
#pragma once

#include "pcxshow/pcxshow.h"
#include "platform/runtime/pstring.h"

namespace pcx16 {
class Machine;
}

namespace viewer {

struct ViewerState {
  explicit ViewerState(pcx16::Machine& machine) : pcx(machine) {}
  pcx16::PString<255> PictureName;
  pcxshow::PcxShow pcx;
};

void ShowPicture(pcx16::Machine& machine, ViewerState& state);
// The program's main sequence.
void Main(pcx16::Machine& machine);

}  // namespace viewer
