// A plain file whose DOS handle has been freed, still read on from where the
// handle stood by whoever took it over (Dos::HandOver).
#pragma once

#include <cstdint>

#include "platform/pc/file_io.h"
#include "platform/pc/read_ahead.h"

namespace pcx16 {

// Closed when dropped; it must not outlive its Dos.
class HandedOverFile {
 public:
  HandedOverFile(FileIo& io, int fd, ReadAhead ahead);
  ~HandedOverFile();
  HandedOverFile(const HandedOverFile&) = delete;
  HandedOverFile& operator=(const HandedOverFile&) = delete;

  // As function 3Fh would have read on the handle: the count read, 0 at the
  // end of the file or on an error.
  std::uint16_t Read(std::uint8_t* buffer, std::uint16_t count);

 private:
  FileIo& io_;
  int fd_;
  ReadAhead ahead_;
};

}  // namespace pcx16
