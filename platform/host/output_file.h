// The files the hosts write (snapshots, speaker recordings): a regular file is
// written beside its place under a temporary name and renamed into place once
// whole, so a failed write leaves what was there before exactly as it was; a
// device or a pipe (/dev/stdout) is written directly. Nothing this run did not
// create is ever removed.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace pcx16 {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // an unfinished temporary file goes
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the output for path; false with a reason in error.
  bool Open(const std::filesystem::path& path, std::string* error);
  std::FILE* stream() const { return stream_; }
  // A regular file (the temporary one): the header of a stream may be rewritten.
  bool seekable() const { return !temp_.empty(); }
  // Flushes and closes; a regular file then takes its place. False with a
  // reason in error, the temporary file removed and the place left as it was.
  bool Finish(std::string* error);

  // Gives the output up: the temporary file goes, the place stays as it was.
  void Abandon();

 private:
  std::filesystem::path path_;  // where the output goes (a link's target)
  std::filesystem::path temp_;  // the temporary file; empty for a device or pipe
  std::FILE* stream_ = nullptr;
};

// Whether an output to path can be made: its folder exists and takes new
// files, and path is no folder. False with a reason in error.
bool CheckOutputPath(const std::filesystem::path& path, std::string* error);

}  // namespace pcx16
