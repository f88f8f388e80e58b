// The program's dealings with Windows: files opened binary through the wide
// calls, machine memory committed with VirtualAlloc.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include <new>

#include "platform/host/run/process.h"

namespace pcx16 {

int OpenToRead(const std::filesystem::path& path) {
  return ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

std::FILE* OpenStreamToRead(const std::filesystem::path& path) {
  return ::_wfopen(path.c_str(), L"rbN");
}

int OpenNullDevice() { return ::_open("NUL", _O_WRONLY | _O_BINARY | _O_NOINHERIT); }

std::filesystem::path HomeFolder() {
  const wchar_t* home = ::_wgetenv(L"USERPROFILE");
  return home != nullptr ? std::filesystem::path(home) : std::filesystem::path();
}

void* AllocateMachineMemory(std::size_t bytes) {
  void* p = ::VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void FreeMachineMemory(void* memory, std::size_t) { ::VirtualFree(memory, 0, MEM_RELEASE); }

}  // namespace pcx16
