// The pHYs chunk of a PNG file, read with libpng itself, so the tests check
// what image viewers will see.
#pragma once

#include <png.h>

#include <filesystem>
#include <optional>

namespace pcx16::testing {

struct Phys {
  png_uint_32 x = 0, y = 0;
  int unit = -1;
};

// nullopt when the file cannot be read or has no pHYs chunk.
std::optional<Phys> ReadPhys(const std::filesystem::path& file);

}  // namespace pcx16::testing
