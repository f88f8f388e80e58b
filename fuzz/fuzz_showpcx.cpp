// ShowPcx on arbitrary file bytes. After it: the file is closed; a refused
// header changed nothing at all; an accepted one changed only the planes
// within lines 0-479 and byte columns 0-79 of the lines decoded, the map mask
// (left at 0Fh), the DAC paging bit and DAC registers 0-15, and the decode
// took exactly its fixed number of lines.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "pcxfile/header.h"
#include "pcxshow/pcxshow.h"
#include "platform/runtime/machine.h"

using namespace pcx16;
using pcx16::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Header h(data, size);
  const bool accepted = h.b[0] == 0x0A && h.b[3] == 1;
  const auto line_count = static_cast<std::int16_t>(static_cast<std::uint16_t>(
      h.Word(pcxfile::offset::kYmax) - h.Word(pcxfile::offset::kYmin) + 1));
  const int lines = line_count >= 1 ? line_count : 1;
  const std::int16_t row_bytes = h.Signed(pcxfile::offset::kBytesPerLine);
  const int row = row_bytes >= 1 ? row_bytes : 1;
  const bool four_planes = h.b[pcxfile::offset::kNPlanes] == 4;

  fuzz::LoaderRun run("p.pcx", data, size);
  Machine& m = run.machine();
  InitGraphics(m);
  pcxshow::PcxShow pcx(m);
  run.Run([&](const PString<255>& name) { return pcx.ShowPcx(name); });
  const auto& before = fuzz::LoaderRun::before;
  const auto& after = fuzz::LoaderRun::after;
  const auto& ports = run.ports;
  Check(before.seq[2] == 0x0F, "the graphics start leaves all planes enabled");
  if (!accepted) {
    Check(ports.empty(), "a refused header writes no port");
    Check(after.planes == before.planes && after.b800 == before.b800,
          "a refused header leaves display memory");
    Check(after.seq == before.seq && after.gc == before.gc && after.attr == before.attr &&
              after.dac == before.dac,
          "a refused header leaves every register");
    return 0;
  }

  Check(!run.watched() || fuzz::AreMapMaskWrites(ports, lines, four_planes),
        "the map mask sequence of exactly LineCount lines");
  Check(pcx.state().LineNumber == static_cast<std::int16_t>(lines), "LineNumber ends at LineCount");

  // Registers.
  Check(after.seq_index == 2 && after.seq[2] == 0x0F, "map mask left at 0Fh");
  for (std::size_t i = 0; i < after.seq.size(); ++i)
    Check(i == 2 || after.seq[i] == before.seq[i], "no other sequencer register");
  Check(after.gc == before.gc && after.gc_index == before.gc_index,
        "graphics controller untouched");
  for (std::size_t i = 0; i < after.attr.size(); ++i) {
    const std::uint8_t mask = i == 0x10 ? 0x7F : 0xFF;
    Check((after.attr[i] & mask) == (before.attr[i] & mask), "attribute registers untouched");
  }
  Check((after.attr[0x10] & 0x80) != 0, "DAC paging of 16 blocks of 16");
  for (std::size_t i = 0; i < 16; ++i) {
    const std::size_t at = pcxfile::offset::kColorMap + i * 3;
    Check(after.dac[i] == (Rgb6{static_cast<std::uint8_t>(h.b[at] >> 2),
                                static_cast<std::uint8_t>(h.b[at + 1] >> 2),
                                static_cast<std::uint8_t>(h.b[at + 2] >> 2)}),
          "DAC registers 0-15 hold the colour map");
  }
  for (std::size_t i = 16; i < 256; ++i)
    Check(after.dac[i] == before.dac[i], "DAC 16-255 untouched");

  // Display memory: only the shown part of the lines decoded, and only the
  // columns a plane row reaches.
  Check(after.b800 == before.b800, "B800h memory untouched");
  const int shown_lines = lines < 480 ? lines : 480;
  const auto columns = static_cast<std::size_t>(row < 80 ? row : 80);
  const std::size_t decoded_end = static_cast<std::size_t>(shown_lines) * 80;
  for (std::size_t k = 0; k < 4; ++k) {
    const std::uint8_t* a = after.planes[k].data();
    const std::uint8_t* b = before.planes[k].data();
    Check(fuzz::SameBytes(a, b, decoded_end, Vga::kPlaneBytes), "a write below the decoded lines");
    for (std::size_t at = 0; at < decoded_end; at += 80) {
      if (columns < 80) Check(fuzz::SameBytes(a, b, at + columns, at + 80), "a write off the row");
      // Without plane sequencing every write went to all four planes alike.
      if (!four_planes && k > 0)
        Check(fuzz::SameBytes(a, after.planes[0].data(), at, at + columns),
              "one-row lines fill the planes alike");
    }
  }
  return 0;
}
