// The window host as the runner opens it: the SDL window (sdl/, a module of
// its own) or, in the web build, the page (web/). Either shows the active
// mode, takes the keyboard as BIOS keystrokes and plays the speaker, and
// keeps a few keys for itself, which the program never sees: Ctrl+F5 writes a
// snapshot <title>-NNN.png and Ctrl+F6 starts and stops a recording of the
// speaker into <title>-NNN.wav (both in the capture folder,
// platform/host/outputs/capture.h); the window also takes Alt+Enter (full
// screen) and Shift+Insert (the clipboard's text).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/runtime/host.h"

namespace pcx16 {

struct WindowOptions {
  std::string title;
  int scale = 0;  // 0: the largest whole factor that fits (at most 8); cut to what fits
  std::filesystem::path snapshot_at_graphics_end;  // PCX16_SNAPSHOT, empty for none
  std::string typed;  // typed as the program starts, before the user's keys, as a paste types it
};

// What the window and the page add to a Host: they show the runner's notes
// (a picture missing or refused, a line cut short) where the user looks, the
// window in its title and the page in its status line, for a few seconds.
class ShowingHost : public Host {
 public:
  virtual void ShowNote(const std::string& text) = 0;
};

// Opens the window; nullptr with a message in error when there is no display.
// The window host lives in a module of its own (pcx16_window.so, in the lib
// folder next to the programs' bin folder, or beside the program), loaded
// only here: a program that runs headless never loads SDL.
std::unique_ptr<ShowingHost> OpenWindowHost(const WindowOptions& options, std::string* error);

// The module's entry (C linkage, so that it is found by name).
using WindowOpenFunction = ShowingHost* (*)(const WindowOptions* options, std::string* error);
constexpr const char* kWindowModule = "pcx16_window";  // with the system's suffix
constexpr const char* kWindowOpenSymbol = "pcx16_window_open";

}  // namespace pcx16
