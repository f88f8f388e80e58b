/*
 * Entry point of the picture viewer: it hands the help text, a PCX check and viewer::Main to
 * RunProgram, whose result becomes the exit status.
 */
#include "pcxfile/loaders.h"
#include "platform/host/run/program.h"
#include "viewer/viewer.h"

namespace {

// Quotes the prompts that viewer::Main writes, so a change to either needs the other; there the à
// is the single code page 437 byte \x85.
constexpr std::string_view kAbout =
    R"help(Shows one 16-colour PCX picture (640 x 480, four bit planes) as the DOS
viewer did, on a model of the PC it was written for.

It writes, in French, "Ce programme affiche une image Paint Brush (PCX 4 bits
Maxi) " (this program shows a Paint Brush picture, PCX of 4 bits at most) and
asks "Nom de l'image PCX couleur à charger(sans extention) ?" (name of the
colour PCX picture to load, without extension). Type the name without ".pcx"
and Enter: the program opens NAME.pcx in the current folder and shows it. A
picture it cannot open or does not accept leaves the screen blank. Any key
then ends the display; that key is left for whatever reads the keyboard next.

Keys at the prompt: Backspace erases a character, Esc the whole line, Ctrl-F
recalls the line typed before, Enter ends the name.
)help";

}  // namespace

int main(int argc, char** argv) {
  // viewer::Main is passed, not called here, and returns void, so it cannot supply the status
  // itself.
  return pcx16::RunProgram({"viewer", kAbout, {pcxfile::kHeaderBytes, pcxfile::ShowPcxRefusal}},
                           argc, argv, viewer::Main);
}
