#include "pcxfile/loaders.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>

#include "pcxfile/items.h"

namespace pcxfile {
namespace {

constexpr std::size_t kBlock = 1024;
constexpr int kShownColumns = 80, kShownLines = 480;

// The loaders' block reader: 1024-byte reads from the file, a short read
// leaving the rest of the buffer as it was, the next block brought in right
// after the buffer's last byte has been taken. Once a read has reached the
// file's end the buffer never changes again, and the items are taken round
// and round it: there, long stretches of columns are skipped a whole round
// of items at a time.
class BlockFeed {
 public:
  struct Item {
    std::uint8_t data;
    int count;
  };

  BlockFeed(std::int64_t size, const ReadAt& read) : size_(size), read_(read) {
    Refill();
    index_ = kHeaderBytes;
  }

  Item TakeItem() {
    ++items_;
    const std::uint8_t b = Take();
    if (!IsCountByte(b)) return {b, 1};
    return {Take(), Repeats(b)};
  }
  std::int64_t items() const { return items_; }
  std::int64_t taken() const { return taken_; }
  std::int64_t data_end() const { return static_cast<std::int64_t>(kHeaderBytes) + taken_; }
  bool exhausted() const { return exhausted_; }
  std::size_t index() const { return index_; }
  // The counts of a stretch of items taken elsewhere, repeated.
  void Repeat(std::int64_t times, std::int64_t items, std::int64_t taken) {
    items_ += times * items;
    taken_ += times * taken;
  }

  // Takes the items of `columns` columns without storing them, the run
  // under way (repeats) first; repeats and data keep what the last item
  // still has to give.
  void Skip(std::int64_t columns, int& repeats, std::uint8_t& data) {
    const std::int64_t first = std::min<std::int64_t>(repeats, columns);
    repeats -= static_cast<int>(first);
    columns -= first;
    ++round_;
    bool jumped = false;
    std::int64_t done = 0;  // columns skipped by items since the call began
    while (columns > 0) {
      if (exhausted_ && !jumped) {
        Seen& s = seen_[index_];
        if (s.round == round_) {
          // A round of items from here back to here: as many more rounds
          // as leave some columns to the items after them.
          const std::int64_t span = done - s.done;
          const std::int64_t times = (columns - 1) / span;
          columns -= times * span;
          Repeat(times, items_ - s.items, taken_ - s.taken);
          jumped = true;
          continue;
        }
        s = {round_, done, items_, taken_};
      }
      const Item item = TakeItem();
      data = item.data;
      const std::int64_t n = std::min<std::int64_t>(item.count, columns);
      columns -= n;
      done += n;
      repeats = item.count - static_cast<int>(n);
    }
  }

 private:
  struct Seen {
    std::uint64_t round = 0;
    std::int64_t done = 0, items = 0, taken = 0;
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
    const auto at = static_cast<std::int64_t>(next_ * kBlock);
    std::size_t n = 0;
    if (at < size_) n = read_(static_cast<std::uint64_t>(at), buffer_.data(), kBlock);
    exhausted_ = at + static_cast<std::int64_t>(n) >= size_ || n < kBlock;
    ++next_;
  }

  std::int64_t size_;
  const ReadAt& read_;
  std::array<std::uint8_t, kBlock> buffer_{};
  std::size_t index_ = 0, next_ = 0;
  std::int64_t items_ = 0, taken_ = 0;
  bool exhausted_ = false;
  std::uint64_t round_ = 0;
  std::array<Seen, kBlock> seen_{};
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
// `shown` bytes go to rows[k] when rows is not null.
void DecodeLine(BlockFeed& feed, int plane_rows, int row_end, int shown,
                std::array<std::array<std::uint8_t, kShownColumns>, 4>* rows) {
  int repeats = 0;
  std::uint8_t data = 0;
  if (rows == nullptr) {
    feed.Skip(static_cast<std::int64_t>(plane_rows) * row_end, repeats, data);
    return;
  }
  for (int k = 0; k < plane_rows; ++k) {
    int column = 0;
    while (column < std::min(shown, row_end)) {
      if (repeats == 0) {
        const BlockFeed::Item item = feed.TakeItem();
        data = item.data;
        repeats = item.count;
      }
      const int n = std::min({repeats, row_end - column, shown - column});
      std::fill_n((*rows)[static_cast<std::size_t>(k)].begin() + column, n, data);
      column += n;
      repeats -= n;
    }
    feed.Skip(row_end - column, repeats, data);
  }
}

// Lines past the counted ones, once the file is used up: each begins with
// a new item at some place in the unchanging buffer, so the lines come
// round again within a block's worth of them, and the rounds are counted
// rather than taken.
// in_file counts the lines, from `first` on, that the file's bytes cover.
void SkipLines(BlockFeed& feed, int lines, int plane_rows, int row_end, std::int64_t size,
               int first, int& in_file) {
  struct Seen {
    int line = -1;
    std::int64_t items = 0, taken = 0;
  };
  std::vector<Seen> seen(kBlock);
  for (int line = 0; line < lines; ++line) {
    if (feed.exhausted()) {
      Seen& s = seen[feed.index()];
      if (s.line >= 0) {
        const int span = line - s.line;
        const int times = (lines - line) / span;
        feed.Repeat(times, feed.items() - s.items, feed.taken() - s.taken);
        line += times * span;
        std::fill(seen.begin(), seen.end(), Seen{});
        if (line >= lines) break;
      } else {
        s = {line, feed.items(), feed.taken()};
      }
    }
    DecodeLine(feed, plane_rows, row_end, 0, nullptr);
    if (feed.data_end() <= size) in_file = first + line + 1;
  }
}

LoaderOutcome ShowPcxOutcome(const PcxHeader& h, std::int64_t size, const ReadAt& read, bool walk) {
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
  BlockFeed feed(size, read);
  std::array<std::array<std::uint8_t, kShownColumns>, 4> rows{};
  const int counted = four ? o.lines_shown : 0;
  for (int line = 0; line < counted; ++line) {
    DecodeLine(feed, 4, row_end, o.columns_shown, &rows);
    if (feed.data_end() <= size) o.lines_in_file = line + 1;
    for (std::size_t c = 0; c < static_cast<std::size_t>(o.columns_shown); ++c) {
      const unsigned six = ~rows[0][c] & rows[1][c] & rows[2][c] & ~rows[3][c] & 0xFFu;
      o.value6_pixels += std::popcount(six);
    }
  }
  SkipLines(feed, o.lines_decoded - counted, four ? 4 : 1, row_end, size, counted, o.lines_in_file);
  o.items = feed.items();
  o.data_end = feed.data_end();
  return o;
}

LoaderOutcome ScreenOutcome(const PcxHeader& h, std::int64_t size, const ReadAt& read, bool walk) {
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
  BlockFeed feed(size, read);
  for (int line = 0; line < o.lines_decoded; ++line) {
    DecodeLine(feed, 4, kShownColumns, 0, nullptr);
    if (feed.data_end() <= size) o.lines_in_file = line + 1;
  }
  o.items = feed.items();
  o.data_end = feed.data_end();
  return o;
}

LoaderOutcome CgaOutcome(const PcxHeader& h, std::int64_t size, const ReadAt& read, bool walk) {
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
  BlockFeed feed(size, read);
  for (int line = 0; line < 200; ++line) {
    int column = 0;
    do column += feed.TakeItem().count;
    while (column < kShownColumns);
    if (feed.data_end() <= size) o.lines_in_file = line + 1;
  }
  o.items = feed.items();
  o.data_end = feed.data_end();
  return o;
}

}  // namespace

FileReport Examine(std::int64_t size, const ReadAt& read, bool walk) {
  FileReport r;
  std::array<std::uint8_t, kHeaderBytes> head{};
  const std::size_t n = size > 0 ? read(0, head.data(), head.size()) : 0;
  r.header = ReadHeader(std::span<const std::uint8_t>(head.data(), n));
  r.size = size;
  r.show_pcx = ShowPcxOutcome(r.header, size, read, walk);
  r.show_pcx_screen = ScreenOutcome(r.header, size, read, walk);
  r.show_pcx_cga = CgaOutcome(r.header, size, read, walk);
  return r;
}

FileReport Examine(std::span<const std::uint8_t> file, bool walk) {
  const ReadAt read = [file](std::uint64_t at, std::uint8_t* into, std::size_t count) {
    if (at >= file.size()) return std::size_t{0};
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, file.size() - at));
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), n, into);
    return n;
  };
  return Examine(static_cast<std::int64_t>(file.size()), read, walk);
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
