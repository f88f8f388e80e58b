// The window itself: the SDL video driver chosen, the window opened at its
// scale, and frames shown at 4:3 on a 640 x 480 logical screen between black
// bars, as a monitor stretches each mode's lines over the same tube.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/sdl/x11_frames.h"

namespace pcx16 {

constexpr int kLogicalWidth = 640;
constexpr int kLogicalHeight = 480;

// The window's scale on a desktop whose usable area is usable_width x
// usable_height: the largest whole factor at which the 640 x 480 picture fits
// (1 when none does), at most kMaxDefaultScale. A requested scale (above 0)
// larger than what fits is cut down to it, with a note saying so.
constexpr int kMaxDefaultScale = 8;
int ChooseScale(int requested, int usable_width, int usable_height, std::string* note);

// The display pixel under a point of a window of window_width x
// window_height, for a frame of frame_width x frame_height shown in it;
// nullopt on the black bars (or outside).
struct Pixel {
  int x, y;
};
std::optional<Pixel> FramePixelAt(int x, int y, int window_width, int window_height,
                                  int frame_width, int frame_height);

// The frame is drawn straight into the window's surface (under X11 one of
// X11Frames, elsewhere SDL's), scaled by nearest pixels, and only the area
// that changed since the last frame is sent to the display: a blinking cursor
// costs a few hundred pixels, not a whole window through a renderer (often
// software GL).
class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  // Opens the window at scale (0: the default); false with the reason in error.
  // A note for the user (a scale cut down) comes in note.
  bool Open(const std::string& title, int scale, std::string* error, std::string* note);

  // Shows a frame of width x height RGBA pixels (bytes R, G, B, A). Only
  // lines [first_line, end_line) are looked at when the caller knows the
  // others are as last shown.
  void Show(const std::vector<std::uint32_t>& rgba, int width, int height, int first_line = 0,
            int end_line = -1);
  // Draws the last frame again, whole (after an exposure or a resize).
  void Repaint();
  void ToggleFullScreen();
  // Sets the title when it differs from the one shown.
  void SetTitle(const std::string& title);
  // The pixel of the frame shown under a point of the window.
  std::optional<Pixel> PixelAt(int x, int y) const;
  // The display connection's file descriptor, readable when events come
  // (X11); -1 where the host must wait through SDL.
  int event_fd() const { return event_fd_; }
  // Waits up to timeout_ms for the display connection to have something to
  // read (event_fd() >= 0): whether it has.
  bool WaitOnConnection(int timeout_ms) const;

 private:
  struct Box {
    int x0, y0, x1, y1;  // source pixels, the ends excluded
  };
  static bool InitVideo(std::string* error);
  // Draws the box of the frame into the surface; the window area it covers.
  SDL_Rect Draw(SDL_Surface* surface, const Box& box);
  // The surface drawn on, and the sending of an area of it (all: nullptr).
  SDL_Surface* Target();
  void Send(const SDL_Rect* area);

  SDL_Window* window_ = nullptr;
  std::vector<std::uint32_t> frame_;  // the frame shown
  int frame_width_ = 0, frame_height_ = 0;
  int windowed_width_ = kLogicalWidth, windowed_height_ = kLogicalHeight;
  std::string shown_title_;
  int event_fd_ = -1;
  std::unique_ptr<X11Frames> x11_;  // where the window is an X11 one
};

}  // namespace pcx16
