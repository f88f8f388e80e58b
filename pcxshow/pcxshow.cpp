#include "pcxshow/pcxshow.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "platform/pc/cpu.h"
#include "platform/pc/machine.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PCXSHOW_SSSE3 1
#else
#define PCXSHOW_SSSE3 0
#endif

namespace pcxshow {

namespace hdr = pcxheader;

namespace {

constexpr std::size_t kBlock = PcxState::kReadBufferBytes;
constexpr int kShownColumns = 80;

// One item: its data byte and how many times it is written (1-63).
struct Item {
  std::uint8_t data;
  int count;
};

// A run under way: its data byte and the repetitions still due.
struct Run {
  std::uint8_t data = 0;
  int repeats = 0;
};

// 64 bytes of v from p on: any run (at most 63) in one go.
inline void Fill64(std::uint8_t* p, std::uint8_t v) { std::memset(p, v, 64); }

// Where the bytes of a plane row go.
//   PlaneStore: straight into one plane, at the row's offset. `wide`: the
//     row shows all 80 columns and the next display line is decoded after it
//     and writes all 80 columns of the plane again, so a store may run on up
//     to 64 bytes past the row's end (into that line) with anything.
//   AnyStore: through a function of the loader (several planes, or the
//     adapter's own write path).
//   NoStore: a line below the screen, decoded and not shown.
struct PlaneStore {
  static constexpr bool kDirect = true;
  std::uint8_t* row;
  bool wide;
  void Fill(int from, int to, std::uint8_t v) const {
    if (wide) {
      Fill64(row + from, v);
    } else {
      std::memset(row + from, v, static_cast<std::size_t>(to - from));
    }
  }
};
template <class F>
struct AnyStore {
  static constexpr bool kDirect = false;
  F fill;
  void Fill(int from, int to, std::uint8_t v) const { fill(from, to, v); }
};
template <class F>
AnyStore(F) -> AnyStore<F>;
struct NoStore {
  static constexpr bool kDirect = false;
  void Fill(int, int, std::uint8_t) const {}
};

#if PCXSHOW_SSSE3
// For each set of eight bytes to keep (bit k: byte k): the positions of the
// kept bytes in order, 80h behind them (a shuffle makes those zero), and
// how many there are.
struct KeepTable {
  std::array<std::uint64_t, 256> from{};
  std::array<std::uint8_t, 256> count{};
};
constexpr KeepTable MakeKeepTable() {
  KeepTable t{};
  for (unsigned keep = 0; keep < 256; ++keep) {
    std::uint64_t from = 0;
    unsigned n = 0;
    for (unsigned k = 0; k < 8; ++k)
      if ((keep >> k) & 1u) from |= std::uint64_t{k} << (8 * n++);
    for (unsigned k = n; k < 8; ++k) from |= std::uint64_t{0x80} << (8 * k);
    t.from[keep] = from;
    t.count[keep] = static_cast<std::uint8_t>(n);
  }
  return t;
}
constexpr KeepTable kKeep = MakeKeepTable();

// Items that write once (data bytes, and count bytes with a count of 0 or 1),
// sixteen file bytes at a time: the count bytes among them are found and
// squeezed out with two shuffles, and the rest stored in one go. Starts at an
// item; goes on while a window lies wholly in the buffer and the row has
// room before `shown`; stops in front of a count of 2 or more. Each window
// ends at an item's end; its stores may run on up to 16 bytes past the bytes
// it gives (the row's slack, see PlaneStore).
__attribute__((target("ssse3"))) void OnceItems(const std::uint8_t* buffer, std::size_t& index,
                                                std::uint8_t* row, int& column_io, int shown) {
  std::size_t i = index;
  int column = column_io;
  const __m128i top_bits = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i count_bits = _mm_set1_epi8(0x3E);  // nonzero: a count of 2 or more
  const __m128i zero = _mm_setzero_si128();
  const __m128i eight = _mm_set1_epi8(8);
  while (i + 16 <= kBlock && column < shown) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + i));
    const auto high = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, top_bits), top_bits)));
    const auto once = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, count_bits), zero)));
    // In a stretch of bytes of C0h and more, the first is a count byte, the
    // next its data byte, and so on: the count bytes are those at an even
    // distance from the stretch's start. Adding a stretch's start bit clears
    // the whole stretch, which picks out the stretches that start at an even
    // position.
    const std::uint32_t starts = high & ~(high << 1);
    const std::uint32_t even_stretches = high & ~(high + (starts & 0x5555u));
    const std::uint32_t counts = (even_stretches & 0x5555u) | (high & ~even_stretches & 0xAAAAu);
    // The window ends in front of a count byte whose data byte lies beyond
    // it, and in front of the first count of 2 or more.
    std::uint32_t whole = (counts & 0x8000u) != 0 ? 0x7FFFu : 0xFFFFu;
    const std::uint32_t many = counts & ~once & 0xFFFFu;
    if (many != 0) whole &= (many & (0u - many)) - 1;
    std::uint32_t keep = ~counts & whole;
    if (keep == 0) break;
    int consumed = __builtin_ctz(~whole);
    int low = kKeep.count[keep & 0xFF];
    const int produced = low + kKeep.count[keep >> 8];
    const int room = shown - column;
    if (produced > room) {
      // Up to the room's last byte only.
      const unsigned last =
          room <= low
              ? static_cast<unsigned>((kKeep.from[keep & 0xFF] >> (8 * (room - 1))) & 0xFF)
              : 8u +
                    static_cast<unsigned>((kKeep.from[keep >> 8] >> (8 * (room - 1 - low))) & 0xFF);
      keep &= (2u << last) - 1;
      consumed = static_cast<int>(last) + 1;
      low = kKeep.count[keep & 0xFF];
    }
    const __m128i from_low =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kKeep.from[keep & 0xFF]));
    const __m128i from_high = _mm_add_epi8(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kKeep.from[keep >> 8])), eight);
    std::uint8_t* out = row + column;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, from_low));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + low), _mm_shuffle_epi8(v, from_high));
    i += static_cast<std::size_t>(consumed);
    column += std::min(produced, room);
  }
  index = i;
  column_io = column;
}
#endif

}  // namespace

// The loaders' one reader of picture items. It takes bytes from ReadBuffer at
// its own copy of ReadIndex (written back by Finish) and brings in the next
// block right after byte 1023 has been taken, also when that byte is a count
// byte.
class PcxShow::Reader {
 public:
  explicit Reader(PcxShow& pcx)
      : pcx_(pcx),
        buffer_(pcx.s_.ReadBuffer()),
        index_(pcx.s_.ReadIndex),
        ssse3_(pcx16::HasSsse3()) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  void Finish() { pcx_.s_.ReadIndex = static_cast<std::uint16_t>(index_); }

  std::uint8_t TakeByte() {
    const std::uint8_t b = buffer_[index_];
    if (++index_ >= kBlock) Refill();
    return b;
  }
  // A data byte written once, or a count byte and its data byte written
  // max(count, 1) times.
  Item TakeItem() {
    const std::uint8_t b = TakeByte();
    if (b < 0xC0) return {b, 1};
    return {TakeByte(), std::max(b & 0x3F, 1)};
  }

  // Decodes a plane row from `column` on, the run under way first, until the
  // column reaches `end`; the bytes before `shown` go to `store`. `run` keeps
  // what the last item still had to give when the row filled.
  template <class Store>
  void DecodeRow(const Store& store, int end, int shown, int& column, Run& run) {
    for (;;) {
      if (run.repeats > 0) {
        const int n = std::min(run.repeats, end - column);
        if (column < shown) store.Fill(column, std::min(column + n, shown), run.data);
        column += n;
        run.repeats -= n;
        if (column >= end) return;
      }
      if constexpr (Store::kDirect) {
        if (store.wide && column < shown) {
          WideItems(store.row, end, kShownColumns, column, run);
          if (column >= end) return;
        }
      }
      const Item item = TakeItem();
      run = {item.data, item.count};
    }
  }

  // A whole line of four 80-byte plane rows into the planes at offset, in
  // the adapter's default write state: decoded as one row of 320 columns (a
  // run goes on from one plane row into the next, and what it still has to
  // give at the line's end is dropped), then each plane row into its plane
  // with the map mask set for it, as the decode would have set it.
  void PutWholeLine(std::uint16_t offset) {
    int column = 0;
    Run dropped;
    while (column < kLineColumns) {
      WideItems(line_.data(), kLineColumns, kLineColumns, column, dropped);
      if (column >= kLineColumns) break;
      // Near the buffer's end: an item at a time.
      const Item item = TakeItem();
      Fill64(line_.data() + column, item.data);
      column += item.count;
    }
    pcx16::Vga& vga = pcx_.m_.vga;
    for (int k = 0; k < 4; ++k) {
      pcx_.SetMapMask(static_cast<std::uint8_t>(1 << k));
      std::memcpy(vga.plane(k).data() + offset, line_.data() + kShownColumns * k, kShownColumns);
    }
  }

 private:
  void Refill() {
    pcx_.ReadPcxBlock();
    index_ = 0;
  }

  // The bulk of a wide row (see PlaneStore): items while they lie wholly in
  // the buffer, each with one 64-byte store whatever its count (the items
  // after it overwrite what lies beyond), stretches of single writes sixteen
  // file bytes at a time. Returns when the row is full (run keeps the rest of
  // the last run), when the 80 shown columns are done, or near the buffer's
  // end.
  void WideItems(std::uint8_t* row, int end, int shown, int& column, Run& run) {
    std::size_t i = index_;
    while (column < shown && i + 16 <= kBlock) {
      const std::uint8_t b = buffer_[i];
      const std::size_t counted = b >= 0xC0 ? 1 : 0;
      const int count = counted != 0 ? std::max(b & 0x3F, 1) : 1;
      const std::uint8_t data = buffer_[i + counted];
#if PCXSHOW_SSSE3
      // Two single writes in a row: likely a stretch of them (noise,
      // dithering), taken sixteen file bytes at a time.
      if (count == 1 && ssse3_) {
        const std::uint8_t next = buffer_[i + counted + 1];
        if (next < 0xC0 || (next & 0x3E) == 0) {
          OnceItems(buffer_, i, row, column, shown);
          if (column >= end) break;
          continue;
        }
      }
#endif
      Fill64(row + column, data);
      i += 1 + counted;
      column += count;
      if (column >= end) {
        run = {data, column - end};
        column = end;
        break;
      }
    }
    index_ = i;
    if (index_ >= kBlock) Refill();
  }

  static constexpr int kLineColumns = 4 * kShownColumns;

  PcxShow& pcx_;
  const std::uint8_t* buffer_;
  std::size_t index_;
  bool ssse3_;
  // A line for PutWholeLine, with room for a 64-byte store from its last column.
  alignas(16) std::array<std::uint8_t, kLineColumns + 64> line_{};
};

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
  Reader reader(*this);
  std::uint16_t line_offset = ScreenOffset(0, 0).offset;
  pcx16::Vga& vga = m_.vga;
  const bool four_planes = s_.PlaneCount == 4;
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
  // Columns [from, to) of the current plane row, 0 <= from < to <= 80, into
  // every enabled plane, or through the adapter's write path.
  const AnyStore any{[&](int from, int to, std::uint8_t data) {
    const std::size_t at = static_cast<std::size_t>(line_offset) + static_cast<std::size_t>(from);
    const auto n = static_cast<std::size_t>(to - from);
    if (plain) {
      for (std::size_t k = 0; k < plane_count; ++k) std::memset(planes[k] + at, data, n);
    } else {
      for (std::size_t j = 0; j < n; ++j) vga.WriteA000(static_cast<std::uint16_t>(at + j), data);
    }
  }};
  // A plane row ends once its column reaches RowBytes; a row length of 0 or
  // below (8000h and more) still takes one byte per row.
  const int row_end = std::max<int>(s_.RowBytes, 1);
  // The columns of a plane row that are shown.
  const int shown_bytes = std::min(row_end, kShownColumns);
  // Four whole 80-byte plane rows go into the planes a line at a time.
  const bool whole_lines = four_planes && plain && s_.RowBytes == kShownColumns;
  do {
    const bool line_shown = s_.LineNumber >= 0 && s_.LineNumber <= 479;
    if (whole_lines && line_shown) {
      reader.PutWholeLine(line_offset);
      line_offset = static_cast<std::uint16_t>(line_offset + 80);
      s_.LineNumber = static_cast<std::int16_t>(s_.LineNumber + 1);
      continue;
    }
    // The next line, decoded after this one, writes every column again.
    const bool next_shown_whole = shown_bytes == kShownColumns &&
                                  s_.LineNumber + 1 < s_.LineCount && s_.LineNumber + 1 <= 479;
    std::uint8_t mask = 0x01;
    if (four_planes) {
      SetMapMask(mask);
      choose_planes();
    }
    int column = 0;
    Run run;
    for (;;) {
      if (!line_shown) {
        reader.DecodeRow(NoStore{}, row_end, 0, column, run);
      } else if (plain && plane_count == 1) {
        reader.DecodeRow(PlaneStore{planes[0] + line_offset, next_shown_whole}, row_end,
                         shown_bytes, column, run);
      } else {
        reader.DecodeRow(any, row_end, shown_bytes, column, run);
      }
      // On into the next plane; otherwise the line is finished, and what the
      // run still had to give is dropped.
      const auto next = static_cast<std::uint8_t>((mask << 1) & 0x0F);
      if (!four_planes || next == 0) break;
      mask = next;
      SetMapMask(mask);
      choose_planes();
      column = 0;
    }
    line_offset = static_cast<std::uint16_t>(line_offset + 80);
    s_.LineNumber = static_cast<std::int16_t>(s_.LineNumber + 1);
  } while (s_.LineNumber < s_.LineCount);
  reader.Finish();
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
  // ShowPcx's four-plane decoding with 80-byte rows, every line shown,
  // through the end of display memory's 64 KiB.
  s_.ReadIndex = hdr::kSize;
  Reader reader(*this);
  std::uint16_t line_offset = 0;
  pcx16::Vga& vga = m_.vga;
  const bool plain = vga.PlainWrites();
  do {
    if (plain) {
      reader.PutWholeLine(line_offset);
      line_offset = static_cast<std::uint16_t>(line_offset + 80);
      continue;
    }
    // The next line, decoded after this one, writes every column again.
    const bool next_line = static_cast<unsigned>(line_offset) + 80u < s_.ScreenBytes;
    std::uint8_t mask = 0x01;
    SetMapMask(mask);
    int column = 0;
    Run run;
    for (;;) {
      if (plain) {
        const int plane = std::countr_zero(static_cast<unsigned>(mask));
        reader.DecodeRow(PlaneStore{vga.plane(plane).data() + line_offset, next_line},
                         kShownColumns, kShownColumns, column, run);
      } else {
        const AnyStore write{[&](int from, int to, std::uint8_t data) {
          for (int c = from; c < to; ++c)
            vga.WriteA000(static_cast<std::uint16_t>(line_offset + c), data);
        }};
        reader.DecodeRow(write, kShownColumns, kShownColumns, column, run);
      }
      const auto next = static_cast<std::uint8_t>((mask << 1) & 0x0F);
      if (next == 0) break;
      mask = next;
      SetMapMask(mask);
      column = 0;
    }
    line_offset = static_cast<std::uint16_t>(line_offset + 80);
  } while (line_offset < s_.ScreenBytes);
  reader.Finish();
  if (plain) vga.Touch();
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
  Reader reader(*this);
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
  reader.Finish();
  m_.vga.Touch();
  ClosePicture();
  return 0;
}

}  // namespace pcxshow
