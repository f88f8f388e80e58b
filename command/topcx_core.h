// The conversion of a decoded picture to a PCX file for the programs: fitting
// it to the screen, laying it onto a background where it is see-through,
// centring it on a field, choosing its palette and dithering it. It needs
// neither a decoder nor a command line, so that the command and the web page
// make the same files from the same pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pcxfile/header.h"

namespace pcx16cmd {

// Pixels as a decoder gives them: red, green, blue, alpha (not
// premultiplied), row by row, width * height * 4 bytes.
struct RgbaPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

enum class PcxKind {
  kSixteen,  // 640 x 480, four planes, 15 colours of the picture's own
  kCgaFour,  // 320 x 200, mode 04h's four colours, for cgaview
};

struct TopcxChoices {
  PcxKind kind = PcxKind::kSixteen;
  // The size the picture is written at; 0 x 0 fits it into the screen
  // (never enlarging it, CGA pixels being 1.2 times as tall as wide).
  int width = 0, height = 0;
  bool dither = true;
  // What shows through where the picture is see-through.
  pcxfile::Rgb background{255, 255, 255};
  // The field around a picture smaller than the screen; none: the file is
  // the picture's own size, and the viewer shows value 0 around it.
  std::optional<pcxfile::Rgb> border = pcxfile::Rgb{0, 0, 0};
  // The four colours of mode 04h as the machine shows them (for kCgaFour).
  std::vector<pcxfile::Rgb> cga_colours;
};

// The screen each kind is shown on.
constexpr int RoomWidth(PcxKind kind) { return kind == PcxKind::kCgaFour ? 320 : 640; }
constexpr int RoomHeight(PcxKind kind) { return kind == PcxKind::kCgaFour ? 200 : 480; }

// The size the picture is written at under choices; false with a reason for
// a size that does not fit the screen or an empty picture.
bool TargetSize(const TopcxChoices& choices, int width, int height, int& w, int& h,
                std::string* error);

// The PCX file's bytes; empty with a reason in error when the picture cannot
// be converted (no pixels, pixels missing, a size off the screen).
std::vector<std::uint8_t> ConvertToPcx(const RgbaPicture& picture, const TopcxChoices& choices,
                                       std::string* error);

// "WxH", as --size takes it; false with a reason.
bool ParseSize(std::string_view text, PcxKind kind, int& w, int& h, std::string* error);

// A colour by name (black, white, grey or gray) or as #RRGGBB or #RGB; false
// with a reason.
bool ParseColour(std::string_view text, pcxfile::Rgb& colour, std::string* error);

}  // namespace pcx16cmd
