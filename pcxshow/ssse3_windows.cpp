// The loader's SSSE3 windows: stretches of items that write once or twice
// found and squeezed out of sixteen file bytes with byte shuffles, and the
// columns of 32 file bytes counted at once. Called by the plain item loop
// (wide_rows.cpp) only where UseSsse3() said yes.
#include "pcxshow/ssse3_windows.h"

#if PCX16_SSSE3

#include <array>
#include <bit>
#include <cstring>

#include "pcxfile/items.h"

namespace pcxshow {

namespace {

// Which of the bytes in a window that starts at an item are count bytes,
// given which are C0h or more (bit k: byte k). In a stretch of bytes of C0h
// and more, the first is a count byte, the next its data byte, and so on:
// the count bytes are those at an even distance from the stretch's start.
// Adding the start bit of each stretch that starts at an even position
// clears that stretch; against the pattern of even bits its bits then show
// its even bytes, and the stretches left as they were (odd starts) show
// their odd ones.
template <class Bits>
[[maybe_unused]] constexpr Bits CountBytes(Bits high) {
  constexpr auto kEven = static_cast<Bits>(0x5555555555555555u);
  const Bits starts = high & ~(high << 1);
  return high & ((high + (starts & kEven)) ^ kEven);
}

// For each set of eight bytes to keep (bit k: byte k): the positions of the
// kept bytes in order, 80h behind them (a shuffle makes those zero), the
// same for the upper eight bytes of a window (8 added), and how many there
// are.
struct KeepTable {
  std::array<std::uint64_t, 256> from{};
  std::array<std::uint64_t, 256> from_upper{};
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
    t.from_upper[keep] = from + 0x0808080808080808u;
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
// one shuffle that packs each half's kept bytes at the front of that half,
// and two 8-byte stores, up to 16 bytes past the kept ones.
PCX16_TARGET_SSSE3 inline void StoreKept(__m128i v, std::uint32_t keep, std::uint8_t* out) {
  const __m128i from_low =
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kKeep.from[keep & 0xFF]));
  const __m128i from = _mm_castps_si128(_mm_loadh_pi(
      _mm_castsi128_ps(from_low), reinterpret_cast<const __m64*>(&kKeep.from_upper[keep >> 8])));
  const __m128i packed = _mm_shuffle_epi8(v, from);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
  _mm_storeh_pi(reinterpret_cast<__m64*>(out + kKeep.count[keep & 0xFF]), _mm_castsi128_ps(packed));
}

// Sixteen bytes, FFh where bit k of mask is set.
PCX16_TARGET_SSSE3 inline __m128i MaskBytes(std::uint32_t mask) {
  const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
  const __m128i bits = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  const __m128i m = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(mask)), spread);
  return _mm_cmpeq_epi8(_mm_and_si128(m, bits), bits);
}

// Sixteen file bytes looked at: the bytes of C0h and more, and which of
// those carry a count of 0 or 1 (bit k: byte k; the second mask says nothing
// of the bytes below C0h).
struct Window {
  __m128i bytes;
  std::uint32_t high, up_to_one;
};

PCX16_TARGET_SSSE3 inline std::uint32_t ByteMask(__m128i m) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(m));
}

// Among the bytes of C0h and more, those with a count of n or less. Such
// bytes and the limit are both negative as signed bytes, where the signed
// order is the unsigned one: a single compare.
PCX16_TARGET_SSSE3 inline std::uint32_t CountsUpTo(__m128i v, int n) {
  return ByteMask(_mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(pcxfile::CountByte(n + 1)))));
}

PCX16_TARGET_SSSE3 inline Window Classify(const std::uint8_t* at) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i top_bits = _mm_set1_epi8(static_cast<char>(pcxfile::kCountMark));
  return {v, ByteMask(_mm_cmpeq_epi8(_mm_and_si128(v, top_bits), top_bits)), CountsUpTo(v, 1)};
}

// Among the bytes of C0h and more in a window, those with a count of 0-2,
// only looked for where there are counts of two or more.
PCX16_TARGET_SSSE3 inline std::uint32_t UpToTwo(const Window& w) { return CountsUpTo(w.bytes, 2); }

// The window at `at` with each count byte of a count of two (bit k of twice:
// byte k) replaced by the data byte behind it.
PCX16_TARGET_SSSE3 inline __m128i Doubled(const Window& w, const std::uint8_t* at,
                                          std::uint32_t twice) {
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
  const __m128i doubled = MaskBytes(twice);
  return _mm_or_si128(_mm_and_si128(doubled, next), _mm_andnot_si128(doubled, w.bytes));
}

// The position of the n-th byte to keep (n at least 1) among sixty-four
// (bit k of keep: byte k), found eight bytes at a time.
inline unsigned NthKept(std::uint64_t keep, int n) {
  unsigned base = 0;
  for (;;) {
    const auto eight = static_cast<unsigned>(keep >> base) & 0xFFu;
    const int here = kKeep.count[eight];
    if (n <= here) return base + static_cast<unsigned>((kKeep.from[eight] >> (8 * (n - 1))) & 0xFF);
    n -= here;
    base += 8;
  }
}

// Four windows from `at` on into the row at out, the structure found passing
// from one window to the next within them; carried as in ShortItems. Says no
// and does nothing where they hold a count of 3 or more, or a count of two
// whose data byte lies beyond them. Where they give more than `room`
// columns, all of them are still stored (64 bytes at most, in the row's
// slack) and the bytes taken (`took`) end behind the item that gives the
// room's last column, or in front of it where it is a count of two that the
// row's end would split; out then stands at the row's end, or one column
// before it.
PCX16_TARGET_SSSE3 inline bool FourWindows(const std::uint8_t* at, std::uint32_t& carried,
                                           std::uint8_t*& out, std::ptrdiff_t room,
                                           unsigned& took) {
  Window w[4];
  std::uint64_t high = 0, up_to_one = 0;
  for (unsigned k = 0; k < 4; ++k) {
    w[k] = Classify(at + 16 * k);
    high |= std::uint64_t{w[k].high} << (16 * k);
    up_to_one |= std::uint64_t{w[k].up_to_one} << (16 * k);
  }
  std::uint8_t* const start = out;
  std::uint64_t keep = ~std::uint64_t{0}, twice = 0, counts = 0;
  if (high == 0) {
    // Data bytes only (a first byte behind a count byte is one too).
    std::memcpy(out, at, 64);
    out += 64;
  } else {
    counts = CountBytes(high >> carried) << carried;
    keep = ~(counts & up_to_one);
    // Counts of two or more: few in noise, everywhere in fine patterns.
    twice = counts & ~up_to_one;
    if (twice != 0) {
      std::uint64_t up_to_two = 0;
      for (unsigned k = 0; k < 4; ++k) up_to_two |= std::uint64_t{UpToTwo(w[k])} << (16 * k);
      if ((twice & ~up_to_two) != 0 || (twice >> 63) != 0) return false;
      for (unsigned k = 0; k < 4; ++k)
        w[k].bytes =
            Doubled(w[k], at + 16 * k, static_cast<std::uint32_t>(twice >> (16 * k)) & 0xFFFFu);
    }
    for (unsigned k = 0; k < 4; ++k) {
      const auto part = static_cast<std::uint32_t>(keep >> (16 * k)) & 0xFFFFu;
      StoreKept(w[k].bytes, part, out);
      out += kKeep.count[part & 0xFF];
      out += kKeep.count[part >> 8];
    }
  }
  if (out - start <= room) {
    carried = static_cast<std::uint32_t>(counts >> 63);
    took = 64;
    return true;
  }
  // Every kept byte gives one column: the room's last column is given by
  // the room-th kept byte.
  const unsigned last = NthKept(keep, static_cast<int>(room));
  out = start + room;
  carried = 0;
  took = last + 1;
  if ((twice >> last) & 1u) {
    --out;
    --took;
  }
  return true;
}

// Whether sixty-four bytes are all below C0h, told by the largest of them.
PCX16_TARGET_SSSE3 inline bool DataOnly(const std::uint8_t* at) {
  __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  for (unsigned k = 1; k < 4; ++k)
    top = _mm_max_epu8(top, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k)));
  const __m128i mark = _mm_set1_epi8(static_cast<char>(pcxfile::kCountMark));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(top, mark), top)) == 0;
}

}  // namespace

// Items that write once or twice (data bytes, and count bytes with a count
// of 0, 1 or 2), in fixed windows of sixteen file bytes. A count of two takes
// two file bytes and gives two columns: its count byte is replaced by the
// data byte behind it, which then gives the second column itself. Counts of
// 0 or 1 are squeezed out, and the rest stored in one go. The loads do not
// wait for the item structure; what passes from one window to the next is
// only whether its first byte is the data byte of a count byte that ended
// the window before (a count of two there is left for the next window, so
// that its columns are given together). Starts at an item; goes on while a
// window and the byte behind it lie in the buffer and the row has room
// before `end`; stops in front of a count of 3 or more, at an item. Stores
// may run on up to 63 bytes past `end` (the row's slack).
PCX16_TARGET_SSSE3 Place ShortItems(const std::uint8_t* buffer, std::size_t i, std::uint8_t* row,
                                    int column, int end) {
  std::uint32_t carried = 0;  // 1: byte 0 is the data byte of a count byte before it
  // Four windows at a time, the last of a row cut at its end. A pointer
  // rather than a column: one add less per window.
  std::uint8_t* out = row + column;
  std::uint8_t* const row_end = row + end;
  unsigned took = 0;
  while (i + 64 < kBlockBytes && out < row_end &&
         FourWindows(buffer + i, carried, out, row_end - out, took)) {
    i += took;
    if (took != 64) return {i, static_cast<int>(out - row)};
  }
  column = static_cast<int>(out - row);
  // The buffer's last sixty-four bytes, when they are data bytes only:
  // copied as they are (they need no byte behind them).
  if (i + 64 == kBlockBytes && end - column >= 64 && DataOnly(buffer + i)) {
    std::memcpy(row + column, buffer + i, 64);
    column += 64;
    i += 64;
    carried = 0;
  }
  while (i + 16 < kBlockBytes && column < end) {
    const Window w = Classify(buffer + i);
    const std::uint32_t high = w.high, up_to_one = w.up_to_one, up_to_two = UpToTwo(w);
    const std::uint32_t counts = CountBytes(high >> carried) << carried;
    const std::uint32_t many = counts & ~up_to_two;
    const std::uint32_t twice = counts & ~up_to_one;
    // A count of two at byte 15 waits for the next window.
    const std::uint32_t stop = many | (twice & 0x8000u);
    auto upto = static_cast<unsigned>(stop != 0 ? std::countr_zero(stop) : 16);
    std::uint32_t part = ~(counts & up_to_one) & ((1u << upto) - 1);
    int given = kKeep.count[part & 0xFF] + kKeep.count[part >> 8];
    const __m128i bytes = Doubled(w, buffer + i, twice);
    if (many == 0 && given <= end - column) {
      StoreKept(bytes, part, row + column);
      column += given;
      carried = upto == 16 ? (counts >> 15) & 1u : 0;
      i += upto;
      continue;
    }
    // The last window: up to the first count of 3 or more, and up to the
    // row's room, where a count of two is not split either.
    if (given > end - column) {
      const KeptPart first = FirstKept(part, end - column);
      part = first.keep;
      upto = first.last + 1;
      given = end - column;
      if ((twice >> first.last) & 1u) {
        part &= ~(1u << first.last);
        upto = first.last;
        --given;
      }
    }
    StoreKept(bytes, part, row + column);
    column += given;
    i += upto;
    carried = 0;
    break;
  }
  // A count byte that ended the last whole window, its data byte not given:
  // the next item begins with it.
  return {i - carried, column};
}

namespace {

// The columns that sixteen file bytes give: data bytes write once, count
// bytes max(count, 1) times, and the data bytes behind count bytes (their
// bits in `behind`) give no column of their own.
PCX16_TARGET_SSSE3 inline __m128i WindowColumns(__m128i v, std::uint32_t counts,
                                                std::uint32_t behind) {
  const __m128i one = _mm_set1_epi8(1);
  const __m128i count_byte = MaskBytes(counts);
  const __m128i no_column = _mm_or_si128(count_byte, MaskBytes(behind));
  const __m128i repeats = _mm_max_epu8(_mm_and_si128(v, _mm_set1_epi8(pcxfile::kCountBits)), one);
  return _mm_or_si128(_mm_and_si128(count_byte, repeats), _mm_andnot_si128(no_column, one));
}

PCX16_TARGET_SSSE3 inline std::int64_t SumBytes(__m128i v) {
  const __m128i sums = _mm_sad_epu8(v, _mm_setzero_si128());
  return _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
}

}  // namespace

// Fixed 32-byte windows one after the other, so that the loads do not wait
// for the item structure: what passes from one window to the next is only
// whether its first byte is the data byte of a count byte that ended the
// window before. The columns of such a count byte count in its own window.
PCX16_TARGET_SSSE3 void SkipWindowsSsse3(const std::uint8_t* buffer, std::size_t& index,
                                         std::int64_t& columns) {
  std::size_t i = index;
  std::int64_t left = columns;
  std::uint32_t carried = 0;  // 1: byte 0 is the data byte of a count byte before it
  const __m128i top_bits = _mm_set1_epi8(static_cast<char>(pcxfile::kCountMark));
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
}  // namespace pcxshow

#endif
