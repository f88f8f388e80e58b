// The program's dealings with Windows: files opened binary through the wide
// calls, machine memory committed with VirtualAlloc.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>
// (after windows.h)
#include <shellapi.h>

#include <new>

#include "platform/host/run/process.h"

namespace pcx16 {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int n = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  // When this split of the command line does not match the argument count the program was given,
  // argv is used unconverted.
  if (wide == nullptr || n != argc) {
    if (wide != nullptr) ::LocalFree(wide);
    return {argv, argv + argc};
  }
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) {
    // The length -1 makes the count include the terminating zero, which the resize below takes
    // off. A failed conversion starts from one zero character and so ends as an empty argument.
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string a(static_cast<std::size_t>(bytes > 0 ? bytes : 1), '\0');
    if (bytes > 0)
      ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, a.data(), bytes, nullptr, nullptr);
    a.resize(a.size() - 1);
    args.push_back(std::move(a));
  }
  ::LocalFree(wide);
  return args;
}

std::wstring CommandLineArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring q = L"\"";
  std::size_t slashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes are held back until the next character is known. Before a quote they are doubled
    // and one more escapes the quote, so one backslash and a quote become three and the quote;
    // before other characters they stay as they are.
    q.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    q += c;
  }
  q.append(slashes * 2, L'\\');
  return q + L"\"";
}

int OpenToRead(const std::filesystem::path& path) {
  return ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

std::FILE* OpenStreamToRead(const std::filesystem::path& path) {
  // N keeps the handle from being inherited by child processes.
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

// MEM_RELEASE frees the whole reservation and requires a size of 0, so the byte count is not used.
void FreeMachineMemory(void* memory, std::size_t) { ::VirtualFree(memory, 0, MEM_RELEASE); }

}  // namespace pcx16
