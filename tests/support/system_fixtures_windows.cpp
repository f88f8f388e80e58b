// The tests' faults and special files on Windows, which has no full device,
// no file size limit, no FIFOs in the file system and no list of a process's
// descriptors: each says so, and the tests that need it skip.
#include <stdlib.h>

#include "tests/support/system_fixtures.h"

namespace pcx16::testing {

std::optional<std::filesystem::path> FullDevice() { return std::nullopt; }

FileSizeLimit::FileSizeLimit(std::uint64_t) {}

FileSizeLimit::~FileSizeLimit() = default;

bool MakeNamedPipe(const std::filesystem::path&) { return false; }

std::size_t FeedNamedPipe(const std::filesystem::path&, const std::vector<std::uint8_t>&,
                          std::promise<void>& open) {
  open.set_value();
  return 0;
}

int SetVariable(const char* name, const char* value) {
  return ::_putenv_s(name, value == nullptr ? "" : value) == 0 ? 0 : -1;
}

std::optional<int> OpenDescriptors() { return std::nullopt; }

}  // namespace pcx16::testing
