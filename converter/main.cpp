/*
 * Starts the converter as a command-line program by handing its name, help text, picture header
 * check and main sequence to RunProgram. The dialogue and the conversion themselves run in
 * converter::Main, on the Machine it is given.
 */
#include "converter/converter.h"
#include "pcxfile/loaders.h"
#include "platform/host/run/program.h"

namespace {

// The quoted prompts repeat strings from converter.cpp, so a change of wording there needs the
// same change here. Accents are written directly in this text, while the converter's own strings
// hold them as code page 437 bytes.
constexpr std::string_view kAbout =
    R"help(Turns a rectangle of a 16-colour PCX picture into the source text of a
Pascal typed-constant byte array (the rectangle's bit image), as the DOS
converter did, on a model of the PC it was written for.

Its dialogue is in French:
  "Entrez le nom de l'mage PCX 16 couleurs à mettre en tableau (sans
  extention)": enter the name of the 16-colour PCX picture to put in an
  array, without extension (at most 15 characters are kept).
  "le programme va vous demander d'entrer  les coordonnées des coins X,Y haut
  gauche et X,Y bas droite de l'image PCX 16 à traduire": the program will
  ask for the X,Y of the top-left and bottom-right corners of the rectangle.
  "Appuyez sur une Touche...": press a key.
  "X haut gauche ?", "Y haut gauche ?": top-left X and Y (0-639, 0-479).
  "X bas droite ?", "Y bas droite ?": bottom-right X and Y.
  "Valeur hors de l'écran (0 à 639)": value off the screen, asked again.
  "Rectangle trop grand : 65535 octets au plus": rectangle too large, 65535
  bytes at most; the four questions start over.
  "Enregistrement de l'image ..": saving the image.
  "Taille de l'image en octets :": size of the image in bytes.

It reads NAME.pcx from the current folder and writes the constant text to the
file NAME (no extension) there; an existing file of that name is replaced. An
empty name writes the text to standard output. The program ends on the last
key with the display still in the graphics mode.

Keys at the name and number prompts: Backspace erases a character, Esc the
whole line, Enter ends it; a number may be decimal, or $ and hexadecimal. At
"Appuyez sur une Touche..." any key goes on.
)help";

}  // namespace

int main(int argc, char** argv) {
  // The two header entries belong together: ShowPcxRefusal judges a picture by its first
  // kHeaderBytes bytes at most, and gives a note only when ShowPcx would show nothing.
  return pcx16::RunProgram({"converter", kAbout, {pcxfile::kHeaderBytes, pcxfile::ShowPcxRefusal}},
                           argc, argv, converter::Main);
}
