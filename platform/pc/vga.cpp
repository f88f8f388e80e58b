/*
 * Models the adapter's registers, its four memory planes and the separate B800 memory, and answers
 * what colour a pixel has. Port writes set registers that later memory accesses and colour lookups
 * consult. A read of A000 memory fills the latches, which a following write may combine with its
 * data, so the order of reads and writes matters. A pixel's value reaches its colour through the
 * attribute registers and then the DAC. Memory writes raise generation_, and register changes that
 * affect colours call Touch.
 */
#include "platform/pc/vga.h"

#include <algorithm>

namespace pcx16 {
namespace {

// Attribute palette a 16-colour mode set loads: the EGA defaults.
constexpr std::array<std::uint8_t, 16> kEgaPalette = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
// CGA mode 04h, palette 1 with intensity: black, light cyan, light magenta, white.
constexpr std::array<std::uint8_t, 16> kCgaPalette = {
    0x00, 0x13, 0x15, 0x17, 0x02, 0x04, 0x06, 0x07, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};

// 350/480-line modes: DAC register i is the EGA colour rgbRGB of its six bits.
Rgb6 EgaColour(int i) {
  // The primary bit adds 42 and the secondary 21, at most 63, the six-bit maximum. Register 14h
  // has red's primary and green's secondary bit: 42, 21, 0, which is brown.
  auto comp = [i](int primary_bit, int secondary_bit) {
    return static_cast<std::uint8_t>(((i >> primary_bit) & 1) * 42 +
                                     ((i >> secondary_bit) & 1) * 21);
  };
  return {comp(2, 5), comp(1, 4), comp(0, 3)};
}

// 200-line modes: bit 4 is the intensity of an RGBI colour; colour 6 is brown.
Rgb6 CgaDacColour(int i) {
  const int intensity = ((i >> 4) & 1) * 21;
  const auto r = static_cast<std::uint8_t>(((i >> 2) & 1) * 42 + intensity);
  auto g = static_cast<std::uint8_t>(((i >> 1) & 1) * 42 + intensity);
  const auto b = static_cast<std::uint8_t>((i & 1) * 42 + intensity);
  // Colour 6 would be dark yellow (42, 42, 0); halving green makes it brown. The mask leaves out
  // bits 3 and 5, so registers that differ only there get the same colour.
  if ((i & 0x17) == 0x06) g = 21;
  return {r, g, b};
}

// Rotates right: 01h by 1 gives 80h. With n = 0 the left shift moves v wholly above the low byte
// and the cast drops it, leaving v unchanged.
std::uint8_t Rotate(std::uint8_t v, int n) {
  n &= 7;
  return static_cast<std::uint8_t>((v >> n) | (v << (8 - n)));
}

}  // namespace

Vga::Vga() { LoadModeRegisters(0x03); }

void Vga::Out8(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case kSeqIndex:
      seq_index_ = value;
      break;
    case kSeqData:
      // Data for an index beyond the modelled registers is dropped; reading such an index gives
      // FFh.
      if (seq_index_ < seq_.size()) seq_[seq_index_] = value;
      break;
    case kGcIndex:
      gc_index_ = value;
      break;
    case kGcData:
      if (gc_index_ < gc_.size()) gc_[gc_index_] = value;
      break;
    case kAttrPort:
      // One port takes index and data in turn. The flip-flop changes on each write, even when the
      // data is dropped, and a read of input status 1 makes the next write an index again.
      if (!attr_flipflop_data_) {
        attr_index_ = value;
      } else if ((attr_index_ & 0x1F) < attr_.size()) {
        attr_[attr_index_ & 0x1F] = value;
        Touch();
      }
      attr_flipflop_data_ = !attr_flipflop_data_;
      break;
    case kDacWriteIndex:
      dac_write_index_ = value;
      dac_component_ = 0;
      break;
    case kDacData: {
      Rgb6& c = dac_[dac_write_index_];
      const auto v = static_cast<std::uint8_t>(value & 0x3F);
      if (dac_component_ == 0) c.r = v;
      if (dac_component_ == 1) c.g = v;
      if (dac_component_ == 2) c.b = v;
      // After red, green and blue the index moves on, so a run of registers can be loaded after
      // setting the index once.
      if (++dac_component_ == 3) {
        dac_component_ = 0;
        ++dac_write_index_;
      }
      Touch();
      break;
    }
    case 0x3D9:
      set_cga_colour_register(value);
      break;
    default:
      break;
  }
}

std::uint8_t Vga::In8(std::uint16_t port) {
  switch (port) {
    case kSeqIndex:
      return seq_index_;
    case kSeqData:
      return seq_index_ < seq_.size() ? seq_[seq_index_] : 0xFF;
    case kGcIndex:
      return gc_index_;
    case kGcData:
      return gc_index_ < gc_.size() ? gc_[gc_index_] : 0xFF;
    case kInputStatus1:
      attr_flipflop_data_ = false;  // reading the status resets the attribute flip-flop
      return 0;
    default:
      return 0xFF;
  }
}

void Vga::WriteA000(std::uint16_t offset, std::uint8_t value) {
  const std::uint8_t write_mode = gc_[kGcMode] & 3;
  const std::uint8_t function = (gc_[kGcDataRotate] >> 3) & 3;
  const std::uint8_t mask = seq_[kSeqMapMask] & 0x0F;
  // A local copy, because write mode 3 narrows the mask for this write without changing the
  // register.
  std::uint8_t bit_mask = gc_[kGcBitMask];

  // Fast path: the state the graphics interface leaves between operations.
  if (write_mode == 0 && function == 0 && (gc_[kGcDataRotate] & 7) == 0 &&
      (gc_[kGcEnableSetReset] & 0x0F) == 0 && bit_mask == 0xFF) {
    if (mask & 1) planes_[0][offset] = value;
    if (mask & 2) planes_[1][offset] = value;
    if (mask & 4) planes_[2][offset] = value;
    if (mask & 8) planes_[3][offset] = value;
    // This path returns early, so it has to count the change itself.
    ++generation_;
    return;
  }

  for (int k = 0; k < 4; ++k) {
    if (!(mask & (1 << k))) continue;
    std::uint8_t data = 0;
    switch (write_mode) {
      case 0: {
        const std::uint8_t rotated = Rotate(value, gc_[kGcDataRotate] & 7);
        // A plane enabled for set/reset ignores the written byte and is filled with its own
        // set/reset bit; the others take the rotated byte.
        data = (gc_[kGcEnableSetReset] >> k) & 1 ? ((gc_[kGcSetReset] >> k) & 1 ? 0xFF : 0x00)
                                                 : rotated;
        break;
      }
      case 1:
        // Copies the latches as they are, past the logical function and the bit mask: one read and
        // one write move eight pixels in all the enabled planes.
        planes_[static_cast<std::size_t>(k)][offset] = latches_[static_cast<std::size_t>(k)];
        continue;
      case 2:
        // The low four bits are a colour: value 5 gives FFh to planes 0 and 2 and 00h to planes 1
        // and 3.
        data = (value >> k) & 1 ? 0xFF : 0x00;
        break;
      case 3: {
        const std::uint8_t rotated = Rotate(value, gc_[kGcDataRotate] & 7);
        // The written byte chooses which pixels change and set/reset gives their colour. It starts
        // from the register each time, so every plane gets the same mask.
        bit_mask = gc_[kGcBitMask] & rotated;
        data = (gc_[kGcSetReset] >> k) & 1 ? 0xFF : 0x00;
        break;
      }
      default:
        break;
    }
    const std::uint8_t latch = latches_[static_cast<std::size_t>(k)];
    switch (function) {
      case 1:
        data &= latch;
        break;
      case 2:
        data |= latch;
        break;
      case 3:
        data ^= latch;
        break;
      default:
        break;
    }
    // Pixels outside the bit mask come from the latch, not from memory: mask 80h, data FFh and
    // latch 0Fh store 8Fh. To keep the neighbouring pixels, a program must read this same offset
    // first.
    planes_[static_cast<std::size_t>(k)][offset] =
        static_cast<std::uint8_t>((data & bit_mask) | (latch & ~bit_mask));
  }
  ++generation_;
}

std::uint8_t Vga::ReadA000(std::uint16_t offset) {
  // All four latches are loaded in both read modes, whichever plane the caller gets back.
  for (std::size_t k = 0; k < 4; ++k) latches_[k] = planes_[k][offset];
  if (gc_[kGcMode] & 0x08) {
    // Read mode 1: colour compare.
    std::uint8_t result = 0xFF;
    for (int k = 0; k < 4; ++k) {
      // A plane whose bit is clear takes no part in the comparison. With all four clear, every
      // pixel matches and the result is FFh.
      if (!((gc_[kGcColorDontCare] >> k) & 1)) continue;
      const std::uint8_t want = (gc_[kGcColorCompare] >> k) & 1 ? 0xFF : 0x00;
      // A pixel's bit stays 1 only while each compared plane agrees with the wanted colour.
      result &= static_cast<std::uint8_t>(~(latches_[static_cast<std::size_t>(k)] ^ want));
    }
    return result;
  }
  return latches_[gc_[kGcReadMap] & 3];
}

void Vga::WriteB800(std::uint16_t offset, std::uint8_t value) {
  // Offsets past the end wrap round to the start; the mask works only while kB800Bytes is a power
  // of two.
  b800_[offset & (kB800Bytes - 1)] = value;
  ++generation_;
}

std::uint8_t Vga::ReadB800(std::uint16_t offset) const { return b800_[offset & (kB800Bytes - 1)]; }

// Sets the defaults common to all modes first and then overwrites what the mode needs, so the mode
// branches must stay last. With clear_memory false, the planes and the B800 memory keep their
// contents.
void Vga::LoadModeRegisters(std::uint8_t mode, bool clear_memory) {
  mode_ = mode;
  if (clear_memory) {
    for (auto& p : planes_) p.fill(0);
    b800_.fill(0);
  }
  latches_.fill(0);

  seq_index_ = 0;
  seq_ = {0x03, 0x01, 0x0F, 0x00, 0x06};
  gc_index_ = 0;
  gc_ = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF};
  attr_index_ = 0x20;
  // The next write to the attribute port is taken as an index.
  attr_flipflop_data_ = false;
  attr_.fill(0);
  attr_[0x11] = 0x00;  // overscan
  attr_[0x12] = 0x0F;  // colour plane enable
  attr_[0x13] = 0x00;  // horizontal panning
  attr_[0x14] = 0x00;  // colour select
  dac_.fill(Rgb6{});
  dac_write_index_ = 0;
  dac_component_ = 0;

  if (mode == 0x04) {
    std::copy(kCgaPalette.begin(), kCgaPalette.end(), attr_.begin());
    attr_[0x10] = 0x01;
    // Only two planes are enabled, so DacIndex looks at the two bits a pixel has in this mode.
    attr_[0x12] = 0x03;
    for (int i = 0; i < 64; ++i) dac_[static_cast<std::size_t>(i)] = CgaDacColour(i);
    // Agrees with the palette just copied: set_cga_colour_register(30h) would give the same
    // registers 1 to 3, namely 13h, 15h and 17h.
    cga_colour_ = 0x30;
    gc_[kGcMode] = 0x30;
    gc_[kGcMisc] = 0x0F;
    gc_[kGcColorDontCare] = 0x00;
  } else {
    std::copy(kEgaPalette.begin(), kEgaPalette.end(), attr_.begin());
    // 0Ch includes the blink bit, so text starts with attribute bit 7 blinking the character.
    attr_[0x10] = mode == 0x12 ? 0x01 : 0x0C;
    for (int i = 0; i < 64; ++i) dac_[static_cast<std::size_t>(i)] = EgaColour(i);
    cga_colour_ = 0x00;
    if (mode == 0x03) {
      gc_[kGcMode] = 0x10;
      gc_[kGcMisc] = 0x0E;
      gc_[kGcColorDontCare] = 0x00;
      seq_[kSeqMapMask] = 0x03;
      // An empty text screen: blanks in light grey on black.
      for (std::size_t i = 0; clear_memory && i < 80 * 25 * 2; i += 2) {
        b800_[i] = 0x20;
        b800_[i + 1] = 0x07;
      }
    }
  }
  Touch();
}

std::uint8_t Vga::DacIndex(std::uint8_t colour_value) const {
  // The plane enable register masks the value first, so a disabled plane counts as 0 in the
  // lookup.
  const std::uint8_t p = attr_[colour_value & attr_[0x12] & 0x0F];
  const std::uint8_t cs = attr_[0x14];
  // Colour select supplies the top four bits here, giving 16 banks of 16 colours: select 3 with
  // palette value 14h gives 34h.
  if (palette_select_bit()) return static_cast<std::uint8_t>(((cs & 0x0F) << 4) | (p & 0x0F));
  // Otherwise only the top two bits come from colour select, giving four banks of 64: select 04h
  // with palette value 14h gives 54h.
  return static_cast<std::uint8_t>((p & 0x3F) | ((cs & 0x0C) << 4));
}

std::uint8_t Vga::Pixel(int x, int y) const {
  const std::size_t offset =
      static_cast<std::size_t>(y) * kBytesPerLine + static_cast<std::size_t>(x >> 3);
  // Bit 7 is the leftmost pixel: x = 10 is bit 5 of the line's second byte. The caller keeps x and
  // y on the screen.
  const int bit = 7 - (x & 7);
  std::uint8_t c = 0;
  for (std::size_t k = 0; k < 4; ++k)
    c |= static_cast<std::uint8_t>(((planes_[k][offset] >> bit) & 1) << k);
  return c;
}

std::uint8_t Vga::CgaPixel(int x, int y) const {
  const std::size_t bank = (y & 1) ? kCgaOddBank : 0;
  const std::size_t offset =
      bank + static_cast<std::size_t>(y >> 1) * 80 + static_cast<std::size_t>(x >> 2);
  // Pixel (5, 3) is in the odd bank, byte 80 + 1, shifted right by 4.
  const int shift = 6 - 2 * (x & 3);
  return static_cast<std::uint8_t>((b800_[offset] >> shift) & 3);
}

Rgb6 Vga::CgaColour(std::uint8_t pixel) const {
  if ((pixel & 3) == 0) {
    // The background comes from the colour register's low four bits.
    const std::uint8_t bg = cga_colour_ & 0x0F;
    // Moves the intensity from bit 3 to bit 4, where CgaDacColour expects it: background 9 becomes
    // DAC register 11h. The attribute registers are not consulted.
    const int i = ((bg & 8) << 1) | (bg & 7);
    return dac_[static_cast<std::size_t>(i)];
  }
  return dac_[DacIndex(pixel & 3)];
}

// The setters from here on change registers directly, leaving the port indexes and the attribute
// flip-flop as a program last set them.
void Vga::set_palette(int i, std::uint8_t v) {
  attr_[static_cast<std::size_t>(i & 0x0F)] = static_cast<std::uint8_t>(v & 0x3F);
  Touch();
}
void Vga::set_attr_mode_control(std::uint8_t v) {
  attr_[0x10] = v;
  Touch();
}
void Vga::set_colour_select(std::uint8_t v) {
  attr_[0x14] = v;
  Touch();
}
void Vga::set_dac(int i, Rgb6 c) {
  // Cut to six bits a component, as writes through the data port are.
  dac_[static_cast<std::size_t>(i & 0xFF)] = {static_cast<std::uint8_t>(c.r & 0x3F),
                                              static_cast<std::uint8_t>(c.g & 0x3F),
                                              static_cast<std::uint8_t>(c.b & 0x3F)};
  Touch();
}
void Vga::set_cga_colour_register(std::uint8_t v) {
  cga_colour_ = v;
  // Palette and intensity bits choose the attribute registers 1-3, as the BIOS does.
  const std::uint8_t base = (v & 0x20) ? 0x03 : 0x02;  // cyan/magenta/white or green/red/brown
  const std::uint8_t intensity = (v & 0x10) ? 0x10 : 0x00;
  // In other modes the value is only remembered; changing registers 1 to 3 there would recolour
  // the 16-colour palette.
  if (mode_ == 0x04) {
    // For v = 0 the three registers become 02h, 04h and 06h, the last shown as brown by the
    // 200-line DAC colours.
    attr_[1] = static_cast<std::uint8_t>((base == 0x03 ? 0x03 : 0x02) | intensity);
    attr_[2] = static_cast<std::uint8_t>((base == 0x03 ? 0x05 : 0x04) | intensity);
    attr_[3] = static_cast<std::uint8_t>((base == 0x03 ? 0x07 : 0x06) | intensity);
  }
  Touch();
}

}  // namespace pcx16
