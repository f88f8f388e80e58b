// The conversion of decoded pixels to a PCX file: resampling by stb's resize,
// the palette chosen by libimagequant (and, for 16 colours, refined and
// dithered in topcx_shading), the PCX writer the project's own.
#include "command/topcx_core.h"

#include <libimagequant.h>
#include <stb_image_resize.h>
#ifdef _OPENMP
#include <omp.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

#include "command/topcx_shading.h"
#include "pcxfile/writer.h"
#include "platform/pc/vga.h"

namespace pcx16cmd {
namespace {

// The widest and tallest picture taken: rows of such a picture are still
// counted in an int by the resampler.
constexpr int kMaxSide = 1 << 20;

struct Rgba {
  int w = 0, h = 0;
  std::vector<std::uint8_t> px;  // w * h * 4
};

// The picture at w x h (in linear light, see-through pixels weighing
// nothing), then laid onto the background, so that every pixel is opaque.
Rgba FittedOnBackground(const RgbaPicture& in, int w, int h, pcxfile::Rgb background) {
  Rgba out{w, h, {}};
  if (w == in.width && h == in.height) {
    out.px = in.pixels;
  } else {
    out.px.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    stbir_resize_uint8_srgb(in.pixels.data(), in.width, in.height, 0, out.px.data(), w, h, 0, 4, 3,
                            0);
  }
  const std::array<unsigned, 3> under{background.r, background.g, background.b};
  for (std::size_t i = 0; i < out.px.size(); i += 4) {
    const unsigned a = out.px[i + 3];
    for (std::size_t k = 0; k < 3; ++k)
      out.px[i + k] =
          static_cast<std::uint8_t>((out.px[i + k] * a + under[k] * (255 - a) + 127) / 255);
    out.px[i + 3] = 255;
  }
  return out;
}

// The colour nearest to c among those the DAC shows: each component one of
// 64 levels, a 6-bit value widened to 8 bits. Written so, the file's colours
// are exactly those shown.
pcxfile::Rgb AsShown(const pcxfile::Rgb& c) {
  const auto level = [](std::uint8_t v) {
    const auto widened = [](int six) { return pcx16::Dac6To8(static_cast<std::uint8_t>(six)); };
    const int down = v >> 2, up = std::min(down + 1, 63);
    return std::abs(widened(up) - v) < std::abs(widened(down) - v) ? widened(up) : widened(down);
  };
  return {level(c.r), level(c.g), level(c.b)};
}

int Distance(const pcxfile::Rgb& a, const pcxfile::Rgb& b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

// The entry of colours nearest to c.
std::uint8_t Nearest(const std::vector<pcxfile::Rgb>& colours, const pcxfile::Rgb& c) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < colours.size(); ++i)
    if (Distance(colours[i], c) < Distance(colours[best], c)) best = i;
  return static_cast<std::uint8_t>(best);
}

// libimagequant on one thread. The picture it works on is never larger than
// the screen, which one thread quantises in a few tens of milliseconds: more
// threads win nothing there, and OpenMP's threads spin between its parallel
// loops, taking several processors' time (and, on a busy machine, the time
// of the thread doing the work). On one thread the files are also the same
// on every machine and in the page's build, which has no threads.
void OneThread() {
#ifdef _OPENMP
  omp_set_num_threads(1);
#endif
}

struct Quantised {
  std::vector<std::uint8_t> index;  // one palette index a pixel; empty when not remapped
  std::vector<pcxfile::Rgb> palette;
};

// libimagequant's palette of at most `colours` entries, the fixed ones among
// them, and with remap the picture remapped to it. With as many fixed colours
// as colours, the palette is exactly those.
bool Quantise(const Rgba& img, int colours, const std::vector<pcxfile::Rgb>& fixed, bool dither,
              bool remap, Quantised& q, std::string* error) {
  OneThread();
  std::unique_ptr<liq_attr, void (*)(liq_attr*)> attr(liq_attr_create(), liq_attr_destroy);
  if (liq_set_max_colors(attr.get(), colours) != LIQ_OK) {
    *error = "the palette could not be chosen";
    return false;
  }
  std::unique_ptr<liq_image, void (*)(liq_image*)> image(
      liq_image_create_rgba(attr.get(), img.px.data(), img.w, img.h, 0), liq_image_destroy);
  if (image == nullptr) {
    *error = "the palette could not be chosen";
    return false;
  }
  for (const pcxfile::Rgb& c : fixed) liq_image_add_fixed_color(image.get(), {c.r, c.g, c.b, 255});
  liq_result* raw = nullptr;
  if (liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK) {
    *error = "the palette could not be chosen";
    return false;
  }
  std::unique_ptr<liq_result, void (*)(liq_result*)> result(raw, liq_result_destroy);
  if (remap) {
    liq_set_dithering_level(result.get(), dither ? 1.0f : 0.0f);
    q.index.resize(static_cast<std::size_t>(img.w) * static_cast<std::size_t>(img.h));
    if (liq_write_remapped_image(result.get(), image.get(), q.index.data(), q.index.size()) !=
        LIQ_OK) {
      *error = "the picture could not be remapped";
      return false;
    }
  }
  const liq_palette* pal = liq_get_palette(result.get());
  for (unsigned i = 0; i < pal->count; ++i)
    q.palette.push_back({pal->entries[i].r, pal->entries[i].g, pal->entries[i].b});
  return true;
}

// The picture in at most `colours` colours that the DAC shows as they are,
// the fixed ones among them. The palette is chosen in 8 bits a component and
// then cut to the DAC's 6: measured on photographs, that comes nearer than a
// palette chosen among 6-bit levels from the start (libimagequant's
// posterization, which also coarsens the colours it counts). The entries are
// then moved among the DAC's colours to where the dithered picture comes
// nearest the original, and it is dithered against exactly those colours.
bool QuantiseAsShown(const Rgba& img, int colours, const std::vector<pcxfile::Rgb>& fixed,
                     bool dither, Quantised& q, std::string* error) {
  Quantised chosen;
  if (!Quantise(img, colours, fixed, dither, false, chosen, error)) return false;
  std::vector<pcxfile::Rgb> shown;
  for (const pcxfile::Rgb& p : chosen.palette)
    if (const pcxfile::Rgb s = AsShown(p); std::find(shown.begin(), shown.end(), s) == shown.end())
      shown.push_back(s);
  // Two colours at the least, as the files have always had: a picture of one
  // colour gets a second one that it leaves unused.
  while (shown.size() < 2) {
    const bool has_black = std::find(shown.begin(), shown.end(), pcxfile::Rgb{}) != shown.end();
    shown.push_back(has_black ? pcxfile::Rgb{255, 255, 255} : pcxfile::Rgb{});
  }
  q.index = ShadeToPalette({img.px.data(), img.w, img.h}, shown, fixed, dither);
  q.palette = shown;
  return true;
}

// Whether a picture of w x h leaves part of the screen as a field.
bool HasField(const TopcxChoices& c, int w, int h) {
  return w < RoomWidth(c.kind) || h < RoomHeight(c.kind);
}

// 16 colours: palette entries 0-14 become colour values 0-5 and 7-15. Value
// 6 shows entry 4 under the palette registers the graphics start-up leaves,
// so it is never used, and entry 6 repeats entry 4's colour. The field is
// one of the 15 colours, given to the palette as a fixed one: a picture with
// a colour near it (the dark parts of a photograph, for black) loses next to
// nothing, another one keeps 14 of its own.
std::vector<std::uint8_t> Sixteen(const Rgba& img, const TopcxChoices& c, std::string* error) {
  const bool field = c.border && HasField(c, img.w, img.h);
  std::vector<pcxfile::Rgb> fixed;
  if (field) fixed.push_back(AsShown(*c.border));
  Quantised q;
  if (!QuantiseAsShown(img, 15, fixed, c.dither, q, error)) return {};
  const std::vector<pcxfile::Rgb>& shown = q.palette;
  const auto value = [](std::size_t index) {
    return static_cast<std::uint8_t>(index < 6 ? index : index + 1);
  };
  const int width = field ? RoomWidth(c.kind) : img.w, height = field ? RoomHeight(c.kind) : img.h;
  pcxfile::Picture p(width, height, field ? value(Nearest(shown, fixed.front())) : 0);
  const int left = (width - img.w) / 2, top = (height - img.h) / 2;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x)
      p.at(left + x, top + y) =
          value(q.index[static_cast<std::size_t>(y) * static_cast<std::size_t>(img.w) +
                        static_cast<std::size_t>(x)]);
  std::array<pcxfile::Rgb, 16> map{};
  for (std::size_t i = 0; i < shown.size(); ++i) map[value(i)] = shown[i];
  map[6] = map[4];
  return pcxfile::EncodePlanar(p, map);
}

// Four colours, those of mode 04h as the machine shows them, the picture
// centred on the one of them nearest the border colour (black without one).
std::vector<std::uint8_t> CgaFour(const Rgba& img, const TopcxChoices& c, std::string* error) {
  const std::vector<pcxfile::Rgb>& fixed = c.cga_colours;
  if (fixed.size() != 4) {
    *error = "the four colours of mode 04h are not known";
    return {};
  }
  Quantised q;
  if (!Quantise(img, 4, fixed, c.dither, true, q, error)) return {};
  // Each entry of the result to the nearest of the four.
  std::array<std::uint8_t, 256> value{};
  for (std::size_t i = 0; i < q.palette.size(); ++i) value[i] = Nearest(fixed, q.palette[i]);
  const std::uint8_t around = c.border ? Nearest(fixed, *c.border) : 0;
  pcxfile::Picture p(RoomWidth(c.kind), RoomHeight(c.kind), around);
  const int left = (p.width - img.w) / 2, top = (p.height - img.h) / 2;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x)
      p.at(left + x, top + y) = static_cast<std::uint8_t>(
          value[q.index[static_cast<std::size_t>(y) * static_cast<std::size_t>(img.w) +
                        static_cast<std::size_t>(x)]] &
          3);
  return pcxfile::EncodeCga(p, fixed);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool TargetSize(const TopcxChoices& c, int width, int height, int& w, int& h, std::string* error) {
  if (width < 1 || height < 1) {
    *error = "the picture has no pixels";
    return false;
  }
  const int room_w = RoomWidth(c.kind), room_h = RoomHeight(c.kind);
  if (c.width != 0 || c.height != 0) {
    if (c.width < 1 || c.height < 1 || c.width > room_w || c.height > room_h) {
      *error = "the size " + std::to_string(c.width) + "x" + std::to_string(c.height) +
               " does not fit " + std::to_string(room_w) + "x" + std::to_string(room_h);
      return false;
    }
    w = c.width;
    h = c.height;
    return true;
  }
  const double aspect = c.kind == PcxKind::kCgaFour ? 1.2 : 1.0;
  const double scale =
      std::min({1.0, room_w / static_cast<double>(width), room_h * aspect / height});
  w = std::clamp(static_cast<int>(std::lround(width * scale)), 1, room_w);
  h = std::clamp(static_cast<int>(std::lround(height * scale / aspect)), 1, room_h);
  return true;
}

std::vector<std::uint8_t> ConvertToPcx(const RgbaPicture& picture, const TopcxChoices& choices,
                                       std::string* error) {
  if (picture.width > kMaxSide || picture.height > kMaxSide) {
    *error = "the picture is " + std::to_string(picture.width) + " x " +
             std::to_string(picture.height) + ", more than " + std::to_string(kMaxSide) +
             " pixels a side";
    return {};
  }
  int w = 0, h = 0;
  if (!TargetSize(choices, picture.width, picture.height, w, h, error)) return {};
  if (picture.pixels.size() !=
      static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 4) {
    *error = "the picture's pixels are not all there";
    return {};
  }
  const Rgba img = FittedOnBackground(picture, w, h, choices.background);
  return choices.kind == PcxKind::kCgaFour ? CgaFour(img, choices, error)
                                           : Sixteen(img, choices, error);
}

bool ParseSize(std::string_view text, PcxKind kind, int& w, int& h, std::string* error) {
  const std::string s(text);
  char x = 0, rest = 0;
  const int room_w = RoomWidth(kind), room_h = RoomHeight(kind);
  if (std::sscanf(s.c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 || (x != 'x' && x != 'X') ||
      w < 1 || h < 1 || w > room_w || h > room_h) {
    *error = "give WxH, at most " + std::to_string(room_w) + "x" + std::to_string(room_h);
    return false;
  }
  return true;
}

bool ParseColour(std::string_view text, pcxfile::Rgb& colour, std::string* error) {
  struct Named {
    std::string_view name;
    pcxfile::Rgb rgb;
  };
  static constexpr std::array<Named, 4> kNames{{{"black", {0, 0, 0}},
                                                {"white", {255, 255, 255}},
                                                {"grey", {128, 128, 128}},
                                                {"gray", {128, 128, 128}}}};
  for (const Named& n : kNames) {
    if (text == n.name) {
      colour = n.rgb;
      return true;
    }
  }
  if (!text.empty() && text.front() == '#' && (text.size() == 4 || text.size() == 7)) {
    const std::string_view digits = text.substr(1);
    std::array<int, 3> parts{};
    bool ok = true;
    const std::size_t each = digits.size() / 3;
    for (std::size_t k = 0; k < 3; ++k) {
      int v = 0;
      for (std::size_t d = 0; d < each; ++d) {
        const int digit = HexDigit(digits[k * each + d]);
        ok = ok && digit >= 0;
        v = v * 16 + std::max(digit, 0);
      }
      parts[k] = each == 1 ? v * 17 : v;
    }
    if (ok) {
      colour = {static_cast<std::uint8_t>(parts[0]), static_cast<std::uint8_t>(parts[1]),
                static_cast<std::uint8_t>(parts[2])};
      return true;
    }
  }
  *error = "give black, white, grey, #RRGGBB or #RGB";
  return false;
}

}  // namespace pcx16cmd
