/*
 * Shows the machine's frames in an SDL window, scaled to the largest centred 4:3 area. Show
 * compares each new frame with the copy in frame_, and only the box that changed goes through
 * Draw, which scales it onto the surface, and Send, which puts it on the display. Repaint takes
 * the same path for the whole window from that copy, so it needs no new frame from the machine.
 * Target and Send choose between X11Frames, when there is one, and SDL's own window surface; both
 * must use the same one.
 */
#include "platform/host/sdl/window.h"

#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <poll.h>
#endif

#include <algorithm>
#include <cstring>

namespace pcx16 {

// A request of 0 or less takes the largest scale that fits, up to kMaxDefaultScale. A larger
// request than fits is lowered and explained in note: 4 where 2 fits gives 2. The result is at
// least 1, even on a screen too small for that.
int ChooseScale(int requested, int usable_width, int usable_height, std::string* note) {
  const int fits =
      std::max(1, std::min(usable_width / kLogicalWidth, usable_height / kLogicalHeight));
  if (requested <= 0) return std::min(fits, kMaxDefaultScale);
  if (requested <= fits) return requested;
  *note = "PCX16_SCALE=" + std::to_string(requested) + " makes a window of " +
          std::to_string(kLogicalWidth * requested) + " x " +
          std::to_string(kLogicalHeight * requested) + ", larger than the screen's " +
          std::to_string(usable_width) + " x " + std::to_string(usable_height) + ": scale " +
          std::to_string(fits) + " instead";
  return fits;
}

namespace {

// The largest 4:3 area of the window, centred: where the frame goes.
SDL_Rect PictureArea(int window_width, int window_height) {
  // Tries the full width first, then the full height if that is too tall: 1000 x 600 would need
  // 750 lines, so the picture is 800 x 600 with bars of 100 at each side.
  int w = window_width, h = window_width * 3 / 4;
  if (h > window_height) {
    h = window_height;
    w = window_height * 4 / 3;
  }
  return {(window_width - w) / 2, (window_height - h) / 2, w, h};
}

// The first of the n window pixels (of an area `size` wide, showing `frame`
// pixels) that shows frame pixel p or one after it.
int FirstShowing(int p, int size, int frame) {
  // Rounds up, to match Draw's rounding down from window to frame. With 320 frame pixels over 500,
  // pixel 1 starts at (500 + 319) / 320 = 2, and 2 * 320 / 500 is indeed 1. Given the end of a
  // box, it gives the end of the window pixels, exclusive.
  return static_cast<int>((static_cast<std::int64_t>(p) * size + frame - 1) / frame);
}

// A 32-bit surface pixel of an RGBA frame pixel.
struct PixelFormat {
  int r_shift, g_shift, b_shift;
  std::uint32_t alpha;
  explicit PixelFormat(const SDL_PixelFormat& f)
      : r_shift(f.Rshift), g_shift(f.Gshift), b_shift(f.Bshift), alpha(f.Amask) {}
  std::uint32_t operator()(std::uint32_t rgba) const {
    // The bytes are taken in memory order, red first, so the result does not depend on the
    // machine's byte order.
    std::uint8_t bytes[4];
    std::memcpy(bytes, &rgba, 4);
    return (std::uint32_t{bytes[0]} << r_shift) | (std::uint32_t{bytes[1]} << g_shift) |
           (std::uint32_t{bytes[2]} << b_shift) | alpha;
  }
};

}  // namespace

// A point on the bars around the picture has no frame pixel. In a 1000 x 600 window the picture
// starts at x = 100 and is 800 wide, so x = 899 on a 640-pixel frame gives 799 * 640 / 800 = 639.
std::optional<Pixel> FramePixelAt(int x, int y, int window_width, int window_height,
                                  int frame_width, int frame_height) {
  const SDL_Rect area = PictureArea(window_width, window_height);
  if (area.w <= 0 || area.h <= 0 || x < area.x || y < area.y || x >= area.x + area.w ||
      y >= area.y + area.h) {
    return std::nullopt;
  }
  return Pixel{static_cast<int>(static_cast<std::int64_t>(x - area.x) * frame_width / area.w),
               static_cast<int>(static_cast<std::int64_t>(y - area.y) * frame_height / area.h)};
}

Window::~Window() {
  x11_.reset();  // while the display is open
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool Window::Open(const std::string& title, int scale, std::string* error, std::string* note) {
  // The surface is the display's own (shared memory under X11), not a
  // texture that a renderer, often software GL, draws whole at each update.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (!InitVideo(error)) return false;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    // A requested scale is checked only when the screen's size is known; otherwise it is used as
    // it is.
    scale = ChooseScale(scale, usable.w, usable.h, note);
  } else if (scale <= 0) {
    scale = 1;
  }
  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             kLogicalWidth * scale, kLogicalHeight * scale, SDL_WINDOW_RESIZABLE);
  if (window_ == nullptr) {
    *error = std::string("no window could be opened (") + SDL_GetError() + ")";
    return false;
  }
  shown_title_ = title;
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  // SDL wants the version filled in before the call, to know which layout of the structure it may
  // write.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
    // The descriptor that WaitOnConnection polls.
    event_fd_ = ConnectionNumber(info.info.x11.display);
  }
#endif
  x11_ = X11Frames::For(window_);
  // Asked for once here, so that a window that cannot be drawn on fails at the opening and not at
  // the first frame.
  if (Target() == nullptr) {
    *error = std::string("no surface to draw the window on (") + SDL_GetError() + ")";
    return false;
  }
  Repaint();
  return true;
}

// SDL falls back to drivers that show nothing (offscreen, dummy) when no
// display answers; those are no window, unless asked for by name.
bool Window::InitVideo(std::string* error) {
  const char* forced = SDL_getenv("SDL_VIDEODRIVER");
  // A driver asked for by name is the only one tried; an empty variable counts as none.
  if (forced != nullptr && *forced != 0) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    *error = std::string("no display for a window (") + SDL_GetError() + ")";
    return false;
  }
  std::string reasons;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const std::string name = SDL_GetVideoDriver(i);
    if (name == "offscreen" || name == "dummy" || name == "evdev") continue;
    // Wayland finds its display through XDG_RUNTIME_DIR; without it the
    // library cannot connect and only prints a complaint of its own.
    const char* runtime_dir = SDL_getenv("XDG_RUNTIME_DIR");
    if (name == "wayland" && (runtime_dir == nullptr || *runtime_dir == 0)) {
      reasons += (reasons.empty() ? "" : "; ") + name + ": XDG_RUNTIME_DIR is not set";
      continue;
    }
    // The hint makes the next SDL_InitSubSystem try this driver alone, so each failure can be
    // listed with its own reason.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, name.c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    reasons += (reasons.empty() ? "" : "; ") + name + ": " + SDL_GetError();
  }
  *error = "no display for a window (" +
           (reasons.empty() ? std::string("no video driver") : reasons) + ")";
  return false;
}

void Window::Show(const std::vector<std::uint32_t>& rgba, int width, int height, int first_line,
                  int end_line) {
  const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (width <= 0 || height <= 0 || rgba.size() < pixels) return;
  // A new frame size changes the scaling of the whole picture, so nothing is compared: the frame
  // is copied and all of it drawn.
  if (width != frame_width_ || height != frame_height_ || frame_.size() != pixels) {
    frame_.assign(rgba.begin(), rgba.begin() + static_cast<std::ptrdiff_t>(pixels));
    frame_width_ = width;
    frame_height_ = height;
    Repaint();
    return;
  }
  // The box of pixels that changed.
  Box box{width, height, 0, 0};
  const auto w = static_cast<std::size_t>(width);
  if (end_line < 0 || end_line > height) end_line = height;
  // Only lines from first_line up to end_line are compared, so the caller must include each line
  // that changed. A negative end_line means the frame's last line.
  for (int y = std::max(first_line, 0); y < end_line; ++y) {
    const std::uint32_t* now = rgba.data() + static_cast<std::size_t>(y) * w;
    std::uint32_t* was = frame_.data() + static_cast<std::size_t>(y) * w;
    if (std::memcmp(now, was, w * sizeof(std::uint32_t)) == 0) continue;
    // The line is known to differ, so both searches stop inside it. If pixels 10 and 50 changed,
    // the box must reach from 10 to 51, its end being exclusive.
    int first = 0, last = width - 1;
    while (now[first] == was[first]) ++first;
    while (now[last] == was[last]) --last;
    box = {std::min(box.x0, first), std::min(box.y0, y), std::max(box.x1, last + 1), y + 1};
    // The copy is brought up to date before the surface is asked for: if there is none now, a
    // later Repaint still draws this frame.
    std::memcpy(was, now, w * sizeof(std::uint32_t));
  }
  // The box starts inside out (x0 at the width, x1 at 0) and stays so when no line changed.
  if (box.x1 <= box.x0) return;
  SDL_Surface* surface = Target();
  if (surface == nullptr) return;
  const SDL_Rect changed = Draw(surface, box);
  if (changed.w > 0 && changed.h > 0) Send(&changed);
}

void Window::Repaint() {
  SDL_Surface* surface = Target();
  if (surface == nullptr) return;
  // Draw touches only the picture, so the bars around it must be blacked here, or a resized window
  // could keep old pixels there.
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  if (!frame_.empty()) Draw(surface, {0, 0, frame_width_, frame_height_});
  Send(nullptr);
}

// Asked for at each use and not kept: SDL's window surface is no longer valid once the window
// changes size.
SDL_Surface* Window::Target() { return x11_ ? x11_->Surface() : SDL_GetWindowSurface(window_); }

void Window::Send(const SDL_Rect* area) {
  if (x11_) {
    SDL_Surface* surface = x11_->Surface();
    if (surface != nullptr)
      x11_->Put(area != nullptr ? *area : SDL_Rect{0, 0, surface->w, surface->h});
  } else if (area != nullptr) {
    SDL_UpdateWindowSurfaceRects(window_, area, 1);
  } else {
    SDL_UpdateWindowSurface(window_);
  }
}

// Scales the box, in frame pixels, to the nearest window pixels, and returns the surface area
// written, for Send. It is empty when the picture is smaller than the frame and no window pixel
// shows the box.
SDL_Rect Window::Draw(SDL_Surface* surface, const Box& box) {
  const SDL_Rect area = PictureArea(surface->w, surface->h);
  if (area.w <= 0 || area.h <= 0 || surface->format->BytesPerPixel != 4) return {0, 0, 0, 0};
  const int dx0 = FirstShowing(box.x0, area.w, frame_width_);
  const int dx1 = FirstShowing(box.x1, area.w, frame_width_);
  const int dy0 = FirstShowing(box.y0, area.h, frame_height_);
  const int dy1 = FirstShowing(box.y1, area.h, frame_height_);
  if (dx1 <= dx0 || dy1 <= dy0) return {0, 0, 0, 0};
  const PixelFormat format(*surface->format);
  // The frame column of each window column, worked out once and used for every line.
  std::vector<int> columns(static_cast<std::size_t>(dx1 - dx0));
  for (int dx = dx0; dx < dx1; ++dx) {
    columns[static_cast<std::size_t>(dx - dx0)] =
        static_cast<int>(static_cast<std::int64_t>(dx) * frame_width_ / area.w);
  }
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  auto* base = static_cast<std::uint8_t*>(surface->pixels);
  for (int dy = dy0; dy < dy1; ++dy) {
    const int sy = static_cast<int>(static_cast<std::int64_t>(dy) * frame_height_ / area.h);
    const std::uint32_t* src =
        frame_.data() + static_cast<std::size_t>(sy) * static_cast<std::size_t>(frame_width_);
    // The pitch counts bytes and may include padding, so the line is found by bytes before the
    // pointer becomes one to pixels.
    auto* out = reinterpret_cast<std::uint32_t*>(base + static_cast<std::ptrdiff_t>(area.y + dy) *
                                                            surface->pitch) +
                area.x;
    for (int dx = dx0; dx < dx1; ++dx) {
      out[dx] = format(src[columns[static_cast<std::size_t>(dx - dx0)]]);
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  return {area.x + dx0, area.y + dy0, dx1 - dx0, dy1 - dy0};
}

std::optional<Pixel> Window::PixelAt(int x, int y) const {
  if (window_ == nullptr || frame_.empty()) return std::nullopt;
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  return FramePixelAt(x, y, w, h, frame_width_, frame_height_);
}

void Window::ToggleFullScreen() {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  if (full) {
    SDL_SetWindowFullscreen(window_, 0);
    // Back at the size it had: not every window manager (nor the lack of
    // one) restores it, and SDL would go on drawing for the whole screen.
    SDL_SetWindowSize(window_, windowed_width_, windowed_height_);
  } else {
    // The size is read before the switch; afterwards it would be that of the full screen.
    SDL_GetWindowSize(window_, &windowed_width_, &windowed_height_);
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
}

void Window::SetTitle(const std::string& title) {
  // The host sets the title at each mouse movement; an unchanged one costs no request to the
  // display.
  if (window_ == nullptr || title == shown_title_) return;
  SDL_SetWindowTitle(window_, title.c_str());
  shown_title_ = title;
}

bool Window::WaitOnConnection(int timeout_ms) const {
#if defined(SDL_VIDEO_DRIVER_X11)
  pollfd connection{event_fd_, POLLIN, 0};
  // Only a timeout gives false. An interrupted or failed poll counts as ready, so that the queue
  // is read.
  return ::poll(&connection, 1, timeout_ms) != 0;
#else
  (void)timeout_ms;
  return true;  // no connection to wait on: the queue is read
#endif
}

}  // namespace pcx16
