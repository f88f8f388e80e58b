// Runs a built program as a user would, in a folder of its own, through the
// process runner, and collects what it wrote and its exit code.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/process_runner.h"

namespace pcx16::testing {

// The whole of a file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& file);

using ProgramRun = ProcessResult;

// The text with every backslash made a slash on Windows, whose paths the
// programs write with either: messages naming paths then compare the same.
std::string Slashes(std::string text);

// Runs a command line of the tests' own tables in dir with no shell: words
// split at blanks, quoted with '...' or "..." (where \" and \\ stand for
// themselves); "a | b" passes a's output to b, "< file" and "> file" take
// standard input from and send standard output to a file of dir, and
// "a && b" runs b when a succeeded. Nothing else is read into the line:
// no variables, no patterns, no substitutions.
ProcessResult RunLine(
    const std::filesystem::path& dir, const std::string& line,
    const std::vector<std::pair<std::string, std::optional<std::string>>>& env = {});

#ifdef PCX16_BIN_DIR
// The path of a built program of this build.
inline std::string Built(std::string_view program) {
#ifdef _WIN32
  return std::string(PCX16_BIN_DIR "/") + std::string(program) + ".exe";
#else
  return std::string(PCX16_BIN_DIR "/") + std::string(program);
#endif
}
#endif

}  // namespace pcx16::testing
