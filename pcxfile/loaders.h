// What each of pcxshow's loaders does with a PCX file, worked out from the
// file's bytes by the loaders' own rules: whether the header is accepted,
// how many lines are decoded and shown, how many bytes of each plane row
// are shown, how many items are taken and where they end, and (for the
// 16-colour loader) how many shown pixels have colour value 6, which shows
// colour-map entry 4 under the palette registers the graphics start-up
// leaves. The loaders read a short file's missing bytes from what their
// block buffer held before; this is what they do as the first picture of a
// run, with the buffer still zero.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pcxfile/header.h"

namespace pcxfile {

struct LoaderOutcome {
  bool shown = false;
  std::string refusal;        // why nothing is shown; empty when shown
  int lines_decoded = 0;      // lines taken from the file
  int lines_shown = 0;        // of those, on the visible screen
  int columns_shown = 0;      // bytes of each plane row that reach the screen
  std::int64_t items = 0;     // items taken
  std::int64_t data_end = 0;  // file offset after the last item taken
  int lines_in_file = 0;      // lines decoded whole from the file's bytes
  // Shown pixels of colour value 6 (16-colour loader, four planes), else -1.
  std::int64_t value6_pixels = -1;
};

struct FileReport {
  PcxHeader header;
  std::int64_t size = 0;
  LoaderOutcome show_pcx;         // viewer, converter, clock
  LoaderOutcome show_pcx_screen;  // the full-screen loader
  LoaderOutcome show_pcx_cga;     // cgaview
};

// With walk false, only what the header decides: shown or refused, lines
// and columns; items, data_end, lines_in_file and value6_pixels stay unset
// (0, 0, 0, -1).
FileReport Examine(std::span<const std::uint8_t> file, bool walk = true);

// Where an examination reads a file of a known size: at most count bytes
// from offset at on into `into`, the count read (fewer only at the end).
// The file is read in the loaders' 1024-byte blocks, each once, and no
// further than they read it; past the end, what they take from their
// unchanging buffer is counted in rounds, in time bounded whatever the
// header asks for.
using ReadAt = std::function<std::size_t(std::uint64_t at, std::uint8_t* into, std::size_t count)>;
FileReport Examine(std::int64_t size, const ReadAt& read, bool walk = true);

// One line about what the 16-colour loader does with the file, for example
// "photo.pcx: 8 bits per pixel, 1 plane: not a 16-colour picture, nothing shown".
std::string ShowPcxNote(std::string_view name, const FileReport& report);

// The programs' judgement of a picture they open, from its header alone (as
// much of the first kHeaderBytes as the file has): the note when their
// loader refuses it, nothing when it is shown. The 16-colour loader's
// (viewer, converter, clock) and cgaview's.
std::optional<std::string> ShowPcxRefusal(std::string_view name,
                                          std::span<const std::uint8_t> header);
std::optional<std::string> ShowPcxCgaRefusal(std::string_view name,
                                             std::span<const std::uint8_t> header);

}  // namespace pcxfile
