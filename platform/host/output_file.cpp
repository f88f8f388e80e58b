/*
 * Carries one output at a time from opening to completion or removal. Open picks a direct stream
 * for a device or pipe, or else a temporary file in the destination's folder, and an empty temp_
 * marks the direct case from then on. Finish closes the stream and renames; Abandon closes and
 * unlinks, and serves the destructor, a repeated Open and the failure paths. CheckOutputPath looks
 * at the destination beforehand without creating anything.
 */
#include "platform/host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace pcx16 {
namespace {

std::string Reason(const fs::path& path, int err) {
  return "cannot write " + path.string() + ": " + std::strerror(err);
}

// Where an output to path lands: a symbolic link's target, so that the link stays.
fs::path Destination(const fs::path& path) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    const fs::path target = fs::weakly_canonical(path, ec);
    if (!ec) return target;
  }
  return path;
}

fs::path Folder(const fs::path& path) {
  return path.parent_path().empty() ? fs::path(".") : path.parent_path();
}

// The permissions a new file gets: those of the file it replaces, or the
// usual ones under the process's mask.
mode_t ModeFor(const struct stat* existing) {
  if (existing != nullptr) return existing->st_mode & 07777;
  // The mask can only be read by setting it, so it is put back at once; a mask of 022 gives 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Open(const fs::path& path, std::string* error) {
  Abandon();
  path_ = Destination(path);
  struct stat st {};
  const bool exists = ::stat(path_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    if (error != nullptr) *error = Reason(path, EISDIR);
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a pipe: written as it is, never replaced.
    stream_ = std::fopen(path_.c_str(), "wb");
    if (stream_ == nullptr) {
      if (error != nullptr) *error = Reason(path, errno);
      return false;
    }
    return true;
  }
  // In the same folder because rename cannot cross file systems; mkstemp fills in the X's in
  // place.
  std::string name = (Folder(path_) / ("." + path_.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    if (error != nullptr) *error = Reason(path, errno);
    return false;
  }
  // Recorded before fdopen, so that Abandon can remove the file if that fails.
  temp_ = name;
  ::fchmod(fd, ModeFor(exists ? &st : nullptr));
  stream_ = ::fdopen(fd, "wb");
  if (stream_ == nullptr) {
    // Kept now, since the cleanup calls may change errno.
    const int err = errno;
    ::close(fd);
    Abandon();
    if (error != nullptr) *error = Reason(path, err);
    return false;
  }
  return true;
}

bool OutputFile::Finish(std::string* error) {
  if (stream_ == nullptr) {
    if (error != nullptr) *error = Reason(path_, EBADF);
    return false;
  }
  int err = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) err = errno != 0 ? errno : EIO;
  if (std::fclose(stream_) != 0 && err == 0) err = errno;
  // fclose gives up the stream even when it fails, so Abandon must not close it again.
  stream_ = nullptr;
  if (err == 0 && !temp_.empty() && std::rename(temp_.c_str(), path_.c_str()) != 0) err = errno;
  if (err != 0) {
    Abandon();
    if (error != nullptr) *error = Reason(path_, err);
    return false;
  }
  temp_.clear();
  return true;
}

void OutputFile::Abandon() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!temp_.empty()) ::unlink(temp_.c_str());  // this run's own temporary file only
  temp_.clear();
}

bool CheckOutputPath(const fs::path& path, std::string* error) {
  const fs::path where = Destination(path);
  struct stat st {};
  if (::stat(where.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      if (error != nullptr) *error = path.string() + " is a folder";
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      if (::access(where.c_str(), W_OK) == 0) return true;
      if (error != nullptr) *error = Reason(path, errno);
      return false;
    }
  }
  // An existing regular file is judged by its folder too, since it is replaced by a rename and its
  // own write permission does not count.
  const fs::path folder = Folder(where);
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (error != nullptr)
      *error = "cannot write " + path.string() + ": no folder " + folder.string();
    return false;
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    if (error != nullptr) *error = Reason(path, errno);
    return false;
  }
  return true;
}

}  // namespace pcx16
