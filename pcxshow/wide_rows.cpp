// The loader's fast paths: one wide store per item, stretches of single
// writes found and squeezed out of sixteen file bytes with SSSE3 shuffles,
// and the columns of 32 file bytes counted at once.
#include "pcxshow/wide_rows.h"

#include <algorithm>
#include <array>
#include <bit>

#include "platform/pc/cpu.h"

namespace pcxshow {

namespace {

// Which of the bytes in a window that starts at an item are count bytes,
// given which are C0h or more (bit k: byte k). In a stretch of bytes of C0h
// and more, the first is a count byte, the next its data byte, and so on:
// the count bytes are those at an even distance from the stretch's start.
// Adding a stretch's start bit clears the whole stretch, which picks out the
// stretches that start at an even position.
[[maybe_unused]] constexpr std::uint32_t CountBytes(std::uint32_t high) {
  const std::uint32_t starts = high & ~(high << 1);
  const std::uint32_t even_stretches = high & ~(high + (starts & 0x55555555u));
  return (even_stretches & 0x55555555u) | (high & ~even_stretches & 0xAAAAAAAAu);
}

#if PCX16_SSSE3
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

// The first n bytes to keep of `keep` (n at least 1, fewer than kept): the
// set with only those, and the position of the last of them.
struct KeptPart {
  std::uint32_t keep;
  unsigned last;
};
KeptPart FirstKept(std::uint32_t keep, int n) {
  const int low = kKeep.count[keep & 0xFF];
  const unsigned last =
      n <= low ? static_cast<unsigned>((kKeep.from[keep & 0xFF] >> (8 * (n - 1))) & 0xFF)
               : 8u + static_cast<unsigned>((kKeep.from[keep >> 8] >> (8 * (n - 1 - low))) & 0xFF);
  return {keep & ((2u << last) - 1), last};
}

// The kept bytes of v (bit k of keep: byte k) one after the other at out:
// two shuffles and two 8-byte stores, up to 16 bytes past the kept ones.
PCX16_TARGET_SSSE3 inline void StoreKept(__m128i v, std::uint32_t keep, std::uint8_t* out) {
  const __m128i from_low =
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kKeep.from[keep & 0xFF]));
  const __m128i from_high = _mm_add_epi8(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kKeep.from[keep >> 8])), _mm_set1_epi8(8));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, from_low));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + kKeep.count[keep & 0xFF]),
                   _mm_shuffle_epi8(v, from_high));
}

// Items that write once (data bytes, and count bytes with a count of 0 or 1),
// in fixed windows of sixteen file bytes: the count bytes among them are
// found and squeezed out, and the rest stored in one go. The loads do not
// wait for the item structure; what passes from one window to the next is
// only whether its first byte is the data byte of a count byte that ended
// the window before. Starts at an item; goes on while a window and the byte
// behind it lie in the buffer and the row has room before `end`; stops in
// front of a count of 2 or more, at an item. Stores may run on up to 16
// bytes past the bytes given (the row's slack).
// Where a stretch of single writes ended.
struct Place {
  std::size_t index;
  int column;
};

PCX16_TARGET_SSSE3 __attribute__((noinline)) Place OnceItems(const std::uint8_t* buffer,
                                                             std::size_t i, std::uint8_t* row,
                                                             int column, int end) {
  std::uint32_t carried = 0;  // 1: byte 0 is the data byte of a count byte before it
  const __m128i top_bits = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i count_bits = _mm_set1_epi8(0x3E);  // nonzero: a count of 2 or more
  while (i + 16 < kBlockBytes && column < end) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + i));
    const auto high = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, top_bits), top_bits)));
    const auto once = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, count_bits), _mm_setzero_si128())));
    const std::uint32_t counts = CountBytes(high >> carried) << carried;
    const std::uint32_t many = counts & ~once;
    const std::uint32_t keep = ~counts & 0xFFFFu;
    const int produced = kKeep.count[keep & 0xFF] + kKeep.count[keep >> 8];
    if (many == 0 && produced <= end - column) {
      StoreKept(v, keep, row + column);
      column += produced;
      carried = (counts >> 15) & 1u;
      i += 16;
      continue;
    }
    // The last window: up to the first count of 2 or more, and up to the
    // row's room.
    std::uint32_t part = keep;
    std::size_t consumed = 16;
    if (many != 0) {
      consumed = static_cast<std::size_t>(std::countr_zero(many));
      part &= (1u << consumed) - 1;
    }
    int given = kKeep.count[part & 0xFF] + kKeep.count[part >> 8];
    if (given > end - column) {
      const KeptPart first = FirstKept(part, end - column);
      part = first.keep;
      consumed = first.last + 1;
      given = end - column;
    }
    StoreKept(v, part, row + column);
    column += given;
    i += consumed;
    carried = 0;
    break;
  }
  // A count byte that ended the last whole window, its data byte not given:
  // the next item begins with it.
  return {i - carried, column};
}

// Sixteen bytes, FFh where bit k of mask is set.
PCX16_TARGET_SSSE3 inline __m128i MaskBytes(std::uint32_t mask) {
  const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
  const __m128i bits = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  const __m128i m = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(mask)), spread);
  return _mm_cmpeq_epi8(_mm_and_si128(m, bits), bits);
}

// The columns that sixteen file bytes give: data bytes write once, count
// bytes max(count, 1) times, and the data bytes behind count bytes (their
// bits in `behind`) give no column of their own.
PCX16_TARGET_SSSE3 inline __m128i WindowColumns(__m128i v, std::uint32_t counts,
                                                std::uint32_t behind) {
  const __m128i one = _mm_set1_epi8(1);
  const __m128i count_byte = MaskBytes(counts);
  const __m128i no_column = _mm_or_si128(count_byte, MaskBytes(behind));
  const __m128i repeats = _mm_max_epu8(_mm_and_si128(v, _mm_set1_epi8(0x3F)), one);
  return _mm_or_si128(_mm_and_si128(count_byte, repeats), _mm_andnot_si128(no_column, one));
}

PCX16_TARGET_SSSE3 std::int64_t SumBytes(__m128i v) {
  const __m128i sums = _mm_sad_epu8(v, _mm_setzero_si128());
  return _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
}

// Fixed 32-byte windows one after the other, so that the loads do not wait
// for the item structure: what passes from one window to the next is only
// whether its first byte is the data byte of a count byte that ended the
// window before. The columns of such a count byte count in its own window.
PCX16_TARGET_SSSE3 void SkipWindowsSsse3(const std::uint8_t* buffer, std::size_t& index,
                                         std::int64_t& columns) {
  std::size_t i = index;
  std::int64_t left = columns;
  std::uint32_t carried = 0;  // 1: byte 0 is the data byte of a count byte before it
  const __m128i top_bits = _mm_set1_epi8(static_cast<char>(0xC0));
  // A byte behind the window, for the data byte of a count byte that ends it.
  while (i + 32 < kBlockBytes) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + i + 16));
    const std::uint32_t high =
        static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(a, top_bits), top_bits))) |
        static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(b, top_bits), top_bits)))
            << 16;
    // The window's items begin at byte `carried`.
    const std::uint32_t counts = CountBytes(high >> carried) << carried;
    const std::uint32_t behind = counts << 1 | carried;
    const __m128i first = WindowColumns(a, counts & 0xFFFFu, behind & 0xFFFFu);
    const std::int64_t given =
        SumBytes(_mm_add_epi8(first, WindowColumns(b, counts >> 16, behind >> 16)));
    if (given >= left) {
      // The first sixteen bytes still, when they give fewer: a shorter walk
      // for the caller.
      const std::int64_t half = SumBytes(first);
      if (half < left) {
        left -= half;
        carried = (counts >> 15) & 1u;
        i += 16;
      }
      break;
    }
    left -= given;
    carried = counts >> 31;
    i += 32;
  }
  index = i + carried;
  columns = left;
}
#endif

}  // namespace

void SkipWindows(const std::uint8_t* buffer, std::size_t& index, std::int64_t& columns,
                 bool ssse3) {
#if PCX16_SSSE3
  if (ssse3) SkipWindowsSsse3(buffer, index, columns);
#else
  (void)buffer, (void)index, (void)columns, (void)ssse3;
#endif
}

void WideItems(const std::uint8_t* buffer, std::size_t& index, std::uint8_t* row, int end,
               int& column_io, Run& run, bool ssse3) {
  // Index and column in registers: the byte stores into the row could alias
  // anything reached by address.
  std::size_t i = index;
  int column = column_io;
  while (column < end && i + 16 <= kBlockBytes) {
    const std::uint8_t b = buffer[i];
    const std::size_t counted = b >= 0xC0 ? 1 : 0;
    const int count = counted != 0 ? std::max(b & 0x3F, 1) : 1;
    const std::uint8_t data = buffer[i + counted];
#if PCX16_SSSE3
    // Two single writes in a row: likely a stretch of them (noise,
    // dithering), taken sixteen file bytes at a time.
    if (count == 1 && ssse3) {
      const std::uint8_t next = buffer[i + counted + 1];
      if (next < 0xC0 || (next & 0x3E) == 0) {
        // Values in and out: the index and column stay in registers.
        const Place done = OnceItems(buffer, i, row, column, end);
        if (done.index != i) {
          i = done.index;
          column = done.column;
          continue;
        }
      }
    }
#else
    (void)ssse3;
#endif
    FillRun(row + column, data, count);
    i += 1 + counted;
    column += count;
    if (column >= end) {
      run = {data, column - end};
      column = end;
      break;
    }
  }
  index = i;
  column_io = column;
}

}  // namespace pcxshow
