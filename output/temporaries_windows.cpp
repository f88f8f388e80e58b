// The table of temporaries on Windows: names held in UTF-8 go to the wide
// calls (converted on the stack, no heap), and an abort or an unhandled
// exception removes them before the process ends.
#include <windows.h>

#include <csignal>

#include "output/temporaries.h"
#include "output/temporaries_calls.h"

namespace pcx16 {
namespace {

bool Wide(const char* path, wchar_t (&out)[kHeldPathBytes]) {
  return ::MultiByteToWideChar(CP_UTF8, 0, path, -1, out, static_cast<int>(kHeldPathBytes)) > 0;
}

LONG WINAPI OnException(EXCEPTION_POINTERS*) {
  RemoveTemporaries();
  return EXCEPTION_CONTINUE_SEARCH;
}

void OnAbort(int sig) {
  RemoveTemporaries();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

void RemoveHeldFile(const char* path) {
  wchar_t wide[kHeldPathBytes];
  if (Wide(path, wide)) {
    ::SetFileAttributesW(wide, FILE_ATTRIBUTE_NORMAL);  // a read-only temporary is ours too
    ::DeleteFileW(wide);
  }
}

void RemoveHeldFolder(const char* path) {
  wchar_t wide[kHeldPathBytes];
  if (Wide(path, wide)) ::RemoveDirectoryW(wide);
}

void RemoveTemporariesOnCrash() {
  ::SetUnhandledExceptionFilter(OnException);
  std::signal(SIGABRT, OnAbort);
}

}  // namespace pcx16
