#include "platform/pc/read_ahead.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pcx16 {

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

}  // namespace pcx16
