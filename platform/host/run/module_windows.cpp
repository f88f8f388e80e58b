// Modules and the program's own file on Windows: LoadLibraryExW with the
// module's own folder searched first for the DLLs it needs (SDL2.dll beside
// the window module), GetProcAddress, the system's messages through
// FormatMessageW, and GetModuleFileNameW.
#include <windows.h>

#include <string>

#include "platform/host/run/module.h"

namespace pcx16 {
namespace {

std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // pointer, so it must be freed with LocalFree. IGNORE_INSERTS leaves marks such as %1 alone, as
  // no arguments are passed for them.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // A code the system has no text for still gives a message, such as "error 1234".
  std::wstring message = n > 0 ? std::wstring(text, n) : L"error " + std::to_wstring(code);
  if (text != nullptr) ::LocalFree(text);
  // System messages usually end in a full stop and a line break; these go so that the text can
  // stand inside a longer line.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.'))
    message.pop_back();
  // The first call only measures and the second fills the string; an empty message measures 0 and
  // gives an empty string.
  const int size = ::WideCharToMultiByte(
      CP_UTF8, 0, message.data(), static_cast<int>(message.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), utf8.data(),
                        size, nullptr, nullptr);
  return utf8;
}

}  // namespace

std::string ModuleFileName(const std::string& stem) { return stem + ".dll"; }

void* LoadModule(const std::filesystem::path& path, std::string* error) {
  HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr && error != nullptr)
    *error = path.filename().string() + ": " + SystemMessage(::GetLastError());
  return reinterpret_cast<void*>(module);
}

void* ModuleEntry(void* module, const char* name, std::string* error) {
  FARPROC entry = ::GetProcAddress(static_cast<HMODULE>(module), name);
  if (entry == nullptr && error != nullptr)
    *error = std::string(name) + ": " + SystemMessage(::GetLastError());
  return reinterpret_cast<void*>(entry);
}

std::string CommandName(std::string_view argv0) {
  const std::size_t slash = argv0.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1));
  // The test is for more than four characters, so a file called just ".exe" keeps its name. The
  // suffix is compared in lower case: "DEMO.EXE" gives "DEMO".
  if (name.size() > 4) {
    std::string suffix = name.substr(name.size() - 4);
    for (char& c : suffix) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (suffix == ".exe") name.resize(name.size() - 4);
  }
  return name;
}

std::filesystem::path ProgramFile() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // A buffer that is too small comes back full, with n equal to its size. Only a smaller n
    // proves the name whole; otherwise the buffer doubles, from 260 to 520 and on, and the call is
    // made again.
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace pcx16
