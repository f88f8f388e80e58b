// Runs a built program as a user would, through the shell in a folder of its
// own, and collects what it wrote and its exit code.
#pragma once

#include <filesystem>
#include <string>

namespace pcx16::testing {

// The whole of a file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& file);

struct ProgramRun {
  int code = -1;  // exit code, -1 when killed by a signal
  std::string out, err;
};

// Runs the shell command in dir with its standard output and error kept in
// out.txt and err.txt there (read back, then removed); the command may read
// its own input from a file of dir.
ProgramRun RunIn(const std::filesystem::path& dir, const std::string& command);

}  // namespace pcx16::testing
