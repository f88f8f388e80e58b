/*
 * Sends areas of an SDL surface to an X11 window through an XImage laid over the same pixels. For
 * checks that the window takes such pixels and makes the graphics context; after that the caller
 * draws into what Surface returns and passes the changed area to Put. Surface must come before
 * Put, and again after a resize, when the old surface and image are freed together. Without X11
 * built in, For gives nullptr.
 */
#include "platform/host/sdl/x11_frames.h"

#include <SDL_syswm.h>

#include <utility>

#if defined(SDL_VIDEO_DRIVER_X11) && defined(PCX16_X11_FRAMES)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace pcx16 {

#if defined(SDL_VIDEO_DRIVER_X11) && defined(PCX16_X11_FRAMES)

// The display, window and visual are borrowed from SDL; only the graphics context and the image
// are made here and need releasing.
struct X11Frames::Connection {
  Display* display = nullptr;
  ::Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  Uint32 format = SDL_PIXELFORMAT_UNKNOWN;
  XImage* image = nullptr;  // over the surface's pixels, which stay the surface's
  SDL_Window* sdl_window = nullptr;
};

std::unique_ptr<X11Frames> X11Frames::For(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL checks this version before it fills info, so it must be set first.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return nullptr;
  }
  auto x = std::make_unique<Connection>();
  x->display = info.info.x11.display;
  x->window = info.info.x11.window;
  x->sdl_window = window;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(x->display, x->window, &attributes) == 0) return nullptr;
  Visual* visual = attributes.visual;
  // SDL takes a direct colour visual where there is one, its colour maps
  // filled as ramps: its pixels are then those of true colour.
  if (visual == nullptr || (visual->c_class != TrueColor && visual->c_class != DirectColor) ||
      attributes.depth != 24) {
    return nullptr;
  }
  // The depth's pixels must take 32 bits in a ZPixmap image.
  int formats = 0;
  XPixmapFormatValues* list = XListPixmapFormats(x->display, &formats);
  bool whole_words = false;
  for (int i = 0; i < formats; ++i) {
    if (list[i].depth == attributes.depth) whole_words = list[i].bits_per_pixel == 32;
  }
  if (list != nullptr) XFree(list);
  if (!whole_words) return nullptr;
  // With no alpha, masks of FF0000, FF00 and FF give SDL_PIXELFORMAT_RGB888; a layout SDL has no
  // name for is refused.
  x->format = SDL_MasksToPixelFormatEnum(32, static_cast<Uint32>(visual->red_mask),
                                         static_cast<Uint32>(visual->green_mask),
                                         static_cast<Uint32>(visual->blue_mask), 0);
  if (x->format == SDL_PIXELFORMAT_UNKNOWN) return nullptr;
  x->visual = visual;
  x->depth = attributes.depth;
  XGCValues values{};
  values.graphics_exposures = False;
  x->gc = XCreateGC(x->display, x->window, GCGraphicsExposures, &values);
  if (x->gc == nullptr) return nullptr;
  return std::unique_ptr<X11Frames>(new X11Frames(std::move(x)));
}

X11Frames::X11Frames(std::unique_ptr<Connection> connection) : x_(std::move(connection)) {}

// Must run while SDL's display connection is still open, as the graphics context is freed through
// it.
X11Frames::~X11Frames() {
  FreeSurface();
  XFreeGC(x_->display, x_->gc);
}

void X11Frames::FreeSurface() {
  if (x_->image != nullptr) {
    // XDestroyImage would free data as well, and SDL_FreeSurface below would then free the same
    // pixels again.
    x_->image->data = nullptr;  // the surface's
    XDestroyImage(x_->image);
    x_->image = nullptr;
  }
  if (surface_ != nullptr) SDL_FreeSurface(surface_);
  surface_ = nullptr;
}

SDL_Surface* X11Frames::Surface() {
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(x_->sdl_window, &w, &h);
  if (surface_ != nullptr && surface_->w == w && surface_->h == h) return surface_;
  FreeSurface();
  if (w <= 0 || h <= 0) return nullptr;
  surface_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, x_->format);
  if (surface_ == nullptr) return nullptr;
  SDL_FillRect(surface_, nullptr, 0);
  x_->image = XCreateImage(x_->display, x_->visual, static_cast<unsigned>(x_->depth), ZPixmap, 0,
                           static_cast<char*>(surface_->pixels), static_cast<unsigned>(w),
                           static_cast<unsigned>(h), 32, surface_->pitch);
  if (x_->image == nullptr) {
    FreeSurface();
    return nullptr;
  }
  // SDL keeps each pixel as a word in this machine's byte order, while XCreateImage assumes the
  // display's; Xlib swaps the bytes on sending where the two differ.
  x_->image->byte_order = SDL_BYTEORDER == SDL_BIG_ENDIAN ? MSBFirst : LSBFirst;
  return surface_;
}

void X11Frames::Put(const SDL_Rect& area) {
  if (x_->image == nullptr || area.w <= 0 || area.h <= 0) return;
  XPutImage(x_->display, x_->window, x_->gc, x_->image, area.x, area.y, area.x, area.y,
            static_cast<unsigned>(area.w), static_cast<unsigned>(area.h));
  // Without the flush the request could sit in Xlib's buffer until some later call.
  XFlush(x_->display);
}

#else

// Defined though empty, because unique_ptr needs a complete type to destroy it.
struct X11Frames::Connection {};

std::unique_ptr<X11Frames> X11Frames::For(SDL_Window*) { return nullptr; }
X11Frames::X11Frames(std::unique_ptr<Connection> connection) : x_(std::move(connection)) {}
X11Frames::~X11Frames() = default;
void X11Frames::FreeSurface() {}
SDL_Surface* X11Frames::Surface() { return surface_; }  // never made
void X11Frames::Put(const SDL_Rect&) {}

#endif

}  // namespace pcx16
