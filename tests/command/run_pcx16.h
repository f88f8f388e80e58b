// Running the pcx16 command as a user runs it, from a shell in a folder,
// with its exit code, standard output and error kept, and its peak memory
// and time when asked for.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace pcx16::testing {

inline const std::string kPcx16 = PCX16_BIN_DIR "/pcx16";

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

// A shell command line in dir, its standard output and error kept.
inline Outcome Shell(const std::filesystem::path& dir, const std::string& line) {
  const std::string cmd = "cd '" + dir.string() + "' && (" + line + ") >.out 2>.err";
  const int status = std::system(cmd.c_str());
  Outcome r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(dir / ".out"),
            ReadText(dir / ".err")};
  std::filesystem::remove(dir / ".out");
  std::filesystem::remove(dir / ".err");
  return r;
}

inline Outcome Pcx16(const std::filesystem::path& dir, const std::string& args) {
  return Shell(dir, kPcx16 + " " + args);
}

// The same, measured by GNU time (peak resident size over the run and the
// children it waited for, and the elapsed time).
inline Outcome MeasuredPcx16(const std::filesystem::path& dir, const std::string& args) {
  Outcome r = Shell(dir, "/usr/bin/time -q -f '%M %e' -o .time " + kPcx16 + " " + args);
  std::ifstream t(dir / ".time");
  t >> r.peak_kb >> r.seconds;
  std::filesystem::remove(dir / ".time");
  return r;
}

}  // namespace pcx16::testing
