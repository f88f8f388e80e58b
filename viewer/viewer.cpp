#include "viewer/viewer.h"

#include "platform/runtime/machine.h"

namespace viewer {

using pcx16::Machine;

void ShowPicture(Machine& machine, ViewerState& state) {
  machine.graph.SetColor(0);
  const pcx16::PString<255> file_name = pcx16::Concat(state.PictureName, ".pcx");
  state.pcx.ShowPcx(file_name);
}

void Main(Machine& machine) {
  ViewerState state(machine);
  pcx16::Runtime& rt = machine.runtime;

  rt.ClearScreen();
  rt.PlaceCursor(10, 2);
  rt.WriteLine("Ce programme affiche une image Paint Brush (PCX 4 bits Maxi) ");
  rt.IoCheck();
  rt.WriteLine("         Nom de l'image PCX couleur \x85 charger(sans extention) ?");
  rt.IoCheck();
  rt.ReadLine(state.PictureName);
  rt.IoCheck();

  pcx16::InitGraphics(machine);
  ShowPicture(machine, state);

  // Busy test with no delay; the key stays in the buffer for whoever reads next.
  while (!rt.KeyWaiting()) {
  }

  machine.graph.CloseGraph();
  rt.EndProgram(0);
}

}  // namespace viewer
