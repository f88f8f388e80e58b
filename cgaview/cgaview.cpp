#include "cgaview/cgaview.h"

#include "platform/runtime/machine.h"

namespace cgaview {

using pcx16::Machine;

void Main(Machine& machine) {
  CgaViewState state(machine);
  pcx16::Runtime& rt = machine.runtime;
  const std::uint8_t start_mode = machine.vga.mode();

  rt.WriteLine("Nom de l'image PCX CGA 4 couleurs \x85 afficher (sans extension) ?");
  rt.IoCheck();
  rt.ReadLine(state.PictureName);
  rt.IoCheck();

  state.pcx.SetVideoMode(kCgaMode);
  state.pcx.ShowPcxCga(pcx16::Concat(state.PictureName, ".pcx"));

  // The host hears of the end of the graphics screen as after CloseGraph
  // (a snapshot at graphics end takes the CGA screen), also when Ctrl-Break
  // ends the program during the wait.
  try {
    // Busy test with no delay; the key stays in the buffer for whoever reads next.
    while (!rt.KeyWaiting()) {
    }
  } catch (const pcx16::ProgramEnd&) {
    machine.graph.ScreenEnded();
    throw;
  }
  machine.graph.ScreenEnded();

  state.pcx.SetVideoMode(start_mode);
  rt.EndProgram(0);
}

}  // namespace cgaview
