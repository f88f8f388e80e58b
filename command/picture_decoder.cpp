// The decoding child's shared parts: the command line it is started with,
// the decoding by SDL2_image under the pixel limit, and the result's head.
#include <SDL.h>
#include <SDL_image.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "command/decoding_child.h"
#include "command/input_calls.h"

namespace pcx16cmd {
namespace decoding {
namespace {

// Parses leading decimal digits and ignores what follows, so "12x" gives 12; text without leading
// digits, or a value past 64 bits, leaves 0.
std::uint64_t Number(const char* s) {
  std::uint64_t v = 0;
  std::from_chars(s, s + std::strlen(s), v);
  return v;
}

}  // namespace

// The parent shows this reason only when the "NO " head and the kRefused exit code arrive
// together.
int Refuse(const std::string& why) {
  const std::string line = "NO " + why + "\n";
  WriteResult(line.data(), line.size());
  return kRefused;
}

// Takes over rw and closes it on both the loaded and the failed path. A null rw is allowed:
// callers pass SDL's result unchecked, and its error becomes the refusal.
int Decode(SDL_RWops* rw, const std::string& path, int box_w, int box_h,
           const DecodeLimits& limits) {
  if (rw == nullptr) return Refuse(SDL_GetError());
  // TGA has no signature: the decoders go by the name's extension then.
  std::string ext = std::filesystem::path(path).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  // The box applies to SVG alone. The 0 tells SDL2_image not to close rw, which the call below
  // does once for both branches.
  SDL_Surface* loaded = IMG_isSVG(rw)
                            ? IMG_LoadSizedSVG_RW(rw, box_w, box_h)
                            : IMG_LoadTyped_RW(rw, 0, ext.empty() ? nullptr : ext.c_str());
  SDL_RWclose(rw);
  if (loaded == nullptr) {
    const std::string why = IMG_GetError();
    // SDL's own wording for a failed allocation, reported as the memory limit: the default 1 << 30
    // bytes shows as 1024 MiB.
    if (why == "Out of memory")
      return Refuse("its decoder needs more than " + std::to_string(limits.max_bytes >> 20) +
                    " MiB");
    return Refuse(why.empty() ? "not a picture the decoders know" : why);
  }
  if (loaded->w <= 0 || loaded->h <= 0)
    return Refuse("the picture has no pixels (" + std::to_string(loaded->w) + " x " +
                  std::to_string(loaded->h) + ")");
  // Widened before multiplying: 65536 x 65536 is 2^32, too large for a 32-bit int.
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(loaded->w) * static_cast<std::uint64_t>(loaded->h);
  if (pixels > limits.max_pixels)
    return Refuse(std::to_string(loaded->w) + " x " + std::to_string(loaded->h) +
                  " pixels, more than the " + std::to_string(limits.max_pixels) +
                  " taken (--max-pixels)");
  // RGBA32 means the bytes lie as R, G, B, A on any byte order. Converting after the limit check
  // spares an oversized picture a second copy.
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  if (rgba == nullptr) return Refuse(SDL_GetError());
  const std::string head = "OK " + std::to_string(rgba->w) + " " + std::to_string(rgba->h) + "\n";
  if (!WriteResult(head.data(), head.size())) return 1;
  SDL_LockSurface(rgba);
  const auto row_bytes = static_cast<std::size_t>(rgba->w) * 4;
  for (int y = 0; y < rgba->h; ++y) {
    // Rows can be padded, so pitch may exceed w * 4; only the pixel bytes go out, since the parent
    // expects exactly w * h * 4.
    const auto* row = static_cast<const std::uint8_t*>(rgba->pixels) +
                      static_cast<std::size_t>(y) * static_cast<std::size_t>(rgba->pitch);
    if (!WriteResult(row, row_bytes)) return 1;
  }
  return 0;
}

// Returns a descriptor for the copy, or -1 with the reason in why. The caller must pass why empty,
// as any text in it counts as failure, and still owns fd.
int CopyToScratch(int fd, std::uint64_t max, std::string& why) {
  const int scratch = input_calls::MakeScratch();
  if (scratch < 0) {
    why = std::strerror(errno);
    return -1;
  }
  std::vector<std::uint8_t> buf(1 << 16);
  std::uint64_t total = 0;
  for (;;) {
    const long n = input_calls::ReadSome(fd, buf.data(), buf.size());
    if (n < 0) {
      why = std::strerror(errno);
      break;
    }
    if (n == 0) {
      if (total == 0) why = "it is empty";
      break;
    }
    // Checked before writing, so the scratch file never grows past max; exactly max bytes are
    // accepted.
    if (total + static_cast<std::uint64_t>(n) > max) {
      why = "more than " + std::to_string(max >> 20) + " MiB of input";
      break;
    }
    if (!input_calls::WriteAll(scratch, buf.data(), static_cast<std::size_t>(n))) {
      why = std::strerror(errno);
      break;
    }
    total += static_cast<std::uint64_t>(n);
  }
  if (!why.empty()) {
    input_calls::Close(scratch);
    return -1;
  }
  const int start = input_calls::Reopen(scratch);
  // errno is read before Close can change it.
  if (start < 0) why = std::strerror(errno);
  input_calls::Close(scratch);
  return start;
}

// The order must match the indexes RunDecoderChild reads; with the program name in front, these
// seven make its argc of 8.
std::vector<std::string> ChildArguments(const std::string& path, int box_w, int box_h,
                                        const DecodeLimits& limits) {
  return {kChildFlag,
          path,
          std::to_string(box_w),
          std::to_string(box_h),
          std::to_string(limits.max_pixels),
          std::to_string(limits.max_bytes),
          std::to_string(limits.cpu_seconds)};
}

// False means a malformed head. A refusal returns true with out untouched, so its pixels stay
// empty and the parent's success test fails.
bool TakeHead(const std::string& head, const DecodeLimits& limits, RgbaPicture& out) {
  if (head.rfind("OK ", 0) != 0) return true;  // a refusal: no pixels follow
  int w = 0, h = 0;
  // The limit is applied again here, before the buffer is allocated; "OK 2 3" reserves 2 * 3 * 4 =
  // 24 bytes.
  if (std::sscanf(head.c_str(), "OK %d %d", &w, &h) != 2 || w <= 0 || h <= 0 ||
      static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > limits.max_pixels)
    return false;
  out.width = w;
  out.height = h;
  out.pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0);
  return true;
}

}  // namespace decoding

std::optional<int> RunDecoderChild(int argc, char** argv) {
  using decoding::Number;
  if (argc != 8 || std::strcmp(argv[1], decoding::kChildFlag) != 0) return std::nullopt;
  DecodeLimits limits;
  limits.max_pixels = Number(argv[5]);
  limits.max_bytes = Number(argv[6]);
  limits.cpu_seconds = static_cast<unsigned>(Number(argv[7]));
  const int code = decoding::DecodeInChild(argv[2], static_cast<int>(Number(argv[3])),
                                           static_cast<int>(Number(argv[4])), limits);
  // Straight out: the libraries' state is not worth tidying, and a leak
  // checker's verdict on them is not the picture's.
  std::fflush(stderr);
  // _Exit runs no destructors or atexit handlers and need not flush streams, hence the explicit
  // flush before it.
  std::_Exit(code);
}

}  // namespace pcx16cmd
