// The window host: an SDL2 window showing the active mode, SDL keyboard events
// as BIOS keystrokes, and the speaker through SDL audio. The host keeps a few
// keys for itself, which the program never sees: Ctrl+F5 writes a snapshot
// <title>-NNN.png into the current folder, Ctrl+F6 starts and stops a
// recording of the speaker into <title>-NNN.wav, Alt+Enter toggles full
// screen.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace pcx16 {

struct WindowOptions {
  std::string title;
  int scale = 0;  // 0: the largest whole factor that fits (at most 8)
  std::filesystem::path snapshot_at_graphics_end;  // PCX16_SNAPSHOT, empty for none
};

// Opens the window; nullptr with a message in error when there is no display.
std::unique_ptr<Host> OpenWindowHost(const WindowOptions& options, std::string* error);

}  // namespace pcx16
