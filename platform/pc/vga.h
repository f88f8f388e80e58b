// The VGA adapter: display memory (four planes at A000h, the B800h window used by
// the text and CGA modes), the sequencer, graphics controller and attribute
// controller registers that the programs rely on, and the 256 DAC colour registers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pcx16 {

struct Rgb6 {
  std::uint8_t r = 0, g = 0, b = 0;  // 0..63 each
  bool operator==(const Rgb6&) const = default;
};

struct Rgb8 {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb8&) const = default;
};

// A 6-bit DAC component as the monitor shows it in 8 bits.
constexpr std::uint8_t Dac6To8(std::uint8_t c) {
  return static_cast<std::uint8_t>(((c & 0x3F) << 2) | ((c & 0x3F) >> 4));
}
constexpr Rgb8 ToRgb8(Rgb6 c) { return {Dac6To8(c.r), Dac6To8(c.g), Dac6To8(c.b)}; }

enum class VideoMode : std::uint8_t {
  kText80x25 = 0x03,
  kCga320x200x4 = 0x04,
  kVga640x480x16 = 0x12,
};

class Vga {
 public:
  static constexpr std::size_t kPlaneBytes = 0x10000;  // 64 KiB per plane
  static constexpr std::size_t kB800Bytes = 0x8000;    // 32 KiB at B800h
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 480;
  static constexpr int kBytesPerLine = 80;
  static constexpr int kTextColumns = 80;
  static constexpr int kTextRows = 25;
  static constexpr std::uint16_t kCgaOddBank = 0x2000;  // BA00h relative to B800h

  // I/O ports the programs and the BIOS use.
  static constexpr std::uint16_t kSeqIndex = 0x3C4;
  static constexpr std::uint16_t kSeqData = 0x3C5;
  static constexpr std::uint16_t kGcIndex = 0x3CE;
  static constexpr std::uint16_t kGcData = 0x3CF;
  static constexpr std::uint16_t kAttrPort = 0x3C0;
  static constexpr std::uint16_t kDacWriteIndex = 0x3C8;
  static constexpr std::uint16_t kDacData = 0x3C9;
  static constexpr std::uint16_t kInputStatus1 = 0x3DA;

  // Sequencer / graphics controller register numbers.
  static constexpr int kSeqMapMask = 2;
  static constexpr int kGcSetReset = 0, kGcEnableSetReset = 1, kGcColorCompare = 2,
                       kGcDataRotate = 3, kGcReadMap = 4, kGcMode = 5, kGcMisc = 6,
                       kGcColorDontCare = 7, kGcBitMask = 8;

  Vga();

  // Port access; the PC splits 16-bit writes into two of these.
  void Out8(std::uint16_t port, std::uint8_t value);
  std::uint8_t In8(std::uint16_t port);
  // OUT DX,AX at the sequencer's index port: the index, then its register.
  // The loaders change the map mask this way at every plane row, so it stays
  // out of the general port decoding.
  void OutSequencer16(std::uint16_t value) {
    seq_index_ = static_cast<std::uint8_t>(value & 0xFF);
    if (seq_index_ < seq_.size()) seq_[seq_index_] = static_cast<std::uint8_t>(value >> 8);
  }

  // Processor access to the A000h window, through the graphics controller
  // (write modes 0-3 with latches, rotate, function, bit mask, map mask).
  void WriteA000(std::uint16_t offset, std::uint8_t value);
  std::uint8_t ReadA000(std::uint16_t offset);
  // True in the state the graphics interface leaves between operations (write
  // mode 0, function replace, no rotation, set/reset disabled, bit mask FFh):
  // a processor write then stores its byte unchanged into each plane the map
  // mask enables, so a loader may store into plane() itself and Touch() after.
  bool PlainWrites() const {
    return (gc_[kGcMode] & 3) == 0 && (gc_[kGcDataRotate] & 0x1F) == 0 &&
           (gc_[kGcEnableSetReset] & 0x0F) == 0 && gc_[kGcBitMask] == 0xFF;
  }

  // Processor access to B800h (text cells, CGA banks).
  void WriteB800(std::uint16_t offset, std::uint8_t value);
  std::uint8_t ReadB800(std::uint16_t offset) const;

  // Loads the registers and DAC colours that a BIOS mode set gives, and clears
  // display memory unless told to keep it (mode number with bit 7 set). Used by
  // the BIOS mode-set service.
  void LoadModeRegisters(std::uint8_t mode, bool clear_memory = true);

  // Colour path: the DAC register that colour value c (0..15) shows.
  std::uint8_t DacIndex(std::uint8_t colour_value) const;
  Rgb6 ShownColour(std::uint8_t colour_value) const { return dac_[DacIndex(colour_value)]; }

  // Colour value of pixel (x, y) in the 640 x 480 planar mode.
  std::uint8_t Pixel(int x, int y) const;
  // Two-bit pixel of the CGA screen, 320 x 200.
  std::uint8_t CgaPixel(int x, int y) const;
  // The colour a CGA pixel value 0..3 shows.
  Rgb6 CgaColour(std::uint8_t pixel) const;

  // Direct state, for the BIOS, the hosts and tests.
  std::uint8_t mode() const { return mode_; }
  std::array<std::uint8_t, kPlaneBytes>& plane(int k) {
    return planes_[static_cast<std::size_t>(k)];
  }
  const std::array<std::uint8_t, kPlaneBytes>& plane(int k) const {
    return planes_[static_cast<std::size_t>(k)];
  }
  std::array<std::uint8_t, kB800Bytes>& b800() { return b800_; }
  const std::array<std::uint8_t, kB800Bytes>& b800() const { return b800_; }

  std::uint8_t seq_index() const { return seq_index_; }
  std::uint8_t seq(int reg) const { return seq_[static_cast<std::size_t>(reg)]; }
  std::uint8_t map_mask() const { return seq_[kSeqMapMask]; }
  std::uint8_t gc_index() const { return gc_index_; }
  std::uint8_t gc(int reg) const { return gc_[static_cast<std::size_t>(reg)]; }
  void set_gc(int reg, std::uint8_t v) { gc_[static_cast<std::size_t>(reg)] = v; }

  std::uint8_t palette(int i) const { return attr_[static_cast<std::size_t>(i)]; }
  void set_palette(int i, std::uint8_t v);
  std::uint8_t attr_mode_control() const { return attr_[0x10]; }
  void set_attr_mode_control(std::uint8_t v);
  std::uint8_t overscan() const { return attr_[0x11]; }
  std::uint8_t colour_plane_enable() const { return attr_[0x12]; }
  std::uint8_t colour_select() const { return attr_[0x14]; }
  void set_colour_select(std::uint8_t v);
  bool palette_select_bit() const { return (attr_[0x10] & 0x80) != 0; }

  const Rgb6& dac(int i) const { return dac_[static_cast<std::size_t>(i)]; }
  void set_dac(int i, Rgb6 c);

  // CGA colour state (mode 04h): background/border colour and palette choice,
  // as the BIOS keeps them in the colour select port 3D9h.
  std::uint8_t cga_colour_register() const { return cga_colour_; }
  void set_cga_colour_register(std::uint8_t v);

  // Bumped on every change that can alter what the screen shows; hosts present
  // only when it moved.
  std::uint64_t generation() const { return generation_; }
  void Touch() { ++generation_; }

 private:
  std::uint8_t mode_ = 0x03;
  std::array<std::array<std::uint8_t, kPlaneBytes>, 4> planes_{};
  std::array<std::uint8_t, kB800Bytes> b800_{};
  std::array<std::uint8_t, 4> latches_{};

  std::uint8_t seq_index_ = 0;
  std::array<std::uint8_t, 5> seq_{};
  std::uint8_t gc_index_ = 0;
  std::array<std::uint8_t, 9> gc_{};
  std::uint8_t attr_index_ = 0;
  bool attr_flipflop_data_ = false;
  std::array<std::uint8_t, 0x15> attr_{};
  std::uint8_t dac_write_index_ = 0;
  int dac_component_ = 0;
  std::array<Rgb6, 256> dac_{};
  std::uint8_t cga_colour_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace pcx16
