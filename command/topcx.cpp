// pcx16 topcx: a picture in a common format (PNG, JPEG, GIF, BMP, ...) to a
// 16-colour four-plane PCX that the programs show in exactly the file's
// colours, or to a CGA four-colour one for cgaview. Decoding by SDL2_image,
// resampling by stb's resize, palette and dithering by libimagequant; the PCX
// writer is the project's own.
#include <SDL.h>
#include <SDL_image.h>
#include <libimagequant.h>
#include <stb_image_resize.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "command/machine_run.h"
#include "command/subcommands.h"
#include "output/output_file.h"
#include "pcxfile/writer.h"
#include "platform/host/run/process.h"
#include "platform/pc/vga.h"

namespace pcx16cmd {
namespace {

struct Rgba {
  int w = 0, h = 0;
  std::vector<std::uint8_t> px;  // w * h * 4
};

struct TopcxOptions {
  std::string in, out;
  std::string size;
  bool dither = true;
  bool cga = false;
  bool force = false;
};

// SDL_image's decoders may print their own complaint before failing; the
// command's one line says it, so their output is kept off the terminal.
SDL_Surface* LoadQuietly(const std::string& path) {
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int null = pcx16::OpenNullDevice();
  if (saved >= 0 && null >= 0) ::dup2(null, 2);
  SDL_Surface* loaded = IMG_Load(path.c_str());
  std::fflush(stderr);
  if (saved >= 0) {
    ::dup2(saved, 2);
    ::close(saved);
  }
  if (null >= 0) ::close(null);
  return loaded;
}

bool Load(const std::string& path, Rgba& out, std::string* error) {
  SDL_Surface* loaded = LoadQuietly(path);
  if (loaded == nullptr) {
    *error = "cannot read " + path + ": " + IMG_GetError();
    return false;
  }
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  if (rgba == nullptr) {
    *error = "cannot read " + path + ": " + SDL_GetError();
    return false;
  }
  out.w = rgba->w;
  out.h = rgba->h;
  out.px.resize(static_cast<std::size_t>(out.w) * static_cast<std::size_t>(out.h) * 4);
  SDL_LockSurface(rgba);
  for (int y = 0; y < out.h; ++y) {
    const auto* row = static_cast<const std::uint8_t*>(rgba->pixels) + y * rgba->pitch;
    std::copy_n(row, out.w * 4, out.px.begin() + static_cast<std::ptrdiff_t>(y) * out.w * 4);
  }
  SDL_UnlockSurface(rgba);
  SDL_FreeSurface(rgba);
  // A PCX has no transparency: what is see-through shows black.
  for (std::size_t i = 0; i < out.px.size(); i += 4) {
    const unsigned a = out.px[i + 3];
    for (std::size_t k = 0; k < 3; ++k)
      out.px[i + k] = static_cast<std::uint8_t>((out.px[i + k] * a + 127) / 255);
    out.px[i + 3] = 255;
  }
  return true;
}

Rgba Resize(const Rgba& in, int w, int h) {
  if (w == in.w && h == in.h) return in;
  Rgba out{
      w, h,
      std::vector<std::uint8_t>(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4)};
  stbir_resize_uint8_srgb(in.px.data(), in.w, in.h, 0, out.px.data(), w, h, 0, 4, 3, 0);
  return out;
}

// The size the picture is written at: --size, or fitted into the room
// (never enlarged), for CGA with its pixels 1.2 times as tall as wide.
bool TargetSize(const TopcxOptions& o, const Rgba& in, int& w, int& h, std::string* error) {
  const int room_w = o.cga ? 320 : 640, room_h = o.cga ? 200 : 480;
  if (!o.size.empty()) {
    char x = 0;
    char rest = 0;
    if (std::sscanf(o.size.c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 || (x != 'x' && x != 'X') ||
        w < 1 || h < 1 || w > room_w || h > room_h) {
      *error = "--size " + o.size + ": give WxH, at most " + std::to_string(room_w) + "x" +
               std::to_string(room_h);
      return false;
    }
    return true;
  }
  const double aspect = o.cga ? 1.2 : 1.0;
  const double scale = std::min(
      {1.0, room_w / static_cast<double>(in.w), room_h * aspect / static_cast<double>(in.h)});
  w = std::clamp(static_cast<int>(std::lround(in.w * scale)), 1, room_w);
  h = std::clamp(static_cast<int>(std::lround(in.h * scale / aspect)), 1, room_h);
  return true;
}

struct Quantised {
  std::vector<std::uint8_t> index;  // one palette index a pixel
  std::vector<pcxfile::Rgb> palette;
};

// libimagequant's palette of at most `colours` entries (or exactly the
// fixed ones), and the picture remapped to it.
bool Quantise(const Rgba& img, int colours, const std::vector<pcxfile::Rgb>& fixed, bool dither,
              Quantised& q, std::string* error) {
  std::unique_ptr<liq_attr, void (*)(liq_attr*)> attr(liq_attr_create(), liq_attr_destroy);
  liq_set_max_colors(attr.get(), colours);
  if (fixed.empty()) liq_set_min_posterization(attr.get(), 2);  // the DAC's 6 bits a component
  std::unique_ptr<liq_image, void (*)(liq_image*)> image(
      liq_image_create_rgba(attr.get(), img.px.data(), img.w, img.h, 0), liq_image_destroy);
  for (const pcxfile::Rgb& c : fixed) liq_image_add_fixed_color(image.get(), {c.r, c.g, c.b, 255});
  liq_result* raw = nullptr;
  if (image == nullptr || liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK) {
    *error = "the palette could not be chosen";
    return false;
  }
  std::unique_ptr<liq_result, void (*)(liq_result*)> result(raw, liq_result_destroy);
  liq_set_dithering_level(result.get(), dither ? 1.0f : 0.0f);
  q.index.resize(static_cast<std::size_t>(img.w) * static_cast<std::size_t>(img.h));
  if (liq_write_remapped_image(result.get(), image.get(), q.index.data(), q.index.size()) !=
      LIQ_OK) {
    *error = "the picture could not be remapped";
    return false;
  }
  const liq_palette* pal = liq_get_palette(result.get());
  for (unsigned i = 0; i < pal->count; ++i)
    q.palette.push_back({pal->entries[i].r, pal->entries[i].g, pal->entries[i].b});
  return true;
}

// The colour the DAC shows for a colour-map entry: its top six bits, widened
// again. Written so, the file's colours are exactly those shown.
pcxfile::Rgb AsShown(const pcxfile::Rgb& c) {
  const auto wide = [](std::uint8_t v) {
    return pcx16::Dac6To8(static_cast<std::uint8_t>(v >> 2));
  };
  return {wide(c.r), wide(c.g), wide(c.b)};
}

// 16 colours: palette entries 0-14 become colour values 0-5 and 7-15. Value
// 6 shows entry 4 under the palette registers the graphics start-up leaves,
// so it is never used, and entry 6 repeats entry 4's colour.
std::vector<std::uint8_t> Planar(const Rgba& img, const TopcxOptions& o, std::string* error) {
  Quantised q;
  if (!Quantise(img, 15, {}, o.dither, q, error)) return {};
  pcxfile::Picture p(img.w, img.h);
  for (std::size_t i = 0; i < q.index.size(); ++i)
    p.values[i] = static_cast<std::uint8_t>(q.index[i] < 6 ? q.index[i] : q.index[i] + 1);
  std::array<pcxfile::Rgb, 16> map{};
  for (std::size_t i = 0; i < q.palette.size(); ++i) map[i < 6 ? i : i + 1] = AsShown(q.palette[i]);
  map[6] = map[4];
  return pcxfile::EncodePlanar(p, map);
}

// Four colours, those of mode 04h as the machine shows them, the picture
// centred on black.
std::vector<std::uint8_t> Cga(const Rgba& img, const TopcxOptions& o, std::string* error) {
  std::vector<pcxfile::Rgb> fixed;
  for (const pcx16::Rgb8& c : CgaColours()) fixed.push_back({c.r, c.g, c.b});
  Quantised q;
  if (!Quantise(img, 4, fixed, o.dither, q, error)) return {};
  // Each entry of the result to the nearest of the four.
  std::array<std::uint8_t, 256> value{};
  for (std::size_t i = 0; i < q.palette.size(); ++i) {
    int best = 1 << 30;
    for (std::size_t v = 0; v < fixed.size(); ++v) {
      const int dr = q.palette[i].r - fixed[v].r, dg = q.palette[i].g - fixed[v].g,
                db = q.palette[i].b - fixed[v].b;
      if (dr * dr + dg * dg + db * db < best) {
        best = dr * dr + dg * dg + db * db;
        value[i] = static_cast<std::uint8_t>(v);
      }
    }
  }
  pcxfile::Picture p(320, 200);
  const int left = (320 - img.w) / 2, top = (200 - img.h) / 2;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x)
      p.at(left + x, top + y) =
          static_cast<std::uint8_t>(value[q.index[static_cast<std::size_t>(y * img.w + x)]] & 3);
  return pcxfile::EncodeCga(p, fixed);
}

int RunTopcx(const TopcxOptions& o) {
  std::string error;
  Rgba img;
  int w = 0, h = 0;
  if (!Load(o.in, img, &error) || !TargetSize(o, img, w, h, &error)) return Fail("topcx", error);
  img = Resize(img, w, h);
  const std::vector<std::uint8_t> pcx = o.cga ? Cga(img, o, &error) : Planar(img, o, &error);
  if (pcx.empty()) return Fail("topcx", o.in + ": " + error);
  const auto existing = o.force ? pcx16::Existing::kReplace : pcx16::Existing::kRefuse;
  if (!pcx16::WriteOutput(o.out, pcx, existing, &error)) return Fail("topcx", error);
  return 0;
}

}  // namespace

void AddTopcx(CLI::App& app, int& exit_code) {
  auto o = std::make_shared<TopcxOptions>();
  CLI::App* sub =
      app.add_subcommand("topcx", "A picture (PNG, JPEG, GIF, BMP, ...) to a 16-colour PCX");
  sub->footer(
      "The picture is fitted into 640 x 480 (never enlarged) and given a palette of its own,\n"
      "dithered. Colour value 6 is never used: the programs' graphics start-up makes it show\n"
      "colour-map entry 4, so the file gives entry 6 entry 4's colour and uses 15 colours;\n"
      "the viewer then shows exactly the colours of the file. Colours are kept to the 6 bits\n"
      "per component that the display shows.\n"
      "With --cga: a 320 x 200 picture in the four colours of mode 04h (black, light cyan,\n"
      "light magenta, white) for cgaview, fitted with its tall pixels and centred on black.");
  sub->add_option("IN", o->in, "The picture to convert")->required();
  sub->add_option("OUT", o->out, "The PCX file to write")->required();
  sub->add_option("--size", o->size, "Write at this size, WxH, instead of fitting");
  CLI::Option* dither = sub->add_flag_callback(
      "--dither", [o] { o->dither = true; }, "Dither the colours (the default)");
  sub->add_flag_callback(
         "--no-dither", [o] { o->dither = false; }, "Nearest colours, no dithering")
      ->excludes(dither);
  sub->add_flag("--cga", o->cga, "A 320 x 200 four-colour picture for cgaview");
  sub->add_flag("-f,--force", o->force, "Replace OUT if it exists");
  sub->callback([o, &exit_code] { exit_code = RunTopcx(*o); });
}

}  // namespace pcx16cmd
