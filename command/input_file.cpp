/*
 * Turns a path into one open descriptor that can be read at any offset. A regular file is kept as
 * it is, while a stream is first copied into a scratch file, so later code need not tell them
 * apart. Examine and ReadAll read through ReadAt, which notes its first failure in read_error_;
 * Seam lets a machine read the same descriptor through its own file calls.
 */
#include "command/input_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "command/input_calls.h"
#include "command/names.h"
#include "platform/pc/dos_names.h"

namespace pcx16cmd {
namespace {

// Answers one path from the open input and leaves the rest to FileIo. It borrows the descriptor,
// so the InputFile must outlive it.
class ServedFile : public pcx16::FileIo {
 public:
  ServedFile(int fd, std::string served) : fd_(fd), served_(std::move(served)) {}
  int Open(const char* path, int flags, unsigned mode) override {
    // The low two bits of the flags are the access mode. An open for writing, or a path that
    // differs in a single character, goes to the base class.
    if ((flags & 3) != O_RDONLY || served_ != path) return FileIo::Open(path, flags, mode);
    // The machine gets a duplicate, so closing it leaves the input open.
    return input_calls::Reopen(fd_);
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
  input_calls::Opened opened;
  if (!input_calls::Open(path, &opened)) {
    *error = "cannot read " + in->name_ + ": " + std::strerror(errno);
    return nullptr;
  }
  const int fd = opened.fd;
  if (opened.folder) {
    if (fd >= 0) input_calls::Close(fd);
    *error = "cannot read " + in->name_ + ": it is a folder";
    return nullptr;
  }
  if (opened.regular) {
    in->fd_ = fd;
    in->size_ = opened.size;
    return in;
  }
  // A pipe or device: read once into a scratch file of the run's own.
  in->regular_ = false;
  in->fd_ = input_calls::MakeScratch();
  if (in->fd_ < 0) {
    *error = "cannot read " + in->name_ + ": " + std::strerror(errno);
    input_calls::Close(fd);
    return nullptr;
  }
  // From here on each early return must close fd by hand; the scratch file is closed by the
  // destructor of in.
  std::vector<std::uint8_t> buf(1 << 16);
  for (;;) {
    // The header first: what is not a PCX file is read no further.
    const std::size_t want =
        in->size_ < 128 ? 128 - static_cast<std::size_t>(in->size_) : buf.size();
    const long n = input_calls::ReadSome(fd, buf.data(), want);
    if (n < 0) {
      *error = "cannot read " + in->name_ + ": " + std::strerror(errno);
      input_calls::Close(fd);
      return nullptr;
    }
    if (n == 0) break;
    // Checked before writing: a stream of exactly 64 MiB passes, one byte more is refused.
    if (static_cast<std::uint64_t>(in->size_) + static_cast<std::uint64_t>(n) > kMaxStream) {
      *error = in->name_ + ": more than " + std::to_string(kMaxStream >> 20) +
               " MiB from a pipe or device: give it as a file";
      input_calls::Close(fd);
      return nullptr;
    }
    if (!input_calls::WriteAll(in->fd_, buf.data(), static_cast<std::size_t>(n))) {
      *error = "cannot read " + in->name_ + ": " + std::strerror(errno);
      input_calls::Close(fd);
      return nullptr;
    }
    // ReadSome has filled up to 128 bytes by now. For a stream that is no PCX file those are all
    // that is kept, and size_ counts just them.
    if (kind == Kind::kPicture && in->size_ == 0 && buf[0] != 0x0A) {
      in->size_ += n;
      break;
    }
    in->size_ += n;
  }
  input_calls::Close(fd);
  return in;
}

InputFile::~InputFile() {
  if (fd_ >= 0) input_calls::Close(fd_);
}

// Repeats short reads until count is reached, the file ends or a read fails; a result below count
// alone does not tell which, so callers look at read_error_.
std::size_t InputFile::ReadAt(std::uint64_t at, std::uint8_t* into, std::size_t count) {
  std::size_t total = 0;
  while (total < count) {
    const long n = input_calls::ReadAt(fd_, at + total, into + total, count - total);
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
  // The second resize cuts the buffer to what was really read, in case the file has shrunk since
  // it was opened.
  bytes.resize(ReadAt(0, bytes.data(), bytes.size()));
  if (!read_error_.empty()) *error = read_error_;
  return read_error_.empty();
}

// The path is built in the form the machine will ask for, since ServedFile compares it as plain
// text.
std::unique_ptr<pcx16::FileIo> InputFile::Seam(const std::filesystem::path& dir,
                                               const std::string& name) {
  return std::make_unique<ServedFile>(fd_, pcx16::DirectDosPath(dir, name));
}

}  // namespace pcx16cmd
