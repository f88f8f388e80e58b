// pcx16 info: a PCX file's header fields and what each of the loaders does
// with it, as text or as JSON for scripts.
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "command/input_file.h"
#include "command/names.h"
#include "command/subcommands.h"
#include "pcxfile/loaders.h"

namespace pcx16cmd {
namespace {

using nlohmann::ordered_json;

// Filled in by the command-line parser, then read by RunInfo once parsing is over.
struct InfoOptions {
  std::vector<std::string> files;
  bool json = false;
};

// One loader's line of the report. The outcome is a reference into the FileReport given to
// Loaders, so a row must not outlive that report.
struct LoaderRow {
  const char* name;
  const char* used_by;
  const pcxfile::LoaderOutcome& outcome;
};

// The one table behind both the text and the JSON output: a loader added here appears in both, and
// its name becomes its key in the JSON object. Pass a report that lives as long as the rows, not a
// temporary.
std::vector<LoaderRow> Loaders(const pcxfile::FileReport& r) {
  return {{"ShowPcx", "viewer, converter, clock", r.show_pcx},
          {"ShowPcxScreen", "no program", r.show_pcx_screen},
          {"ShowPcxCga", "cgaview", r.show_pcx_cga}};
}

// The ordered JSON type keeps the keys in the order they are written here, so moving a line
// changes the output. The sixteen colour-map entries become an array of [r, g, b] arrays.
ordered_json HeaderJson(const pcxfile::PcxHeader& h) {
  ordered_json colours = ordered_json::array();
  for (std::size_t i = 0; i < 16; ++i) {
    const pcxfile::Rgb c = h.Colour(i);
    colours.push_back({c.r, c.g, c.b});
  }
  return {{"Manufacturer", h.Manufacturer},
          {"Version", h.Version},
          {"Encoding", h.Encoding},
          {"BitsPerPixel", h.BitsPerPixel},
          {"Xmin", h.Xmin},
          {"Ymin", h.Ymin},
          {"Xmax", h.Xmax},
          {"Ymax", h.Ymax},
          {"HDpi", h.HDpi},
          {"VDpi", h.VDpi},
          {"ColorMap", colours},
          {"Reserved", h.Reserved},
          {"NPlanes", h.NPlanes},
          {"BytesPerLine", h.BytesPerLine},
          {"PaletteInfo", h.PaletteInfo},
          {"HScreenSize", h.HScreenSize},
          {"VScreenSize", h.VScreenSize}};
}

// A refused picture gets only "shown" and "refusal"; scripts must test "shown" before they look
// for the counts. size is the file's length, needed to relate the end of the data to the end of
// the file.
ordered_json OutcomeJson(const pcxfile::LoaderOutcome& o, std::int64_t size) {
  ordered_json j = {{"shown", o.shown}};
  if (!o.shown) {
    j["refusal"] = o.refusal;
    return j;
  }
  j["lines_decoded"] = o.lines_decoded;
  j["lines_shown"] = o.lines_shown;
  j["columns_shown"] = o.columns_shown;
  j["items"] = o.items;
  j["data_end"] = o.data_end;
  // With a size of 1000, data ending at 990 gives 10, and data ending at 1010 gives -10.
  j["trailing_bytes"] = size - o.data_end;  // negative: the data ends early
  // A negative count means there is no figure to give, so the key is left out; zero is a real
  // result and is written.
  if (o.value6_pixels >= 0) j["value6_pixels"] = o.value6_pixels;
  return j;
}

// Pads to two digits and adds the assembler-style suffix: 10 becomes "0Ah".
std::string Hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02Xh", v);
  return b;
}

// The text counterpart of HeaderJson and OutcomeJson together; a field added to one form has to be
// added to the other by hand.
void PrintText(const std::string& file, const pcxfile::FileReport& r) {
  const pcxfile::PcxHeader& h = r.header;
  // The unary plus turns byte-sized fields into int; without it the stream would write them as
  // characters, and a Version of 5 would come out as a control code.
  std::cout << file << " (" << r.size << " bytes)\n"
            << "  Manufacturer " << Hex2(h.Manufacturer) << ", Version " << +h.Version
            << ", Encoding " << +h.Encoding << ", BitsPerPixel " << +h.BitsPerPixel << ", NPlanes "
            << +h.NPlanes << ", BytesPerLine " << h.BytesPerLine << "\n"
            << "  Xmin " << h.Xmin << ", Ymin " << h.Ymin << ", Xmax " << h.Xmax << ", Ymax "
            << h.Ymax << ", HDpi " << h.HDpi << ", VDpi " << h.VDpi << ", PaletteInfo "
            << h.PaletteInfo << ", HScreenSize " << h.HScreenSize << ", VScreenSize "
            << h.VScreenSize << ", Reserved " << +h.Reserved << "\n  ColorMap";
  for (std::size_t i = 0; i < 16; ++i) {
    const pcxfile::Rgb c = h.Colour(i);
    char b[32];
    // Entry 4 with red 170 and no green or blue prints as " 4:AA0000".
    std::snprintf(b, sizeof b, " %zu:%02X%02X%02X", i, c.r, c.g, c.b);
    std::cout << b;
  }
  std::cout << "\n";
  for (const LoaderRow& l : Loaders(r)) {
    const pcxfile::LoaderOutcome& o = l.outcome;
    std::cout << "  " << l.name << " (" << l.used_by << "): ";
    if (!o.shown) {
      std::cout << "refused: " << o.refusal << "\n";
      continue;
    }
    std::cout << "shown; " << o.lines_decoded << " lines decoded, " << o.lines_shown << " shown; "
              << o.columns_shown << " bytes of each plane row shown; ";
    if (o.value6_pixels >= 0) std::cout << "colour value 6 in " << o.value6_pixels << " pixels; ";
    std::cout << o.items << " items, ending at byte " << o.data_end << "; ";
    // The two cases are kept apart so that the text never shows a negative number, unlike
    // trailing_bytes in the JSON.
    if (o.data_end > r.size)
      std::cout << "the data ends " << o.data_end - r.size << " bytes early\n";
    else
      std::cout << r.size - o.data_end << " trailing bytes\n";
  }
  std::cout << "  " << pcxfile::ShowPcxNote(file, r) << "\n";
}

// Takes the files one at a time. A file that fails is reported and skipped, the rest are still
// examined, and the exit code tells of the failure at the end. Text is printed as each file is
// done, while JSON is collected and written once, so that standard output holds a single array.
int RunInfo(const InfoOptions& o) {
  bool failed = false;
  ordered_json all = ordered_json::array();
  for (const std::string& file : o.files) {
    std::string error;
    // A null result comes with its reason in error, which makes the steps below pass over the file
    // and go straight to the report.
    const std::unique_ptr<InputFile> in = InputFile::Open(file, InputFile::Kind::kPicture, &error);
    pcxfile::FileReport r;
    if (in && in->size() == 0) error = in->name() + ": the file is empty";
    if (in && error.empty()) {
      r = in->Examine(/*walk=*/true);
      // Examine returns a report even when a read failed on the way, so the read error must be
      // looked at before anything in the report is believed.
      error = in->read_error();
      // 0Ah is the first byte of a PCX file. Any other value makes this an error for the whole
      // file rather than a refusal listed under each loader.
      if (error.empty() && r.header.Manufacturer != 0x0A)
        error = in->name() + ": " + r.show_pcx.refusal;
    }
    if (!error.empty()) {
      failed = true;
      Fail("info", error);
      // The failure also takes its place in the array, so a script finds one element for each file
      // named, in the order given.
      if (o.json) all.push_back({{"file", file}, {"error", error}});
      continue;
    }
    if (!o.json) {
      PrintText(in->name(), r);
      continue;
    }
    ordered_json loaders = ordered_json::object();
    for (const LoaderRow& l : Loaders(r)) loaders[l.name] = OutcomeJson(l.outcome, r.size);
    all.push_back({{"file", file},
                   {"size", r.size},
                   {"header", HeaderJson(r.header)},
                   {"loaders", loaders},
                   {"note", pcxfile::ShowPcxNote(in->name(), r)}});
  }
  // File names need not be UTF-8: their bytes are replaced where they are not.
  if (o.json) std::cout << all.dump(2, ' ', false, ordered_json::error_handler_t::replace) << "\n";
  // Flushing first brings out errors still hidden in the buffer, such as a full disk, so the test
  // below can see them.
  std::cout.flush();
  if (!std::cout) return Fail("info", "cannot write to standard output");
  return failed ? 1 : 0;
}

}  // namespace

// Only registers the subcommand; the work happens in the callback, during parsing. exit_code is
// held by reference and must still exist then.
void AddInfo(CLI::App& app, int& exit_code) {
  // Shared ownership, because the parser writes to the options after this function has returned;
  // the callback's copy of the pointer keeps them alive.
  auto o = std::make_shared<InfoOptions>();
  CLI::App* sub = app.add_subcommand("info", "What each loader does with PCX files");
  sub->footer(
      "For each file: the header fields, and for each loader whether it shows the picture or\n"
      "refuses it and why, the lines it decodes and shows, the bytes of each plane row it\n"
      "shows, how many shown pixels have colour value 6 (which shows colour-map entry 4),\n"
      "the items it takes and the bytes after them (in JSON, trailing_bytes is negative\n"
      "when the data ends early). A short file is judged as the first picture of a run\n"
      "judges it: the missing bytes read as zeros. A file that is not a PCX picture is\n"
      "said to be, and the exit code is 1.");
  sub->add_option("FILE", o->files, "PCX files")->required();
  sub->add_flag("--json", o->json, "One JSON array for scripts");
  sub->callback([o, &exit_code] { exit_code = RunInfo(*o); });
}

}  // namespace pcx16cmd
