// The system calls under the output writer, one file per system
// (file_calls_posix.cpp, file_calls_windows.cpp): what a name is, following
// links, the temporary file, the rename that replaces or refuses, and the
// stream over a descriptor. Failures leave their reason in errno.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pcx16::file_calls {

enum class Kind { kRegular, kFolder, kLink, kOther };

struct Status {
  Kind kind = Kind::kOther;
  std::uint64_t size = 0;
  // The file's identity: device and inode, or volume serial and file index.
  std::uint64_t device = 0, inode = 0;
  unsigned mode = 0;  // permission bits
};

// What is at path, the link itself unless follow; nullopt with errno.
std::optional<Status> Look(const std::filesystem::path& path, bool follow);

// A symbolic link's content; nullopt when path is none.
std::optional<std::filesystem::path> LinkTarget(const std::filesystem::path& path);

// A name written where it stands, never replaced, even when it leads to a
// regular file: an open descriptor's own name (/dev/stdout, /dev/fd/1,
// /proc/self/fd/1), or a name in Windows' devices' namespace (\\.\NUL,
// \\.\pipe\...). Any other name is judged by what it is.
bool WrittenWhereItStands(const std::filesystem::path& path);

// The longest file name the folder takes.
std::size_t LongestName(const std::filesystem::path& folder);

// path as the table of temporaries holds it (the system's own bytes, UTF-8
// on Windows), for RemoveTemporaries.
std::string HeldName(const std::filesystem::path& path);

// The permission bits a file created now gets: 0666 less the umask.
unsigned NewFileMode();

// A new file beside nothing else's, named after stem with a unique suffix,
// open for writing with the given permission bits; its descriptor and name,
// or -1 with errno.
int MakeTemporary(const std::filesystem::path& stem, unsigned mode, std::filesystem::path* name);

// A new folder of this run's only, named after stem with a unique suffix;
// false with errno.
bool MakeTemporaryFolder(const std::filesystem::path& stem, std::filesystem::path* made);

// An existing file opened to write after what it holds; -1 with errno. A
// pipe's open waits for its reader, asking wait_ends (when set) every 20 ms
// whether to give up; *ended tells that it did.
int OpenAppend(const std::filesystem::path& path, const std::function<bool()>& wait_ends,
               bool* ended);

// Renames from into to; with no_replace, fails with EEXIST when to exists.
bool Rename(const std::filesystem::path& from, const std::filesystem::path& to, bool no_replace);

void Remove(const std::filesystem::path& path);

// Makes path a new empty file of this run's; false with errno (EEXIST when
// the name is taken).
bool ClaimNew(const std::filesystem::path& path);

// Whether this process may write into path (a folder: make files in it).
bool MayWrite(const std::filesystem::path& path, bool folder);

// Where the bytes go: a descriptor, written in full through interruptions and
// short writes, and the first failure met.
struct Sink {
  int fd = -1;
  int error = 0;
};

// A binary stream over sink's descriptor, seekable for a regular file. The
// descriptor is closed when the stream cannot be made (errno kept).
std::FILE* StreamOver(Sink& sink, bool seekable);

}  // namespace pcx16::file_calls
