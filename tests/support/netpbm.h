// netpbm as the independent decoder of the tests: reading its P6 pictures and
// finding its programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pcx16::testing {

struct Ppm {
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgb;  // w * h * 3
};

// A binary PPM with maxval 255; comments between the header fields are skipped.
bool ReadPpm(const std::filesystem::path& path, Ppm& out);
// Whether a program of that name is on PATH.
bool HaveTool(const std::string& name);

}  // namespace pcx16::testing
