// Frames put on an X11 window with the core protocol's PutImage: the pixels
// travel down the display connection, so nothing waits for the server once
// they are sent. SDL's window surface shares its pixels with the server
// instead and waits for the server's reply at every update: one more wake-up
// of the program for each frame shown.
#pragma once

#include <SDL.h>

#include <memory>

namespace pcx16 {

class X11Frames {
 public:
  // nullptr when the window is no X11 window, its visual no 24-bit true (or
  // direct) colour in 32-bit pixels, or X11 is not built in: SDL's surface
  // is used.
  static std::unique_ptr<X11Frames> For(SDL_Window* window);
  X11Frames(const X11Frames&) = delete;
  X11Frames& operator=(const X11Frames&) = delete;
  ~X11Frames();

  // A surface of the window's size in the window's pixel format, made anew
  // when that size changed (its contents are then black); nullptr when none
  // can be made.
  SDL_Surface* Surface();
  // Sends the area of the surface to the window.
  void Put(const SDL_Rect& area);

 private:
  struct Connection;
  explicit X11Frames(std::unique_ptr<Connection> connection);
  void FreeSurface();

  std::unique_ptr<Connection> x_;
  SDL_Surface* surface_ = nullptr;
};

}  // namespace pcx16
