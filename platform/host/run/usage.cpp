// --help and --version of every program, and the refusal of other arguments.
#include "platform/host/run/usage.h"

#include <filesystem>
#include <string>

#include "platform/host/run/install_paths.h"
#include "platform/host/run/module.h"
#include "platform/simd/simd.h"

namespace pcx16 {
namespace {

// What every program shares: the two hosts, their keys and variables, the
// exit codes and where files are looked for.
constexpr std::string_view kCommon =
    R"(
Files: the program sees the current folder as DOS would: names are matched
without regard to case, '\' or '/' separate folders, and a name typed in code
page 437 stands for its UTF-8 spelling on the disk. Run it in the folder that
holds the pictures.

In a window (the default), the title shows, in the graphics modes, the pixel
under the mouse in the mode's coordinates (x 0-639, y 0-479 at 640 x 480).
These keys belong to the window; the program never sees them:
  Ctrl+F5          write the screen to <program>-NNN.png
  Ctrl+F6          start, and stop, recording the speaker to <program>-NNN.wav
  Shift+Insert     type the clipboard's text as keystrokes (code page 437)
  Alt+Enter        full screen on and off
  Ctrl+Pause       Ctrl-Break: the program ends with exit code 255
The files go to the current folder, or to PCX16_CAPTURE_DIR; from a folder
that cannot be written, to pcx16 in the pictures folder (XDG_PICTURES_DIR,
else ~/Pictures).

Headless (PCX16_DISPLAY=headless), the console text goes to standard output
as UTF-8 and the keys come from a key script: every character is a key, a
line feed is Enter, and {Esc}, {F1}, {Ctrl-Break}, {wait S} (seconds of the
time of day) and {snapshot FILE} are keys and actions in braces. From a
terminal, the keys typed there reach the program as they are typed, and
Ctrl-C is Ctrl-Break.

Variables:
  PCX16_DISPLAY      window (default) or headless
  PCX16_KEYS         headless: the key script file (default: standard input)
  PCX16_SNAPSHOT     a PNG file written when the graphics mode ends
  PCX16_SPEAKER      headless: a WAV file of what the speaker played
  PCX16_TIME         HH:MM:SS or HH:MM:SS.cc: a virtual time of day from there
  PCX16_SCALE        window: whole scale factor 1-16 (default: the largest
                     that fits the screen, at most 8; a larger one is cut to
                     what fits, with a note)
  PCX16_CAPTURE_DIR  window: the folder for the Ctrl+F5 and Ctrl+F6 files
  PCX16_QUIET        1: no notes (on standard error, in the window's title)
                     about missing or refused pictures
  PCX16_SIMD         plain: decode without SSSE3 (default auto: as the
                     processor allows)

Exit codes: 0 after a normal end; 1 when the graphics cannot start or no window
opens; 2 for a wrong argument, key script or variable; 255 after Ctrl-Break;
otherwise the run-time error number (106 a number typed wrongly, 101 a full
disk, DOS codes such as 3 a missing folder or 5 access denied).
)";

// The text is put together from what differs per program (its about text) and what all share
// (kCommon, which itself opens with a line break). command is the name the user typed, while the
// manual page is looked up by the program's own name. Write errors are not reported here: they
// stay in the state of out, which AnswerCommandLine tests.
void WriteHelp(const ProgramInfo& help, std::string_view command, std::ostream& out) {
  out << "Usage: " << command << " [-h | --help | --version]\n\n" << help.about << kCommon;
  // An empty path leaves the whole paragraph out, so the help never names a folder that was not
  // found.
  const std::filesystem::path pictures = SharedPictureFolder();
  if (!pictures.empty())
    out << "\nThe pictures that come with pcx16 are in " << pictures.string() << ".\n";
  out << "\nSee also the manual page pcx16-" << help.name << "(1).\n";
}

}  // namespace

// RunProgram hands any value from here straight back as the exit code, so 0 and nullopt must stay
// distinct: 0 ends the process after help or version, nullopt lets the run go on.
std::optional<int> AnswerCommandLine(const ProgramInfo& help, int argc, const char* const* argv,
                                     std::ostream& out, std::ostream& err) {
  // argc can be 0 as well as 1; past this test argv[1] is there to read.
  if (argc <= 1) return std::nullopt;
  // Whoever starts the process chooses argv[0], and it may be null or empty; the program's own
  // name then stands in.
  const std::string command =
      argv[0] != nullptr && *argv[0] != '\0' ? CommandName(argv[0]) : std::string(help.name);
  const std::string_view first = argv[1];
  const bool asks_help = first == "--help" || first == "-h";
  // The option counts only when it stands alone: "--help x" falls through to the refusal.
  if (argc == 2 && (asks_help || first == "--version")) {
    if (asks_help) {
      WriteHelp(help, command, out);
    } else {
      // This is answered before RunChecked looks at PCX16_SIMD, so a wrong value there does not
      // stop --version.
      out << command << " (pcx16) " << PCX16_VERSION << "\n"
          << "decode: " << SimdPathName(ActiveSimdPath()) << "\n"
          << kLicenceNote;
    }
    // Buffered text can still fail to reach a full disk or a closed stream. Flushing first makes
    // that failure show in the test below; otherwise 0 could be returned for lost output.
    out.flush();
    if (!out) {
      err << command << ": cannot write to standard output\n";
      return 1;
    }
    return 0;
  }
  // Names the first argument that is out of place: "x --help" gives "x", "--help x" gives "x" too.
  // Reading argv[2] is in range, since an accepted option with argc 2 has already returned.
  const std::string_view refused = asks_help || first == "--version" ? argv[2] : first;
  err << command << ": unexpected argument \"" << refused << "\": the program takes none (see "
      << command << " --help)\n";
  return 2;
}

}  // namespace pcx16
