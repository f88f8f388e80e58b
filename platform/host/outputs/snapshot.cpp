#include "platform/host/outputs/snapshot.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

#include "platform/host/run/process.h"

namespace pcx16 {
namespace {

// libpng reports errors by longjmp; the message is kept here. Only plain data
// lives between setjmp and the calls that may jump back.
struct PngErrorSink {
  char message[256] = {};
};

void OnPngError(png_structp png, png_const_charp msg) {
  auto* sink = static_cast<PngErrorSink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", msg);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

int BitDepthFor(std::size_t entries) {
  if (entries <= 2) return 1;
  if (entries <= 4) return 2;
  if (entries <= 16) return 4;
  return 8;
}

// Every mode fills the same 4:3 tube, so a pixel is (4 / width) wide and
// (3 / height) tall; pHYs gives pixels per unit, the inverse of that, reduced.
void PixelsPerUnitAt4To3(png_uint_32 width, png_uint_32 height, png_uint_32& x, png_uint_32& y) {
  const std::uint64_t px = 3ull * width, py = 4ull * height;
  const std::uint64_t g = std::gcd(px, py);
  x = static_cast<png_uint_32>(px / g);
  y = static_cast<png_uint_32>(py / g);
}

bool WriteRows(std::FILE* file, png_uint_32 width, png_uint_32 height, int depth,
               const png_color* colours, int entries, png_bytep* rows, PixelShape shape,
               PngErrorSink& sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnPngError, OnPngWarning);
  if (png == nullptr) {
    std::snprintf(sink.message, sizeof sink.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(sink.message, sizeof sink.message, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours, entries);
  png_uint_32 ppu_x = shape.across, ppu_y = shape.down;
  if (ppu_x == 0 || ppu_y == 0) PixelsPerUnitAt4To3(width, height, ppu_x, ppu_y);
  png_set_pHYs(png, info, ppu_x, ppu_y, PNG_RESOLUTION_UNKNOWN);
  png_write_info(png, info);
  if (depth < 8) png_set_packing(png);  // one value per byte in our rows
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

struct PngHeader {
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour_type = 0, interlace = 0;
  png_color palette[256] = {};
  int entries = 0;
  std::size_t row_bytes = 0;
};

// Reads the header and palette and sets the reader up for one byte per value.
bool ReadHead(png_structp png, png_infop info, std::FILE* file, PngHeader& head) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_read_info(png, info);
  png_get_IHDR(png, info, &head.width, &head.height, &head.depth, &head.colour_type,
               &head.interlace, nullptr, nullptr);
  if (head.colour_type != PNG_COLOR_TYPE_PALETTE) return true;
  png_colorp colours = nullptr;
  int n = 0;
  if (png_get_PLTE(png, info, &colours, &n) == 0) n = 0;
  head.entries = n < 0 ? 0 : (n > 256 ? 256 : n);
  for (int i = 0; i < head.entries; ++i) head.palette[i] = colours[i];
  if (head.depth < 8) png_set_packing(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  head.row_bytes = png_get_rowbytes(png, info);
  return true;
}

bool ReadBody(png_structp png, png_infop info, png_bytep* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

}  // namespace

bool WritePng(const IndexedFrame& frame, const std::filesystem::path& path, std::string* error,
              PixelShape shape, Existing existing) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = "cannot write " + path.string() + ": " + why;
    return false;
  };
  const std::size_t w = static_cast<std::size_t>(frame.width);
  const std::size_t h = static_cast<std::size_t>(frame.height);
  if (frame.width <= 0 || frame.height <= 0 || frame.pixels.size() != w * h ||
      frame.palette.empty() || frame.palette.size() > 256) {
    return fail("the frame is empty or inconsistent");
  }
  const auto entries = static_cast<int>(frame.palette.size());
  std::vector<png_color> colours(frame.palette.size());
  for (std::size_t i = 0; i < colours.size(); ++i)
    colours[i] = {frame.palette[i].r, frame.palette[i].g, frame.palette[i].b};
  // Values beyond the palette would make an invalid file.
  std::vector<png_byte> pixels(frame.pixels.begin(), frame.pixels.end());
  for (auto& v : pixels) {
    if (v >= entries) v = 0;
  }
  std::vector<png_bytep> rows(h);
  for (std::size_t y = 0; y < h; ++y) rows[y] = pixels.data() + y * w;

  OutputFile out;
  if (!out.Open(path, existing, error)) return false;
  PngErrorSink sink;
  if (!WriteRows(out.stream(), static_cast<png_uint_32>(w), static_cast<png_uint_32>(h),
                 BitDepthFor(frame.palette.size()), colours.data(), entries, rows.data(), shape,
                 sink)) {
    return fail(sink.message);  // the temporary file goes with out
  }
  return out.Finish(error);
}

bool ReadPng(const std::filesystem::path& path, IndexedFrame& frame, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = "cannot read " + path.string() + ": " + why;
    return false;
  };
  std::FILE* file = OpenStreamToRead(path);
  if (file == nullptr) return fail(std::strerror(errno));
  PngErrorSink sink;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, OnPngError, OnPngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return fail("out of memory");
  }
  auto done = [&](bool ok, const std::string& why) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return ok ? true : fail(why);
  };
  PngHeader head;
  if (!ReadHead(png, info, file, head)) return done(false, sink.message);
  if (head.colour_type != PNG_COLOR_TYPE_PALETTE) return done(false, "not an indexed-colour image");
  if (head.width == 0 || head.height == 0 || head.width > 16384 || head.height > 16384)
    return done(false, "unlikely image size");
  if (head.row_bytes != head.width) return done(false, "unexpected row layout");
  const std::size_t w = head.width, h = head.height;
  std::vector<png_byte> pixels(w * h);
  std::vector<png_bytep> rows(h);
  for (std::size_t y = 0; y < h; ++y) rows[y] = pixels.data() + y * w;
  if (!ReadBody(png, info, rows.data())) return done(false, sink.message);
  frame.width = static_cast<int>(w);
  frame.height = static_cast<int>(h);
  frame.pixels.assign(pixels.begin(), pixels.end());
  frame.palette.resize(static_cast<std::size_t>(head.entries));
  for (int i = 0; i < head.entries; ++i) {
    frame.palette[static_cast<std::size_t>(i)] = {head.palette[i].red, head.palette[i].green,
                                                  head.palette[i].blue};
  }
  return done(true, "");
}

}  // namespace pcx16
