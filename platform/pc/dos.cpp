// The DOS handle table: opening, creating, reading, writing and closing the
// program's files through the FileIo seam; the console's handles; and
// function 2Ch, the time of day.
#include "platform/pc/dos.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/pc/dos_names.h"
#include "platform/pc/host_files.h"
#include "platform/pc/pc.h"

namespace fs = std::filesystem;

namespace pcx16 {
namespace {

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

using host_files::BlockAgain;
using host_files::ReadOnly;

}  // namespace

Dos::Dos(Pc& pc) : m_(pc), io_(pc.config.file_io != nullptr ? *pc.config.file_io : SystemFileIo()) {
  fds_.fill(-1);
}

Dos::~Dos() {
  for (int& fd : fds_) {
    if (fd >= 0) io_.Close(fd);
    fd = -1;
  }
}

fs::path Dos::ResolvePath(std::string_view name) const {
  return ResolveDosPath(m_.config.current_directory, name);
}

int Dos::open_files() const {
  int n = 0;
  for (int fd : fds_) n += fd >= 0 ? 1 : 0;
  return n;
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
    fd = OpenNoWait(DirectDosPath(m_.config.current_directory, name).c_str(), flags);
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
  if (struct stat st{}; io_.Stat(host_files::ToUtf8(path).c_str(), &st) == 0 &&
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

DosTime Dos::GetTime() {
  m_.time.StepForReading();
  m_.PollHost(Poll::kTimeOfDay);
  // Read after the poll: the host sees the time the program is about to
  // read, and may have slept in it until the next tick.
  const std::uint32_t t = m_.time.Now();
  DosTime out;
  out.hundredths = static_cast<std::uint16_t>(t % 100);
  out.second = static_cast<std::uint16_t>((t / 100) % 60);
  out.minute = static_cast<std::uint16_t>((t / 6000) % 60);
  out.hour = static_cast<std::uint16_t>(t / 360000);
  return out;
}

}  // namespace pcx16
