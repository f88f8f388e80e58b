// Palette refinement and dithering in CIELAB for the 16-colour pictures:
// Floyd-Steinberg error diffusion in serpentine order, the error kept in
// integers, and Lloyd rounds that move each entry among the DAC's colours.
#include "command/topcx_shading.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "platform/pc/vga.h"

namespace pcx16cmd {
namespace {

constexpr double kScale = 64.0;  // Lab units to the integers used
constexpr double kEpsilon = 216.0 / 24389.0, kKappa = 24389.0 / 27.0;
constexpr std::array<double, 3> kWhite{0.95047, 1.0, 1.08883};
// The most error a pixel hands on, a component: measured on photographs,
// 4 units keep gradients dithered while sparing edges and fine texture the
// speckle that full error brings with 15 colours (mean difference 4.6
// against 7.8 without a bound).
constexpr std::int32_t kMaxCarried = 4 * 64;
// Rounds of moving the palette: the gain after six is below 0.01 units.
constexpr int kRounds = 6;

double ToLinear(int v) {
  const double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

const std::array<double, 256>& LinearTable() {
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    for (int v = 0; v < 256; ++v) t[static_cast<std::size_t>(v)] = ToLinear(v);
    return t;
  }();
  return table;
}

double LabF(double t) { return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0; }

double LabFInverse(double f) {
  const double cube = f * f * f;
  return cube > kEpsilon ? cube : (116.0 * f - 16.0) / kKappa;
}

std::int32_t Scaled(double v) { return static_cast<std::int32_t>(std::lround(v * kScale)); }

std::int64_t Distance(const Lab& p, const Lab& q) {
  const std::int64_t dl = p.l - q.l, da = p.a - q.a, db = p.b - q.b;
  return dl * dl + da * da + db * db;
}

std::size_t Nearest(const std::vector<Lab>& palette, const Lab& c) {
  std::size_t best = 0;
  std::int64_t best_d = Distance(palette[0], c);
  for (std::size_t i = 1; i < palette.size(); ++i) {
    const std::int64_t d = Distance(palette[i], c);
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

// An 8-bit component of the colour at linear-light value v.
double Encoded(double v) {
  v = std::clamp(v, 0.0, 1.0);
  return 255.0 * (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055);
}

// The colour the DAC shows nearest to the Lab colour (l, a, b) (unscaled).
pcxfile::Rgb NearestShown(double l, double a, double b) {
  const double fy = (l + 16.0) / 116.0, fx = fy + a / 500.0, fz = fy - b / 200.0;
  const double x = LabFInverse(fx) * kWhite[0], y = LabFInverse(fy) * kWhite[1],
               z = LabFInverse(fz) * kWhite[2];
  const std::array<double, 3> rgb{Encoded(3.2404542 * x - 1.5371385 * y - 0.4985314 * z),
                                  Encoded(-0.9692660 * x + 1.8760108 * y + 0.0415560 * z),
                                  Encoded(0.0556434 * x - 0.2040259 * y + 1.0572252 * z)};
  std::array<int, 3> level{};
  for (std::size_t k = 0; k < 3; ++k)
    level[k] = std::clamp(static_cast<int>(std::lround(rgb[k] * 63.0 / 255.0)), 0, 63);
  // The eight bits back from Lab lose a little: the levels around are tried.
  const Lab want{Scaled(l), Scaled(a), Scaled(b)};
  pcxfile::Rgb best{};
  std::int64_t best_d = std::numeric_limits<std::int64_t>::max();
  for (int dr = -1; dr <= 1; ++dr)
    for (int dg = -1; dg <= 1; ++dg)
      for (int db = -1; db <= 1; ++db) {
        const auto widened = [](int six) {
          return pcx16::Dac6To8(static_cast<std::uint8_t>(std::clamp(six, 0, 63)));
        };
        const pcxfile::Rgb c{widened(level[0] + dr), widened(level[1] + dg),
                             widened(level[2] + db)};
        const std::int64_t d = Distance(ToLab(c), want);
        if (d < best_d) {
          best_d = d;
          best = c;
        }
      }
  return best;
}

// The picture mapped to the palette, dithered or each pixel to its nearest.
void Map(const std::vector<Lab>& lab, int w, int h, const std::vector<Lab>& palette, bool dither,
         std::vector<std::uint8_t>& index) {
  const std::size_t width = static_cast<std::size_t>(w);
  if (!dither) {
    for (std::size_t i = 0; i < lab.size(); ++i)
      index[i] = static_cast<std::uint8_t>(Nearest(palette, lab[i]));
    return;
  }
  // Errors carried to this row and the next, times 16, with a cell either side.
  std::vector<std::array<std::int32_t, 3>> here(width + 2), below(width + 2);
  for (std::size_t y = 0; y < static_cast<std::size_t>(h); ++y) {
    const bool forward = y % 2 == 0;
    for (std::size_t n = 0; n < width; ++n) {
      const std::size_t x = forward ? n : width - 1 - n;
      const std::size_t i = y * width + x, cell = x + 1;
      const std::size_t ahead = forward ? cell + 1 : cell - 1,
                        behind = forward ? cell - 1 : cell + 1;
      const Lab want{lab[i].l + here[cell][0] / 16, lab[i].a + here[cell][1] / 16,
                     lab[i].b + here[cell][2] / 16};
      const std::size_t k = Nearest(palette, want);
      index[i] = static_cast<std::uint8_t>(k);
      std::array<std::int32_t, 3> e{want.l - palette[k].l, want.a - palette[k].a,
                                    want.b - palette[k].b};
      for (std::int32_t& c : e) c = std::clamp(c, -kMaxCarried, kMaxCarried);
      for (std::size_t c = 0; c < 3; ++c) {
        here[ahead][c] += e[c] * 7;
        below[behind][c] += e[c] * 3;
        below[cell][c] += e[c] * 5;
        below[ahead][c] += e[c];
      }
    }
    std::swap(here, below);
    std::fill(below.begin(), below.end(), std::array<std::int32_t, 3>{});
  }
}

}  // namespace

Lab ToLab(const pcxfile::Rgb& c) {
  const std::array<double, 256>& lin = LinearTable();
  const double r = lin[c.r], g = lin[c.g], b = lin[c.b];
  const double fx = LabF((0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / kWhite[0]);
  const double fy = LabF((0.2126729 * r + 0.7151522 * g + 0.0721750 * b) / kWhite[1]);
  const double fz = LabF((0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / kWhite[2]);
  return {Scaled(116.0 * fy - 16.0), Scaled(500.0 * (fx - fy)), Scaled(200.0 * (fy - fz))};
}

std::vector<std::uint8_t> ShadeToPalette(const RgbPixels& img, std::vector<pcxfile::Rgb>& palette,
                                         const std::vector<pcxfile::Rgb>& fixed, bool dither) {
  const std::size_t count =
      static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height);
  std::vector<Lab> lab(count);
  for (std::size_t i = 0; i < count; ++i)
    lab[i] = ToLab({img.px[i * 4], img.px[i * 4 + 1], img.px[i * 4 + 2]});
  std::vector<std::uint8_t> index(count), best_index;
  std::vector<pcxfile::Rgb> best_palette;
  double best_error = std::numeric_limits<double>::infinity();
  for (int round = 0;; ++round) {
    std::vector<Lab> shown(palette.size());
    std::transform(palette.begin(), palette.end(), shown.begin(), ToLab);
    Map(lab, img.width, img.height, shown, dither, index);
    std::vector<std::array<std::int64_t, 4>> sums(palette.size());
    double error = 0;
    for (std::size_t i = 0; i < count; ++i) {
      error += std::sqrt(static_cast<double>(Distance(lab[i], shown[index[i]])));
      std::array<std::int64_t, 4>& s = sums[index[i]];
      s[0] += lab[i].l;
      s[1] += lab[i].a;
      s[2] += lab[i].b;
      ++s[3];
    }
    if (error < best_error) {
      best_error = error;
      best_palette = palette;
      best_index = index;
    }
    if (round == kRounds) break;
    bool moved = false;
    for (std::size_t k = 0; k < palette.size(); ++k) {
      if (sums[k][3] == 0 || std::find(fixed.begin(), fixed.end(), palette[k]) != fixed.end())
        continue;
      const double n = static_cast<double>(sums[k][3]) * kScale;
      const pcxfile::Rgb c =
          NearestShown(static_cast<double>(sums[k][0]) / n, static_cast<double>(sums[k][1]) / n,
                       static_cast<double>(sums[k][2]) / n);
      moved = moved || !(c == palette[k]);
      palette[k] = c;
    }
    if (!moved) break;
  }
  palette = best_palette;
  return best_index;
}

}  // namespace pcx16cmd
