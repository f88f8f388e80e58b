// An input of the command, opened once. A regular file is read where and as
// far as it is needed: its examination reads the loaders' blocks, and a
// machine showing it reads it through its own file calls, from the same
// open file, as the programs read theirs. A pipe or device (/dev/stdin) is
// read once, as it comes, into memory of the run's own, up to a bound, and
// then read as a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pcxfile/loaders.h"
#include "platform/pc/file_io.h"

namespace pcx16cmd {

class InputFile {
 public:
  // The most read from a pipe or device; a real PCX picture is far smaller.
  static constexpr std::uint64_t kMaxStream = std::uint64_t{64} << 20;

  enum class Kind {
    kPicture,  // a PCX picture: a pipe whose first byte is not a PCX file's is read no further
    kText,
  };
  // Opens path; nullptr with a one-line reason (naming the input as its
  // escaped path) when it cannot be read.
  static std::unique_ptr<InputFile> Open(const std::string& path, Kind kind, std::string* error);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& name() const { return name_; }  // escaped for messages
  bool regular() const { return regular_; }          // a file, not a pipe or device
  std::int64_t size() const { return size_; }

  // What the loaders do with it; with walk, through all they would take.
  // A read failure on the way is given in read_error().
  pcxfile::FileReport Examine(bool walk);
  const std::string& read_error() const { return read_error_; }

  // The whole file, when it has at most max bytes; false with a reason.
  bool ReadAll(std::uint64_t max, std::vector<std::uint8_t>& bytes, std::string* error);

  // A machine's file calls, for a machine whose current folder is dir: a
  // read-only open of name there gets this input from its start, anything
  // else goes to the system.
  std::unique_ptr<pcx16::FileIo> Seam(const std::filesystem::path& dir, const std::string& name);

 private:
  InputFile() = default;
  std::size_t ReadAt(std::uint64_t at, std::uint8_t* into, std::size_t count);

  int fd_ = -1;  // a regular file, or the memory a stream was read into
  bool regular_ = true;
  std::int64_t size_ = 0;
  std::string name_;
  std::string read_error_;
};

}  // namespace pcx16cmd
