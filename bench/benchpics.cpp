// benchpics: writes the pictures the benchmarks decode, 16-colour four-plane
// PCX files as a paint program saves them (runs cut at each plane row's end):
//   noisy.pcx  640 x 480, every pixel drawn at random: few runs
//   flat.pcx   640 x 480, flat artwork: bands, boxes and discs, long runs
//   tall.pcx   640 x 600, discs and rings over a dithered ramp
// Usage: benchpics FOLDER. The same bytes every run.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kBytesPerLine = kWidth / 8;

struct Picture {
  int height;
  std::vector<std::uint8_t> px;  // colour values, row by row
  std::uint8_t& at(int x, int y) {
    return px[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)];
  }
};

// The standard 16 VGA colours, 8 bits each.
constexpr std::array<std::uint8_t, 48> kColourMap = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0xAA, 0x00, 0xAA, 0x00, 0x00, 0xAA, 0xAA, 0xAA, 0x00, 0x00, 0xAA,
    0x00, 0xAA, 0xAA, 0x55, 0x00, 0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x55, 0x55, 0x55, 0xFF, 0x55, 0xFF,
    0x55, 0x55, 0xFF, 0xFF, 0xFF, 0x55, 0x55, 0xFF, 0x55, 0xFF, 0xFF, 0xFF, 0x55, 0xFF, 0xFF, 0xFF};

void Word(std::vector<std::uint8_t>& out, std::size_t at, int v) {
  out[at] = static_cast<std::uint8_t>(v & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

void EncodeRow(std::vector<std::uint8_t>& out, const std::uint8_t* row, int n) {
  int i = 0;
  while (i < n) {
    int run = 1;
    while (i + run < n && run < 63 && row[i + run] == row[i]) ++run;
    if (run > 1 || row[i] >= 0xC0) out.push_back(static_cast<std::uint8_t>(0xC0 | run));
    out.push_back(row[i]);
    i += run;
  }
}

std::vector<std::uint8_t> Encode(const Picture& p) {
  std::vector<std::uint8_t> out(128, 0);
  out[0] = 0x0A;  // Manufacturer
  out[1] = 5;     // Version
  out[2] = 1;     // Encoding
  out[3] = 1;     // BitsPerPixel
  Word(out, 8, kWidth - 1);
  Word(out, 10, p.height - 1);
  Word(out, 12, 72);
  Word(out, 14, 72);
  for (std::size_t i = 0; i < kColourMap.size(); ++i) out[16 + i] = kColourMap[i];
  out[65] = 4;  // NPlanes
  Word(out, 66, kBytesPerLine);
  Word(out, 68, 1);
  std::array<std::uint8_t, kBytesPerLine> row{};
  for (int y = 0; y < p.height; ++y) {
    for (int plane = 0; plane < 4; ++plane) {
      for (int c = 0; c < kBytesPerLine; ++c) {
        unsigned v = 0;
        for (int b = 0; b < 8; ++b) {
          const unsigned value =
              p.px[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(c * 8 + b)];
          v = (v << 1) | ((value >> plane) & 1u);
        }
        row[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(v);
      }
      EncodeRow(out, row.data(), kBytesPerLine);
    }
  }
  return out;
}

std::uint32_t Next(std::uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

Picture Noisy() {
  Picture p{480, std::vector<std::uint8_t>(kWidth * 480)};
  std::uint32_t s = 0x2545F491u;
  for (auto& v : p.px) v = static_cast<std::uint8_t>(Next(s) & 15u);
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
  Picture p{480, std::vector<std::uint8_t>(kWidth * 480)};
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
  Picture p{600, std::vector<std::uint8_t>(kWidth * 600)};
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
    Picture picture;
  } pictures[] = {{"noisy.pcx", Noisy()}, {"flat.pcx", Flat()}, {"tall.pcx", Tall()}};
  for (const auto& [name, picture] : pictures) {
    const std::vector<std::uint8_t> bytes = Encode(picture);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "benchpics: cannot write %s\n", (dir / name).c_str());
      return 1;
    }
  }
  return 0;
}
