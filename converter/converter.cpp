/*
 * Asks for a picture name and two corners, shows the picture in graphics mode and turns the chosen
 * rectangle into Pascal source text. Main gathers the answers in ConverterState, and
 * SaveImageConst then reads the pixels back from the screen, not from the picture file. The order
 * therefore matters: corners first, then a cleared screen, the picture, and the capture.
 * ReadCorners accepts only rectangles whose bit image has a size that fits 16 bits.
 */
#include "converter/converter.h"

#include <cstdlib>
#include <string_view>

#include "platform/runtime/machine.h"

namespace converter {

using pcx16::Machine;

namespace {

constexpr std::string_view kKeyPrompt = "Appuyez sur une Touche...   ";

// One prompt screen: the question, an optional remark below it, and the number.
std::int16_t PromptBlock(Machine& machine, std::string_view prompt, std::string_view remark) {
  pcx16::Graph& g = machine.graph;
  g.ClearDevice();
  g.OutTextXY(10, 50, prompt);
  if (!remark.empty()) g.OutTextXY(10, 70, remark);
  std::int16_t value = 0;
  machine.runtime.ReadNumber(value);
  // Input that is not a number ends the run here with run-time error 106, so only a number out of
  // range is asked for again.
  machine.runtime.IoCheck();
  return value;
}

// Asks until the value lies on the screen (0..limit), so the rectangle always
// describes the bit image that its buffer is sized for.
std::int16_t ReadCoordinate(Machine& machine, std::string_view prompt, std::int16_t limit,
                            std::string_view first_remark) {
  std::string_view remark = first_remark;
  for (;;) {
    const std::int16_t v = PromptBlock(machine, prompt, remark);
    if (v >= 0 && v <= limit) return v;
    // The literals break after \x82 because the c of "cran" is a hexadecimal digit and would
    // otherwise become part of the escape.
    remark = limit == 639 ? "Valeur hors de l'\x82"
                            "cran (0 \x85 639)"
                          : "Valeur hors de l'\x82"
                            "cran (0 \x85 479)";
  }
}

void WaitForKey(Machine& machine) { machine.runtime.ReadKeystroke(); }

}  // namespace

void ReadCorners(Machine& machine, ConverterState& state) {
  std::string_view remark;
  for (;;) {
    // The size remark goes with the first question only, as that is where a refused rectangle
    // starts over.
    state.X1 = ReadCoordinate(machine, "X haut gauche ?", 639, remark);
    state.Y1 = ReadCoordinate(machine, "Y haut gauche ?", 479, "");
    state.X2 = ReadCoordinate(machine, "X bas droite ?", 639, "");
    state.Y2 = ReadCoordinate(machine, "Y bas droite ?", 479, "");
    const long w = std::labs(static_cast<long>(state.X2) - state.X1) + 1;
    const long h = std::labs(static_cast<long>(state.Y2) - state.Y1) + 1;
    // Both corners are included and may come in either order. Four planes of whole bytes per line
    // plus 6 bytes must fit: at full width a line takes 320 bytes, so 204 lines (65286) pass and
    // 205 (65606) do not.
    if (4 * ((w + 7) / 8) * h + 6 <= 65535) return;
    remark = "Rectangle trop grand : 65535 octets au plus";
  }
}

void SaveImageConst(Machine& machine, ConverterState& state, pcx16::PString<255> name) {
  pcx16::Graph& g = machine.graph;
  pcx16::Runtime& rt = machine.runtime;

  const std::uint16_t ImageBytes = g.ImageSize(state.X1, state.Y1, state.X2, state.Y2);
  pcx16::HeapBlock ImageBuffer = rt.TakeBlock(ImageBytes);
  // Cleared first: the two bytes behind the image data are then always 0 0.
  for (std::uint16_t i = 0; i < ImageBuffer.size; ++i) ImageBuffer.data[i] = 0;
  if (ImageBuffer.data != nullptr)
    g.GetImage(state.X1, state.Y1, state.X2, state.Y2, ImageBuffer.data);
  // Drawn after the capture, since this text lands on the same screen and could fall inside the
  // rectangle.
  g.OutTextXY(50, 150, "Enregistrement de l'image ..");

  pcx16::TextFile ConstFile;
  rt.CreateTextFile(ConstFile, name.view());
  rt.IoCheck();

  rt.WriteText(ConstFile, "CONST ");
  rt.WriteText(ConstFile, name.view());
  rt.WriteText(ConstFile, " : Array [ 1..");
  rt.WriteText(ConstFile, static_cast<std::int32_t>(ImageBytes));
  rt.WriteText(ConstFile, "] of Byte = ");
  rt.IoCheck();
  rt.EndTextLine(ConstFile);
  rt.IoCheck();
  rt.WriteText(ConstFile, " (");
  rt.IoCheck();
  for (std::uint16_t i = 0; i < ImageBytes; ++i) {
    rt.WriteText(ConstFile, static_cast<std::int32_t>(ImageBuffer.data[i]));
    rt.WriteText(ConstFile, i < ImageBytes - 1 ? "," : ");");
    rt.IoCheck();
    if (i > 0 && i % 18 == 0) {
      rt.EndTextLine(ConstFile);
      rt.IoCheck();
      rt.WriteText(ConstFile, " ");
      rt.IoCheck();
    }
  }

  g.ClearDevice();
  g.OutTextXY(50, 100, "Taille de l'image en octets :");
  g.OutTextXY(50, 132, pcx16::Runtime::NumberText(ImageBytes, 255));
  rt.ReleaseBlock(ImageBuffer, ImageBytes);
  rt.CloseTextFile(ConstFile);
  rt.IoCheck();
  g.OutTextXY(50, 120, kKeyPrompt);
  WaitForKey(machine);
}

void Main(Machine& machine) {
  ConverterState state(machine);
  pcx16::Runtime& rt = machine.runtime;
  pcx16::Graph& g = machine.graph;

  rt.ClearScreen();
  rt.PlaceCursor(2, 10);
  rt.WriteLine("Entrez le nom de l'mage PCX 16 couleurs \x85 mettre en tableau (sans extention)");
  rt.IoCheck();
  rt.ReadLine(state.SpriteName);
  rt.IoCheck();

  pcx16::InitGraphics(machine);
  g.OutTextXY(74, 50,
              "le programme va vous demander d'entrer  les coordonn\x82"
              "es");
  g.OutTextXY(2, 60,
              " des coins X,Y haut gauche et X,Y bas droite de l'image PCX 16 \x85 traduire");
  g.OutTextXY(220, 120, kKeyPrompt);
  WaitForKey(machine);

  ReadCorners(machine, state);

  // Wipes the instructions and questions, which would otherwise be captured wherever the picture
  // does not cover them.
  g.ClearDevice();
  state.pcx.ShowPcx(pcx16::Concat(state.SpriteName, ".pcx"));
  // The bare name serves as both output file name and constant identifier; the picture's name has
  // ".pcx" added.
  SaveImageConst(machine, state, pcx16::PString<255>(state.SpriteName.view()));
  // The display stays in graphics mode: the program ends without CloseGraph.
  rt.EndProgram(0);
}

}  // namespace converter
