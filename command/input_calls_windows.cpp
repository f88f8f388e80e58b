// The command's input calls on Windows: names opened through the wide calls,
// a temporary file deleted on close for a pipe's bytes, reads at an offset
// through the file's handle.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "command/input_calls.h"
#include "platform/pc/host_files.h"

namespace pcx16cmd::input_calls {

bool Open(const std::string& path, Opened* out) {
  const std::filesystem::path name = pcx16::host_files::FromUtf8(path);
  struct _stat64 st {};
  // Folders are recognised by name first, because _wopen cannot open them. The descriptor stays
  // -1, so the caller has nothing to close.
  if (::_wstat64(name.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR) {
    *out = {-1, true, false, 0};
    return true;
  }
  const int fd = ::_wopen(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0 || ::_fstat64(fd, &st) != 0) {
    // Serves both failures: a failed open leaves nothing to close, while after a failed _fstat64
    // the _close could replace the reason in errno.
    const int err = errno;
    if (fd >= 0) ::_close(fd);
    errno = err;
    return false;
  }
  const bool regular = (st.st_mode & _S_IFMT) == _S_IFREG;
  *out = {fd, false, regular, static_cast<std::int64_t>(st.st_size)};
  return true;
}

int MakeScratch() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, folder);
  // GetTempPathW returns 0 on failure and the needed length when the buffer is too small, hence
  // both tests.
  if (n == 0 || n > MAX_PATH || ::GetTempFileNameW(folder, L"pcx", 0, name) == 0) {
    // These Windows calls do not set errno, from which callers take their reason.
    errno = EACCES;
    return -1;
  }
  // GetTempFileNameW made the file; _O_TEMPORARY deletes it on close.
  const int fd = ::_wopen(name, _O_RDWR | _O_BINARY | _O_NOINHERIT | _O_TEMPORARY);
  // Without a descriptor, nothing would delete the file on close, so it is removed here.
  if (fd < 0) ::_wunlink(name);
  return fd;
}

long ReadSome(int fd, std::uint8_t* into, std::size_t count) {
  std::size_t total = 0;
  while (total < count) {
    // _read takes an unsigned count and returns an int, so large requests go in pieces: 3 GiB
    // takes at least three calls of 1 GiB.
    const std::size_t want = std::min<std::size_t>(count - total, 1u << 30);
    const int n = ::_read(fd, into + total, static_cast<unsigned>(want));
    if (n < 0) return total > 0 ? static_cast<long>(total) : -1;
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  return static_cast<long>(total);
}

bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    // Capped for the same reason as in ReadSome.
    const std::size_t want = std::min<std::size_t>(n, 1u << 30);
    const int k = ::_write(fd, p, static_cast<unsigned>(want));
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

long ReadAt(int fd, std::uint64_t at, std::uint8_t* into, std::size_t count) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  // The offset travels in two halves: 100000010h becomes Offset 10h and OffsetHigh 1.
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(at);
  where.OffsetHigh = static_cast<DWORD>(at >> 32);
  DWORD got = 0;
  const auto want = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
  if (::ReadFile(handle, into, want, &got, &where)) return static_cast<long>(got);
  // Reading at or past the end is reported as an error by Windows; it becomes 0 here, as pread
  // gives it.
  if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
  errno = EIO;
  return -1;
}

// _dup shares the file position with fd, so the seek moves both descriptors.
int Reopen(int fd) {
  const int copy = ::_dup(fd);
  if (copy >= 0) ::_lseeki64(copy, 0, SEEK_SET);
  return copy;
}

void Close(int fd) { ::_close(fd); }

}  // namespace pcx16cmd::input_calls
