// How DOS reads a file opened for reading only: from the host in large
// pieces, the bytes not yet handed out waiting here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/pc/file_io.h"

namespace pcx16 {

class ReadAhead {
 public:
  void Start(bool regular, std::uint64_t size);
  // Up to count bytes, as function 3Fh gives them; false on a host error
  // before any byte.
  bool Read(FileIo& io, int fd, std::uint8_t* buffer, std::size_t count, std::size_t& total);
  // A plain file, not a pipe or device.
  bool regular() const { return regular_; }

 private:
  static constexpr std::size_t kBytes = 0x10000;
  bool regular_ = false;
  bool at_end_ = false;                    // a plain file read up to its size
  std::uint64_t size_ = 0, position_ = 0;  // a plain file's size when opened; bytes read
  std::unique_ptr<std::uint8_t[]> bytes_;  // kBytes, kept from one file to the next
  std::size_t next_ = 0, end_ = 0;
};

}  // namespace pcx16
