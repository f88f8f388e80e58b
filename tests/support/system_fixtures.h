// Faults and special files the tests set up, one file per system
// (system_fixtures_posix.cpp, system_fixtures_windows.cpp). Where a system
// has no such thing the function says so, and the test skips with the reason.
#pragma once
#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <vector>

namespace pcx16::testing {

// A device on which every write fails as on a full disk (/dev/full).
std::optional<std::filesystem::path> FullDevice();

// While it lives, files of this process cannot grow past bytes: a disk that
// fills up. active() is false where the system has no such limit.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool active() const { return active_; }

 private:
  bool active_ = false;
  std::uint64_t saved_ = 0;
  void (*saved_handler_)(int) = nullptr;
};

// A named pipe (a FIFO) at path; false where the system has none.
bool MakeNamedPipe(const std::filesystem::path& path);

// Writes bytes into a named pipe as a program at its other end would, for at
// most ten seconds; how many went in before the reader stopped taking them.
// open is set once the pipe is open.
std::size_t FeedNamedPipe(const std::filesystem::path& pipe, const std::vector<std::uint8_t>& bytes,
                          std::promise<void>& open);

// Sets or (value nullptr) removes a variable of this process's environment;
// 0, or -1 on failure.
int SetVariable(const char* name, const char* value);

// The host's open descriptors of this process; nullopt where the system does
// not list them.
std::optional<int> OpenDescriptors();

}  // namespace pcx16::testing
