#include "platform/pc/dos.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <system_error>
#include <utility>

#include "platform/pc/cp437.h"
#include "platform/pc/host_files.h"
#include "platform/pc/machine.h"

namespace fs = std::filesystem;

namespace pcx16 {
namespace {

// The letters of code page 437 beyond ASCII that it has in both cases, lower
// then upper: u diaeresis, e acute, a diaeresis, a ring, c cedilla, ae,
// o diaeresis, n tilde.
constexpr std::array<std::array<unsigned char, 2>, 8> kCasePairs = {{{0x81, 0x9A},
                                                                     {0x82, 0x90},
                                                                     {0x84, 0x8E},
                                                                     {0x86, 0x8F},
                                                                     {0x87, 0x80},
                                                                     {0x91, 0x92},
                                                                     {0x94, 0x99},
                                                                     {0xA4, 0xA5}}};

// A name in code page 437 as DOS compares names: its letters in upper case.
std::string DosUpper(std::string_view cp437) {
  std::string out(cp437);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') c = static_cast<char>(u - 'a' + 'A');
    for (const auto& [lower, upper] : kCasePairs)
      if (u == lower) c = static_cast<char>(upper);
  }
  return out;
}

std::uint16_t ErrnoToDos(int err, bool parent_exists) {
  switch (err) {
    case ENOENT:
      return parent_exists ? doserr::kFileNotFound : doserr::kPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return doserr::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return doserr::kNoHandle;
    default:
      return doserr::kAccessDenied;  // EACCES, EPERM, EISDIR, EROFS, ENOSPC (directory full)
  }
}

// Characters DOS does not take in a file name.
bool HasInvalidNameChar(std::string_view name) {
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '*' || c == '?' || c == '<' || c == '>' || c == '|' || c == '"') {
      return true;
    }
  }
  return false;
}

using host_files::BlockAgain;
using host_files::ReadOnly;

}  // namespace

std::uint32_t TimeSource::Now() const {
  if (virtual_) return now_;
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
  const std::int64_t second = std::chrono::floor<std::chrono::seconds>(ms).count();
  if (second != cached_second_) {
    const auto t = static_cast<std::time_t>(second);
    const std::tm local = host_files::LocalTime(t);
    cached_second_ = second;
    cached_second_of_day_ =
        static_cast<std::uint32_t>((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec);
  }
  const auto within = static_cast<std::uint32_t>(ms.count() - second * 1000);
  return cached_second_of_day_ * 100 + within / 10;
}

std::uint32_t TimeSource::MicrosecondsToNextStep() const {
  if (virtual_) return 0;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  constexpr std::int64_t kStep = 10000;  // a hundredth
  return static_cast<std::uint32_t>(kStep - us % kStep);
}

std::optional<std::uint32_t> ParseTimeOfDay(std::string_view text) {
  auto two = [&](std::size_t at) -> int {
    if (at + 2 > text.size() || !std::isdigit(static_cast<unsigned char>(text[at])) ||
        !std::isdigit(static_cast<unsigned char>(text[at + 1]))) {
      return -1;
    }
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
  };
  if (text.size() != 8 && text.size() != 11) return std::nullopt;
  if (text[2] != ':' || text[5] != ':') return std::nullopt;
  const int h = two(0), m = two(3), s = two(6);
  int c = 0;
  if (text.size() == 11) {
    if (text[8] != '.') return std::nullopt;
    c = two(9);
  }
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || c < 0) return std::nullopt;
  return static_cast<std::uint32_t>(((h * 60 + m) * 60 + s) * 100 + c);
}

namespace {
FileIo g_system_io;  // stateless: the system's calls
}  // namespace

Dos::Dos(Machine& machine)
    : m_(machine), io_(machine.config.file_io != nullptr ? *machine.config.file_io : g_system_io) {
  fds_.fill(-1);
}

Dos::~Dos() {
  for (int& fd : fds_) {
    if (fd >= 0) io_.Close(fd);
    fd = -1;
  }
}

int Dos::open_files() const {
  int n = 0;
  for (int fd : fds_) n += fd >= 0 ? 1 : 0;
  return n;
}

fs::path Dos::ResolvePath(std::string_view name) const {
  fs::path base = m_.config.current_directory.empty() ? fs::path(".") : m_.config.current_directory;
  fs::path result;
  std::size_t i = 0;
  if (!name.empty() && (name[0] == '\\' || name[0] == '/')) {
    result = "/";
    i = 1;
  } else {
    result = base;
  }
  while (i <= name.size()) {
    std::size_t j = i;
    while (j < name.size() && name[j] != '\\' && name[j] != '/') ++j;
    const std::string_view part = name.substr(i, j - i);
    if (!part.empty()) {
      const std::string host_part = Cp437ToUtf8(part);
      fs::path exact = result / host_files::FromUtf8(host_part);
      std::error_code ec;
      if (part == "." || part == ".." || fs::exists(fs::symlink_status(exact, ec))) {
        result = exact;
      } else {
        // Look for an entry that differs only in case.
        fs::path found = exact;
        const std::string want = DosUpper(part);
        for (fs::directory_iterator it(result, ec), end; !ec && it != end; it.increment(ec)) {
          if (DosUpper(Utf8ToCp437(host_files::ToUtf8(it->path().filename()))) == want) {
            found = it->path();
            break;
          }
        }
        result = found;
      }
    }
    if (j >= name.size()) break;
    i = j + 1;
  }
  return result;
}

std::string Dos::DirectPath(std::string_view name) const {
  std::string path;
  if (name[0] != '\\' && name[0] != '/') {
    path = m_.config.current_directory.empty() ? std::string(".")
                                               : host_files::ToUtf8(m_.config.current_directory);
    path += '/';
  }
  const bool ascii = std::all_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const std::size_t from = path.size();
  path += ascii ? std::string(name) : Cp437ToUtf8(name);
  std::replace(path.begin() + static_cast<std::ptrdiff_t>(from), path.end(), '\\', '/');
  return path;
}

// Reads and writes then block as usual (a pipe without a writer reads as an
// empty file; one without a reader cannot be opened for writing).
int Dos::OpenNoWait(const char* path, int flags) {
  return io_.Open(path, flags | host_files::OpenFlags(), 0666);
}

// The lowest handle past the standard devices that no file holds; -1 when all are taken.
int Dos::FreeHandle() const {
  for (int h = 5; h < kHandles; ++h) {
    if (fds_[static_cast<std::size_t>(h)] < 0) return h;
  }
  return -1;
}

DosResult Dos::Open(std::string_view name, std::uint8_t access) {
  const DosResult result = OpenFile(name, access);
  if (m_.config.watch != nullptr) m_.config.watch->Opened(*this, name, access, result);
  return result;
}

DosResult Dos::OpenFile(std::string_view name, std::uint8_t access) {
  const int slot = FreeHandle();
  if (name.empty() || HasInvalidNameChar(name)) return {0, doserr::kFileNotFound};
  const int flags = (access & 3) == 0 ? O_RDONLY : (access & 3) == 1 ? O_WRONLY : O_RDWR;
  int fd = -1;
  if (slot >= 0) {
    // The name as it stands first: most names are spelt as on the disk, and
    // one open then serves where the search below costs a look at every
    // folder on the way.
    fd = OpenNoWait(DirectPath(name).c_str(), flags);
    if (fd < 0 && errno != ENOENT && errno != ENOTDIR) {
      // Not a matter of spelling: the same error as after the search.
      return {0, ErrnoToDos(errno, true)};
    }
  }
  if (fd < 0) {
    const fs::path path = ResolvePath(name);
    std::error_code ec;
    const bool parent_exists =
        fs::is_directory(path.parent_path().empty() ? "." : path.parent_path(), ec);
    if (fs::is_directory(path, ec)) return {0, doserr::kAccessDenied};
    if (slot < 0) return {0, doserr::kNoHandle};
    fd = OpenNoWait(host_files::ToUtf8(path).c_str(), flags);
    if (fd < 0) return {0, ErrnoToDos(errno, parent_exists)};
  }
  struct stat st {};
  if (io_.Fstat(fd, &st) == 0 && (S_ISDIR(st.st_mode) || (flags != O_RDONLY && ReadOnly(st)))) {
    // A folder; or a read-only file opened for writing.
    io_.Close(fd);
    return {0, doserr::kAccessDenied};
  }
  // A named pipe or device reads and writes as usual once open (see
  // OpenNoWait); for a plain file the flag makes no difference.
  if (!S_ISREG(st.st_mode)) BlockAgain(fd);
  fds_[static_cast<std::size_t>(slot)] = fd;
  // Files written too are read as they are.
  reading_[static_cast<std::size_t>(slot)] = flags == O_RDONLY;
  ahead_[static_cast<std::size_t>(slot)].Start(S_ISREG(st.st_mode),
                                               static_cast<std::uint64_t>(st.st_size));
  return {static_cast<std::uint16_t>(slot), 0};
}

DosResult Dos::Create(std::string_view name) {
  const int slot = FreeHandle();
  if (name.empty() || HasInvalidNameChar(name)) return {0, doserr::kPathNotFound};
  const fs::path path = ResolvePath(name);
  std::error_code ec;
  const bool parent_exists =
      fs::is_directory(path.parent_path().empty() ? "." : path.parent_path(), ec);
  if (!parent_exists) return {0, doserr::kPathNotFound};
  if (struct stat st{}; host_files::Stat(host_files::ToUtf8(path), &st) == 0 &&
                        (S_ISDIR(st.st_mode) || ReadOnly(st))) {
    return {0, doserr::kAccessDenied};
  }
  if (slot < 0) return {0, doserr::kNoHandle};
  const int fd = OpenNoWait(host_files::ToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return {0, ErrnoToDos(errno, parent_exists)};
  BlockAgain(fd);
  fds_[static_cast<std::size_t>(slot)] = fd;
  return {static_cast<std::uint16_t>(slot), 0};
}

void ReadAhead::Start(bool regular, std::uint64_t size) {
  regular_ = regular;
  at_end_ = false;
  size_ = size;
  position_ = 0;
  next_ = end_ = 0;
}

bool ReadAhead::Read(FileIo& io, int fd, std::uint8_t* buffer, std::size_t count,
                     std::size_t& total) {
  // A picture is read in 1024-byte blocks: one host read serves many.
  total = 0;
  while (total < count) {
    if (next_ == end_) {
      // A plain file read up to the size it had when opened is at its end:
      // the rest of this request gets nothing without asking again.
      if (at_end_) {
        at_end_ = false;
        break;
      }
      // Not cleared: memory is touched only where the host read puts bytes.
      if (!bytes_) bytes_.reset(new std::uint8_t[kBytes]);
      const long n = io.Read(fd, bytes_.get(), kBytes);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (total == 0) return false;
        break;
      }
      if (n == 0) break;
      next_ = 0;
      end_ = static_cast<std::size_t>(n);
      position_ += end_;
      at_end_ = regular_ && position_ >= size_;
    }
    const std::size_t n = std::min(count - total, end_ - next_);
    std::memcpy(buffer + total, bytes_.get() + next_, n);
    next_ += n;
    total += n;
  }
  return true;
}

HandedOverFile::HandedOverFile(FileIo& io, int fd, ReadAhead ahead)
    : io_(io), fd_(fd), ahead_(std::move(ahead)) {}

HandedOverFile::~HandedOverFile() { io_.Close(fd_); }

std::uint16_t HandedOverFile::Read(std::uint8_t* buffer, std::uint16_t count) {
  std::size_t total = 0;
  return ahead_.Read(io_, fd_, buffer, count, total) ? static_cast<std::uint16_t>(total) : 0;
}

DosResult Dos::Read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) {
  if (handle >= kHandles || fds_[handle] < 0) return {0, doserr::kInvalidHandle};
  std::size_t total = 0;
  if (reading_[handle]) {
    if (!ahead_[handle].Read(io_, fds_[handle], buffer, count, total)) {
      return {0, doserr::kAccessDenied};
    }
    return {static_cast<std::uint16_t>(total), 0};
  }
  while (total < count) {
    const long n = io_.Read(fds_[handle], buffer + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (total == 0) return {0, doserr::kAccessDenied};
      break;
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  return {static_cast<std::uint16_t>(total), 0};
}

DosResult Dos::Write(std::uint16_t handle, const std::uint8_t* buffer, std::uint16_t count) {
  if (handle == 1 || handle == 2) {
    const std::string_view bytes(reinterpret_cast<const char*>(buffer), count);
    for (const char c : bytes) m_.bios.Teletype(static_cast<std::uint8_t>(c), Bios::kTextAttr);
    m_.host.ConsoleOutput(bytes);
    // Shown on the screen; the host's copy may have failed (a full device).
    return {m_.host.console_failed() ? std::uint16_t{0} : count, 0};
  }
  if (handle >= kHandles || fds_[handle] < 0) return {0, doserr::kInvalidHandle};
  std::size_t total = 0;
  while (total < count) {
    const long n = io_.Write(fds_[handle], buffer + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // a full disk: DOS reports the short count, not an error
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  return {static_cast<std::uint16_t>(total), 0};
}

DosResult Dos::Close(std::uint16_t handle) {
  if (handle >= kHandles || fds_[handle] < 0) return {0, doserr::kInvalidHandle};
  io_.Close(fds_[handle]);
  fds_[handle] = -1;
  reading_[handle] = false;
  return {0, 0};
}

std::unique_ptr<HandedOverFile> Dos::HandOver(std::uint16_t handle) {
  if (handle >= kHandles || fds_[handle] < 0 || !reading_[handle] || !ahead_[handle].regular_) {
    return nullptr;
  }
  auto file = std::make_unique<HandedOverFile>(io_, fds_[handle], std::move(ahead_[handle]));
  ahead_[handle] = ReadAhead();
  fds_[handle] = -1;
  reading_[handle] = false;
  return file;
}

DosTime Dos::GetTime() {
  std::uint32_t t = m_.time.Now();
  m_.time.Tick();
  m_.PollHost(Poll::kTimeOfDay);
  // The host may have slept in the poll until the time moved on: real time
  // is read after it, so that the program sees the newest.
  if (!m_.time.is_virtual()) t = m_.time.Now();
  DosTime out;
  out.hundredths = static_cast<std::uint16_t>(t % 100);
  out.second = static_cast<std::uint16_t>((t / 100) % 60);
  out.minute = static_cast<std::uint16_t>((t / 6000) % 60);
  out.hour = static_cast<std::uint16_t>(t / 360000);
  return out;
}

}  // namespace pcx16
