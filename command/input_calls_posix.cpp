// The command's input calls on a POSIX system: open with O_NONBLOCK, a
// memfd for a pipe's bytes, pread.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "command/input_calls.h"

namespace pcx16cmd::input_calls {

// O_NONBLOCK keeps the open of a named pipe from waiting for a writer. out is written only on
// success, and the descriptor in it then belongs to the caller, even for a folder.
bool Open(const std::string& path, Opened* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (fd < 0) return false;
  if (::fstat(fd, &st) != 0) {
    // close may change errno, and the caller builds its message from fstat's reason.
    const int err = errno;
    ::close(fd);
    errno = err;
    return false;
  }
  // With the flag left on, a pipe whose writer is merely slow would fail with EAGAIN instead of
  // waiting.
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  *out = {fd, S_ISDIR(st.st_mode), S_ISREG(st.st_mode), static_cast<std::int64_t>(st.st_size)};
  return true;
}

int MakeScratch() { return ::memfd_create("pcx16-input", MFD_CLOEXEC); }

long ReadSome(int fd, std::uint8_t* into, std::size_t count) {
  std::size_t total = 0;
  while (total < count) {
    const ssize_t n = ::read(fd, into + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    // Bytes already read are handed over in preference to the error; only a failure with nothing
    // read gives -1.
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
    // A write of zero bytes counts as a failure too, or the loop could turn forever.
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

// Retries only after an interruption: a short read is returned as it is, and InputFile::ReadAt
// asks again for the rest.
long ReadAt(int fd, std::uint64_t at, std::uint8_t* into, std::size_t count) {
  for (;;) {
    const ssize_t n = ::pread(fd, into, count, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

// The duplicate shares its file position with fd, so the seek moves both.
int Reopen(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy >= 0) ::lseek(copy, 0, SEEK_SET);
  return copy;
}

void Close(int fd) { ::close(fd); }

}  // namespace pcx16cmd::input_calls
