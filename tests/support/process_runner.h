// Runs a program as its own process, with no shell between: its arguments,
// changes to its environment, its working folder and its standard input are
// given, and its standard output, standard error and exit code come back.
// One implementation per system (process_runner_posix.cpp,
// process_runner_windows.cpp).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pcx16::testing {

struct Process {
  // argv[0] is the program: a path, or a bare name looked up on PATH.
  std::vector<std::string> argv;
  // Variables set (a value) or removed (nullopt) over this process's
  // environment; the rest is inherited.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  // The working folder; empty keeps this process's.
  std::filesystem::path dir;
  // Standard input: the file when one is named, else these bytes.
  std::string input;
  std::optional<std::filesystem::path> input_file;
  // Standard output to this file (a device too), made or emptied, instead
  // of kept.
  std::optional<std::filesystem::path> output_file;
  // When above zero, a run still going after this many seconds is killed and
  // ends with 124, as under timeout(1).
  int timeout_seconds = 0;
};

struct ProcessResult {
  // The exit code; -1 when the program could not be started or was killed
  // by a signal (then named in signal).
  int code = -1;
  int signal = 0;
  std::string out, err;
};

ProcessResult RunProcess(const Process& p);

// A process of these arguments in dir, with the rest as this one's.
inline Process Command(std::vector<std::string> argv, std::filesystem::path dir = {}) {
  Process p;
  p.argv = std::move(argv);
  p.dir = std::move(dir);
  return p;
}

// The program's path, when a program of that name is on PATH.
std::optional<std::filesystem::path> FindProgram(const std::string& name);

// Runs the stages one after the other, each one's standard output the next
// one's input, as a shell pipeline does (the first takes its own input). The
// result is the last stage's, or that of the first stage that failed; its
// standard error gathers every stage's.
ProcessResult RunPipeline(std::vector<Process> stages);

}  // namespace pcx16::testing
