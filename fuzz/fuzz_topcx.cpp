// topcx's conversion on arbitrary decoded pictures: any size from none to far
// past what it takes (given whole, or with pixels missing), any alpha, any
// choices. A picture it converts is a PCX the programs' loaders show whole,
// of the size the choices give, with its colours as the DAC shows them and
// colour-map entry 6 the same as entry 4; one it refuses says why.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "command/topcx_core.h"
#include "fuzz/fuzz_support.h"
#include "pcxfile/header.h"
#include "pcxfile/loaders.h"
#include "platform/pc/vga.h"

using pcx16::fuzz::Check;

namespace {

// Pictures given whole are kept small enough for many runs a second.
constexpr std::uint64_t kMostPixelsMade = 1 << 16;

std::uint32_t Take(const std::uint8_t*& data, std::size_t& size, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    v = (v << 8) | (size > 0 ? *data : 0);
    if (size > 0) {
      ++data;
      --size;
    }
  }
  return v;
}

bool OnDacLevel(std::uint8_t v) { return pcx16::Dac6To8(static_cast<std::uint8_t>(v >> 2)) == v; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pcx16cmd::RgbaPicture picture;
  // Sides of 0 to 16M pixels: most small, some past the largest taken.
  const std::uint32_t wide = Take(data, size, 3), high = Take(data, size, 3);
  picture.width = static_cast<int>(wide & 0x80 ? wide & 0xFFFFFF : wide & 0x3FF);
  picture.height = static_cast<int>(high & 0x80 ? high & 0xFFFFFF : high & 0x3FF);
  const std::uint32_t flags = Take(data, size, 1);
  pcx16cmd::TopcxChoices choices;
  choices.kind = flags & 1 ? pcx16cmd::PcxKind::kCgaFour : pcx16cmd::PcxKind::kSixteen;
  choices.dither = (flags & 2) != 0;
  if (flags & 4) choices.border.reset();
  if (flags & 8) {
    choices.width = static_cast<int>(Take(data, size, 2) & 0x3FF);
    choices.height = static_cast<int>(Take(data, size, 2) & 0x3FF);
  }
  const std::uint32_t back = Take(data, size, 3), border = Take(data, size, 3);
  choices.background = {static_cast<std::uint8_t>(back >> 16), static_cast<std::uint8_t>(back >> 8),
                        static_cast<std::uint8_t>(back)};
  if (choices.border)
    choices.border =
        pcxfile::Rgb{static_cast<std::uint8_t>(border >> 16),
                     static_cast<std::uint8_t>(border >> 8), static_cast<std::uint8_t>(border)};
  choices.cga_colours = {{0, 0, 0}, {85, 255, 255}, {255, 85, 255}, {255, 255, 255}};

  const std::uint64_t pixels =
      static_cast<std::uint64_t>(picture.width) * static_cast<std::uint64_t>(picture.height);
  const bool whole = pixels <= kMostPixelsMade && (flags & 16) == 0;
  if (whole) {
    // The rest of the input, over and over (zeros when there is none).
    picture.pixels.resize(pixels * 4);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i)
      picture.pixels[i] = size > 0 ? data[i % size] : 0;
  } else {
    picture.pixels.assign(data, data + std::min<std::size_t>(size, 1 << 16));
  }
  const bool complete = picture.pixels.size() == pixels * 4;

  std::string error;
  const std::vector<std::uint8_t> pcx = pcx16cmd::ConvertToPcx(picture, choices, &error);
  if (pcx.empty()) {
    Check(!error.empty(), "a refusal says why");
    return 0;
  }
  Check(complete && pixels > 0, "only a picture with all its pixels is converted");
  int w = 0, h = 0;
  Check(pcx16cmd::TargetSize(choices, picture.width, picture.height, w, h, &error),
        "a converted picture has a size");
  const bool cga = choices.kind == pcx16cmd::PcxKind::kCgaFour;
  const bool field = cga || (choices.border && (w < 640 || h < 480));
  const int file_w = field ? pcx16cmd::RoomWidth(choices.kind) : w;
  const int file_h = field ? pcx16cmd::RoomHeight(choices.kind) : h;

  const pcxfile::FileReport report = pcxfile::Examine(pcx);
  Check(report.header.Xmax - report.header.Xmin + 1 == file_w, "the file is as wide as chosen");
  Check(report.header.Ymax - report.header.Ymin + 1 == file_h, "the file is as tall as chosen");
  const pcxfile::LoaderOutcome& shown = cga ? report.show_pcx_cga : report.show_pcx;
  Check(shown.shown, "the programs' loader takes the file");
  Check(shown.lines_decoded == file_h, "every line is there");
  if (!cga) {
    for (std::size_t i = 0; i < 16; ++i) {
      const pcxfile::Rgb c = report.header.Colour(i);
      Check(OnDacLevel(c.r) && OnDacLevel(c.g) && OnDacLevel(c.b),
            "the colours are those the DAC shows");
    }
    Check(report.header.Colour(6) == report.header.Colour(4), "entry 6 repeats entry 4");
  }
  return 0;
}
