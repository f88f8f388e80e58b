// Output files written whole or not at all: the content goes into a new
// temporary file in the same folder, which is renamed to the output's name
// once it is complete. A half-written file never carries the output's name,
// and a failed run leaves what was there before as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace pcxfile {

// What to do when a regular file of the output's name exists already.
enum class Existing { kRefuse, kReplace };

class OutputFile {
 public:
  // Makes the temporary file. A name that is a device or a pipe (standard
  // output, /dev/null) is written directly when committed, never replaced; a
  // link to a file replaces the file it leads to and keeps the link. Empty
  // with a reason in error when the output cannot be made.
  static std::optional<OutputFile> Open(const std::filesystem::path& path, Existing existing,
                                        std::string* error);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  ~OutputFile();

  // Where the content is to be written.
  const std::filesystem::path& temp() const { return temp_; }
  // Gives the content the output's name; false with a reason in error.
  bool Commit(std::string* error);

 private:
  OutputFile(std::filesystem::path target, std::filesystem::path temp, Existing existing,
             bool device)
      : target_(std::move(target)), temp_(std::move(temp)), existing_(existing), device_(device) {}

  std::filesystem::path target_, temp_;
  Existing existing_;
  bool device_;
  bool done_ = false;
};

// The whole content in one go.
bool WriteOutput(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                 Existing existing, std::string* error);

}  // namespace pcxfile
