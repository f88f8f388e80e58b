// pcx16-demo: asks for a name on the console, greets it, then shows the 16
// colour values as bars with a few drawing operations and sounds a short
// 440 Hz tone; each screen stays until a key.
#include <string>

#include "platform/host/run/program.h"
#include "platform/runtime/graph.h"
#include "platform/runtime/machine.h"
#include "platform/runtime/pstring.h"

namespace {

constexpr std::string_view kAbout =
    R"help(The platform's own demonstration: asks for a name on the console, greets
it, then shows the 16 colour values as bars and sounds a short tone; each
screen stays until a key.
)help";

constexpr int kBarWidth = 40;
constexpr int kBarTop = 60;
constexpr int kBarBottom = 419;

void Demo(pcx16::Machine& machine) {
  pcx16::Runtime& rt = machine.runtime;
  rt.ClearScreen();
  rt.WriteLine(
      "Tapez votre nom puis Entr\x82"
      "e :");
  pcx16::PString<15> name;
  rt.ReadLine(name);
  rt.WriteLine("Bonjour, " + name.str() + " !");
  rt.WriteLine("Appuyez sur une touche pour voir les couleurs.");
  rt.ReadKeystroke();

  pcx16::InitGraphics(machine);
  pcx16::Graph& g = machine.graph;
  for (int c = 0; c < 16; ++c) {
    g.SetColor(c);
    for (int x = c * kBarWidth; x < (c + 1) * kBarWidth; ++x) g.Line(x, kBarTop, x, kBarBottom);
  }
  g.SetColor(15);
  g.Line(0, kBarTop - 4, 639, kBarTop - 4);
  g.Line(0, kBarBottom + 4, 639, kBarBottom + 4);
  g.Circle(600, 28, 20);
  g.SetTextStyle(0, 0, 1);
  g.OutTextXY(8, 24, name.view());
  g.OutTextXY(8, 450, "Appuyez sur une touche.");
  rt.SpeakerOn(440);
  rt.Pause(150);
  rt.SpeakerOff();
  rt.ReadKeystroke();
  g.CloseGraph();
}

}  // namespace

int main(int argc, char** argv) {
  return pcx16::RunProgram({"pcx16-demo", kAbout, {}}, argc, argv, Demo);
}
