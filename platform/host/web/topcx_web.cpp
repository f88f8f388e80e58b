// The page's conversion of any picture the browser decodes to a PCX file for
// the programs, with the choices topcx makes by default (the picture fitted to
// 640 x 480 on a black field, laid onto white where it is see-through, its 15
// colours chosen and dithered): the page hands over the decoded pixels and
// takes the file's bytes, or the reason there are none.
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command/topcx_core.h"

namespace {

std::vector<std::uint8_t> result;
std::string reason;

}  // namespace

extern "C" {

// width x height RGBA pixels (width * height * 4 bytes at rgba) to a PCX
// file: its size, its bytes at pcx16_topcx_bytes(); 0 with the reason at
// pcx16_topcx_reason().
EMSCRIPTEN_KEEPALIVE int pcx16_topcx(const std::uint8_t* rgba, int width, int height) {
  result.clear();
  reason.clear();
  if (width <= 0 || height <= 0) {
    reason = "the picture is empty";
    return 0;
  }
  pcx16cmd::RgbaPicture picture;
  picture.width = width;
  picture.height = height;
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  picture.pixels.assign(rgba, rgba + bytes);
  result = pcx16cmd::ConvertToPcx(picture, pcx16cmd::TopcxChoices{}, &reason);
  return static_cast<int>(result.size());
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* pcx16_topcx_bytes() { return result.data(); }

EMSCRIPTEN_KEEPALIVE const char* pcx16_topcx_reason() { return reason.c_str(); }

}  // extern "C"
