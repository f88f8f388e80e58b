#include "tests/support/test_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace pcx16::testing {
namespace {

// Makes what a test left read-only (or closed to its owner) removable again:
// Windows removes no read-only file, and no system lists a closed folder.
void Unlock(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    const bool folder = it->is_directory(ec) && !it->is_symlink(ec);
    std::filesystem::permissions(
        it->path(),
        folder ? std::filesystem::perms::owner_all : std::filesystem::perms::owner_write,
        std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ec);
  }
}

// The folder of this run's fresh folders. The process that made it removes it
// as the run ends; one that was there already, or a child forked from the
// run, leaves it.
class RunFolder {
 public:
  RunFolder() = default;
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  ~RunFolder() {
    if (!made_ || ::getpid() != owner_) return;
    Unlock(path_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // Named on first use, not as the program starts: a temporary folder that
  // is not there then fails the test that asks, not the whole program.
  const std::filesystem::path& path() {
    if (path_.empty()) {
      owner_ = ::getpid();
      path_ = std::filesystem::temp_directory_path() / ("pcx16-tests-" + std::to_string(owner_));
    }
    std::error_code ec;
    if (!made_ && !std::filesystem::exists(path_, ec))
      made_ = std::filesystem::create_directories(path_, ec);
    return path_;
  }

 private:
  std::filesystem::path path_;
  decltype(::getpid()) owner_ = 0;
  bool made_ = false;
};

RunFolder run_folder;

}  // namespace

std::filesystem::path FreshDir(std::string_view name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string leaf = std::string(name);
  if (info) leaf = std::string(info->test_suite_name()) + "." + info->name() + "." + leaf;
  for (char& c : leaf) {
    if (c == '/') c = '_';
  }
  // The process id keeps two runs of the suite at once out of each other's way.
  const auto dir = run_folder.path() / leaf;
  Unlock(dir);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace pcx16::testing
