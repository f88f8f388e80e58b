// pcx16 sprite: a rectangle of a picture captured as converter captures it
// (the converter itself runs, on a fresh machine), written as its Pascal
// constant text, as a C array of the same bytes, as the raw bit image, or as
// a PNG of it; and an existing constant text back to a PNG.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "command/bit_image.h"
#include "command/input_file.h"
#include "command/machine_run.h"
#include "command/names.h"
#include "command/subcommands.h"
#include "output/output_file.h"
#include "pcxfile/loaders.h"
#include "platform/host/outputs/snapshot.h"
#include "platform/pc/host_files.h"
#include "tools/consttext.h"

namespace pcx16cmd {
namespace {
namespace fs = std::filesystem;

// An empty string or empty corners means the option was not given. RunSprite chooses its mode by
// from_const, and an empty format gets a default that depends on that mode, so none is set here.
struct SpriteOptions {
  std::string file;
  std::vector<int> corners;
  std::string name;
  std::string format;
  std::string out;
  std::string from_const;
  std::string colours;
  bool force = false;
};

// The size comes from the first four bytes of b, two little-endian words that each hold the
// measure less one: 15, 0, 7, 0 is 16 x 8. b must have at least those four bytes; Emit calls this
// only after BitImageFrame has accepted them.
std::string CArray(const std::string& name, const std::vector<std::uint8_t>& b) {
  const int w = (b[0] | b[1] << 8) + 1, h = (b[2] | b[3] << 8) + 1;
  std::string s = "/* " + name + ": " + std::to_string(w) + " x " + std::to_string(h) +
                  " pixels, a bit image of " + std::to_string(b.size()) +
                  " bytes, as GetImage leaves it: width - 1 and height - 1\n"
                  "   (16-bit little-endian), then each row as four plane rows, planes 3, 2, 1, 0. "
                  "*/\n"
                  "const unsigned char " +
                  name + "[" + std::to_string(b.size()) + "] = {\n";
  // Sixteen values to a line. The last value takes no comma, and the line ends after the sixteenth
  // value or the last one, so a length that is a multiple of 16 still gets a single line end
  // there.
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i % 16 == 0) s += "   ";
    s += " " + std::to_string(b[i]) + (i + 1 < b.size() ? "," : "");
    if (i % 16 == 15 || i + 1 == b.size()) s += "\n";
  }
  return s + "};\n";
}

// Carries the result in text for every format but png, and in frame for png, so frame may be null
// for the others. The --force option only matters for a named file, not for standard output.
bool WriteResult(const SpriteOptions& o, const std::string& format, const std::string& text,
                 const pcx16::IndexedFrame* frame, std::string* error) {
  const auto existing = o.force ? pcx16::Existing::kReplace : pcx16::Existing::kRefuse;
  if (o.out.empty() || o.out == "-") {
    if (format == "png") {
      *error = "a PNG goes to a file: give -o OUT";
      return false;
    }
    // The flush belongs to the check: fwrite may only fill the buffer, and a full disk or closed
    // pipe would otherwise show after success had been reported.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
      *error = std::string("cannot write to standard output: ") + std::strerror(errno);
      return false;
    }
    return true;
  }
  bool written = false;
  if (format != "png") {
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    written =
        pcx16::WriteOutput(pcx16::host_files::FromUtf8(o.out), {p, text.size()}, existing, error);
  } else {
    // The 640 x 480 screen's pixels are square.
    written = pcx16::WritePng(*frame, pcx16::host_files::FromUtf8(o.out), error,
                              pcx16::PixelShape{1, 1}, existing);
  }
  if (!written) *error = ForMessage(*error);
  return written;
}

// The bytes of a constant text in the chosen format.
// A text that is not one constant of a bit image is reported under source's name.
bool Emit(const SpriteOptions& o, const std::string& format, const std::string& text,
          const std::string& source, const std::vector<pcx16::Rgb8>& colours, std::string* error) {
  // The Pascal text goes out as it came, without being parsed, so its line ends and spacing stay
  // exactly the same.
  if (format == "pascal") return WriteResult(o, format, text, nullptr, error);
  clockface::ByteArrayConst parsed;
  pcx16::IndexedFrame frame;
  // Both checks run for c and bin as well, although only png uses the frame, so a text that does
  // not hold a bit image is refused in each of these formats before anything is written.
  if (!clockface::ParseByteArrayConst(text, parsed, *error) ||
      !BitImageFrame(parsed.bytes, colours, frame, error)) {
    *error = source + ": " + *error;
    return false;
  }
  if (format == "bin") {
    return WriteResult(o, format, std::string(parsed.bytes.begin(), parsed.bytes.end()), nullptr,
                       error);
  }
  if (format == "c")
    return WriteResult(o, format, CArray(parsed.name, parsed.bytes), nullptr, error);
  return WriteResult(o, format, {}, &frame, error);
}

// A Pascal identifier of at most 15 characters: a letter or '_', then
// letters, digits or '_' (ASCII only).
bool IsIdentifier(const std::string& s) {
  // The ranges are spelled out instead of using isalpha, whose answer depends on the locale and
  // which must not be given a negative char.
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  // The empty case has to be tested before s[0] is looked at as the first letter.
  if (s.empty() || s.size() > 15 || !letter(s[0])) return false;
  return std::all_of(s.begin(), s.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

// A picture the 16-colour loader shows, opened; nullptr with a reason in
// error for one it cannot read or refuses.
std::unique_ptr<InputFile> ShownPicture(const std::string& file, std::string* error) {
  std::unique_ptr<InputFile> in = InputFile::Open(file, InputFile::Kind::kPicture, error);
  if (!in) return nullptr;
  if (in->size() == 0) {
    *error = in->name() + ": the file is empty, nothing shown";
    return nullptr;
  }
  const pcxfile::FileReport report = in->Examine(/*walk=*/false);
  // A failed read is reported ahead of the loader's verdict, so that it is not passed off as a
  // refusal of the picture.
  if (!in->read_error().empty()) {
    *error = in->read_error();
    return nullptr;
  }
  if (!report.show_pcx.shown) {
    *error = pcxfile::ShowPcxNote(in->name(), report);
    return nullptr;
  }
  return in;
}

// The colours of --colours PICTURE, or those of the graphics start-up.
bool Colours(const SpriteOptions& o, std::vector<pcx16::Rgb8>& colours, std::string* error) {
  // Without --colours this overwrites colours with the start-up ones, so a caller that already
  // holds a picture's colours must not call it then; RunSprite tests for that.
  if (o.colours.empty()) {
    colours = StartUpColours();
    return true;
  }
  const std::unique_ptr<InputFile> in = ShownPicture(o.colours, error);
  if (!in) return false;
  // The palette is taken from the screen after the loader has run on a fresh machine, so these are
  // the colours shown and not simply those stored in the file.
  const auto shown = ShowOnFreshMachine(*in, Loader::kShowPcx, error);
  if (!shown) {
    *error = in->name() + ": " + *error;
    return false;
  }
  colours = shown->palette;
  return true;
}

// Checks the corners, the size and the name before it opens the picture or runs the converter, so
// bad arguments cost no machine run. On success text holds the constant and colours the palette
// that RunConverter gave.
bool Capture(const SpriteOptions& o, Scratch& scratch, std::string& text,
             std::vector<pcx16::Rgb8>& colours, std::string* error) {
  if (o.corners.size() != 4) {
    *error = "give FILE X1 Y1 X2 Y2, or --from-const FILE";
    return false;
  }
  // The order is X1, Y1, X2, Y2: even places are columns, odd ones rows.
  const std::array<int, 4> c = {o.corners[0], o.corners[1], o.corners[2], o.corners[3]};
  if (c[0] < 0 || c[0] > 639 || c[2] < 0 || c[2] > 639 || c[1] < 0 || c[1] > 479 || c[3] < 0 ||
      c[3] > 479) {
    *error = "the corners lie on the screen: x 0-639, y 0-479";
    return false;
  }
  // Both corners belong to the rectangle, hence the + 1, and they may come in either order:
  // columns 10 and 3 give a width of 8.
  const long w = std::labs(c[2] - c[0]) + 1, h = std::labs(c[3] - c[1]) + 1;
  // Each row takes four plane rows rounded up to whole bytes, and 6 bytes are added to the total.
  // At the full width of 640 a row is 320 bytes, so 204 rows make 65286 bytes and pass, while 205
  // make 65606 and are refused.
  if (4 * ((w + 7) / 8) * h + 6 > 65535) {
    *error = "the rectangle is too large: its bit image would pass 65535 bytes";
    return false;
  }
  // Only the name taken from the file is cut to 15 characters; a longer --name is refused below. A
  // file name can still fail the check after the cut, as my-pic.pcx does for its hyphen.
  const std::string name = o.name.empty() ? fs::path(o.file).stem().string().substr(0, 15) : o.name;
  if (!IsIdentifier(name)) {
    *error = "the name \"" + ForMessage(name) +
             "\" is not an identifier of at most 15 characters: give --name";
    return false;
  }
  const std::unique_ptr<InputFile> in = ShownPicture(o.file, error);
  if (!in) return false;
  std::optional<std::string> t = RunConverter(scratch, name, *in, c, &colours, error);
  if (!t) return false;
  text = *t;
  return true;
}

// The most a constant text of a bit image (65535 bytes at most) takes, with
// room for comments.
constexpr std::uint64_t kMaxConstText = std::uint64_t{4} << 20;

// Two ways lead to Emit: an existing constant text read from a file, or one captured by the
// converter. Each must fill text and colours first, because Emit may need both.
int RunSprite(const SpriteOptions& o) {
  std::string error;
  std::string text;
  std::vector<pcx16::Rgb8> colours;
  std::string format = o.format;
  if (!o.from_const.empty()) {
    if (!o.file.empty() || !o.corners.empty())
      return Fail("sprite", "--from-const takes no picture and no corners");
    std::vector<std::uint8_t> bytes;
    const std::unique_ptr<InputFile> in =
        InputFile::Open(o.from_const, InputFile::Kind::kText, &error);
    // The limit keeps a wrongly named huge file from being read whole into memory.
    if (!in || !in->ReadAll(kMaxConstText, bytes, &error)) return Fail("sprite", error);
    text.assign(bytes.begin(), bytes.end());
    // A text turned back is wanted as a picture, so png is the default here, where a capture
    // defaults to pascal.
    if (format.empty()) format = "png";
    if (!Colours(o, colours, &error)) return Fail("sprite", error);
    return Emit(o, format, text, in->name(), colours, &error) ? 0 : Fail("sprite", error);
  }
  if (o.file.empty()) return Fail("sprite", "give FILE X1 Y1 X2 Y2, or --from-const FILE");
  if (format.empty()) format = "pascal";
  const std::unique_ptr<Scratch> scratch = Scratch::Make(&error);
  if (!scratch) return Fail("sprite", error);
  if (!Capture(o, *scratch, text, colours, &error)) return Fail("sprite", error);
  // This must follow Capture, which sets colours to the picture's own; --colours then replaces
  // them. The test for an empty option keeps the start-up colours from taking their place.
  if (!o.colours.empty() && !Colours(o, colours, &error)) return Fail("sprite", error);
  return Emit(o, format, text, "the constant text", colours, &error) ? 0 : Fail("sprite", error);
}

}  // namespace

// The options live in a shared_ptr because parsing fills them after this function has returned;
// the callback holds a share of it. exit_code is held by reference and must outlive the parsing.
void AddSprite(CLI::App& app, int& exit_code) {
  auto o = std::make_shared<SpriteOptions>();
  CLI::App* sub = app.add_subcommand("sprite", "A rectangle of a picture as converter captures it");
  sub->footer(
      "The corners are those converter asks for (either order); converter itself runs on a\n"
      "fresh machine with the picture, so --format pascal is exactly the constant text it\n"
      "writes (CR LF line ends). c is a C array of the same bytes, bin the raw bit image,\n"
      "png a picture of it in the colours the picture shows. With --from-const, an existing\n"
      "constant text becomes a PNG (or c, bin), in the colours the graphics start-up leaves\n"
      "or those of --colours PICTURE. The name (the file's name by default) is the\n"
      "constant's identifier, at most 15 characters.");
  sub->add_option("FILE", o->file, "The PCX picture");
  // The corners come as four numbers together or not at all. Neither this nor FILE is marked
  // required, since --from-const is used without them; Capture reports corners left out.
  sub->add_option("CORNERS", o->corners, "X1 Y1 X2 Y2")->expected(4);
  sub->add_option("--name", o->name, "The constant's name");
  sub->add_option("--format", o->format, "pascal (default), c, bin or png")
      ->check(CLI::IsMember({"pascal", "c", "bin", "png"}));
  sub->add_option("-o,--output", o->out, "The file to write (standard output by default)");
  sub->add_option("--from-const", o->from_const, "A constant text to turn back into a picture");
  sub->add_option("--colours", o->colours, "Show the image in this picture's colours");
  sub->add_flag("-f,--force", o->force, "Replace OUT if it exists");
  sub->callback([o, &exit_code] { exit_code = RunSprite(*o); });
}

}  // namespace pcx16cmd
