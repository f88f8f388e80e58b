// The output writer's system calls on Windows: the wide-character calls
// throughout (a name is UTF-16 there), a file's identity from its volume
// serial number and file index, MoveFileExW with or without
// MOVEFILE_REPLACE_EXISTING, and binary streams over the C runtime's
// descriptors. Permission bits are the read-only attribute only.
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <random>
#include <string>

#include "output/file_calls.h"

namespace pcx16::file_calls {
namespace fs = std::filesystem;
namespace {

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

}  // namespace

std::optional<Status> Look(const fs::path& path, bool follow) {
  // Backup semantics open folders too; no access asked, only what the file is.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = ErrnoOf(::GetLastError());
    return std::nullopt;
  }
  Status s;
  BY_HANDLE_FILE_INFORMATION info{};
  const DWORD type = ::GetFileType(h);
  if (type == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info)) {
    s.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)                  ? Kind::kFolder
             : (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !follow ? Kind::kLink
                                                                                 : Kind::kRegular;
    s.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    s.device = info.dwVolumeSerialNumber;
    s.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    s.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  }
  ::CloseHandle(h);
  return s;
}

// The links of Windows are followed by the system itself on every open.
std::optional<fs::path> LinkTarget(const fs::path&) { return std::nullopt; }

// The devices' own namespace (\\.\, such as \\.\NUL); NUL and CON themselves
// are seen as devices by Look.
bool WrittenWhereItStands(const fs::path& path) { return path.native().starts_with(L"\\\\.\\"); }

std::size_t LongestName(const fs::path&) { return 255; }

std::string HeldName(const fs::path& path) {
  const std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

unsigned NewFileMode() { return 0666; }

int MakeTemporary(const fs::path& stem, unsigned mode, fs::path* name) {
  static constexpr wchar_t kDigits[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring suffix = L".";
    for (int i = 0; i < 6; ++i) suffix += kDigits[random() % 36];
    const fs::path candidate = stem.native() + suffix;
    const int fd =
        ::_wopen(candidate.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      *name = candidate;
      if ((mode & 0200) == 0) ::_wchmod(candidate.c_str(), _S_IREAD);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool MakeTemporaryFolder(const fs::path& stem, fs::path* made) {
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = stem.native() + L"-" + std::to_wstring(random() % 1000000000u);
    if (::_wmkdir(candidate.c_str()) == 0) {
      *made = candidate;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// A named pipe's open does not wait: with no instance free it fails.
int OpenAppend(const fs::path& path, const std::function<bool()>&, bool* ended) {
  *ended = false;
  return ::_wopen(path.c_str(), _O_WRONLY | _O_APPEND | _O_BINARY | _O_NOINHERIT);
}

bool Rename(const fs::path& from, const fs::path& to, bool no_replace) {
  if (::MoveFileExW(from.c_str(), to.c_str(), no_replace ? 0 : MOVEFILE_REPLACE_EXISTING))
    return true;
  errno = ErrnoOf(::GetLastError());
  return false;
}

void Remove(const fs::path& path) {
  // A read-only temporary file is this run's too.
  ::_wchmod(path.c_str(), _S_IREAD | _S_IWRITE);
  ::_wunlink(path.c_str());
}

bool ClaimNew(const fs::path& path) {
  const int fd = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
  if (fd < 0) return false;
  ::_close(fd);
  return true;
}

bool MayWrite(const fs::path& path, bool folder) {
  if (folder) return ::_waccess(path.c_str(), 0) == 0;
  return ::_waccess(path.c_str(), 2) == 0;
}

std::FILE* StreamOver(Sink& sink, bool) {
  std::FILE* stream = ::_fdopen(sink.fd, "wb");
  if (stream == nullptr) {
    const int err = errno;
    ::_close(sink.fd);
    errno = err;
  }
  sink.fd = -1;  // the stream's now
  return stream;
}

}  // namespace pcx16::file_calls
