// A raw terminal on Windows: the console's input without line editing or
// echo, in virtual-terminal mode, so that the cursor and function keys come
// as the escape sequences the decoder knows; Ctrl+C stays an end request.
// The typed characters (UTF-16) reach the decoder as UTF-8.
#include <io.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/host/keys/terminal.h"
#include "platform/host/run/end_signals.h"

namespace pcx16 {
namespace {

HANDLE g_console = INVALID_HANDLE_VALUE;
DWORD g_mode = 0;

void RestoreMode() {
  if (g_console != INVALID_HANDLE_VALUE) ::SetConsoleMode(g_console, g_mode);
}

HANDLE ConsoleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

}  // namespace

struct RawTerminal::Saved {
  HANDLE console;
  DWORD mode;
};

bool IsTerminal(int fd) {
  DWORD mode = 0;
  return ::GetConsoleMode(ConsoleOf(fd), &mode) != 0;
}

RawTerminal::RawTerminal(int fd) : fd_(fd) {
  const HANDLE console = ConsoleOf(fd_);
  DWORD mode = 0;
  if (!::GetConsoleMode(console, &mode)) return;
  g_console = console;
  g_mode = mode;
  RestoreTerminalOnSignal(RestoreMode);
  if (::SetConsoleMode(console, ENABLE_PROCESSED_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT)) {
    saved_ = std::make_unique<Saved>(Saved{console, mode});
  } else {
    RestoreTerminalOnSignal(nullptr);
    g_console = INVALID_HANDLE_VALUE;
  }
}

RawTerminal::~RawTerminal() {
  if (!saved_) return;
  ::SetConsoleMode(saved_->console, saved_->mode);
  RestoreTerminalOnSignal(nullptr);
  g_console = INVALID_HANDLE_VALUE;
}

long RawTerminal::Read(char* buffer, std::size_t size, int ms) {
  const HANDLE console = ConsoleOf(fd_);
  const DWORD waited = ::WaitForSingleObject(console, ms < 0 ? INFINITE : static_cast<DWORD>(ms));
  if (waited == WAIT_TIMEOUT) return 0;
  if (waited != WAIT_OBJECT_0) return kEnded;
  // Only the characters of keys pressed; the console's other events (focus,
  // the mouse, sizes, key releases) are taken and dropped.
  INPUT_RECORD records[64];
  DWORD count = 0;
  if (!::ReadConsoleInputW(console, records, 64, &count)) return kEnded;
  std::wstring typed;
  for (DWORD i = 0; i < count; ++i) {
    const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
    if (records[i].EventType != KEY_EVENT || !key.bKeyDown || key.uChar.UnicodeChar == 0) continue;
    typed.append(key.wRepeatCount > 0 ? key.wRepeatCount : 1, key.uChar.UnicodeChar);
  }
  if (typed.empty()) return kInterrupted;  // nothing typed: looked at again soon
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, typed.data(), static_cast<int>(typed.size()),
                                      buffer, static_cast<int>(size), nullptr, nullptr);
  return n > 0 ? n : 0;
}

}  // namespace pcx16
