/*
 * Passes the platform's runner the program name, the help text and the two pcxfile items for this
 * picture kind, with cgaview::Main as the function to run. What RunProgram returns becomes the
 * exit status.
 */
#include "cgaview/cgaview.h"
#include "pcxfile/loaders.h"
#include "platform/host/run/program.h"

namespace {

// A raw literal, so line breaks and quotes stand as typed; the text starts right after the
// parenthesis to avoid a blank first line.
constexpr std::string_view kAbout =
    R"help(Shows one four-colour CGA PCX picture (320 x 200, 2 bits per pixel, one
plane) in the CGA mode 04h, on a model of the PC.

It asks, in French, "Nom de l'image PCX CGA 4 couleurs à afficher (sans
extension) ?" (name of the four-colour CGA PCX picture to show, without
extension). Type the name without ".pcx" and Enter: the program opens
NAME.pcx in the current folder and shows it in the colours of mode 04h
(black, light cyan, light magenta, white). Any key then returns to the text
mode; that key is left for whatever reads the keyboard next.

Keys at the prompt: Backspace erases a character, Esc the whole line, Enter
ends the name.
)help";

}  // namespace

int main(int argc, char** argv) {
  return pcx16::RunProgram({"cgaview", kAbout, {pcxfile::kHeaderBytes, pcxfile::ShowPcxCgaRefusal}},
                           argc, argv, cgaview::Main);
}
