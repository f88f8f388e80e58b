// Reading an indexed PNG back into a frame (libpng), for the tests and the
// icon maker; apart from the writer, so that the programs, which only write
// snapshots, load no libpng.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/host/outputs/snapshot.h"
#include "platform/host/run/process.h"

namespace pcx16 {
namespace {

// libpng reports errors by longjmp; the message is kept here. Only plain data
// lives between setjmp and the calls that may jump back.
struct PngErrorSink {
  // OnPngError cuts a longer message to 255 characters and a terminator; it stays empty until an
  // error occurs.
  char message[256] = {};
};

// libpng requires that an error handler does not return. The jump lands in whichever of ReadHead
// or ReadBody is running, since each sets its own return point.
void OnPngError(png_structp png, png_const_charp msg) {
  auto* sink = static_cast<PngErrorSink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", msg);
  png_longjmp(png, 1);
}

// Without this empty handler libpng would print its warnings to stderr.
void OnPngWarning(png_structp, png_const_charp) {}

struct PngHeader {
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour_type = 0, interlace = 0;
  png_color palette[256] = {};
  int entries = 0;
  std::size_t row_bytes = 0;
};

// Reads the header and palette and sets the reader up for one byte per value.
bool ReadHead(png_structp png, png_infop info, std::FILE* file, PngHeader& head) {
  // setjmp gives 0 when first passed and non-zero after a jump. The return point dies with this
  // function, so ReadBody has to set another.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_read_info(png, info);
  png_get_IHDR(png, info, &head.width, &head.height, &head.depth, &head.colour_type,
               &head.interlace, nullptr, nullptr);
  // Still a success, with row_bytes left at 0; ReadPng sees the colour type and gives its own
  // reason.
  if (head.colour_type != PNG_COLOR_TYPE_PALETTE) return true;
  png_colorp colours = nullptr;
  int n = 0;
  if (png_get_PLTE(png, info, &colours, &n) == 0) n = 0;
  head.entries = n < 0 ? 0 : (n > 256 ? 256 : n);
  for (int i = 0; i < head.entries; ++i) head.palette[i] = colours[i];
  // Depths 1, 2 and 4 are spread to one value per byte, the values themselves unscaled.
  if (head.depth < 8) png_set_packing(png);
  png_set_interlace_handling(png);
  // Has to follow the settings above, so that the row size counts them: ten pixels at depth 4 take
  // 5 bytes before and 10 after.
  png_read_update_info(png, info);
  head.row_bytes = png_get_rowbytes(png, info);
  return true;
}

// The row table belongs to the caller, so a jump out of libpng skips no destructor here.
bool ReadBody(png_structp png, png_infop info, png_bytep* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

}  // namespace

// The frame is filled only after the whole image has decoded, so a failed read leaves it as it
// was.
bool ReadPng(const std::filesystem::path& path, IndexedFrame& frame, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = "cannot read " + NameForMessage(path) + ": " + why;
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
  // Once both structs exist, each return goes through here, which frees them and closes the file.
  auto done = [&](bool ok, const std::string& why) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return ok ? true : fail(why);
  };
  PngHeader head;
  if (!ReadHead(png, info, file, head)) return done(false, sink.message);
  if (head.colour_type != PNG_COLOR_TYPE_PALETTE) return done(false, "not an indexed-colour image");
  // Checked before the allocation, which is thereby at most 16384 * 16384 bytes (256 MiB).
  if (head.width == 0 || head.height == 0 || head.width > 16384 || head.height > 16384)
    return done(false, "unlikely image size");
  // libpng writes row_bytes into each row, and the rows below lie only width bytes apart.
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
