// pcxshow: puts PCX pictures on the screen by decoding them straight into
// display memory, without the graphics interface.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/runtime/pstring.h"

namespace pcx16 {
class Machine;
}

namespace pcxshow {

using pcx16::PString;
class ItemReader;

// The module's one state, shared by all its entries and kept between calls.
struct PcxState {
  static constexpr std::size_t kNameAreaBytes = 32;
  static constexpr std::size_t kReadBufferBytes = 1024;

  std::uint16_t FileHandle = 0;
  std::int16_t LineNumber = 0;
  std::int16_t RowBytes = 0;
  std::int16_t LineCount = 0;
  std::uint16_t ScreenBytes = 0;
  std::uint8_t PlaneCount = 0;
  // NameArea lies directly in front of ReadBuffer: a long name runs on into the
  // buffer, which is filled only after the file has been opened.
  std::array<std::uint8_t, kNameAreaBytes + kReadBufferBytes> NameAndBuffer{};
  std::uint16_t ReadIndex = 0;

  std::uint8_t* NameArea() { return NameAndBuffer.data(); }
  std::uint8_t* ReadBuffer() { return NameAndBuffer.data() + kNameAreaBytes; }
  const std::uint8_t* ReadBuffer() const { return NameAndBuffer.data() + kNameAreaBytes; }
};

struct ScreenPlace {
  std::uint16_t offset;  // display-memory offset of the byte
  std::uint8_t bit;      // x AND 7
};

// The loader on one machine. A program holds one for its whole run.
class PcxShow {
 public:
  explicit PcxShow(pcx16::Machine& machine);
  ~PcxShow();
  PcxShow(const PcxShow&) = delete;
  PcxShow& operator=(const PcxShow&) = delete;

  // 16-colour pictures into the four planes and DAC registers 0-15. Returns the
  // DOS error code of a failed open, otherwise 0.
  std::uint16_t ShowPcx(const PString<255>& name);

  // Sets the BIOS video mode to the low byte of mode.
  void SetVideoMode(std::uint16_t mode);
  // Full-screen four-plane pictures, no clipping, colour registers untouched.
  std::uint16_t ShowPcxScreen(const PString<255>& name);
  // 320 x 200 four-colour pictures into the interleaved CGA memory.
  std::uint16_t ShowPcxCga(const PString<255>& name);

  static ScreenPlace ScreenOffset(std::int16_t line, std::int16_t x);

  // The module's state as the entries left it (lines below the display
  // still to be taken are taken first).
  PcxState& state() {
    TakeHiddenLines();
    return s_;
  }

 private:
  // Steps shared by the entries: name into NameArea, open, first block.
  bool OpenPicture(const PString<255>& name, std::uint16_t& error);
  // Reads the next block; returns the count read (0 at the file's end).
  std::uint16_t ReadPcxBlock();
  // An entry's first block, after the last picture's hidden lines are taken
  // where their leftovers may show through a short read.
  void ReadFirstBlock();
  // Lines below the display left to take, and their taking.
  struct HiddenLines;
  void TakeHiddenLines();
  // The line-by-line decoding of the four-plane loaders (pcxshow.cpp).
  struct Layout;
  class FileBlocks;
  void DecodeLines(const Layout& layout, int lines, int stored_lines);
  void StoreLines(ItemReader& reader, const Layout& layout, int lines, std::uint16_t offset);
  void StoreLine(ItemReader& reader, const Layout& layout, std::uint16_t offset, std::uint8_t* row);
  void PutLine(std::uint16_t offset, const std::uint8_t* rows);
  void PutRow(const Layout& layout, int k, const std::uint8_t* bytes, std::uint16_t offset);
  std::uint16_t HeaderWord(std::size_t offset) const;
  void SetMapMask(std::uint8_t mask);
  void ClosePicture();

  pcx16::Machine& m_;
  PcxState s_;
  std::unique_ptr<HiddenLines> hidden_;
};

}  // namespace pcxshow
