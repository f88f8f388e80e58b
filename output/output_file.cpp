// The output files: the temporary file beside the place, the rename into
// place, the direct write to a device or pipe, and the descriptor under the
// stream that writes every byte through interruptions and short writes.
#include "output/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>

namespace pcx16 {
namespace fs = std::filesystem;
namespace {

std::function<bool()> g_wait_ends;

fs::path Folder(const fs::path& path) {
  return path.parent_path().empty() ? fs::path(".") : path.parent_path();
}

// A name of an open descriptor of this process (/dev/stdout, /dev/fd/1,
// /proc/self/fd/1), which is written where it stands, never replaced, even
// when it leads to a regular file. Any other name is judged by what it is.
bool NamesADescriptor(const fs::path& path) {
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

// Where an output to path lands: the end of a chain of symbolic links, so that
// the links stay, also when the file they lead to is not there yet. Empty with
// the reason in err when the chain does not end.
std::optional<fs::path> Destination(const fs::path& path, int* err) {
  fs::path at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return at;
    target.resize(static_cast<std::size_t>(n));
    const fs::path next(target);
    at = next.is_absolute() ? next : Folder(at) / next;
  }
  *err = ELOOP;
  return std::nullopt;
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

// The stream's functions over a Sink. A write gives every byte or fails
// (0, as the stream expects), the first failure kept for the message.
ssize_t SinkWrite(void* cookie, const char* data, std::size_t size) {
  auto* sink = static_cast<OutputFile::Sink*>(cookie);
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
  auto* sink = static_cast<OutputFile::Sink*>(cookie);
  const off_t at = ::lseek(sink->fd, static_cast<off_t>(*offset), whence);
  if (at < 0) return -1;
  *offset = static_cast<Offset>(at);
  return 0;
}

int SinkClose(void* cookie) {
  auto* sink = static_cast<OutputFile::Sink*>(cookie);
  const int fd = sink->fd;
  sink->fd = -1;
  // Closed even when interrupted; no retry, which could close another file.
  if (::close(fd) != 0 && errno != EINTR) {
    if (sink->error == 0) sink->error = errno;
    return EOF;
  }
  return 0;
}

// A stream over sink's descriptor; seekable for a regular file. The
// descriptor is closed when the stream cannot be made.
std::FILE* StreamOver(OutputFile::Sink& sink, bool seekable) {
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

}  // namespace

void OutputFile::EndWaitsWhen(std::function<bool()> ended) { g_wait_ends = std::move(ended); }

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Open(const fs::path& path, Existing existing, std::string* error) {
  Abandon();
  path_ = path;
  target_ = path;
  existing_ = existing;
  sink_ = Sink{};
  if (path.empty()) return Fail("no file name", error);
  struct stat st {};
  if (existing == Existing::kClaimed) {
    // The claim is the empty file made for it, never followed through a link.
    if (::lstat(path.c_str(), &st) != 0) return Fail(std::strerror(errno), error);
    if (!S_ISREG(st.st_mode) || st.st_size != 0)
      return Fail("someone else's file is there now", error);
    claim_device_ = static_cast<std::uint64_t>(st.st_dev);
    claim_inode_ = static_cast<std::uint64_t>(st.st_ino);
    return OpenTemporary(0666 & ~ProcessUmask(), error);
  }
  if (NamesADescriptor(path) && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
    return OpenDirect(error);
  int err = 0;
  const std::optional<fs::path> destination = Destination(path, &err);
  if (!destination) return Fail(std::strerror(err), error);
  target_ = *destination;
  if (::stat(target_.c_str(), &st) != 0) {
    if (errno != ENOENT) return Fail(std::strerror(errno), error);
    // As a file created by open would be: 0666 less the umask.
    return OpenTemporary(0666 & ~ProcessUmask(), error);
  }
  if (S_ISDIR(st.st_mode)) return Fail("it is a folder", error);
  // A device or a pipe: written as it is, never replaced.
  if (!S_ISREG(st.st_mode)) return OpenDirect(error);
  if (existing == Existing::kRefuse) return Fail("the file exists already", error);
  return OpenTemporary(st.st_mode & 07777, error);
}

// After what the device or descriptor holds (the console text before a
// snapshot on /dev/stdout).
bool OutputFile::OpenDirect(std::string* error) {
  target_ = path_;
  // A pipe's open waits for a reader, looking every 20 ms, until one comes
  // or the run is asked to end (then the output is given up).
  struct stat st {};
  const bool pipe = ::stat(path_.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  for (;;) {
    sink_.fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | (pipe ? O_NONBLOCK : 0));
    if (sink_.fd >= 0 || !pipe || (errno != ENXIO && errno != EINTR)) break;
    if (g_wait_ends && g_wait_ends())
      return Fail("the run was asked to end while it waited for a reader", error);
    ::usleep(20000);
  }
  if (sink_.fd >= 0) ::fcntl(sink_.fd, F_SETFL, ::fcntl(sink_.fd, F_GETFL) & ~O_NONBLOCK);
  if (sink_.fd < 0) return Fail(std::strerror(errno), error);
  stream_ = StreamOver(sink_, false);
  return stream_ != nullptr || Fail(std::strerror(errno), error);
}

bool OutputFile::OpenTemporary(unsigned mode, std::string* error) {
  // ".NAME.XXXXXX", NAME cut where the whole would pass the folder's longest
  // name: whenever the final name fits, the temporary one does.
  std::string base = target_.filename().string();
  const long longest = ::pathconf(Folder(target_).c_str(), _PC_NAME_MAX);
  const std::size_t room = static_cast<std::size_t>(longest > 16 ? longest : 255) - 8;
  if (base.size() > room) base.resize(room);
  std::string name = (Folder(target_) / ("." + base + ".XXXXXX")).string();
  sink_.fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (sink_.fd < 0) return Fail(std::strerror(errno), error);
  temp_ = name;
  temp_held_ = Temporary(name, Temporary::Kind::kFile);
  if (::fchmod(sink_.fd, static_cast<mode_t>(mode)) != 0 ||
      (stream_ = StreamOver(sink_, true)) == nullptr)
    return Fail(std::strerror(errno), error);
  return true;
}

bool OutputFile::Finish(std::string* error) {
  if (stream_ == nullptr) return Fail("not open", error);
  const auto reason = [&] { return sink_.error != 0 ? sink_.error : errno != 0 ? errno : EIO; };
  errno = 0;
  int err = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) err = reason();
  if (std::fclose(stream_) != 0 && err == 0) err = reason();
  stream_ = nullptr;
  if (err != 0) return Fail(std::strerror(err), error);
  if (temp_.empty()) return true;
  if (existing_ == Existing::kClaimed && !StillClaimed())
    return Fail("someone else's file is there now", error);
  if (!RenameInto(temp_, target_, existing_ == Existing::kRefuse))
    return Fail(errno == EEXIST ? "the file exists already" : std::strerror(errno), error);
  temp_held_.Release();
  temp_.clear();
  claim_inode_ = 0;
  return true;
}

void OutputFile::Abandon() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!temp_.empty()) ::unlink(temp_.c_str());  // this run's own temporary file only
  temp_held_.Release();
  temp_.clear();
  if (existing_ == Existing::kClaimed && StillClaimed()) ::unlink(path_.c_str());
  claim_inode_ = 0;
}

// The claimed file is this run's only while it is still the empty file made
// for the claim.
bool OutputFile::StillClaimed() const {
  struct stat st {};
  return claim_inode_ != 0 && ::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         st.st_size == 0 && static_cast<std::uint64_t>(st.st_dev) == claim_device_ &&
         static_cast<std::uint64_t>(st.st_ino) == claim_inode_;
}

// Gives the output up and says why.
bool OutputFile::Fail(const std::string& why, std::string* error) {
  Abandon();
  if (error != nullptr) *error = "cannot write " + path_.string() + ": " + why;
  return false;
}

bool WriteOutput(const fs::path& path, std::span<const std::uint8_t> bytes, Existing existing,
                 std::string* error) {
  OutputFile out;
  if (!out.Open(path, existing, error)) return false;
  // A failed write shows at Finish.
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), out.stream());
  return out.Finish(error);
}

bool CheckOutputPath(const fs::path& path, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (NamesADescriptor(path)) {
    // Written where it stands, whatever it leads to.
    if (::access(path.c_str(), W_OK) == 0) return true;
    return fail("cannot write " + path.string() + ": " + std::strerror(errno));
  }
  int err = 0;
  const std::optional<fs::path> destination = Destination(path, &err);
  if (!destination) return fail("cannot write " + path.string() + ": " + std::strerror(err));
  const fs::path& where = *destination;
  struct stat st {};
  if (::stat(where.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fail(path.string() + " is a folder");
    if (!S_ISREG(st.st_mode)) {
      if (::access(where.c_str(), W_OK) == 0) return true;
      return fail("cannot write " + path.string() + ": " + std::strerror(errno));
    }
  }
  const fs::path folder = Folder(where);
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return fail("cannot write " + path.string() + ": no folder " + folder.string());
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return fail("cannot write " + path.string() + ": " + std::strerror(errno));
  return true;
}

}  // namespace pcx16
