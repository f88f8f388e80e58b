// The programs' command line: --help and --version, in English, and a refusal
// of anything else. The programs themselves take no arguments; this is the
// runner's, before any machine is made.
#pragma once

#include <optional>
#include <ostream>
#include <string_view>

#include "platform/host/run/notes.h"

namespace pcx16 {

// What --version says after the version line, for the programs and the pcx16 command alike.
inline constexpr std::string_view kLicenceNote =
    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

struct ProgramInfo {
  std::string_view name;   // the program's own name: titles the window, names snapshots
  std::string_view about;  // --help: what it does, its dialogue in English, its keys and files
  PictureJudge judge;      // what the notes judge its pictures by
};

// The exit code when the command line was answered here (help, version, or a
// refused argument: one line on err and 2); nullopt when there are no
// arguments and the program is to run. argv[0] names the program in the text.
std::optional<int> AnswerCommandLine(const ProgramInfo& help, int argc, const char* const* argv,
                                     std::ostream& out, std::ostream& err);

}  // namespace pcx16
