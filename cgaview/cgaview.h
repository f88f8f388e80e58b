// cgaview: asks for the name of a 320 x 200 four-colour picture, shows it in
// the CGA mode 04h, waits for a key and returns to the text mode it started in.
#pragma once

#include "pcxshow/pcxshow.h"
#include "platform/runtime/pstring.h"

namespace pcx16 {
class Machine;
}

namespace cgaview {

constexpr std::uint16_t kCgaMode = 0x04;

struct CgaViewState {
  explicit CgaViewState(pcx16::Machine& machine) : pcx(machine) {}
  pcx16::PString<255> PictureName;
  pcxshow::PcxShow pcx;
};

// The program's main sequence.
void Main(pcx16::Machine& machine);

}  // namespace cgaview
