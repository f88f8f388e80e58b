/*
 * Hands clockface::Main to the shared program runner together with the program's name, its help
 * text and a PCX refusal check, and makes the runner's result the exit code of the process.
 */
#include "clock/clock.h"
#include "pcxfile/loaders.h"
#include "platform/host/run/program.h"

namespace {

// A raw string: its line breaks reach the reader exactly as typed here.
constexpr std::string_view kAbout =
    R"help(Shows a pendulum clock, as the DOS clock did, on a model of the PC it was
written for: a dial picture, twelve numerals, the hour and minute hands at
the time of day, and a pendulum that swings with a click of the speaker
every second.

The dial picture is dialface.pcx, read from the current folder: run the
clock in the folder that holds it. Without it the hands and numerals are
drawn on a black screen.

Keys: any key ends the clock; that key is left for whatever reads the
keyboard next.
)help";

}  // namespace

int main(int argc, char** argv) {
  return pcx16::RunProgram({"clock", kAbout, {pcxfile::kHeaderBytes, pcxfile::ShowPcxRefusal}},
                           argc, argv, clockface::Main);
}
