// Reading an input file whole, with a one-line reason when that fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pcx16cmd {

bool ReadInput(const std::string& path, std::vector<std::uint8_t>& bytes, std::string* error);

}  // namespace pcx16cmd
