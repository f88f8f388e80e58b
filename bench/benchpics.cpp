// benchpics: writes the pictures the benchmarks decode, 16-colour four-plane
// PCX files as a paint program saves them (runs cut at each plane row's end):
//   noisy.pcx     640 x 480, every pixel drawn at random: few runs
//   flat.pcx      640 x 480, flat artwork: bands, boxes and discs, long runs
//   tall.pcx      640 x 600, discs and rings over a dithered ramp
//   photo.pcx     640 x 480, a rainbow under noise, dithered to the 16 colours
//                 as a photograph is: a snapshot's hardest case
//   noisy960.pcx  640 x 960, noisy.pcx and as many noisy lines again below it
//   runs2.pcx     640 x 480, every plane row in runs of two bytes
//   runs30.pcx    640 x 480, every plane row in runs of 30 bytes (30, 30, 20)
//   literals.pcx  640 x 480, every plane byte below C0h and unlike the one
//                 before it: one file byte per data byte, the size of runs2.pcx
//   worst.pcx     the 128-byte header alone, asking for 32 767 lines of four
//                 32 767-byte plane rows
// Usage: benchpics FOLDER. The same bytes every run.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "output/output_file.h"
#include "pcxfile/header.h"
#include "pcxfile/writer.h"

namespace {

constexpr int kWidth = 640;
constexpr int kBytesPerLine = kWidth / 8;

using pcxfile::Picture;

// The standard 16 VGA colours.
constexpr pcxfile::Rgb kColours[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

std::uint32_t Next(std::uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

Picture Noisy(int height) {
  Picture p(kWidth, height);
  std::uint32_t s = 0x2545F491u;
  for (auto& v : p.values) v = static_cast<std::uint8_t>(Next(s) & 15u);
  return p;
}

// 480 lines whose plane rows are runs of `run` bytes, each run's byte below
// `below` and unlike the one before it.
Picture PlaneRuns(int run, unsigned below) {
  Picture p(kWidth, 480);
  std::uint32_t s = 0x9E3779B9u;
  unsigned b = 0;
  for (int y = 0; y < p.height; ++y) {
    for (int plane = 0; plane < 4; ++plane) {
      for (int c = 0; c < kBytesPerLine; ++c) {
        if (c % run == 0) {
          const unsigned before = b;
          while (b == before) b = Next(s) % below;
        }
        for (int bit = 0; bit < 8; ++bit)
          if ((b >> (7 - bit)) & 1u) p.at(c * 8 + bit, y) |= static_cast<std::uint8_t>(1 << plane);
      }
    }
  }
  return p;
}

void Disc(Picture& p, int cx, int cy, int r, std::uint8_t c) {
  for (int y = cy - r; y <= cy + r; ++y) {
    for (int x = cx - r; x <= cx + r; ++x) {
      if (x < 0 || y < 0 || x >= kWidth || y >= p.height) continue;
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) p.at(x, y) = c;
    }
  }
}

void Box(Picture& p, int x0, int y0, int x1, int y1, std::uint8_t c) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) p.at(x, y) = c;
}

Picture Flat() {
  Picture p(kWidth, 480);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < kWidth; ++x) p.at(x, y) = static_cast<std::uint8_t>(y < 300 ? 9 : 2);
  Box(p, 64, 200, 255, 359, 7);
  Box(p, 96, 260, 143, 359, 6);
  Box(p, 400, 120, 575, 319, 12);
  Disc(p, 520, 80, 48, 14);
  Disc(p, 200, 120, 40, 15);
  return p;
}

Picture Tall() {
  Picture p(kWidth, 600);
  static constexpr int kBayer[4][4] = {
      {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  for (int y = 0; y < 600; ++y) {
    const int level = y * 16 / 600;
    for (int x = 0; x < kWidth; ++x)
      p.at(x, y) = static_cast<std::uint8_t>(kBayer[y & 3][x & 3] < level ? 11 : 1);
  }
  for (int i = 0; i < 7; ++i) {
    const int cx = 80 + i * 80, cy = 90 + (i % 3) * 190;
    Disc(p, cx, cy, 70, static_cast<std::uint8_t>(i + 2));
    Disc(p, cx, cy, 40, static_cast<std::uint8_t>(15 - i));
  }
  return p;
}

// A rainbow across, dimmed, noise of up to a full step added to each
// component, dithered by error diffusion (Floyd-Steinberg) to the colours.
Picture Photo() {
  constexpr int kHeight = 480;
  Picture p(kWidth, kHeight);
  std::vector<double> err(static_cast<std::size_t>(kWidth + 2) * 3 * 2, 0.0);
  auto row = [&](int y) { return err.data() + static_cast<std::size_t>(y & 1) * (kWidth + 2) * 3; };
  std::uint32_t s = 0x6C8E9CF5u;
  for (int y = 0; y < kHeight; ++y) {
    double* here = row(y);
    double* below = row(y + 1);
    for (int i = 0; i < (kWidth + 2) * 3; ++i) below[i] = 0;
    for (int x = 0; x < kWidth; ++x) {
      const double hue = 6.0 * x / kWidth;
      const double rgb[3] = {std::clamp(std::abs(hue - 3) - 1, 0.0, 1.0),
                             std::clamp(2 - std::abs(hue - 2), 0.0, 1.0),
                             std::clamp(2 - std::abs(hue - 4), 0.0, 1.0)};
      const double noise = static_cast<double>(Next(s) % 256);
      double want[3];
      for (int c = 0; c < 3; ++c)
        want[c] = std::clamp(0.9 * 255 * rgb[c] + noise, 0.0, 255.0) + here[(x + 1) * 3 + c];
      int best = 0;
      double best_d = 1e30;
      for (int i = 0; i < 16; ++i) {
        const double d[3] = {want[0] - kColours[i].r, want[1] - kColours[i].g,
                             want[2] - kColours[i].b};
        const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        if (dd < best_d) best_d = dd, best = i;
      }
      p.at(x, y) = static_cast<std::uint8_t>(best);
      const double got[3] = {static_cast<double>(kColours[best].r),
                             static_cast<double>(kColours[best].g),
                             static_cast<double>(kColours[best].b)};
      for (int c = 0; c < 3; ++c) {
        const double e = want[c] - got[c];
        here[(x + 2) * 3 + c] += e * 7 / 16;
        below[x * 3 + c] += e * 3 / 16;
        below[(x + 1) * 3 + c] += e * 5 / 16;
        below[(x + 2) * 3 + c] += e * 1 / 16;
      }
    }
  }
  return p;
}

std::vector<std::uint8_t> Encode(const Picture& p) { return pcxfile::EncodePlanar(p, kColours); }

// The header alone, asking for the most a header can: 32 767 lines of four
// 32 767-byte plane rows.
std::vector<std::uint8_t> WorstHeader() {
  pcxfile::PcxHeader h;
  h.SetColours(kColours);
  h.Ymin = 0;
  h.Ymax = 32766;
  h.BytesPerLine = 32767;
  return pcxfile::HeaderBytes(h);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: benchpics FOLDER\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } files[] = {{"noisy.pcx", Encode(Noisy(480))},
               {"flat.pcx", Encode(Flat())},
               {"tall.pcx", Encode(Tall())},
               {"photo.pcx", Encode(Photo())},
               {"noisy960.pcx", Encode(Noisy(960))},
               {"runs2.pcx", Encode(PlaneRuns(2, 256))},
               {"runs30.pcx", Encode(PlaneRuns(30, 256))},
               {"literals.pcx", Encode(PlaneRuns(1, 0xC0))},
               {"worst.pcx", WorstHeader()}};
  for (const auto& [name, bytes] : files) {
    std::string error;
    if (!pcx16::WriteOutput(dir / name, bytes, pcx16::Existing::kReplace, &error)) {
      std::fprintf(stderr, "benchpics: %s: %s\n", (dir / name).c_str(), error.c_str());
      return 1;
    }
  }
  return 0;
}
