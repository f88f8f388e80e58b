// Files and messages of the tests of whole programs.
#include "tests/support/run_program.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace pcx16::testing {

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string Slashes(std::string text) {
#ifdef _WIN32
  std::replace(text.begin(), text.end(), '\\', '/');
#endif
  return text;
}

}  // namespace pcx16::testing
