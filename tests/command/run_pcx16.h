// Running the pcx16 command as a user runs it, in a folder, with its exit
// code, standard output and error kept, and its peak memory and time when
// asked for.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/run_program.h"

namespace pcx16::testing {

inline const std::string kPcx16 = Built("pcx16");

struct Outcome {
  int code = -1;
  std::string out, err;
  long peak_kb = 0;    // the largest resident size of the run and its children
  double seconds = 0;  // wall-clock time
};

inline std::string ReadText(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// A command line of the tests' own (see RunLine) in dir, its standard output
// and error kept; the word pcx16 at the start of a command is the built one.
inline Outcome Shell(const std::filesystem::path& dir, std::string line) {
  for (std::size_t at = 0; (at = line.find("pcx16 ", at)) != std::string::npos;) {
    const bool starts =
        at == 0 || line.compare(at - 2, 2, "| ") == 0 || line.compare(at - 3, 3, "&& ") == 0;
    if (starts) {
      line.replace(at, 5, "'" + kPcx16 + "'");
      at += kPcx16.size() + 2;
    } else {
      at += 6;
    }
  }
  const ProcessResult r = RunLine(dir, line);
  return {r.code, r.out, r.err};
}

// A line for POSIX's sh itself, for what only it does (jobs, signals, FIFOs).
inline Outcome PosixShell(const std::filesystem::path& dir, const std::string& line) {
  Process p;
  p.argv = {"sh", "-c", line};
  p.dir = dir;
  const ProcessResult r = RunProcess(p);
  return {r.code, r.out, r.err};
}

inline Outcome Pcx16(const std::filesystem::path& dir, const std::string& args) {
  return Shell(dir, "pcx16 " + args);
}

// The same, measured by GNU time (peak resident size over the run and the
// children it waited for, and the elapsed time).
inline Outcome MeasuredPcx16(const std::filesystem::path& dir, const std::string& args) {
  Outcome r = Shell(dir, "/usr/bin/time -q -f '%M %e' -o .time '" + kPcx16 + "' " + args);
  std::ifstream t(dir / ".time");
  t >> r.peak_kb >> r.seconds;
  std::filesystem::remove(dir / ".time");
  return r;
}

}  // namespace pcx16::testing
