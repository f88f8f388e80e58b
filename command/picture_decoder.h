// Outside pictures (PNG, JPEG, GIF, SVG, ...) decoded by SDL2_image in a
// child process of their own, under limits of address space and processor
// time, so that a decoder that crashes, swells or spins ends that one
// picture with one line and the rest of the run goes on. The child is this
// same program, started again with a hidden first argument.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command/topcx_core.h"

namespace pcx16cmd {

struct DecodeLimits {
  static constexpr std::uint64_t kDefaultPixels = 100'000'000;
  std::uint64_t max_pixels = kDefaultPixels;         // width x height of the decoded picture
  std::uint64_t max_bytes = std::uint64_t{1} << 30;  // the decoding child's address space
  unsigned cpu_seconds = 10;                         // the decoding child's processor time
};

// The picture at path, its pixels red, green, blue and alpha (not
// premultiplied) ("/dev/stdin" and other pipes are read once, as they
// come). A vector picture is drawn fitted into box_w x box_h, the size it is
// wanted at; a raster one is decoded at its own size. False with one line
// in error, which names the picture as name.
bool DecodePicture(const std::string& path, const std::string& name, int box_w, int box_h,
                   const DecodeLimits& limits, RgbaPicture& out, std::string* error);

// The child's side: when argv is the decoding child's, decodes and gives its
// exit code; nothing for any other command line. main() calls it first.
std::optional<int> RunDecoderChild(int argc, char** argv);

}  // namespace pcx16cmd
