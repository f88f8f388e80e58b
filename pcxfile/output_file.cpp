#include "pcxfile/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace pcxfile {
namespace fs = std::filesystem;
namespace {

bool Fail(std::string* error, const fs::path& path, const std::string& why) {
  if (error != nullptr) *error = "cannot write " + path.string() + ": " + why;
  return false;
}

// Renames from into to; with no_replace, fails with EEXIST when to exists.
// Where the system has no no-replace rename (the web build's), the look and
// the rename are two steps.
bool RenameInto(const fs::path& from, const fs::path& to, bool no_replace) {
#ifdef RENAME_NOREPLACE
  const unsigned flags = no_replace ? RENAME_NOREPLACE : 0;
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0;
#else
  struct stat st {};
  if (no_replace && ::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
#endif
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Copies the temporary file's bytes into an open device or pipe.
bool CopyInto(const fs::path& from, int to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  std::vector<std::uint8_t> buf(1 << 16);
  bool ok = true;
  for (;;) {
    const ssize_t r = ::read(in, buf.data(), buf.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ok = false;
    if (r <= 0) break;
    if (!WriteAll(to, buf.data(), static_cast<std::size_t>(r))) {
      ok = false;
      break;
    }
  }
  const int saved = errno;
  ::close(in);
  errno = saved;
  return ok;
}

// The umask can only be read by setting it: read once, before any file is
// made, so that threads writing outputs at the same time never see it at 0.
mode_t ProcessUmask() {
  static const mode_t mask = [] {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return mask;
}

}  // namespace

std::optional<OutputFile> OutputFile::Open(const fs::path& path, Existing existing,
                                           std::string* error) {
  if (path.empty()) {
    Fail(error, path, "no file name");
    return std::nullopt;
  }
  fs::path target = path;
  // As a file created by open would be: 0666 less the umask; a replaced
  // file keeps its own mode.
  mode_t mode = 0666 & ~ProcessUmask();
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      Fail(error, path, "it is a folder");
      return std::nullopt;
    }
    const bool device = !S_ISREG(st.st_mode);
    if (!device && existing == Existing::kRefuse) {
      Fail(error, path, "the file exists already");
      return std::nullopt;
    }
    mode = st.st_mode & 07777;
    // Through a link: the file it leads to is replaced, the link stays.
    std::error_code ec;
    if (!device && fs::is_symlink(fs::symlink_status(path, ec))) target = fs::canonical(path, ec);
    if (ec) {
      Fail(error, path, ec.message());
      return std::nullopt;
    }
    if (device) {
      // The content is gathered beside the other temporary files, then copied in.
      fs::path temp = fs::temp_directory_path(ec) / "pcx16-XXXXXX";
      std::string name = temp.string();
      const int fd = ::mkstemp(name.data());
      if (fd < 0) {
        Fail(error, path, std::strerror(errno));
        return std::nullopt;
      }
      ::close(fd);
      return OutputFile(path, name, existing, true);
    }
  }
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string name = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    Fail(error, path, std::strerror(errno));
    return std::nullopt;
  }
  ::fchmod(fd, mode);
  ::close(fd);
  return OutputFile(target, name, existing, false);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      existing_(other.existing_),
      device_(other.device_),
      done_(other.done_) {
  other.done_ = true;
}

OutputFile::~OutputFile() {
  if (!done_) ::unlink(temp_.c_str());
}

bool OutputFile::Commit(std::string* error) {
  done_ = true;
  if (device_) {
    const int fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    bool ok = fd >= 0 && CopyInto(temp_, fd);
    const int saved = errno;
    if (fd >= 0 && ::close(fd) != 0 && ok) ok = false;
    ::unlink(temp_.c_str());
    return ok || Fail(error, target_, std::strerror(saved != 0 ? saved : errno));
  }
  if (!RenameInto(temp_, target_, existing_ == Existing::kRefuse)) {
    const int saved = errno;
    ::unlink(temp_.c_str());
    return Fail(error, target_, saved == EEXIST ? "the file exists already" : std::strerror(saved));
  }
  return true;
}

bool WriteOutput(const fs::path& path, std::span<const std::uint8_t> bytes, Existing existing,
                 std::string* error) {
  std::optional<OutputFile> out = OutputFile::Open(path, existing, error);
  if (!out) return false;
  const int fd = ::open(out->temp().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  bool ok = fd >= 0 && WriteAll(fd, bytes.data(), bytes.size());
  const int saved = errno;
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (!ok) return Fail(error, path, std::strerror(saved));
  return out->Commit(error);
}

}  // namespace pcxfile
