// The host system's side of the DOS files, one file per system
// (host_files_posix.cpp, host_files_windows.cpp): names as the system takes
// them (UTF-8 here, UTF-16 on Windows), the flags of every open, what makes a
// file read-only, and the local time of day. FileIo's system calls are in
// file_io_*.cpp.
#pragma once
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace pcx16::host_files {

// A host name from UTF-8, and back.
std::filesystem::path FromUtf8(std::string_view utf8);
std::string ToUtf8(const std::filesystem::path& path);

// Added to every open: not inherited by other programs, and (for a pipe) not
// waiting for its other end; binary wherever the system has another mode.
int OpenFlags();

// After an open with OpenFlags: reads and writes on fd block again.
void BlockAgain(int fd);

// A file DOS sees as read-only: its owner may not write it.
bool ReadOnly(const struct stat& st);

// The local time at t.
std::tm LocalTime(std::time_t t);

}  // namespace pcx16::host_files
