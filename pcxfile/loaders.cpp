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
// after the buffer's last byte has been taken.
class BlockFeed {
 public:
  struct Item {
    std::uint8_t data;
    int count;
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
  std::int64_t items() const { return items_; }
  std::int64_t data_end() const { return static_cast<std::int64_t>(kHeaderBytes) + taken_; }

 private:
  std::uint8_t Take() {
    const std::uint8_t b = buffer_[index_];
    ++taken_;
    if (++index_ >= kBlock) Refill();
    return b;
  }
  void Refill() {
    const std::size_t at = std::min(next_ * kBlock, file_.size());
    const std::size_t n = std::min(kBlock, file_.size() - at);
    std::copy_n(file_.begin() + static_cast<std::ptrdiff_t>(at), n, buffer_.begin());
    ++next_;
    index_ = 0;
  }

  std::span<const std::uint8_t> file_;
  std::array<std::uint8_t, kBlock> buffer_{};
  std::size_t index_ = 0, next_ = 0;
  std::int64_t items_ = 0, taken_ = 0;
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
  for (int k = 0; k < plane_rows; ++k) {
    int column = 0;
    while (column < row_end) {
      if (repeats == 0) {
        const BlockFeed::Item item = feed.TakeItem();
        data = item.data;
        repeats = item.count;
      }
      const int n = std::min(repeats, row_end - column);
      if (rows != nullptr && column < shown)
        std::fill_n((*rows)[static_cast<std::size_t>(k)].begin() + column,
                    std::min(column + n, shown) - column, data);
      column += n;
      repeats -= n;
    }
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
  for (int line = 0; line < o.lines_decoded; ++line) {
    const bool counted = four && line < kShownLines;
    DecodeLine(feed, four ? 4 : 1, row_end, o.columns_shown, counted ? &rows : nullptr);
    if (!counted) continue;
    for (std::size_t c = 0; c < static_cast<std::size_t>(o.columns_shown); ++c) {
      const unsigned six = ~rows[0][c] & rows[1][c] & rows[2][c] & ~rows[3][c] & 0xFFu;
      o.value6_pixels += std::popcount(six);
    }
  }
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
  for (int line = 0; line < o.lines_decoded; ++line) DecodeLine(feed, 4, kShownColumns, 0, nullptr);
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
