// The program's dealings with a POSIX system: files opened with O_CLOEXEC;
// machine memory mapped with MAP_POPULATE.
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "platform/host/run/process.h"

namespace pcx16 {

// The arguments' bytes are taken as they are, without conversion.
std::vector<std::string> Utf8Arguments(int argc, char** argv) { return {argv, argv + argc}; }

int OpenToRead(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

std::FILE* OpenStreamToRead(const std::filesystem::path& path) {
  return std::fopen(path.c_str(), "rb");
}

int OpenNullDevice() { return ::open("/dev/null", O_WRONLY | O_CLOEXEC); }

std::filesystem::path HomeFolder() {
  // An empty HOME counts as unset, and the user database is asked next.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr)
    return user->pw_dir;
  return {};
}

void* AllocateMachineMemory(std::size_t bytes) {
  // MAP_POPULATE brings the pages in now, so the first writes do not fault one page at a time.
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

// bytes must be the size given at allocation, or part of the mapping stays behind.
void FreeMachineMemory(void* memory, std::size_t bytes) { ::munmap(memory, bytes); }

}  // namespace pcx16
