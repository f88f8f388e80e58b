#include "pcxshow/pcxshow.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "pcxfile/header.h"
#include "pcxshow/item_reader.h"
#include "platform/runtime/machine.h"

namespace pcxshow {

namespace hdr = pcxfile::offset;
using pcxfile::kManufacturerPcx;

namespace {

constexpr int kShownColumns = 80;
constexpr int kShownLines = 480;
// One line of up to four rows of 80 columns, with room for the wide stores.
constexpr std::size_t kLineRoom = 4 * kShownColumns + kRowSlack;

}  // namespace

// How the lines of a picture lie in the file and go to the display.
struct PcxShow::Layout {
  int row_columns;  // a plane row ends once its column reaches this
  int rows;         // plane rows per line: 4 (planes 0-3 in turn) or 1
  int shown;        // the columns of a plane row that reach display memory
  bool plain;       // processor writes are plain stores (Vga::PlainWrites)
};

// The picture file's blocks, through DOS.
class PcxShow::FileBlocks final : public BlockSource {
 public:
  explicit FileBlocks(PcxShow& pcx) : pcx_(pcx) {}
  std::size_t ReadBlock(std::uint8_t*) override { return pcx_.ReadPcxBlock(); }

 private:
  PcxShow& pcx_;
};

// The lines of the last picture below the display, not taken yet: they can
// change nothing but the block buffer and the read index, which only the
// next entry's short first read or a look at the state can show. Their
// file, handed over by DOS when the picture was closed, waits here.
struct PcxShow::HiddenLines {
  std::unique_ptr<pcx16::HandedOverFile> file;
  ReaderPlace place;
  std::int64_t lines, columns;
};

namespace {

// The rest of a handed-over picture file, block by block.
class HandedOverBlocks final : public BlockSource {
 public:
  explicit HandedOverBlocks(pcx16::HandedOverFile& file) : file_(file) {}
  std::size_t ReadBlock(std::uint8_t* buffer) override {
    return file_.Read(buffer, PcxState::kReadBufferBytes);
  }

 private:
  pcx16::HandedOverFile& file_;
};

}  // namespace

PcxShow::PcxShow(pcx16::Machine& machine) : m_(machine) {}

PcxShow::~PcxShow() = default;

void PcxShow::TakeHiddenLines() {
  if (!hidden_) return;
  HandedOverBlocks blocks(*hidden_->file);
  ItemReader reader(s_.ReadBuffer(), hidden_->place, blocks);
  reader.SkipLines(hidden_->lines, hidden_->columns);
  s_.ReadIndex = static_cast<std::uint16_t>(reader.index());
  hidden_.reset();
}

void PcxShow::ReadFirstBlock() {
  if (!hidden_) {
    ReadPcxBlock();
    return;
  }
  // A whole block replaces everything the hidden lines would have left.
  std::array<std::uint8_t, PcxState::kReadBufferBytes> block;
  const pcx16::DosResult r = m_.dos.Read(s_.FileHandle, block.data(), PcxState::kReadBufferBytes);
  if (r.value < block.size()) TakeHiddenLines();
  hidden_.reset();
  std::copy_n(block.begin(), r.value, s_.ReadBuffer());
  s_.ReadIndex = 0;
}

ScreenPlace PcxShow::ScreenOffset(std::int16_t line, std::int16_t x) {
  // x >> 3 on a signed value rounds towards minus infinity, also for negative x.
  const auto offset = static_cast<std::uint16_t>(80 * line + (x >> 3));
  return {offset, static_cast<std::uint8_t>(x & 7)};
}

std::uint16_t PcxShow::HeaderWord(std::size_t offset) const {
  const std::uint8_t* b = s_.ReadBuffer();
  return static_cast<std::uint16_t>(b[offset] | (b[offset + 1] << 8));
}

std::uint16_t PcxShow::ReadPcxBlock() {
  // Whole blocks; the decoding does not look at the count read or any error,
  // so after the end of the file the buffer keeps what it held. The count
  // tells the reader when that is.
  const pcx16::DosResult r =
      m_.dos.Read(s_.FileHandle, s_.ReadBuffer(), PcxState::kReadBufferBytes);
  s_.ReadIndex = 0;
  return r.value;
}

void PcxShow::SetMapMask(std::uint8_t mask) {
  m_.Out16(pcx16::Vga::kSeqIndex, static_cast<std::uint16_t>((mask << 8) | 0x02));
}

void PcxShow::ClosePicture() { m_.dos.Close(s_.FileHandle); }

bool PcxShow::OpenPicture(const PString<255>& name, std::uint16_t& error) {
  // A long name runs on into the block buffer: over what the hidden lines
  // leave there.
  if (name.length >= PcxState::kNameAreaBytes) TakeHiddenLines();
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
  ReadFirstBlock();
  return true;
}

std::uint16_t PcxShow::ShowPcx(const PString<255>& name) {
  std::uint16_t error = 0;
  if (!OpenPicture(name, error)) return error;

  const std::uint8_t* header = s_.ReadBuffer();
  if (header[hdr::kManufacturer] != kManufacturerPcx || header[hdr::kBitsPerPixel] != 1) {
    ClosePicture();
    return 0;
  }
  s_.PlaneCount = header[hdr::kNPlanes];
  s_.RowBytes = static_cast<std::int16_t>(HeaderWord(hdr::kBytesPerLine));
  s_.LineNumber = 0;
  s_.LineCount = static_cast<std::int16_t>(
      static_cast<std::uint16_t>(HeaderWord(hdr::kYmax) - HeaderWord(hdr::kYmin) + 1));

  // Palette: 8-bit components to the DAC's 6 bits, through 16-colour paging.
  std::uint8_t rgb[pcxfile::kColorMapBytes];
  for (std::size_t i = 0; i < pcxfile::kColorMapBytes; ++i)
    rgb[i] = static_cast<std::uint8_t>(header[hdr::kColorMap + i] >> 2);
  m_.bios.SelectDacPaging(0x00, 0x01);
  m_.bios.LoadDacBlock(0, 16, rgb);

  // A plane row ends once its column reaches RowBytes; a row length of 0 or
  // below (8000h and more) still takes one byte per row. With four planes a
  // line has one row per plane, otherwise one row into the planes the map
  // mask enables as found. The body runs at least once, and only lines 0-479
  // reach the display.
  const int row_columns = std::max<int>(s_.RowBytes, 1);
  const Layout layout{row_columns, s_.PlaneCount == 4 ? 4 : 1, std::min(row_columns, kShownColumns),
                      m_.vga.PlainWrites()};
  const int lines = std::max<int>(s_.LineCount, 1);
  DecodeLines(layout, lines, std::min(lines, kShownLines));
  s_.LineNumber = static_cast<std::int16_t>(lines);
  return 0;
}

void PcxShow::DecodeLines(const Layout& layout, int lines, int stored_lines) {
  s_.ReadIndex = pcxfile::kHeaderBytes;
  FileBlocks blocks(*this);
  ItemReader reader(s_.ReadBuffer(), s_.ReadIndex, blocks);
  StoreLines(reader, layout, stored_lines, ScreenOffset(0, 0).offset);
  // Lines that cannot reach the display: nothing is stored; the map mask
  // still goes through the planes of each.
  const std::int64_t hidden = lines - stored_lines;
  // Unwatched, they leave nothing the closing 0Fh write does not replace.
  if (hidden > 0 && layout.rows == 4 && m_.port_writes != nullptr) {
    for (int n = stored_lines; n < lines; ++n)
      for (int k = 0; k < 4; ++k) SetMapMask(static_cast<std::uint8_t>(1 << k));
  }
  if (layout.plain) m_.vga.Touch();
  SetMapMask(0x0F);
  const std::int64_t hidden_columns = std::int64_t{layout.rows} * layout.row_columns;
  if (hidden > 0) {
    // Their items are taken when what they leave behind is looked at, from
    // the file DOS hands over as the picture is closed. A pipe or a device
    // cannot wait: read on now.
    if (auto file = m_.dos.HandOver(s_.FileHandle)) {
      hidden_ = std::make_unique<HiddenLines>(
          HiddenLines{std::move(file), reader.place(), hidden, hidden_columns});
      return;
    }
    reader.SkipLines(hidden, hidden_columns);
  }
  s_.ReadIndex = static_cast<std::uint16_t>(reader.index());
  ClosePicture();
}

// The first `lines` lines decoded and put from offset on, one display line
// after another.
void PcxShow::StoreLines(ItemReader& reader, const Layout& layout, int lines,
                         std::uint16_t offset) {
  // Two lines of up to four rows of 80 columns, with room for the wide stores.
  alignas(16) std::array<std::uint8_t, 2 * kLineRoom> rows{};
  if (layout.row_columns == kShownColumns && layout.rows == 4 && layout.plain) {
    // The usual picture: four whole 80-byte rows, each stored straight into
    // the plane the map mask then enables alone. A line is put out while the
    // next one is decoded: its bytes have left the processor's store queue
    // by then, so the copy does not wait for them; the last one at the end.
    const auto store = [&](const auto& put) {
      std::uint8_t* decoded = rows.data();
      std::uint8_t* before = rows.data() + kLineRoom;
      for (int n = 0; n < lines; ++n) {
        Run run;
        reader.Decode(decoded, 4 * kShownColumns, run);
        if (n > 0) put(static_cast<std::uint16_t>(offset - kShownColumns), before);
        std::swap(decoded, before);
        offset = static_cast<std::uint16_t>(offset + kShownColumns);
      }
      put(static_cast<std::uint16_t>(offset - kShownColumns), before);
    };
    if (m_.port_writes == nullptr) {
      // Unwatched, the map mask writes of each line leave nothing that the
      // closing 0Fh write does not replace: the planes alone are written.
      // In one loop with the planes' addresses at hand: a call per line
      // costs as much as the copies.
      std::array<std::uint8_t*, 4> planes;
      for (int k = 0; k < 4; ++k) planes[static_cast<std::size_t>(k)] = m_.vga.plane(k).data();
      store([&planes](std::uint16_t at, const std::uint8_t* line) {
        for (std::size_t k = 0; k < 4; ++k)
          std::memcpy(planes[k] + at, line + k * kShownColumns, kShownColumns);
      });
    } else {
      store([this](std::uint16_t at, const std::uint8_t* line) { PutLine(at, line); });
    }
    return;
  }
  for (int n = 0; n < lines; ++n) {
    StoreLine(reader, layout, offset, rows.data());
    offset = static_cast<std::uint16_t>(offset + kShownColumns);
  }
}

// A line's rows decoded and put at offset. A run goes on from one plane row
// into the next; what it still has to give at the line's end is dropped.
void PcxShow::StoreLine(ItemReader& reader, const Layout& layout, std::uint16_t offset,
                        std::uint8_t* row) {
  Run run;
  if (layout.row_columns <= kShownColumns) {
    // Every column is shown: the whole line at once, then row by row.
    reader.Decode(row, layout.rows * layout.row_columns, run);
    for (int k = 0; k < layout.rows; ++k) PutRow(layout, k, row + k * layout.row_columns, offset);
    return;
  }
  for (int k = 0; k < layout.rows; ++k) {
    reader.Decode(row, kShownColumns, run);
    reader.Skip(layout.row_columns - kShownColumns, run);
    PutRow(layout, k, row, offset);
  }
}

// A decoded line of four whole 80-byte rows at offset, each row into the
// plane the map mask then enables alone (writes are plain).
void PcxShow::PutLine(std::uint16_t offset, const std::uint8_t* rows) {
  // The sequencer written directly, each write still logged when watched:
  // the log apart, so that the copies do not wait on its test.
  const auto mask_write = [](int k) { return static_cast<std::uint16_t>((0x100 << k) | 0x02); };
  if (auto* const log = m_.port_writes) {
    for (int k = 0; k < 4; ++k) log->emplace_back(pcx16::Vga::kSeqIndex, mask_write(k));
  }
  pcx16::Vga& vga = m_.vga;
  for (int k = 0; k < 4; ++k) {
    vga.OutSequencer16(mask_write(k));
    std::memcpy(vga.plane(k).data() + offset, rows + k * kShownColumns, kShownColumns);
  }
}

namespace {

// A row's shown bytes into one plane; a whole shown row, the usual case, as
// one copy of known size.
void CopyRow(std::uint8_t* to, const std::uint8_t* bytes, std::size_t n) {
  if (n == kShownColumns) {
    std::memcpy(to, bytes, kShownColumns);
  } else {
    std::memcpy(to, bytes, n);
  }
}

}  // namespace

// Plane row k's shown bytes into display memory at offset: into the planes
// the map mask enables, or through the adapter's own write path.
void PcxShow::PutRow(const Layout& layout, int k, const std::uint8_t* bytes, std::uint16_t offset) {
  pcx16::Vga& vga = m_.vga;
  const auto n = static_cast<std::size_t>(layout.shown);
  if (layout.rows == 4) {
    SetMapMask(static_cast<std::uint8_t>(1 << k));
    // The map mask now enables plane k alone.
    if (layout.plain) {
      CopyRow(vga.plane(k).data() + offset, bytes, n);
      return;
    }
  }
  if (!layout.plain) {
    for (std::size_t j = 0; j < n; ++j)
      vga.WriteA000(static_cast<std::uint16_t>(offset + j), bytes[j]);
    return;
  }
  const std::uint8_t enabled = vga.map_mask();
  for (int p = 0; p < 4; ++p)
    if (enabled & (1 << p)) CopyRow(vga.plane(p).data() + offset, bytes, n);
}

void PcxShow::SetVideoMode(std::uint16_t mode) {
  m_.bios.SetMode(static_cast<std::uint8_t>(mode & 0xFF));
}

std::uint16_t PcxShow::ShowPcxScreen(const PString<255>& name) {
  std::uint16_t error = 0;
  if (!OpenPicture(name, error)) return error;
  const std::uint8_t* header = s_.ReadBuffer();
  bool accepted = header[hdr::kManufacturer] == kManufacturerPcx && header[hdr::kBitsPerPixel] == 1;
  if (accepted) {
    s_.ScreenBytes = static_cast<std::uint16_t>((HeaderWord(hdr::kYmax) + 1u) * 80u);
    accepted = header[hdr::kNPlanes] == 4 && HeaderWord(hdr::kBytesPerLine) == 80;
  }
  if (!accepted) {
    ClosePicture();
    return 0;
  }
  // Four-plane lines of 80-byte rows, every one stored: lines from 480 on go
  // into the display memory behind the screen, up to the end of its 64 KiB.
  const int lines = std::max((s_.ScreenBytes + 79) / 80, 1);
  DecodeLines({kShownColumns, 4, kShownColumns, m_.vga.PlainWrites()}, lines, lines);
  return 0;
}

std::uint16_t PcxShow::ShowPcxCga(const PString<255>& name) {
  std::uint16_t error = 0;
  if (!OpenPicture(name, error)) return error;
  const std::uint8_t* header = s_.ReadBuffer();
  if (header[hdr::kManufacturer] != kManufacturerPcx || header[hdr::kBitsPerPixel] != 2 ||
      header[hdr::kNPlanes] != 1 || HeaderWord(hdr::kBytesPerLine) != 80) {
    ClosePicture();
    return 0;
  }
  s_.ReadIndex = pcxfile::kHeaderBytes;
  FileBlocks blocks(*this);
  ItemReader reader(s_.ReadBuffer(), s_.ReadIndex, blocks);
  std::uint8_t* memory = m_.vga.b800().data();
  std::uint16_t bank = 0;  // B800h; the odd bank lies 2000h higher (BA00h)
  std::uint16_t line_offset = 0;
  for (;;) {
    // A run is not tested against the line's end: it goes on into the bytes
    // that follow in the same bank (at most 62 beyond the line, still inside
    // the bank's 8 KiB).
    std::uint8_t* line = memory + bank + line_offset;
    int column = 0;
    do {
      const Item item = reader.TakeItem();
      std::memset(line + column, item.data, static_cast<std::size_t>(item.count));
      column += item.count;
    } while (column < 80);
    bank ^= pcx16::Vga::kCgaOddBank;
    if (bank != 0) continue;
    line_offset = static_cast<std::uint16_t>(line_offset + 80);
    if (line_offset >= 8000) break;
  }
  s_.ReadIndex = static_cast<std::uint16_t>(reader.index());
  m_.vga.Touch();
  ClosePicture();
  return 0;
}

}  // namespace pcxshow
