// pcx16 thumbnail: a PCX file as the viewer shows it, made small for a file
// manager (a freedesktop thumbnailer's Exec): the whole 4:3 screen averaged
// down to at most the size asked, written as an RGB PNG.
#include <png.h>
#include <stb_image_resize.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "command/input_file.h"
#include "command/machine_run.h"
#include "command/names.h"
#include "command/subcommands.h"
#include "output/output_file.h"
#include "pcxfile/loaders.h"
#include "platform/pc/host_files.h"

namespace pcx16cmd {
namespace {

struct ThumbnailOptions {
  std::string in, out;
  int size = 128;
};

// The screen's 640 x 480 fitted into size x size, never enlarged.
void FittedSize(int size, int& w, int& h) {
  // Size 128 gives 128 x 96, and 1000 is held to 640 x 480. Adding 2 before the division rounds to
  // the nearest row: 50 across is 152 / 4 = 38 down.
  w = std::min(size, 640);
  h = std::max(1, (w * 3 + 2) / 4);
}

// An 8-bit RGB PNG of the pixels, in memory; empty when libpng fails.
std::vector<std::uint8_t> EncodeRgbPng(const std::vector<std::uint8_t>& rgb, int w, int h) {
  std::vector<std::uint8_t> out;
  // With no error handlers given, libpng prints its message and jumps to the setjmp point below.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // A null info stands for either creation failing; the destroy call accepts a null png.
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return {};
  }
  // An error in a libpng call below comes back here by longjmp, so this must be set before them.
  // The partly filled out is dropped and an empty vector returned, which the caller takes as
  // failure.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  // libpng hands over the encoded bytes piece by piece; the pointer to out comes back through
  // png_get_io_ptr, as a lambda without captures is needed for a C callback.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        bytes->insert(bytes->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are packed without padding, so row y starts at y * w * 3: at 128 across, row 2 starts at
  // byte 768.
  for (int y = 0; y < h; ++y)
    png_write_row(png, rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * 3);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The checks run from cheap to costly, and the machine runs only for a picture that the loader
// shows. OUT is not touched until the whole PNG is in memory.
int RunThumbnail(const ThumbnailOptions& o) {
  std::string error;
  // Refused as topng refuses it: what the viewer would not show.
  const std::unique_ptr<InputFile> in = InputFile::Open(o.in, InputFile::Kind::kPicture, &error);
  if (!in) return Fail("thumbnail", error);
  if (in->size() == 0) return Fail("thumbnail", in->name() + ": the file is empty, nothing shown");
  const pcxfile::FileReport report = in->Examine(/*walk=*/true);
  if (!in->read_error().empty()) return Fail("thumbnail", in->read_error());
  if (!report.show_pcx.shown) return Fail("thumbnail", pcxfile::ShowPcxNote(in->name(), report));
  const std::optional<pcx16::IndexedFrame> shown =
      ShowOnFreshMachine(*in, Loader::kShowPcx, &error);
  if (!shown) return Fail("thumbnail", in->name() + ": " + error);

  std::vector<std::uint8_t> screen;
  screen.reserve(shown->pixels.size() * 3);
  // Averaging needs real colours, since the mean of two palette indexes means nothing, so each
  // pixel is first turned into three bytes.
  for (const std::uint8_t v : shown->pixels) {
    const pcx16::Rgb8 c = shown->palette[v];
    screen.insert(screen.end(), {c.r, c.g, c.b});
  }
  int w = 0, h = 0;
  FittedSize(o.size, w, h);
  std::vector<std::uint8_t> small(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
  // The sRGB variant averages in linear light, which keeps fine dithering from coming out too dark
  // when shrunk. The zero strides mean tightly packed rows, and 3 is the channel count, with no
  // alpha.
  stbir_resize_uint8_srgb(screen.data(), shown->width, shown->height, 0, small.data(), w, h, 0, 3,
                          STBIR_ALPHA_CHANNEL_NONE, 0);
  const std::vector<std::uint8_t> png = EncodeRgbPng(small, w, h);
  if (png.empty()) return Fail("thumbnail", "the PNG could not be made");
  // An existing OUT is replaced without asking; unlike sprite and topcx, this subcommand has no
  // --force.
  if (!pcx16::WriteOutput(pcx16::host_files::FromUtf8(o.out), png, pcx16::Existing::kReplace,
                          &error))
    return Fail("thumbnail", ForMessage(error));
  return 0;
}

}  // namespace

void AddThumbnail(CLI::App& app, int& exit_code) {
  auto o = std::make_shared<ThumbnailOptions>();
  CLI::App* sub =
      app.add_subcommand("thumbnail", "A small PNG of a PCX file as the viewer shows it");
  sub->footer(
      "For file managers (share/thumbnailers/pcx16.thumbnailer): the whole 640 x 480 screen,\n"
      "as the viewer shows the file, averaged down to SIZE pixels across (at most 640) and\n"
      "three quarters of that down, written as an RGB PNG. A file that topng refuses is\n"
      "refused (exit code 1); OUT is written whole or not at all.");
  // The lower bound keeps the width at 1 or more; sizes above 640 are accepted but give the same
  // result as 640.
  sub->add_option("-s,--size", o->size, "The largest side, in pixels (default 128)")
      ->check(CLI::Range(1, 4096));
  sub->add_option("IN", o->in, "The PCX file")->required();
  sub->add_option("OUT", o->out, "The PNG file to write")->required();
  sub->callback([o, &exit_code] { exit_code = RunThumbnail(*o); });
}

}  // namespace pcx16cmd
