// The loader's fast path: 64-byte stores per item, and stretches of single
// writes found and squeezed out of sixteen file bytes with SSSE3 shuffles.
#include "pcxshow/wide_rows.h"

#include <algorithm>
#include <array>

#include "platform/pc/cpu.h"

namespace pcxshow {

namespace {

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

// Items that write once (data bytes, and count bytes with a count of 0 or 1),
// sixteen file bytes at a time: the count bytes among them are found and
// squeezed out with two shuffles, and the rest stored in one go. Starts at an
// item; goes on while a window lies wholly in the buffer and the row has
// room before `end`; stops in front of a count of 2 or more. Each window
// ends at an item's end; its stores may run on up to 16 bytes past the bytes
// it gives (the row's slack).
PCX16_TARGET_SSSE3 void OnceItems(const std::uint8_t* buffer, std::size_t& index, std::uint8_t* row,
                                  int& column_io, int end) {
  std::size_t i = index;
  int column = column_io;
  const __m128i top_bits = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i count_bits = _mm_set1_epi8(0x3E);  // nonzero: a count of 2 or more
  const __m128i zero = _mm_setzero_si128();
  const __m128i eight = _mm_set1_epi8(8);
  while (i + 16 <= kBlockBytes && column < end) {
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
    const int room = end - column;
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

void WideItems(const std::uint8_t* buffer, std::size_t& index, std::uint8_t* row, int end,
               int& column, Run& run, bool ssse3) {
  std::size_t i = index;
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
        OnceItems(buffer, i, row, column, end);
        continue;
      }
    }
#else
    (void)ssse3;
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
  index = i;
}

}  // namespace pcxshow
