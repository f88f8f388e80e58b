// Files for tests: a fresh folder per test, and fixtures of given bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace pcx16::testing {

// A fresh empty folder under the test's temporary directory.
std::filesystem::path FreshDir(std::string_view name);
// A fixture file with exactly these bytes.
void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace pcx16::testing
