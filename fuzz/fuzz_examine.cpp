// pcxfile's examination of arbitrary file bytes, as pcx16 info and the notes
// use it. What only the header decides is the same with and without the
// walk; the figures keep within what the header allows; where the walk is
// short enough, its items and data end are those of taking the items one at
// a time; the notes are one line about the named file. Each input is also
// bounded in time by libFuzzer's -timeout: no header may make the walk long.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz/fuzz_support.h"
#include "pcxfile/items.h"
#include "pcxfile/loaders.h"

using pcx16::fuzz::Check;

namespace {

struct Walked {
  std::int64_t items = 0, data_end = 0;
};

// The 16-colour loader's items one at a time (lines of rows x row_end
// columns, each beginning with a new item; the block buffer refilled
// after its last byte, a read past the file's end changing nothing).
Walked OneAtATime(std::span<const std::uint8_t> file, int lines, int rows, int row_end) {
  std::array<std::uint8_t, 1024> buffer{};
  std::size_t next = 0, index = 0;
  std::int64_t taken = 0, items = 0;
  const auto refill = [&] {
    const std::size_t at = std::min(next * 1024, file.size());
    const std::size_t n = std::min<std::size_t>(1024, file.size() - at);
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), n, buffer.begin());
    ++next;
    index = 0;
  };
  refill();
  index = pcxfile::kHeaderBytes;
  const auto take = [&] {
    const std::uint8_t b = buffer[index];
    ++taken;
    if (++index == buffer.size()) refill();
    return b;
  };
  for (int line = 0; line < lines; ++line) {
    std::int64_t columns = std::int64_t{rows} * row_end;
    while (columns > 0) {
      const std::uint8_t b = take();
      ++items;
      if (pcxfile::IsCountByte(b)) take();
      columns -= pcxfile::IsCountByte(b) ? pcxfile::Repeats(b) : 1;
    }
  }
  return {items, static_cast<std::int64_t>(pcxfile::kHeaderBytes) + taken};
}

void CheckOutcome(const pcxfile::LoaderOutcome& o, const pcxfile::LoaderOutcome& head,
                  int most_shown) {
  Check(o.shown == o.refusal.empty(), "a refusal exactly when nothing is shown");
  Check(o.shown == head.shown && o.refusal == head.refusal &&
            o.lines_decoded == head.lines_decoded && o.lines_shown == head.lines_shown &&
            o.columns_shown == head.columns_shown,
        "the header decides alike with and without the walk");
  Check(o.refusal.find('\n') == std::string::npos, "a refusal is one line");
  if (!o.shown) return;
  Check(o.lines_decoded >= 1 && o.lines_decoded <= 32768, "lines decoded within the header's");
  Check(o.lines_shown == std::min(o.lines_decoded, most_shown), "lines shown are the first");
  Check(o.columns_shown >= 1 && o.columns_shown <= 80, "columns shown within a screen line");
  Check(o.items >= o.lines_decoded, "every line takes an item at least");
  Check(o.data_end >= static_cast<std::int64_t>(pcxfile::kHeaderBytes) + o.items &&
            o.data_end <= static_cast<std::int64_t>(pcxfile::kHeaderBytes) + 2 * o.items,
        "one or two bytes an item");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  const pcxfile::FileReport r = pcxfile::Examine(file);
  const pcxfile::FileReport head = pcxfile::Examine(file, /*walk=*/false);
  Check(r.size == static_cast<std::int64_t>(size), "the size is the file's");
  CheckOutcome(r.show_pcx, head.show_pcx, 480);
  CheckOutcome(r.show_pcx_screen, head.show_pcx_screen, 480);
  CheckOutcome(r.show_pcx_cga, head.show_pcx_cga, 200);

  const pcxfile::LoaderOutcome& o = r.show_pcx;
  const bool four = r.header.NPlanes == 4;
  if (o.shown) {
    Check(four ? o.value6_pixels >= 0 &&
                     o.value6_pixels <= std::int64_t{8} * o.lines_shown * o.columns_shown
               : o.value6_pixels == -1,
          "colour value 6 counted on the shown pixels of four-plane pictures");
    const int row_end = std::max<int>(r.header.BytesPerLine, 1);
    const int rows = four ? 4 : 1;
    if (std::int64_t{o.lines_decoded} * rows * row_end <= 400000) {
      const Walked w = OneAtATime(file, o.lines_decoded, rows, row_end);
      Check(o.items == w.items && o.data_end == w.data_end,
            "the walk takes the items as one at a time would");
    }
  }

  // The notes: one line each, about the named file, a refusal exactly when
  // the loader shows nothing.
  const std::string note = pcxfile::ShowPcxNote("p.pcx", r);
  Check(note.rfind("p.pcx: ", 0) == 0 && note.find('\n') == std::string::npos,
        "the note is one line about the file");
  const auto header = file.first(std::min(size, pcxfile::kHeaderBytes));
  const auto refusal = pcxfile::ShowPcxRefusal("p.pcx", header);
  Check(refusal.has_value() != o.shown, "a refusal note exactly when nothing is shown");
  Check(!refusal || refusal->find('\n') == std::string::npos, "the refusal note is one line");
  const auto cga = pcxfile::ShowPcxCgaRefusal("p.pcx", header);
  Check(cga.has_value() != r.show_pcx_cga.shown, "a CGA refusal exactly when nothing is shown");
  return 0;
}
