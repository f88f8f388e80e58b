// Output files written whole or not at all. A regular file is written beside
// its place under a temporary name and renamed into place once whole, so a
// failed write leaves what was there exactly as it was; a device, a pipe or
// a name of an open descriptor (/dev/stdout) is written directly, after what
// it holds. Nothing this run did not create is ever removed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "output/file_calls.h"
#include "output/temporaries.h"

namespace pcx16 {

// What becomes of a regular file already at the output's name.
enum class Existing {
  kRefuse,   // it stays, and the output fails ("the file exists already")
  kReplace,  // it is replaced, keeping its mode; through a link, the link stays
  kClaimed,  // the name was claimed with an empty file of this run's (a
             // capture's): only that file is replaced, or removed on failure
};

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // an unfinished output is abandoned

  // What ends an open's wait for a pipe's reader (a request to end the run,
  // as the hosts know it); nothing, for waiting as long as it takes.
  static void EndWaitsWhen(std::function<bool()> ended);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the output for path; false with a reason in error.
  bool Open(const std::filesystem::path& path, std::string* error) {
    return Open(path, Existing::kReplace, error);
  }
  bool Open(const std::filesystem::path& path, Existing existing, std::string* error);
  std::FILE* stream() const { return stream_; }
  // A regular file (the temporary one): what was written may be rewritten.
  bool seekable() const { return !temp_.empty(); }
  // Flushes and closes; a regular file then takes its place. False with a
  // reason in error, the temporary file removed and the place left as it was.
  bool Finish(std::string* error);
  // Gives the output up: the temporary file (and a claim) goes, the place
  // stays as it was.
  void Abandon();

 private:
  bool Fail(const std::string& why, std::string* error);
  bool OpenDirect(std::string* error);
  bool OpenTemporary(unsigned mode, std::string* error);
  bool StillClaimed() const;

  std::filesystem::path path_;    // the name given, for messages
  std::filesystem::path target_;  // where the output lands (a link's target)
  std::filesystem::path temp_;    // the temporary file; empty when written directly
  Temporary temp_held_;           // temp_, for an end that cannot unwind
  Existing existing_ = Existing::kReplace;
  bool claimed_ = false;
  std::uint64_t claim_device_ = 0, claim_inode_ = 0;
  file_calls::Sink sink_;
  std::FILE* stream_ = nullptr;
};

// The whole content in one go; false with a reason in error.
bool WriteOutput(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                 Existing existing, std::string* error);

// path as messages give it: UTF-8 on every system (on POSIX systems the
// bytes as given; on Windows not the ANSI code page), as the rest of them is.
std::string NameForMessage(const std::filesystem::path& path);

// Whether an output to path can be made: its folder exists and takes new
// files, and path is no folder. False with a reason in error.
bool CheckOutputPath(const std::filesystem::path& path, std::string* error);

}  // namespace pcx16
