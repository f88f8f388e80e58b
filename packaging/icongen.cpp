// icongen: a square desktop icon from a snapshot of a program's screen. It
// takes a rectangle of the indexed PNG the headless host wrote, scales it by
// area averaging to fit SIZE x SIZE, centres it (transparent around) and
// writes an RGBA PNG.
//   icongen SNAPSHOT X Y W H SIZE ICON
#include <png.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "output/output_file.h"
#include "platform/host/outputs/snapshot.h"

namespace {

struct Crop {
  int x = 0, y = 0, w = 0, h = 0;
};

bool ParseInt(std::string_view text, int& value) {
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc{} && ptr == text.data() + text.size();
}

// The crop scaled by area averaging into a size x size RGBA square.
std::vector<std::uint8_t> Scale(const pcx16::IndexedFrame& frame, const Crop& c, int size) {
  const double factor = std::max(static_cast<double>(c.w), static_cast<double>(c.h)) / size;
  const int out_w = static_cast<int>(c.w / factor + 0.5),
            out_h = static_cast<int>(c.h / factor + 0.5);
  const int left = (size - out_w) / 2, top = (size - out_h) / 2;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size * size) * 4, 0);
  for (int oy = 0; oy < out_h; ++oy) {
    for (int ox = 0; ox < out_w; ++ox) {
      const int x0 = c.x + static_cast<int>(ox * factor),
                x1 = c.x + static_cast<int>((ox + 1) * factor);
      const int y0 = c.y + static_cast<int>(oy * factor),
                y1 = c.y + static_cast<int>((oy + 1) * factor);
      double sum[3] = {0, 0, 0};
      int n = 0;
      for (int y = y0; y < std::max(y1, y0 + 1); ++y) {
        for (int x = x0; x < std::max(x1, x0 + 1); ++x) {
          const std::uint8_t v = frame.pixels[static_cast<std::size_t>(y * frame.width + x)];
          const pcx16::Rgb8 colour = frame.palette[v < frame.palette.size() ? v : 0];
          sum[0] += colour.r;
          sum[1] += colour.g;
          sum[2] += colour.b;
          ++n;
        }
      }
      std::uint8_t* px = &rgba[static_cast<std::size_t>(((top + oy) * size + left + ox) * 4)];
      for (int k = 0; k < 3; ++k) px[k] = static_cast<std::uint8_t>(sum[k] / n + 0.5);
      px[3] = 255;
    }
  }
  return rgba;
}

}  // namespace

int main(int argc, char** argv) {
  Crop crop;
  int size = 0;
  if (argc != 8 || !ParseInt(argv[2], crop.x) || !ParseInt(argv[3], crop.y) ||
      !ParseInt(argv[4], crop.w) || !ParseInt(argv[5], crop.h) || !ParseInt(argv[6], size) ||
      size < 1 || size > 1024) {
    std::cerr << "usage: icongen SNAPSHOT X Y W H SIZE ICON\n";
    return 2;
  }
  pcx16::IndexedFrame frame;
  std::string error;
  if (!pcx16::ReadPng(argv[1], frame, &error)) {
    std::cerr << "icongen: " << error << "\n";
    return 1;
  }
  if (crop.x < 0 || crop.y < 0 || crop.w < 1 || crop.h < 1 || crop.x + crop.w > frame.width ||
      crop.y + crop.h > frame.height) {
    std::cerr << "icongen: the rectangle lies outside the " << frame.width << " x " << frame.height
              << " snapshot " << argv[1] << "\n";
    return 1;
  }
  const std::vector<std::uint8_t> rgba = Scale(frame, crop, size);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  const std::filesystem::path icon = argv[7];
  pcx16::OutputFile out;
  if (!out.Open(icon, &error)) {
    std::cerr << "icongen: " << error << "\n";
    return 1;
  }
  if (png_image_write_to_stdio(&image, out.stream(), 0, rgba.data(), 0, nullptr) == 0) {
    std::cerr << "icongen: cannot write " << icon.string() << ": " << image.message << "\n";
    return 1;  // the temporary file goes with out
  }
  if (!out.Finish(&error)) {
    std::cerr << "icongen: " << error << "\n";
    return 1;
  }
  return 0;
}
