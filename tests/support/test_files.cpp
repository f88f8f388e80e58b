#include "tests/support/test_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace pcx16::testing {

std::filesystem::path FreshDir(std::string_view name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string leaf = std::string(name);
  if (info) leaf = std::string(info->test_suite_name()) + "." + info->name() + "." + leaf;
  for (char& c : leaf) {
    if (c == '/') c = '_';
  }
  // The process id keeps two runs of the suite at once out of each other's way.
  const auto dir =
      std::filesystem::temp_directory_path() / ("pcx16-tests-" + std::to_string(::getpid())) / leaf;
  // What a test left read-only goes too (Windows removes no read-only file).
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace pcx16::testing
