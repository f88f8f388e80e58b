// Hand-over: a plain file's DOS handle freed, its file read on by whoever
// takes it over.
#include <memory>
#include <utility>

#include "platform/pc/dos.h"

namespace pcx16 {

HandedOverFile::HandedOverFile(FileIo& io, int fd, ReadAhead ahead)
    : io_(io), fd_(fd), ahead_(std::move(ahead)) {}

HandedOverFile::~HandedOverFile() { io_.Close(fd_); }

std::uint16_t HandedOverFile::Read(std::uint8_t* buffer, std::uint16_t count) {
  std::size_t total = 0;
  return ahead_.Read(io_, fd_, buffer, count, total) ? static_cast<std::uint16_t>(total) : 0;
}

std::unique_ptr<HandedOverFile> Dos::HandOver(std::uint16_t handle) {
  if (handle >= kHandles || fds_[handle] < 0 || !reading_[handle] || !ahead_[handle].regular()) {
    return nullptr;
  }
  auto file = std::make_unique<HandedOverFile>(io_, fds_[handle], std::move(ahead_[handle]));
  ahead_[handle] = ReadAhead();
  fds_[handle] = -1;
  reading_[handle] = false;
  return file;
}

}  // namespace pcx16
