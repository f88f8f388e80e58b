/*
 * Parses a P6 picture into memory, the header as text and the pixels as one block, and tells
 * whether a program is on PATH.
 */
#include "tests/support/netpbm.h"

#include <fstream>

#include "tests/support/process_runner.h"

namespace pcx16::testing {

bool ReadPpm(const std::filesystem::path& path, Ppm& out) {
  std::ifstream f(path, std::ios::binary);
  auto field = [&f](auto& v) {
    while (f >> std::ws && f.peek() == '#') f.ignore(1 << 20, '\n');
    return static_cast<bool>(f >> v);
  };
  std::string magic;
  int maxval = 0;
  if (!field(magic) || !field(out.w) || !field(out.h) || !field(maxval)) return false;
  // Just one whitespace byte ends the header; skipping more could eat a first pixel byte of 0x20.
  f.get();
  if (magic != "P6" || maxval != 255 || out.w <= 0 || out.h <= 0) return false;
  out.rgb.resize(static_cast<std::size_t>(out.w) * static_cast<std::size_t>(out.h) * 3);
  f.read(reinterpret_cast<char*>(out.rgb.data()), static_cast<std::streamsize>(out.rgb.size()));
  return static_cast<bool>(f);
}

bool HaveTool(const std::string& name) { return FindProgram(name).has_value(); }

}  // namespace pcx16::testing
