#include "pcxshow/pcxshow.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/machine.h"

namespace pcxshow {

namespace hdr = pcxheader;

ScreenPlace PcxShow::ScreenOffset(std::int16_t line, std::int16_t x) {
  // x >> 3 on a signed value rounds towards minus infinity, also for negative x.
  const auto offset = static_cast<std::uint16_t>(80 * line + (x >> 3));
  return {offset, static_cast<std::uint8_t>(x & 7)};
}

std::uint16_t PcxShow::HeaderWord(int offset) const {
  const std::uint8_t* b = s_.ReadBuffer();
  return static_cast<std::uint16_t>(b[offset] | (b[offset + 1] << 8));
}

void PcxShow::ReadPcxBlock() {
  // Whole blocks; the count read and any error are not looked at, so after the
  // end of the file the buffer keeps what it held.
  m_.dos.Read(s_.FileHandle, s_.ReadBuffer(), PcxState::kReadBufferBytes);
  s_.ReadIndex = 0;
}

void PcxShow::SetMapMask(std::uint8_t mask) {
  m_.Out16(pcx16::Vga::kSeqIndex, static_cast<std::uint16_t>((mask << 8) | 0x02));
}

void PcxShow::ClosePicture() { m_.dos.Close(s_.FileHandle); }

bool PcxShow::OpenPicture(const PString<255>& name, std::uint16_t& error) {
  std::uint8_t* area = s_.NameArea();
  std::copy_n(reinterpret_cast<const std::uint8_t*>(name.text.data()), name.length, area);
  area[name.length] = 0;
  // DOS takes the name up to its NUL.
  const auto* chars = reinterpret_cast<const char*>(area);
  const std::string_view dos_name(chars,
                                  ::strnlen(chars, static_cast<std::size_t>(name.length) + 1));
  const pcx16::DosResult r = m_.dos.Open(dos_name, 0x00);
  if (!r.ok()) {
    error = r.error;
    return false;
  }
  s_.FileHandle = r.value;
  ReadPcxBlock();
  return true;
}

std::uint16_t PcxShow::ShowPcx(const PString<255>& name) {
  std::uint16_t error = 0;
  if (!OpenPicture(name, error)) return error;

  const std::uint8_t* header = s_.ReadBuffer();
  if (header[hdr::kManufacturer] != 0x0A || header[hdr::kBitsPerPixel] != 1) {
    ClosePicture();
    return 0;
  }
  s_.PlaneCount = header[hdr::kNPlanes];
  s_.RowBytes = static_cast<std::int16_t>(HeaderWord(hdr::kBytesPerLine));
  s_.LineNumber = 0;
  s_.LineCount = static_cast<std::int16_t>(
      static_cast<std::uint16_t>(HeaderWord(hdr::kYmax) - HeaderWord(hdr::kYmin) + 1));

  // Palette: 8-bit components to the DAC's 6 bits, through 16-colour paging.
  std::uint8_t rgb[48];
  for (int i = 0; i < 48; ++i) rgb[i] = static_cast<std::uint8_t>(header[hdr::kColorMap + i] >> 2);
  m_.bios.SelectDacPaging(0x00, 0x01);
  m_.bios.LoadDacBlock(0, 16, rgb);

  s_.ReadIndex = hdr::kSize;
  std::uint16_t line_offset = ScreenOffset(0, 0).offset;
  pcx16::Vga& vga = m_.vga;
  const bool four_planes = s_.PlaneCount == 4;
  do {
    std::uint8_t mask = 0x01;
    if (four_planes) SetMapMask(mask);
    std::int16_t column = 0;
    const bool line_shown = s_.LineNumber >= 0 && s_.LineNumber <= 479;
    bool line_done = false;
    while (!line_done) {
      std::uint8_t data = 0, count = 0;
      TakeItem(data, count);
      // The test for more repetitions comes after the write, so a count of 0 writes once.
      do {
        if (line_shown && column >= 0 && column <= 79) {
          vga.WriteA000(static_cast<std::uint16_t>(line_offset + column), data);
        }
        column = static_cast<std::int16_t>(column + 1);
        if (column >= s_.RowBytes) {
          const auto next = static_cast<std::uint8_t>((mask << 1) & 0x0F);
          if (four_planes && next != 0) {
            mask = next;
            SetMapMask(mask);
            column = 0;
          } else {
            line_done = true;  // what the run still had to give is dropped
            break;
          }
        }
      } while (count > 1 && --count > 0);
    }
    line_offset = static_cast<std::uint16_t>(line_offset + 80);
    s_.LineNumber = static_cast<std::int16_t>(s_.LineNumber + 1);
  } while (s_.LineNumber < s_.LineCount);

  SetMapMask(0x0F);
  ClosePicture();
  return 0;
}

void PcxShow::SetVideoMode(std::uint16_t mode) {
  m_.bios.SetMode(static_cast<std::uint8_t>(mode & 0xFF));
}

std::uint16_t PcxShow::ShowPcxScreen(const PString<255>& name) {
  std::uint16_t error = 0;
  if (!OpenPicture(name, error)) return error;
  const std::uint8_t* header = s_.ReadBuffer();
  bool accepted = header[hdr::kManufacturer] == 0x0A && header[hdr::kBitsPerPixel] == 1;
  if (accepted) {
    s_.ScreenBytes = static_cast<std::uint16_t>((HeaderWord(hdr::kYmax) + 1u) * 80u);
    accepted = header[hdr::kNPlanes] == 4 && HeaderWord(hdr::kBytesPerLine) == 80;
  }
  if (!accepted) {
    ClosePicture();
    return 0;
  }
  s_.ReadIndex = hdr::kSize;
  std::uint16_t line_offset = 0;
  pcx16::Vga& vga = m_.vga;
  do {
    std::uint8_t mask = 0x01;
    SetMapMask(mask);
    std::uint16_t column = 0;
    bool line_done = false;
    while (!line_done) {
      std::uint8_t data = 0, count = 0;
      TakeItem(data, count);
      do {
        vga.WriteA000(static_cast<std::uint16_t>(line_offset + column), data);
        if (++column >= 80) {
          const auto next = static_cast<std::uint8_t>((mask << 1) & 0x0F);
          if (next != 0) {
            mask = next;
            SetMapMask(mask);
            column = 0;
          } else {
            line_done = true;
            break;
          }
        }
      } while (count > 1 && --count > 0);
    }
    line_offset = static_cast<std::uint16_t>(line_offset + 80);
  } while (line_offset < s_.ScreenBytes);
  SetMapMask(0x0F);
  ClosePicture();
  return 0;
}

std::uint16_t PcxShow::ShowPcxCga(const PString<255>& name) {
  std::uint16_t error = 0;
  if (!OpenPicture(name, error)) return error;
  const std::uint8_t* header = s_.ReadBuffer();
  if (header[hdr::kManufacturer] != 0x0A || header[hdr::kBitsPerPixel] != 2 ||
      header[hdr::kNPlanes] != 1 || HeaderWord(hdr::kBytesPerLine) != 80) {
    ClosePicture();
    return 0;
  }
  s_.ReadIndex = hdr::kSize;
  pcx16::Vga& vga = m_.vga;
  std::uint16_t bank = 0;  // B800h; the odd bank lies 2000h higher (BA00h)
  std::uint16_t line_offset = 0;
  for (;;) {
    std::uint16_t column = 0;
    // A run is not tested against the line's end: it goes on into the bytes
    // that follow in the same bank (at most 62 beyond the line).
    do {
      std::uint8_t data = 0, count = 0;
      TakeItem(data, count);
      do {
        vga.WriteB800(static_cast<std::uint16_t>(bank + line_offset + column), data);
        ++column;
      } while (count > 1 && --count > 0);
    } while (column < 80);
    bank ^= pcx16::Vga::kCgaOddBank;
    if (bank != 0) continue;
    line_offset = static_cast<std::uint16_t>(line_offset + 80);
    if (line_offset >= 8000) break;
  }
  ClosePicture();
  return 0;
}

}  // namespace pcxshow
