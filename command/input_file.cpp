#include "command/input_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "command/names.h"
#include "platform/pc/dos_names.h"

namespace pcx16cmd {
namespace {

// Up to count bytes at a descriptor's current place, through interruptions
// and short reads; -1 with errno on a failure before any byte.
long ReadSome(int fd, std::uint8_t* into, std::size_t count) {
  std::size_t total = 0;
  while (total < count) {
    const ssize_t n = ::read(fd, into + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return total > 0 ? static_cast<long>(total) : -1;
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  return static_cast<long>(total);
}

bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

class ServedFile : public pcx16::FileIo {
 public:
  ServedFile(int fd, std::string served) : fd_(fd), served_(std::move(served)) {}
  int Open(const char* path, int flags, unsigned mode) override {
    if ((flags & O_ACCMODE) != O_RDONLY || served_ != path) return FileIo::Open(path, flags, mode);
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0) ::lseek(fd, 0, SEEK_SET);
    return fd;
  }

 private:
  int fd_;
  std::string served_;
};

}  // namespace

std::unique_ptr<InputFile> InputFile::Open(const std::string& path, Kind kind, std::string* error) {
  std::unique_ptr<InputFile> in(new InputFile());
  in->name_ = ForMessage(path);
  // Without waiting: a named pipe nobody writes to reads as empty.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    *error = "cannot read " + in->name_ + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    *error = "cannot read " + in->name_ + ": it is a folder";
    return nullptr;
  }
  if (S_ISREG(st.st_mode)) {
    in->fd_ = fd;
    in->size_ = st.st_size;
    return in;
  }
  // A pipe or device: read once into memory of the run's own.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  in->regular_ = false;
  in->fd_ = ::memfd_create("pcx16-input", MFD_CLOEXEC);
  if (in->fd_ < 0) {
    *error = "cannot read " + in->name_ + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  std::vector<std::uint8_t> buf(1 << 16);
  for (;;) {
    // The header first: what is not a PCX file is read no further.
    const std::size_t want =
        in->size_ < 128 ? 128 - static_cast<std::size_t>(in->size_) : buf.size();
    const long n = ReadSome(fd, buf.data(), want);
    if (n < 0) {
      *error = "cannot read " + in->name_ + ": " + std::strerror(errno);
      ::close(fd);
      return nullptr;
    }
    if (n == 0) break;
    if (static_cast<std::uint64_t>(in->size_) + static_cast<std::uint64_t>(n) > kMaxStream) {
      *error = in->name_ + ": more than " + std::to_string(kMaxStream >> 20) +
               " MiB from a pipe or device: give it as a file";
      ::close(fd);
      return nullptr;
    }
    if (!WriteAll(in->fd_, buf.data(), static_cast<std::size_t>(n))) {
      *error = "cannot read " + in->name_ + ": " + std::strerror(errno);
      ::close(fd);
      return nullptr;
    }
    if (kind == Kind::kPicture && in->size_ == 0 && buf[0] != 0x0A) {
      in->size_ += n;
      break;
    }
    in->size_ += n;
  }
  ::close(fd);
  return in;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t InputFile::ReadAt(std::uint64_t at, std::uint8_t* into, std::size_t count) {
  std::size_t total = 0;
  while (total < count) {
    const ssize_t n = ::pread(fd_, into + total, count - total, static_cast<off_t>(at + total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && read_error_.empty())
      read_error_ = "cannot read " + name_ + ": " + std::strerror(errno);
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  return total;
}

pcxfile::FileReport InputFile::Examine(bool walk) {
  return pcxfile::Examine(
      size_,
      [this](std::uint64_t at, std::uint8_t* into, std::size_t n) { return ReadAt(at, into, n); },
      walk);
}

bool InputFile::ReadAll(std::uint64_t max, std::vector<std::uint8_t>& bytes, std::string* error) {
  if (static_cast<std::uint64_t>(size_) > max) {
    *error = name_ + ": more than " + std::to_string(max >> 10) + " KiB";
    return false;
  }
  bytes.resize(static_cast<std::size_t>(size_));
  bytes.resize(ReadAt(0, bytes.data(), bytes.size()));
  if (!read_error_.empty()) *error = read_error_;
  return read_error_.empty();
}

std::unique_ptr<pcx16::FileIo> InputFile::Seam(const std::filesystem::path& dir,
                                               const std::string& name) {
  return std::make_unique<ServedFile>(fd_, pcx16::DirectDosPath(dir, name));
}

}  // namespace pcx16cmd
