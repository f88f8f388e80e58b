#include "pcxfile/loaders.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <vector>

#include "pcxfile/items.h"

namespace pcxfile {
namespace {

constexpr std::size_t kBlock = 1024;
constexpr int kShownColumns = 80, kShownLines = 480;

// The loaders' block reader: 1024-byte reads from the file, a short read
// leaving the rest of the buffer as it was, the next block brought in right
// after the buffer's last byte has been taken. Once a read brings nothing,
// the buffer no longer changes and is taken round and round: whole passes
// through it are then counted at once, as the loaders take them, so that no
// header makes the walk long.
class BlockFeed {
 public:
  struct Item {
    std::uint8_t data;
    int count;
  };
  // A run under way: its data byte and the repetitions still due.
  struct Run {
    std::uint8_t data = 0;
    std::int64_t repeats = 0;
  };

  explicit BlockFeed(std::span<const std::uint8_t> file) : file_(file) {
    Refill();
    index_ = kHeaderBytes;
  }

  Item TakeItem() {
    ++items_;
    const std::uint8_t b = Take();
    if (!IsCountByte(b)) return {b, 1};
    return {Take(), Repeats(b)};
  }
  // Takes the items of `columns` columns, the run under way first; run keeps
  // what the last item still had to give.
  void Skip(std::int64_t columns, Run& run) {
    const std::int64_t carried = std::min(run.repeats, columns);
    run.repeats -= carried;
    columns -= carried;
    while (columns > 0) {
      if (exhausted_ && index_ < 2) SkipPasses(columns);
      const Item item = TakeItem();
      if (item.count >= columns) {
        run = {item.data, item.count - columns};
        columns = 0;
      } else {
        columns -= item.count;
      }
    }
  }
  std::int64_t items() const { return items_; }
  std::int64_t data_end() const { return static_cast<std::int64_t>(kHeaderBytes) + taken_; }
  // Where the next item begins, and whether the buffer no longer changes.
  std::size_t index() const { return index_; }
  bool exhausted() const { return exhausted_; }
  // Moves the counts on by what `times` repetitions of a stretch of the walk
  // took, for a caller that found the stretch repeating.
  void Repeat(std::int64_t times, std::int64_t items, std::int64_t taken) {
    items_ += times * items;
    taken_ += times * taken;
  }

 private:
  // What one pass through the unchanging buffer gives, from an item at 0 or
  // 1 to the next pass's first item (again at 0 or 1).
  struct Pass {
    std::int64_t columns = 0, items = 0, taken = 0;
    std::size_t next = 0;
  };

  std::uint8_t Take() {
    const std::uint8_t b = buffer_[index_];
    ++taken_;
    if (++index_ >= kBlock) Refill();
    return b;
  }
  void Refill() {
    index_ = 0;
    if (exhausted_) return;
    const std::size_t at = std::min(next_ * kBlock, file_.size());
    const std::size_t n = std::min(kBlock, file_.size() - at);
    std::copy_n(file_.begin() + static_cast<std::ptrdiff_t>(at), n, buffer_.begin());
    ++next_;
    if (n == 0) {
      exhausted_ = true;
      MeasurePasses();
    }
  }
  void MeasurePasses() {
    for (std::size_t start = 0; start < passes_.size(); ++start) {
      Pass pass;
      std::size_t i = start;
      while (i < kBlock) {
        const std::uint8_t b = buffer_[i];
        pass.columns += IsCountByte(b) ? Repeats(b) : 1;
        ++pass.items;
        i += IsCountByte(b) ? 2 : 1;
      }
      pass.taken = static_cast<std::int64_t>(i - start);
      pass.next = i - kBlock;
      passes_[start] = pass;
    }
  }
  // Whole passes at once, leaving more than none of the columns: with two
  // possible starts, the start after one pass lies on a cycle of one pass or
  // two, and whole cycles bring the index back to where it was.
  void SkipPasses(std::int64_t& columns) {
    if (columns > passes_[index_].columns) {
      const Pass& first = passes_[index_];
      columns -= first.columns;
      Repeat(1, first.items, first.taken);
      index_ = first.next;
    }
    Pass cycle = passes_[index_];
    if (cycle.next != index_) {
      const Pass& second = passes_[cycle.next];
      cycle.columns += second.columns;
      cycle.items += second.items;
      cycle.taken += second.taken;
    }
    if (columns > cycle.columns) {
      const std::int64_t times = (columns - 1) / cycle.columns;
      columns -= times * cycle.columns;
      Repeat(times, cycle.items, cycle.taken);
    }
  }

  std::span<const std::uint8_t> file_;
  std::array<std::uint8_t, kBlock> buffer_{};
  std::size_t index_ = 0, next_ = 0;
  std::int64_t items_ = 0, taken_ = 0;
  bool exhausted_ = false;
  std::array<Pass, 2> passes_{};
};

std::string Plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 || n == 0 ? one : many);
}

std::string Shape(const PcxHeader& h) {
  return Plural(h.BitsPerPixel, "bit", "bits") + " per pixel, " +
         Plural(h.NPlanes, "plane", "planes");
}

std::string NotPcx(const PcxHeader& h) {
  char b[64];
  std::snprintf(b, sizeof b, "not a PCX file (first byte %02Xh, not 0Ah)", h.Manufacturer);
  return b;
}

// A line of one or more plane rows: items taken until each row's column
// reaches row_end, a run going on from one plane row into the next and what
// it still has to give at the line's end dropped. Plane row k's first
// `shown` bytes go to rows[k] when rows is not null; the rest of each row is
// only taken.
void DecodeLine(BlockFeed& feed, int plane_rows, int row_end, int shown,
                std::array<std::array<std::uint8_t, kShownColumns>, 4>* rows) {
  BlockFeed::Run run;
  for (int k = 0; k < plane_rows; ++k) {
    int column = 0;
    if (rows != nullptr) {
      while (column < shown) {
        if (run.repeats == 0) {
          const BlockFeed::Item item = feed.TakeItem();
          run = {item.data, item.count};
        }
        const int n = static_cast<int>(std::min<std::int64_t>(run.repeats, shown - column));
        std::fill_n((*rows)[static_cast<std::size_t>(k)].begin() + column, n, run.data);
        column += n;
        run.repeats -= n;
      }
    }
    feed.Skip(row_end - column, run);
  }
}

// Lines that reach no screen, taken from line `from` to `to`. Once the
// buffer no longer changes, where a line ends depends only on where it
// began: when a beginning comes round again, the lines since then repeat,
// and whole rounds of them are counted at once.
void TakeLines(BlockFeed& feed, int from, int to, int plane_rows, int row_end) {
  struct Begun {
    int line = -1;
    std::int64_t items = 0, data_end = 0;
  };
  std::vector<Begun> begun(kBlock);
  for (int line = from; line < to; ++line) {
    if (feed.exhausted()) {
      Begun& b = begun[feed.index()];
      if (b.line >= 0) {
        const int round = line - b.line;
        const int rounds = (to - line) / round;
        feed.Repeat(rounds, feed.items() - b.items, feed.data_end() - b.data_end);
        line += rounds * round;
        b.line = -1;
        if (line >= to) break;
      }
      begun[feed.index()] = {line, feed.items(), feed.data_end()};
    }
    DecodeLine(feed, plane_rows, row_end, 0, nullptr);
  }
}

LoaderOutcome ShowPcxOutcome(const PcxHeader& h, std::span<const std::uint8_t> file, bool walk) {
  LoaderOutcome o;
  if (h.Manufacturer != kManufacturerPcx) {
    o.refusal = NotPcx(h);
    return o;
  }
  if (h.BitsPerPixel != 1) {
    o.refusal = Shape(h) + ": not a 16-colour picture";
    return o;
  }
  o.shown = true;
  const auto line_count = static_cast<std::int16_t>(static_cast<std::uint16_t>(
      static_cast<std::uint16_t>(h.Ymax) - static_cast<std::uint16_t>(h.Ymin) + 1));
  o.lines_decoded = std::max<int>(line_count, 1);
  o.lines_shown = std::min(o.lines_decoded, kShownLines);
  // A row length of 0 or below still takes one byte per row.
  const int row_end = std::max<int>(h.BytesPerLine, 1);
  o.columns_shown = std::min(row_end, kShownColumns);
  const bool four = h.NPlanes == 4;
  if (!walk) return o;
  if (four) o.value6_pixels = 0;
  BlockFeed feed(file);
  std::array<std::array<std::uint8_t, kShownColumns>, 4> rows{};
  // Only the shown lines of four-plane pictures have their pixels counted.
  const int counted_lines = four ? o.lines_shown : 0;
  for (int line = 0; line < counted_lines; ++line) {
    DecodeLine(feed, 4, row_end, o.columns_shown, &rows);
    for (std::size_t c = 0; c < static_cast<std::size_t>(o.columns_shown); ++c) {
      const unsigned six = ~rows[0][c] & rows[1][c] & rows[2][c] & ~rows[3][c] & 0xFFu;
      o.value6_pixels += std::popcount(six);
    }
  }
  TakeLines(feed, counted_lines, o.lines_decoded, four ? 4 : 1, row_end);
  o.items = feed.items();
  o.data_end = feed.data_end();
  return o;
}

LoaderOutcome ScreenOutcome(const PcxHeader& h, std::span<const std::uint8_t> file, bool walk) {
  LoaderOutcome o;
  if (h.Manufacturer != kManufacturerPcx) {
    o.refusal = NotPcx(h);
    return o;
  }
  if (h.BitsPerPixel != 1 || h.NPlanes != 4) {
    o.refusal = Shape(h) + ": the full-screen loader takes 1 bit per pixel in 4 planes";
    return o;
  }
  if (h.BytesPerLine != kShownColumns) {
    o.refusal = std::to_string(h.BytesPerLine) +
                " bytes per plane row: the full-screen loader takes 80 (640 pixels)";
    return o;
  }
  o.shown = true;
  // Lines until the byte total (Ymax + 1) x 80, kept to 16 bits, is reached.
  const auto screen_bytes = static_cast<std::uint16_t>((static_cast<std::uint16_t>(h.Ymax) + 1u) *
                                                       static_cast<unsigned>(kShownColumns));
  o.lines_decoded = std::max(1, (screen_bytes + kShownColumns - 1) / kShownColumns);
  o.lines_shown = std::min(o.lines_decoded, kShownLines);
  o.columns_shown = kShownColumns;
  if (!walk) return o;
  BlockFeed feed(file);
  TakeLines(feed, 0, o.lines_decoded, 4, kShownColumns);
  o.items = feed.items();
  o.data_end = feed.data_end();
  return o;
}

LoaderOutcome CgaOutcome(const PcxHeader& h, std::span<const std::uint8_t> file, bool walk) {
  LoaderOutcome o;
  if (h.Manufacturer != kManufacturerPcx) {
    o.refusal = NotPcx(h);
    return o;
  }
  if (h.BitsPerPixel != 2 || h.NPlanes != 1) {
    o.refusal = Shape(h) + ": not a CGA four-colour picture (2 bits per pixel, 1 plane)";
    return o;
  }
  if (h.BytesPerLine != kShownColumns) {
    o.refusal =
        std::to_string(h.BytesPerLine) + " bytes per line: the CGA loader takes 80 (320 pixels)";
    return o;
  }
  o.shown = true;
  o.lines_decoded = o.lines_shown = 200;
  o.columns_shown = kShownColumns;
  if (!walk) return o;
  // A run is not cut at the line's end; the next line begins with a new item.
  BlockFeed feed(file);
  for (int line = 0; line < 200; ++line) {
    int column = 0;
    do column += feed.TakeItem().count;
    while (column < kShownColumns);
  }
  o.items = feed.items();
  o.data_end = feed.data_end();
  return o;
}

}  // namespace

FileReport Examine(std::span<const std::uint8_t> file, bool walk) {
  FileReport r;
  r.header = ReadHeader(file);
  r.size = static_cast<std::int64_t>(file.size());
  r.show_pcx = ShowPcxOutcome(r.header, file, walk);
  r.show_pcx_screen = ScreenOutcome(r.header, file, walk);
  r.show_pcx_cga = CgaOutcome(r.header, file, walk);
  return r;
}

std::string ShowPcxNote(std::string_view name, const FileReport& report) {
  const LoaderOutcome& o = report.show_pcx;
  const PcxHeader& h = report.header;
  std::string note = std::string(name) + ": ";
  if (!o.shown) return note + o.refusal + ", nothing shown";
  if (h.NPlanes != 4) {
    note += Plural(h.NPlanes, "plane", "planes") + ": each plane row is shown as a line of its own";
  } else {
    note += "4 planes, " + Plural(o.lines_decoded, "line", "lines") + " of " +
            Plural(h.BytesPerLine, "byte", "bytes") + " per plane row: ";
    if (o.lines_shown == o.lines_decoded && o.columns_shown == std::max<int>(h.BytesPerLine, 1))
      note += "shown whole";
    else
      note += Plural(o.lines_shown, "line", "lines") + " of " +
              Plural(o.columns_shown, "byte", "bytes") + " shown";
  }
  // Value 6 matters only where the two entries give different DAC colours.
  const Rgb four = h.Colour(4), six = h.Colour(6);
  const bool differ =
      four.r >> 2 != six.r >> 2 || four.g >> 2 != six.g >> 2 || four.b >> 2 != six.b >> 2;
  if (o.value6_pixels > 0 && differ)
    note += "; colour value 6 (" + std::to_string(o.value6_pixels) +
            " pixels) shows colour-map entry 4, not entry 6";
  if (o.data_end > report.size) note += "; the data ends early";  // known after a walk only
  return note;
}

std::optional<std::string> ShowPcxRefusal(std::string_view name,
                                          std::span<const std::uint8_t> header) {
  const FileReport report = Examine(header, /*walk=*/false);
  if (report.show_pcx.shown) return std::nullopt;
  return ShowPcxNote(name, report);
}

std::optional<std::string> ShowPcxCgaRefusal(std::string_view name,
                                             std::span<const std::uint8_t> header) {
  const FileReport report = Examine(header, /*walk=*/false);
  if (report.show_pcx_cga.shown) return std::nullopt;
  return std::string(name) + ": " + report.show_pcx_cga.refusal + ", nothing shown";
}

}  // namespace pcxfile
