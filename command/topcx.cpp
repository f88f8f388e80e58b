// pcx16 topcx: a picture in a common format (PNG, JPEG, GIF, BMP, ...) to a
// 16-colour four-plane PCX that the programs show in exactly the file's
// colours, or to a CGA four-colour one for cgaview. Decoding by SDL2_image in
// a bounded child process; the conversion of the pixels is topcx_core's.
#include <algorithm>

#include "command/machine_run.h"
#include "command/names.h"
#include "command/picture_decoder.h"
#include "command/subcommands.h"
#include "command/topcx_core.h"
#include "output/output_file.h"
#include "platform/pc/host_files.h"

namespace pcx16cmd {
namespace {

// The strings stay as typed until Choices parses them. An empty size means fitting to the screen,
// and a border of "none" means no field at all.
struct TopcxOptions {
  std::string in, out;
  std::string size;
  std::string background = "white";
  std::string border = "black";
  bool dither = true;
  bool cga = false;
  bool force = false;
  std::uint64_t max_pixels = DecodeLimits::kDefaultPixels;
};

// A file name as messages give it; "-" is one of the standard streams.
std::string Shown(const std::string& path, const char* stream) {
  return path == "-" ? stream : path;
}

// The picture decoded in the bounded child; a vector picture is drawn at
// the size it is wanted at (the room, or --size).
bool Load(const TopcxOptions& o, const TopcxChoices& c, RgbaPicture& out, std::string* error) {
  // The box is in square pixels. The CGA screen has 200 rows, but its tall pixels cover the space
  // of 240 square ones, hence 320 x 240.
  int box_w = o.cga ? 320 : 640, box_h = o.cga ? 240 : 480;
  if (!o.size.empty()) {
    box_w = c.width;
    // The same stretch for a size that was asked for: 200 CGA rows become 200 * 6 / 5 = 240.
    box_h = o.cga ? c.height * 6 / 5 : c.height;
  }
  DecodeLimits limits;
  limits.max_pixels = o.max_pixels;
  // The decoder is given a path, so "-" becomes the device of standard input, while messages use
  // the readable name.
  return DecodePicture(o.in == "-" ? "/dev/stdin" : o.in, Shown(o.in, "standard input"), box_w,
                       box_h, limits, out, error);
}

// The conversion's choices from the options; false with a reason.
bool Choices(const TopcxOptions& o, TopcxChoices& c, std::string* error) {
  // The kind has to be set first, because ParseSize takes it as an argument. Load also relies on
  // this function having run, since it reads c.width and c.height when --size is given.
  c.kind = o.cga ? PcxKind::kCgaFour : PcxKind::kSixteen;
  c.dither = o.dither;
  if (!o.size.empty() && !ParseSize(o.size, c.kind, c.width, c.height, error)) {
    *error = "--size " + o.size + ": " + *error;
    return false;
  }
  if (!ParseColour(o.background, c.background, error)) {
    *error = "--background " + o.background + ": " + *error;
    return false;
  }
  if (o.border == "none") {
    // An empty border asks for no field, which is different from a black one.
    c.border.reset();
  } else if (pcxfile::Rgb border; ParseColour(o.border, border, error)) {
    c.border = border;
  } else {
    *error = "--border " + o.border + ": " + *error + ", or none";
    return false;
  }
  // The four fixed colours are filled in only for CGA; for a 16-colour picture the list is left
  // alone.
  if (o.cga)
    for (const pcx16::Rgb8& k : CgaColours()) c.cga_colours.push_back({k.r, k.g, k.b});
  return true;
}

// The options are checked before the picture is decoded, and the output is opened only once the
// conversion has succeeded, so an earlier failure leaves an existing OUT as it was.
int RunTopcx(const TopcxOptions& o) {
  std::string error;
  TopcxChoices choices;
  if (!Choices(o, choices, &error)) return Fail("topcx", error);
  RgbaPicture img;
  if (!Load(o, choices, img, &error)) return Fail("topcx", error);
  const std::vector<std::uint8_t> pcx = ConvertToPcx(img, choices, &error);
  // An empty result is the sign of failure, with the reason in error.
  if (pcx.empty()) return Fail("topcx", Shown(o.in, "standard input") + ": " + error);
  const auto existing = o.force ? pcx16::Existing::kReplace : pcx16::Existing::kRefuse;
  // WriteOutput works on a path, so standard output is given as its device.
  const std::string out = o.out == "-" ? "/dev/stdout" : o.out;
  if (!pcx16::WriteOutput(pcx16::host_files::FromUtf8(out), pcx, existing, &error)) {
    // The user typed "-", so the device path is taken out of the message. "cannot write " is 13
    // characters and /dev/stdout 11, so the first 24 are replaced and the reason after them is
    // kept.
    if (o.out == "-" && error.starts_with("cannot write " + out))
      error.replace(0, 13 + out.size(), "cannot write standard output");
    return Fail("topcx", ForMessage(error));
  }
  return 0;
}

}  // namespace

// Parsing writes into the shared options after this function has returned, and the callback's
// share keeps them alive until RunTopcx reads them.
void AddTopcx(CLI::App& app, int& exit_code) {
  auto o = std::make_shared<TopcxOptions>();
  CLI::App* sub =
      app.add_subcommand("topcx", "A picture (PNG, JPEG, GIF, BMP, ...) to a 16-colour PCX");
  sub->footer(
      "The picture is fitted into 640 x 480 (never enlarged), laid onto the background where\n"
      "it is see-through, and given a palette of its own, dithered. A picture that does not\n"
      "fill the screen is centred on a field of the border colour (black unless --border says\n"
      "otherwise). The field is one of the picture's colours: where the picture has a colour\n"
      "near it (the dark parts of a photograph, for black) it costs next to nothing; a picture\n"
      "without one (a pale drawing) keeps 14 colours of its own instead of 15. --border none\n"
      "writes the picture at its own size, with no field, and keeps its 15 colours.\n"
      "Colour value 6 is never used: the programs' graphics start-up makes it show\n"
      "colour-map entry 4, so the file gives entry 6 entry 4's colour and uses 15 colours;\n"
      "the viewer then shows exactly the colours of the file. Colours are kept to the 6 bits\n"
      "per component that the display shows.\n"
      "COLOUR is black, white, grey, #RRGGBB or #RGB.\n"
      "IN - reads the picture from standard input, OUT - writes the PCX to standard output.\n"
      "With --cga: a 320 x 200 picture in the four colours of mode 04h (black, light cyan,\n"
      "light magenta, white) for cgaview, fitted with its tall pixels and centred on the one\n"
      "of the four nearest the border colour.");
  sub->add_option("IN", o->in, "The picture to convert, - for standard input")->required();
  sub->add_option("OUT", o->out, "The PCX file to write, - for standard output")->required();
  sub->add_option("--size", o->size, "Write at this size, WxH, instead of fitting");
  sub->add_option("--background", o->background,
                  "The COLOUR under see-through parts of the picture (default white)");
  sub->add_option("--border", o->border,
                  "The COLOUR of the field around a smaller picture (default black), or none");
  // Both flags set the same field. Excluding one another makes giving both an error, so the result
  // never depends on their order.
  CLI::Option* dither = sub->add_flag_callback(
      "--dither", [o] { o->dither = true; }, "Dither the colours (the default)");
  sub->add_flag_callback(
         "--no-dither", [o] { o->dither = false; }, "Nearest colours, no dithering")
      ->excludes(dither);
  sub->add_flag("--cga", o->cga, "A 320 x 200 four-colour picture for cgaview");
  sub->add_flag("-f,--force", o->force, "Replace OUT if it exists");
  // The check refuses zero, a limit that no picture could meet.
  sub->add_option("--max-pixels", o->max_pixels,
                  "Refuse pictures of more pixels than this (100000000 by default)")
      ->check(CLI::PositiveNumber);
  sub->callback([o, &exit_code] { exit_code = RunTopcx(*o); });
}

}  // namespace pcx16cmd
