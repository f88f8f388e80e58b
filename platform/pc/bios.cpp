/*
 * Carries out video and keyboard BIOS calls on the emulated adapter and key buffer. Drawing
 * depends on the adapter's current mode: character and attribute pairs in 03h, two bits per pixel
 * in 04h, four bit planes in 12h. The cursor row and column are shared state: SetMode homes them,
 * SetCursor clamps them, and Teletype draws at them, advances them and calls ScrollUp on the last
 * row. Key calls poll the host before they look at the buffer, since that is when the host can
 * deliver keys.
 */
#include "platform/pc/bios.h"

#include <algorithm>
#include <cstring>

#include "platform/pc/font.h"
#include "platform/pc/pc.h"

namespace pcx16 {

void Bios::SetMode(std::uint8_t mode) {
  // 83h, for example, selects mode 03h and keeps the display memory.
  const auto m = static_cast<std::uint8_t>(mode & 0x7F);
  if (m != 0x03 && m != 0x04 && m != 0x12) return;  // not a mode this adapter offers here
  // Bit 7 asks the BIOS to leave display memory as it is.
  m_.vga.LoadModeRegisters(m, (mode & 0x80) == 0);
  row_ = 0;
  column_ = 0;
}

void Bios::SelectDacPaging(std::uint8_t bl, std::uint8_t bh) {
  Vga& vga = m_.vga;
  if (bl == 0x00) {
    // Only bit 7 changes, taken from bit 0 of bh; the other attribute mode bits are kept.
    const auto amc = static_cast<std::uint8_t>((vga.attr_mode_control() & 0x7F) | ((bh & 1) << 7));
    vga.set_attr_mode_control(amc);
  } else if (bl == 0x01) {
    if (vga.palette_select_bit()) {
      vga.set_colour_select(static_cast<std::uint8_t>(bh & 0x0F));
    } else {
      // With blocks of 64 the page number belongs in bits 2-3: page 3 becomes 0Ch, whose block
      // starts at register 192.
      vga.set_colour_select(static_cast<std::uint8_t>((bh & 0x03) << 2));
    }
  }
}

void Bios::LoadDacBlock(std::uint16_t first, std::uint16_t count, const std::uint8_t* rgb) {
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) * 3;
    // The register number wraps at 256: first 250 with count 10 fills 250-255, then 0-3. rgb must
    // hold count * 3 bytes.
    m_.vga.set_dac((first + i) & 0xFF, {rgb[at], rgb[at + 1], rgb[at + 2]});
  }
}

int Bios::text_rows() const { return m_.vga.mode() == 0x12 ? 30 : 25; }
int Bios::text_columns() const { return m_.vga.mode() == 0x04 ? 40 : 80; }

void Bios::SetCursor(int row, int column) {
  row_ = std::clamp(row, 0, text_rows() - 1);
  column_ = std::clamp(column, 0, text_columns() - 1);
  m_.vga.Touch();
}

void Bios::WriteCharAttr(std::uint8_t ch, std::uint8_t attr) {
  Vga& vga = m_.vga;
  switch (vga.mode()) {
    case 0x03: {
      // Two bytes per cell: row 1, column 2 is at offset 164, its attribute at 165.
      const auto at = static_cast<std::uint16_t>((row_ * 80 + column_) * 2);
      vga.WriteB800(at, ch);
      vga.WriteB800(static_cast<std::uint16_t>(at + 1), attr);
      break;
    }
    case 0x12: {
      // The cell is drawn whole: glyph bits in the foreground colour, the rest 0.
      const std::uint8_t fg = attr & 0x0F;
      for (int r = 0; r < 16; ++r) {
        const std::size_t offset = static_cast<std::size_t>((row_ * 16 + r) * 80 + column_);
        const std::uint8_t bits = kFont8x16[ch][static_cast<std::size_t>(r)];
        for (int k = 0; k < 4; ++k) {
          // Each plane holds one bit of the colour: with fg 5, planes 0 and 2 get the glyph and
          // planes 1 and 3 are cleared.
          vga.plane(k)[offset] = (fg >> k) & 1 ? bits : 0;
        }
      }
      vga.Touch();
      break;
    }
    case 0x04: {
      const std::uint8_t fg = attr & 0x03;
      for (int r = 0; r < 8; ++r) {
        const int y = row_ * 8 + r;
        const std::uint8_t bits = kFont8x8[ch][static_cast<std::size_t>(r)];
        std::uint16_t word = 0;
        for (int b = 0; b < 8; ++b) {
          // The leftmost pixel lands in bits 15-14, so a lone 80h bit in colour 3 gives C000h.
          if (bits & (0x80 >> b)) word = static_cast<std::uint16_t>(word | (fg << (14 - 2 * b)));
        }
        const auto at = static_cast<std::uint16_t>(((y & 1) ? Vga::kCgaOddBank : 0) +
                                                   (y >> 1) * 80 + column_ * 2);
        // The high byte goes first because it holds the four left pixels.
        vga.WriteB800(at, static_cast<std::uint8_t>(word >> 8));
        vga.WriteB800(static_cast<std::uint16_t>(at + 1), static_cast<std::uint8_t>(word & 0xFF));
      }
      break;
    }
    default:
      break;
  }
}

// The cursor stays where it is. blank_attr matters only in mode 03h; the graphics modes clear the
// new row to 0.
void Bios::ScrollUp(std::uint8_t blank_attr) {
  Vga& vga = m_.vga;
  switch (vga.mode()) {
    case 0x03: {
      auto& mem = vga.b800();
      std::memmove(mem.data(), mem.data() + 160, 160 * 24);
      for (std::size_t i = 160 * 24; i < 160 * 25; i += 2) {
        mem[i] = 0x20;
        mem[i + 1] = blank_attr;
      }
      break;
    }
    case 0x12:
      for (int k = 0; k < 4; ++k) {
        auto& p = vga.plane(k);
        std::memmove(p.data(), p.data() + 16 * 80, 80 * (480 - 16));
        std::memset(p.data() + 80 * (480 - 16), 0, 16 * 80);
      }
      break;
    case 0x04: {
      auto& mem = vga.b800();
      for (std::size_t bank : {std::size_t{0}, std::size_t{Vga::kCgaOddBank}}) {
        // A text row is eight lines, four in each bank, so 96 of a bank's 100 lines move up.
        // Source and destination overlap, hence memmove.
        std::memmove(mem.data() + bank, mem.data() + bank + 4 * 80, 80 * 96);
        std::memset(mem.data() + bank + 80 * 96, 0, 4 * 80);
      }
      break;
    }
    default:
      break;
  }
  vga.Touch();
}

void Bios::Teletype(std::uint8_t ch, std::uint8_t attr) {
  switch (ch) {
    case 0x07:  // bell
      return;
    case 0x08:
      if (column_ > 0) --column_;
      m_.vga.Touch();
      return;
    case 0x0D:
      column_ = 0;
      m_.vga.Touch();
      return;
    case 0x0A:
      break;
    default:
      if (m_.vga.mode() == 0x03) {
        // Text mode keeps the cell's attribute.
        const auto at = static_cast<std::uint16_t>((row_ * 80 + column_) * 2);
        m_.vga.WriteB800(at, ch);
      } else {
        WriteCharAttr(ch, attr);
      }
      // A wrap at the last column happens at once and joins the line feed path below, so the
      // column stays in range. A plain line feed keeps its column.
      if (++column_ < text_columns()) return;
      column_ = 0;
      break;
  }
  // Line feed (or a wrap): next row, scrolling at the bottom.
  if (row_ + 1 < text_rows()) {
    ++row_;
    m_.vga.Touch();
  } else {
    std::uint8_t blank = kTextAttr;
    if (m_.vga.mode() == 0x03)
      blank = m_.vga.ReadB800(static_cast<std::uint16_t>((row_ * 80 + column_) * 2 + 1));
    ScrollUp(blank);
  }
}

bool Bios::KeyAvailable() {
  m_.PollHost(Poll::kKeyLook);
  return !m_.keyboard.Empty();
}

// The first poll lets keys already queued by the host arrive before any blocking wait.
std::uint16_t Bios::ReadKey() {
  m_.PollHost(Poll::kKeyLook);
  while (m_.keyboard.Empty()) {
    m_.PollHost(Poll::kBlockingRead);
    m_.PollHost(Poll::kKeyLook);
  }
  // The loop ends only with a key in the buffer, so Pop has one to give.
  return *m_.keyboard.Pop();
}

}  // namespace pcx16
