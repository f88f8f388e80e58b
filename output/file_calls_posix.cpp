// The output writer's system calls on a POSIX system: lstat and stat,
// readlink, mkostemp and fchmod, renameat2, and a stream (fopencookie) over
// the descriptor that writes every byte through interruptions and short writes.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "output/file_calls.h"

namespace pcx16::file_calls {
namespace fs = std::filesystem;
namespace {

// The stream's functions over a Sink. A write gives every byte or fails
// (0, as the stream expects), the first failure kept for the message.
ssize_t SinkWrite(void* cookie, const char* data, std::size_t size) {
  auto* sink = static_cast<Sink*>(cookie);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(sink->fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (sink->error == 0) sink->error = n < 0 ? errno : EIO;
      return 0;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

// The offset type differs between C libraries; the stream's own is taken.
template <typename Offset>
int SinkSeek(void* cookie, Offset* offset, int whence) {
  auto* sink = static_cast<Sink*>(cookie);
  const off_t at = ::lseek(sink->fd, static_cast<off_t>(*offset), whence);
  if (at < 0) return -1;
  *offset = static_cast<Offset>(at);
  return 0;
}

int SinkClose(void* cookie) {
  auto* sink = static_cast<Sink*>(cookie);
  const int fd = sink->fd;
  sink->fd = -1;
  // Closed even when interrupted; no retry, which could close another file.
  if (::close(fd) != 0 && errno != EINTR) {
    if (sink->error == 0) sink->error = errno;
    return EOF;
  }
  return 0;
}

}  // namespace

std::optional<Status> Look(const fs::path& path, bool follow) {
  struct stat st {};
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return std::nullopt;
  Status s;
  s.kind = S_ISREG(st.st_mode)   ? Kind::kRegular
           : S_ISDIR(st.st_mode) ? Kind::kFolder
           : S_ISLNK(st.st_mode) ? Kind::kLink
                                 : Kind::kOther;
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.device = static_cast<std::uint64_t>(st.st_dev);
  s.inode = static_cast<std::uint64_t>(st.st_ino);
  s.mode = st.st_mode & 07777;
  return s;
}

std::optional<fs::path> LinkTarget(const fs::path& path) {
  std::string target(PATH_MAX, '\0');
  const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(n));
  return fs::path(target);
}

// A regular file elsewhere under /dev (in /dev/shm, say) is a file like any
// other.
bool WrittenWhereItStands(const fs::path& path) {
  const std::string s = path.lexically_normal().string();
  if (s == "/dev/stdout" || s == "/dev/stderr" || s == "/dev/stdin") return true;
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
  for (const std::string& folder : {std::string("/dev/fd/"), std::string("/proc/self/fd/"), own}) {
    if (!s.starts_with(folder) || s.size() == folder.size()) continue;
    if (std::all_of(s.begin() + static_cast<std::ptrdiff_t>(folder.size()), s.end(),
                    [](char c) { return c >= '0' && c <= '9'; }))
      return true;
  }
  return false;
}

std::size_t LongestName(const fs::path& folder) {
  const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return static_cast<std::size_t>(longest > 16 ? longest : 255);
}

std::string HeldName(const fs::path& path) { return path.string(); }

// The umask can only be read by setting it: read once, before any file is
// made, so that threads writing outputs at the same time never see it at 0.
unsigned NewFileMode() {
  static const mode_t mask = [] {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return 0666u & ~static_cast<unsigned>(mask);
}

int MakeTemporary(const fs::path& stem, unsigned mode, fs::path* name) {
  std::string pattern = stem.string() + ".XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  *name = pattern;
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(pattern.c_str());
    errno = err;
    return -1;
  }
  return fd;
}

bool MakeTemporaryFolder(const fs::path& stem, fs::path* made) {
  std::string pattern = stem.string() + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  *made = pattern;
  return true;
}

int OpenAppend(const fs::path& path, const std::function<bool()>& wait_ends, bool* ended) {
  *ended = false;
  // A pipe is opened without blocking, which fails with ENXIO while it has
  // no reader, so that the wait can be given up.
  struct stat st {};
  const bool pipe = ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  int fd;
  for (;;) {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | (pipe ? O_NONBLOCK : 0));
    if (fd >= 0 || !pipe || (errno != ENXIO && errno != EINTR)) break;
    if (wait_ends && wait_ends()) {
      *ended = true;
      return -1;
    }
    ::usleep(20000);
  }
  if (fd >= 0 && pipe) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Where the system has no no-replace rename (the web build's), the look and
// the rename are two steps.
bool Rename(const fs::path& from, const fs::path& to, bool no_replace) {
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

void Remove(const fs::path& path) { ::unlink(path.c_str()); }

bool ClaimNew(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool MayWrite(const fs::path& path, bool folder) {
  return ::access(path.c_str(), folder ? W_OK | X_OK : W_OK) == 0;
}

std::FILE* StreamOver(Sink& sink, bool seekable) {
  cookie_io_functions_t io{};
  io.write = SinkWrite;
  io.close = SinkClose;
  if (seekable) io.seek = SinkSeek;
  std::FILE* stream = ::fopencookie(&sink, "w", io);
  if (stream == nullptr) {
    const int err = errno;
    ::close(sink.fd);
    sink.fd = -1;
    errno = err;
  }
  return stream;
}

}  // namespace pcx16::file_calls
