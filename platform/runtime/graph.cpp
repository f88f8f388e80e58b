/*
 * Draws lines, circles, text and images straight into the four planes of the 640 x 480 screen,
 * each plane holding one bit of the colour. A driver image must be registered before InitGraph
 * succeeds, and the drawing calls return at once while graphics are not active. Lines, circles and
 * text take viewport coordinates and end in PutPixel, which clips; images and ClearDevice use
 * screen coordinates and reach the planes themselves. Each drawing call ends with
 * LeaveAdapterState, and with Touch if it may have changed the picture. Errors wait in result_
 * until GraphResult collects them.
 */
#include "platform/runtime/graph.h"

#include <algorithm>
#include <cstdlib>

#include "platform/pc/font.h"
#include "platform/runtime/machine.h"

namespace pcx16 {

const BgiDriverImage kEgaVgaDriver{};

namespace {

constexpr std::uint32_t kVgaSignature = 0x45474156;
constexpr int kFontNotFound = -8;
constexpr int kMaxCharSize = 10;
// Indexed by styles 0 to 3 and read from bit 15 down: CCCCh draws two pixels, skips two, and so
// on.
constexpr std::uint16_t kStylePatterns[4] = {0xFFFF, 0xCCCC, 0xFC78, 0xF8F8};

// Coordinates are the interface's 16-bit integers.
int Coord(int v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)); }

// Image headers hold low byte first; going byte by byte works at odd addresses and on any host
// byte order.
std::uint16_t ReadWord(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void WriteWord(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// The bits of a row's last byte that lie inside the width.
std::uint8_t RightEdgeMask(std::uint32_t width) {
  // Width 10 leaves a tail of 2, and FF00h >> 2 cut to a byte is C0h, the two leftmost bits. A
  // tail of 0 means a full last byte and needs its own case, since the shift would give 00h.
  const std::uint32_t tail = width & 7;
  return static_cast<std::uint8_t>(tail == 0 ? 0xFF : 0xFF00 >> tail);
}

}  // namespace

// Has to come before InitGraph, and is refused while graphics are active. A failed call leaves an
// earlier registration in force; a successful one does not clear a stored error.
int Graph::RegisterBGIdriver(const BgiDriverImage* image) {
  if (active_) {
    result_ = grerr::kError;
    return grerr::kError;
  }
  if (image == nullptr || image->signature != kVgaSignature) {
    result_ = grerr::kInvalidDriver;
    return grerr::kInvalidDriver;
  }
  registered_ = true;
  return 0;  // the first slot of the driver table
}

// Both references are also outputs: detection fills in driver and mode, and a failure puts the
// error code in driver. The checks run in order, so the first one that fails is the one reported.
void Graph::InitGraph(int& driver, int& mode, std::string_view /*path*/) {
  // The driver comes from the registered image only; no driver files are read.
  if (driver == 0) {  // detect
    driver = kVgaDriver;
    mode = kVgaHi;
  }
  int error = grerr::kOk;
  if (!m_.config.vga_present) {
    error = grerr::kNotDetected;
  } else if (driver != kVgaDriver) {
    error = grerr::kInvalidDriver;
  } else if (!registered_) {
    error = grerr::kFileNotFound;
  } else if (mode != kVgaHi) {
    error = grerr::kInvalidMode;
  }
  if (error != grerr::kOk) {
    result_ = error;
    driver = error;
    return;
  }
  // Calling InitGraph again while graphics are active must not save mode 12h over the mode that
  // CloseGraph has to restore.
  if (!saved_mode_valid_) {
    saved_mode_ = m_.vga.mode();
    saved_mode_valid_ = true;
  }
  m_.bios.SetMode(0x12);
  ResetDefaults();
  LeaveAdapterState();
  active_ = true;
  result_ = grerr::kOk;
}

// Reading the result resets it, so a caller that needs the code twice has to keep it.
int Graph::GraphResult() {
  const int r = result_;
  result_ = grerr::kOk;
  return r;
}

void Graph::CloseGraph() {
  if (!active_) return;
  // The host is told before the mode set, while the finished picture is still in display memory.
  m_.host.GraphicsEnded(m_);
  m_.bios.SetMode(saved_mode_);
  active_ = false;
  saved_mode_valid_ = false;
}

void Graph::ScreenEnded() { m_.host.GraphicsEnded(m_); }

void Graph::ClearDevice() {
  if (!active_) return;
  // 80 x 480 = 38400 bytes of each 64 KiB plane are visible; the rest is left alone, and the
  // viewport is not considered.
  constexpr auto kScreenBytes = static_cast<std::ptrdiff_t>(Vga::kHeight * Vga::kBytesPerLine);
  for (int k = 0; k < 4; ++k) {
    auto& plane = m_.vga.plane(k);
    std::fill(plane.begin(), plane.begin() + kScreenBytes, std::uint8_t{0});
  }
  cp_x_ = 0;
  cp_y_ = 0;
  LeaveAdapterState();
  m_.vga.Touch();
}

void Graph::SetColor(int colour) { colour_ = colour & 0x0F; }

void Graph::SetLineStyle(int style, std::uint16_t pattern, int thickness) {
  if (style < 0 || style > 4 || (thickness != 1 && thickness != 3)) {
    result_ = grerr::kError;
    return;
  }
  line_style_ = style;
  // The caller's pattern counts only for style 4; the other styles ignore it.
  pattern_ = style == 4 ? pattern : kStylePatterns[style];
  thickness_ = thickness;
}

// Affects Line alone: circles and text always copy, and PutImage takes its own mode. Other values
// are ignored without an error.
void Graph::SetWriteMode(int mode) {
  if (mode == 0 || mode == 1) write_mode_ = mode;
}

void Graph::SetTextStyle(int font, int direction, int size) {
  if (font != 0) {  // the stroked fonts would have to be loaded from files
    result_ = kFontNotFound;
    return;
  }
  font_ = font;
  direction_ = direction == 1 ? 1 : 0;
  char_size_ = std::clamp(size, 1, kMaxCharSize);
}

// Takes screen coordinates, with the viewport origin already added. The clip test also keeps the
// offset inside the plane, so it must stay ahead of it. Pixel (10, 2) is offset 2 * 80 + 1 = 161,
// bit 20h. Callers do the Touch.
void Graph::PutPixel(int x, int y, int colour, bool xor_mode) {
  if (x < vp_x1_ || x > vp_x2_ || y < vp_y1_ || y > vp_y2_) return;
  const auto offset = static_cast<std::size_t>(y * Vga::kBytesPerLine + (x >> 3));
  const auto bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
  for (int k = 0; k < 4; ++k) {
    std::uint8_t& b = m_.vga.plane(k)[offset];
    const bool on = ((colour >> k) & 1) != 0;
    // XOR leaves planes whose colour bit is 0 as they are, so drawing twice restores the picture.
    // Copying must also clear those bits, or the old colour would show through.
    if (xor_mode) {
      if (on) b ^= bit;
    } else if (on) {
      b |= bit;
    } else {
      b = static_cast<std::uint8_t>(b & ~bit);
    }
  }
}

void Graph::OneLine(int x1, int y1, int x2, int y2, bool xor_mode) {
  // Bresenham from (x1, y1) to (x2, y2), one pixel per step along the major
  // axis; where the line passes exactly half-way between two pixels, the one
  // on the side of the start is taken. The pattern starts at bit 15 and moves
  // on one bit per pixel, drawn or clipped.
  const int dx = std::abs(x2 - x1);
  const int dy = std::abs(y2 - y1);
  const int sx = x1 <= x2 ? 1 : -1;
  const int sy = y1 <= y2 ? 1 : -1;
  const bool x_major = dx >= dy;
  const int major = x_major ? dx : dy;
  const int minor = x_major ? dy : dx;
  // From (0, 0) to (4, 2) this starts at 4 - 4 = 0 and the loop plots (0, 0), (1, 0), (2, 1), (3,
  // 1), (4, 2). Both ends are drawn, and a line of no length gives one pixel.
  int decision = 2 * minor - major;
  int x = x1, y = y1;
  for (int step = 0; step <= major; ++step) {
    if ((pattern_ >> (15 - (step & 15))) & 1) {
      PutPixel(vp_x1_ + x, vp_y1_ + y, colour_, xor_mode);
    }
    if (decision > 0) {
      if (x_major) {
        y += sy;
      } else {
        x += sx;
      }
      decision -= 2 * major;
    }
    decision += 2 * minor;
    if (x_major) {
      x += sx;
    } else {
      y += sy;
    }
  }
}

void Graph::Line(int x1, int y1, int x2, int y2) {
  if (!active_) return;
  x1 = Coord(x1);
  y1 = Coord(y1);
  x2 = Coord(x2);
  y2 = Coord(y2);
  const bool xor_mode = write_mode_ == 1;
  OneLine(x1, y1, x2, y2, xor_mode);
  if (thickness_ == 3) {
    // Copies one pixel to either side across the minor axis: each major-axis
    // step holds one pixel of a line, so the copies never meet it.
    if (std::abs(x2 - x1) >= std::abs(y2 - y1)) {
      OneLine(x1, y1 - 1, x2, y2 - 1, xor_mode);
      OneLine(x1, y1 + 1, x2, y2 + 1, xor_mode);
    } else {
      OneLine(x1 - 1, y1, x2 - 1, y2, xor_mode);
      OneLine(x1 + 1, y1, x2 + 1, y2, xor_mode);
    }
  }
  LeaveAdapterState();
  m_.vga.Touch();
}

void Graph::CirclePoints(int cx, int cy, int radius) {
  // Midpoint circle, one octant mirrored eight ways; always copy mode.
  int x = radius, y = 0;
  // Radius 3 starts at -2 and visits (3, 0), (3, 1) and (2, 2) before x falls below y. Mirrored
  // points coincide on the axes and diagonals, which would cancel out under XOR.
  int err = 1 - radius;
  while (x >= y) {
    const int px[8] = {cx + x, cx - x, cx + x, cx - x, cx + y, cx - y, cx + y, cx - y};
    const int py[8] = {cy + y, cy + y, cy - y, cy - y, cy + x, cy + x, cy - x, cy - x};
    for (int i = 0; i < 8; ++i) PutPixel(vp_x1_ + px[i], vp_y1_ + py[i], colour_, false);
    ++y;
    if (err < 0) {
      err += 2 * y + 1;
    } else {
      --x;
      err += 2 * (y - x) + 1;
    }
  }
}

void Graph::Circle(int x, int y, int radius) {
  if (!active_) return;
  x = Coord(x);
  y = Coord(y);
  // A negative radius turns into a large one: -1 becomes 65535.
  const int r = static_cast<std::uint16_t>(radius & 0xFFFF);  // a 16-bit unsigned radius
  CirclePoints(x, y, r);
  if (thickness_ == 3) {
    if (r > 0) CirclePoints(x, y, r - 1);
    CirclePoints(x, y, r + 1);
  }
  LeaveAdapterState();
  m_.vga.Touch();
}

bool Graph::InsideViewport(int x1, int y1, int x2, int y2) const {
  // The arguments are relative to the viewport, so the difference of its corners is the last valid
  // coordinate, 639 by default.
  return x1 >= 0 && y1 >= 0 && x2 <= vp_x2_ - vp_x1_ && y2 <= vp_y2_ - vp_y1_;
}

void Graph::DrawGlyph(int x, int y, std::uint8_t ch) {
  const auto& glyph = kFont8x8[ch];
  const int s = char_size_;
  for (int r = 0; r < 8; ++r) {
    const std::uint8_t bits = glyph[static_cast<std::size_t>(r)];
    if (bits == 0) continue;
    for (int c = 0; c < 8; ++c) {
      if (!((bits << c) & 0x80)) continue;
      // Vertical text is the glyph turned a quarter left.
      const int gx = direction_ == 0 ? c : r;
      // The glyph's top left pixel lands at (0, 7), the bottom left, and its top right pixel at
      // (0, 0).
      const int gy = direction_ == 0 ? r : 7 - c;
      for (int dy = 0; dy < s; ++dy) {
        for (int dx = 0; dx < s; ++dx) {
          PutPixel(vp_x1_ + x + gx * s + dx, vp_y1_ + y + gy * s + dy, colour_, false);
        }
      }
    }
  }
}

void Graph::OutTextXY(int x, int y, std::string_view text) {
  if (!active_) return;
  x = Coord(x);
  y = Coord(y);
  const int cell = 8 * char_size_;
  int cx = x, cy = y;
  for (const char c : text) {
    // A character that does not fit whole is dropped, but the position still moves on. At size 1
    // one starting at x = 632 ends at 639 and is drawn; one at 636 is not.
    if (InsideViewport(cx, cy, cx + cell - 1, cy + cell - 1)) {
      DrawGlyph(cx, cy, static_cast<std::uint8_t>(c));
    }
    // Horizontal text runs to the right, vertical text upwards.
    if (direction_ == 0) {
      cx += cell;
    } else {
      cy -= cell;
    }
  }
  LeaveAdapterState();
  m_.vga.Touch();
}

std::uint16_t Graph::ImageSize(int x1, int y1, int x2, int y2) {
  const std::int64_t dx = std::abs(Coord(x2) - Coord(x1));
  const std::int64_t dy = std::abs(Coord(y2) - Coord(y1));
  // Corners (0, 0) and (9, 4) need 2 bytes per plane row: 6 + 4 * 2 * 5 = 46, two more than
  // GetImage stores for them. A size beyond 16 bits is returned as 0.
  const std::int64_t size = 6 + 4 * ((dx + 8) / 8) * (dy + 1);
  return size > 0xFFFF ? 0 : static_cast<std::uint16_t>(size);
}

// Corners may come in either order. The buffer must hold 4 header bytes plus 4 * bytes * height,
// which is not checked here.
void Graph::GetImage(int x1, int y1, int x2, int y2, std::uint8_t* buffer) {
  if (!active_ || buffer == nullptr) return;
  const auto ux1 = static_cast<std::uint16_t>(x1 & 0xFFFF);
  const auto ux2 = static_cast<std::uint16_t>(x2 & 0xFFFF);
  const auto uy1 = static_cast<std::uint16_t>(y1 & 0xFFFF);
  const auto uy2 = static_cast<std::uint16_t>(y2 & 0xFFFF);
  const std::uint32_t left = std::min(ux1, ux2);
  const std::uint32_t top = std::min(uy1, uy2);
  const std::uint32_t width = static_cast<std::uint32_t>(std::max(ux1, ux2)) - left + 1;
  const std::uint32_t height = static_cast<std::uint32_t>(std::max(uy1, uy2)) - top + 1;
  WriteWord(buffer, static_cast<std::uint16_t>(width - 1));
  WriteWord(buffer + 2, static_cast<std::uint16_t>(height - 1));

  // Display memory is addressed as the driver does, 16-bit offsets in the
  // A000h segment: rectangles past the screen read on behind it and wrap.
  const std::uint32_t bytes = (width + 7) / 8;
  // Rows are stored starting at bit 7 wherever the rectangle begins. With left = 10 each output
  // byte joins the low 6 bits of one plane byte to the top 2 of the next.
  const unsigned shift = left & 7;
  const std::uint8_t last_mask = RightEdgeMask(width);
  std::uint8_t* out = buffer + 4;
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint32_t base = (top + row) * Vga::kBytesPerLine + (left >> 3);
    // Plane 3 comes first in each row; PutImage relies on the same order.
    for (int k = 3; k >= 0; --k) {
      const auto& plane = m_.vga.plane(k);
      for (std::uint32_t i = 0; i < bytes; ++i) {
        const unsigned a = plane[(base + i) & 0xFFFF];
        unsigned v = a;
        if (shift != 0) {
          const unsigned b = plane[(base + i + 1) & 0xFFFF];
          v = (a << shift) | (b >> (8 - shift));
        }
        if (i + 1 == bytes) v &= last_mask;
        *out++ = static_cast<std::uint8_t>(v & 0xFF);
      }
    }
  }
  LeaveAdapterState();
}

void Graph::PutImage(int x, int y, const std::uint8_t* image, int mode) {
  if (!active_ || image == nullptr || mode < 0 || mode > 4) return;
  x = Coord(x);
  y = Coord(y);
  const int width = ReadWord(image) + 1;
  const int height = ReadWord(image + 2) + 1;
  // An image over the left, top or right edge is not drawn at all; one over the bottom loses its
  // lower rows. With y past the screen, rows is not positive and nothing is drawn.
  if (x < 0 || y < 0 || x + width - 1 > Vga::kWidth - 1) return;
  const int rows = std::min(height, Vga::kHeight - y);
  const int bytes = (width + 7) / 8;
  const int shift = x & 7;
  const int first = x >> 3;
  const int last = (x + width - 1) >> 3;
  // For x = 13 and width 10, bytes 1 and 2 are touched with masks 07h and FEh, 3 + 7 pixels.
  const auto first_mask = static_cast<std::uint8_t>(0xFF >> shift);
  const auto last_mask = static_cast<std::uint8_t>(0xFF00 >> (((x + width - 1) & 7) + 1));

  for (int row = 0; row < rows; ++row) {
    const std::uint8_t* src_row = image + 4 + static_cast<std::size_t>(row * 4 * bytes);
    const int base = (y + row) * Vga::kBytesPerLine;
    for (int k = 3; k >= 0; --k) {
      const std::uint8_t* src = src_row + static_cast<std::size_t>((3 - k) * bytes);
      std::uint8_t* dst = m_.vga.plane(k).data() + base;
      for (int d = first; d <= last; ++d) {
        // Source bytes j - 1 and j straddle destination byte d.
        const int j = d - first;
        const unsigned hi = j >= 1 ? src[j - 1] : 0u;
        // A shifted image can reach one byte further than its source row: width 8 at x = 7 covers
        // two bytes. Zeros stand in there, so that the next plane's data is not read.
        const unsigned lo = j < bytes ? src[j] : 0u;
        const auto data = static_cast<std::uint8_t>(
            shift == 0 ? lo : (((hi << (8 - shift)) | (lo >> shift)) & 0xFF));
        // Both masks apply when the image lies within one byte: x = 2 and width 3 give 3Fh & F8h =
        // 38h.
        std::uint8_t m = 0xFF;
        if (d == first) m &= first_mask;
        if (d == last) m &= last_mask;
        std::uint8_t& b = dst[d];
        switch (mode) {
          case 0:
            b = static_cast<std::uint8_t>((b & ~m) | (data & m));
            break;
          case 1:
            b = static_cast<std::uint8_t>(b ^ (data & m));
            break;
          case 2:
            b = static_cast<std::uint8_t>(b | (data & m));
            break;
          case 3:
            // Setting the bits outside the mask keeps the neighbouring pixels through the AND.
            b = static_cast<std::uint8_t>(b & (data | ~m));
            break;
          default:
            b = static_cast<std::uint8_t>((b & ~m) | (~data & m));
            break;
        }
      }
    }
  }
  LeaveAdapterState();
  m_.vga.Touch();
}

void Graph::ResetDefaults() {
  colour_ = 15;
  write_mode_ = 0;
  line_style_ = 0;
  pattern_ = 0xFFFF;
  thickness_ = 1;
  font_ = 0;
  direction_ = 0;
  char_size_ = 1;
  cp_x_ = 0;
  cp_y_ = 0;
  vp_x1_ = 0;
  vp_y1_ = 0;
  vp_x2_ = Vga::kWidth - 1;
  vp_y2_ = Vga::kHeight - 1;
}

// Drawing here bypasses these registers; they are set for the program's own writes to display
// memory, which then store bytes unchanged in all four planes. Only the write and read mode bits
// of the mode register are cleared.
void Graph::LeaveAdapterState() {
  Vga& v = m_.vga;
  v.set_gc(Vga::kGcMode, static_cast<std::uint8_t>(v.gc(Vga::kGcMode) & ~0x0B));
  v.set_gc(Vga::kGcDataRotate, 0x00);
  v.set_gc(Vga::kGcEnableSetReset, 0x00);
  v.set_gc(Vga::kGcBitMask, 0xFF);
  // The selected sequencer index is put back, so a program that writes only the data port
  // afterwards still reaches its register.
  const std::uint8_t index = v.seq_index();
  v.Out8(Vga::kSeqIndex, Vga::kSeqMapMask);
  v.Out8(Vga::kSeqData, 0x0F);
  v.Out8(Vga::kSeqIndex, index);
}

void InitGraphics(Machine& machine) {
  Graph& g = machine.graph;
  [[maybe_unused]] const int driver_number = g.RegisterBGIdriver(&kEgaVgaDriver);
  int driver = kVgaDriver;
  int mode = kVgaHi;
  g.InitGraph(driver, mode, "");
  // InitGraph overwrites any result of the registration, so this one check covers both steps.
  if (g.GraphResult() < 0) machine.runtime.EndProgram(1);
}

}  // namespace pcx16
