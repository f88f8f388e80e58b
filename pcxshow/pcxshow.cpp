#include "pcxshow/pcxshow.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "platform/machine.h"

namespace pcxshow {

namespace hdr = pcxheader;

namespace {

using Block = std::array<std::uint8_t, 16>;

Block Sixteen(std::uint8_t v) {
  Block b;
  b.fill(v);
  return b;
}

// n copies of v at p, n >= 16, in sixteen-byte stores.
void FillWide(std::uint8_t* p, std::uint8_t v, std::size_t n) {
  const Block b = Sixteen(v);
  for (std::size_t i = 0; i + 16 <= n; i += 16) std::memcpy(p + i, b.data(), 16);
  std::memcpy(p + n - 16, b.data(), 16);
}

void Fill(std::uint8_t* p, std::uint8_t v, std::size_t n) {
  if (n >= 16) {
    FillWide(p, v, n);
  } else {
    for (std::size_t i = 0; i < n; ++i) p[i] = v;
  }
}

// Eight bytes of picture data starting at an item, classified by which of them
// are C0h or more: which are count bytes, how many bytes the whole items among
// them take, how many bytes of picture they give when no count is above 1,
// and where each of those bytes comes from.
struct Window {
  std::uint64_t counts = 0;  // 80h in each count byte
  std::uint8_t consumed = 0, produced = 0;
  std::array<std::uint8_t, 8> from{};
};

constexpr std::array<Window, 256> MakeWindows() {
  std::array<Window, 256> table{};
  for (unsigned high = 0; high < 256; ++high) {
    Window& w = table[high];
    unsigned p = 0;
    while (p < 8) {
      if ((high >> p) & 1u) {
        if (p == 7) break;  // its data byte lies beyond: the next window's item
        w.counts |= std::uint64_t{0x80} << (8 * p);
        w.from[w.produced++] = static_cast<std::uint8_t>(p + 1);
        p += 2;
      } else {
        w.from[w.produced++] = static_cast<std::uint8_t>(p);
        p += 1;
      }
    }
    w.consumed = static_cast<std::uint8_t>(p);
  }
  return table;
}
constexpr std::array<Window, 256> kWindows = MakeWindows();

constexpr std::size_t kBlock = pcxshow::PcxState::kReadBufferBytes;

// A run under way: its data byte and the repetitions still due.
struct Run {
  std::uint8_t data = 0;
  int repeats = 0;
};

// Decodes into one shown plane row held in a single plane, while the items lie
// wholly in the buffer, until the row is full (column >= row_end; run keeps
// what its last item still had to give) or fewer than two bytes are left in
// the buffer (column < row_end, run empty). The row shows its first `shown`
// columns (at most 80, at most row_end). Every column before row_end is
// written before the row ends, so a store may run on past its item's end
// within the shown columns: the items that follow overwrite those bytes.
void DecodeRow(const std::uint8_t* buffer, std::size_t& index, std::uint8_t* row, int& column_io,
               int row_end, int shown, Run& run) {
  std::size_t i = index;
  int column = column_io;
  std::uint8_t data = run.data;
  int repeats = run.repeats;
  bool lone = false;
  for (;;) {
    if (repeats > 0) {
      const int n = std::min(repeats, row_end - column);
      if (column + 16 <= shown) {
        if (n <= 16) {
          std::memcpy(row + column, Sixteen(data).data(), 16);
        } else {
          FillWide(row + column, data, static_cast<std::size_t>(std::min(n, shown - column)));
        }
      } else if (column < shown) {
        Fill(row + column, data, static_cast<std::size_t>(std::min(column + n, shown) - column));
      }
      column += n;
      repeats -= n;
      if (column >= row_end) break;
    }
    // Lone bytes come in stretches (noise, dithering), runs too (flat areas):
    // eight file bytes at a time are tried after a lone byte.
    if (lone) {
      while (i + 8 <= kBlock && column < shown) {
        std::uint64_t w = 0;
        std::memcpy(&w, buffer + i, 8);
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
        // Bit 7 of each byte of C0h or more, gathered into one byte.
        const std::uint64_t high = w & (w << 1) & 0x8080808080808080ull;
        const Window& win = kWindows[((high >> 7) * 0x0102040810204080ull) >> 56];
        // Counts of 2 or more are runs.
        const std::uint64_t many =
            ((w & 0x3E3E3E3E3E3E3E3Eull) + 0x7F7F7F7F7F7F7F7Full) & 0x8080808080808080ull;
        if ((many & win.counts) != 0) break;
        std::uint8_t* out = row + column;
        const std::uint8_t* in = buffer + i;
        if (column + 8 <= shown) {
          for (std::size_t k = 0; k < 8; ++k) out[k] = in[win.from[k]];
        } else {
          // The row's last shown columns: only when the window's bytes fit.
          if (column + win.produced > shown) break;
          for (std::size_t k = 0; k < win.produced; ++k) out[k] = in[win.from[k]];
        }
        i += win.consumed;
        column += win.produced;
      }
      if (column >= row_end) break;
    }
    if (i + 1 >= kBlock) break;  // an item that may straddle two blocks
    const std::uint8_t b = buffer[i];
    const bool counted = b >= 0xC0;
    data = buffer[i + (counted ? 1 : 0)];
    // A count of 0 writes once too: the test for more comes after the write.
    repeats = counted ? std::max(b & 0x3F, 1) : 1;
    i += counted ? 2 : 1;
    lone = repeats == 1;
  }
  index = i;
  column_io = column;
  run = {data, repeats};
}

}  // namespace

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
  const int row_bytes = s_.RowBytes;
  // In the adapter's default write state a processor write is a plain store
  // into the planes the map mask enables: store there directly, with the planes
  // looked up once per plane row, and account the change once at the end.
  const bool plain = vga.PlainWrites();
  std::array<std::uint8_t*, 4> planes{};
  std::size_t plane_count = 0;
  auto choose_planes = [&] {
    plane_count = 0;
    const std::uint8_t enabled = vga.map_mask();
    for (int k = 0; k < 4; ++k)
      if (enabled & (1 << k)) planes[plane_count++] = vga.plane(k).data();
  };
  if (!four_planes) choose_planes();  // the mask stays as found for the whole picture
  // Writes columns [from, to) of the current plane row, 0 <= from < to <= 80.
  auto store = [&](int from, int to, std::uint8_t data) {
    const std::size_t at = static_cast<std::size_t>(line_offset) + static_cast<std::size_t>(from);
    const auto n = static_cast<std::size_t>(to - from);
    if (plain) {
      for (std::size_t k = 0; k < plane_count; ++k) Fill(planes[k] + at, data, n);
    } else {
      for (std::size_t i = 0; i < n; ++i) vga.WriteA000(static_cast<std::uint16_t>(at + i), data);
    }
  };
  std::size_t index = s_.ReadIndex;
  const std::uint8_t* buffer = s_.ReadBuffer();
  auto refill_when_due = [&] {
    if (index >= kBlock) {
      ReadPcxBlock();
      index = 0;
    }
  };
  auto take_byte = [&] {
    const std::uint8_t b = buffer[index++];
    refill_when_due();
    return b;
  };
  // A plane row ends once its column reaches RowBytes; a row length of 0 or
  // below (8000h and more) still takes one byte per row.
  const int row_end = std::max<int>(row_bytes, 1);
  // The columns of a plane row that are shown.
  const int shown_bytes = std::min(row_end, 80);
  do {
    std::uint8_t mask = 0x01;
    if (four_planes) {
      SetMapMask(mask);
      choose_planes();
    }
    const bool line_shown = s_.LineNumber >= 0 && s_.LineNumber <= 479;
    int column = 0;
    Run run;
    for (;;) {
      if (plain && plane_count == 1 && line_shown && row_bytes > 0) {
        DecodeRow(buffer, index, planes[0] + line_offset, column, row_end, shown_bytes, run);
        refill_when_due();
      }
      if (column < row_end && run.repeats == 0) {
        run.data = take_byte();
        run.repeats = 1;
        if (run.data >= 0xC0) {
          run.repeats = std::max(run.data & 0x3F, 1);
          run.data = take_byte();
        }
      }
      while (run.repeats > 0 && column < row_end) {
        const int n = std::min(run.repeats, row_end - column);
        if (line_shown && column < 80) store(column, std::min(column + n, 80), run.data);
        column += n;
        run.repeats -= n;
      }
      if (column >= row_end) {
        // On into the next plane; otherwise the line is finished, and what the
        // run still had to give is dropped.
        const auto next = static_cast<std::uint8_t>((mask << 1) & 0x0F);
        if (!four_planes || next == 0) break;
        mask = next;
        SetMapMask(mask);
        choose_planes();
        column = 0;
      }
    }
    line_offset = static_cast<std::uint16_t>(line_offset + 80);
    s_.LineNumber = static_cast<std::int16_t>(s_.LineNumber + 1);
  } while (s_.LineNumber < s_.LineCount);
  s_.ReadIndex = static_cast<std::uint16_t>(index);
  if (plain) vga.Touch();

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
