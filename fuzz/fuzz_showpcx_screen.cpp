// ShowPcxScreen on arbitrary file bytes. After it: the file is closed; a
// refused header changed nothing; an accepted one changed only the planes
// below ScreenBytes (rounded up to whole lines, at least one) and the map
// mask, left at 0Fh, and no colour register.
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
  const bool accepted = h.b[0] == 0x0A && h.b[3] == 1 && h.b[pcxfile::offset::kNPlanes] == 4 &&
                        h.Word(pcxfile::offset::kBytesPerLine) == 80;
  const auto screen_bytes = static_cast<std::uint16_t>((h.Word(pcxfile::offset::kYmax) + 1u) * 80u);
  const int lines = screen_bytes == 0 ? 1 : (screen_bytes + 79) / 80;

  fuzz::LoaderRun run("s.pcx", data, size);
  Machine& m = run.machine();
  InitGraphics(m);
  pcxshow::PcxShow pcx(m);
  run.Run([&](const PString<255>& name) { return pcx.ShowPcxScreen(name); });
  const auto& before = fuzz::LoaderRun::before;
  const auto& after = fuzz::LoaderRun::after;
  const auto& ports = run.ports;
  Check(after.b800 == before.b800, "B800h memory untouched");
  Check(after.gc == before.gc && after.attr == before.attr && after.dac == before.dac,
        "no colour or graphics controller register");
  if (!accepted) {
    Check(ports.empty() && after.seq == before.seq && after.seq_index == before.seq_index,
          "a refused header writes no port");
    Check(after.planes == before.planes, "a refused header leaves the planes");
    return 0;
  }
  Check(!run.watched() || fuzz::AreMapMaskWrites(ports, lines, true),
        "the map mask sequence of exactly the lines ScreenBytes gives");
  Check(pcx.state().ScreenBytes == screen_bytes, "ScreenBytes is (Ymax + 1) x 80");
  Check(after.seq_index == 2 && after.seq[2] == 0x0F, "map mask left at 0Fh");
  for (std::size_t i = 0; i < after.seq.size(); ++i)
    Check(i == 2 || after.seq[i] == before.seq[i], "no other sequencer register");
  // Every line decoded fills its 80 bytes in each plane; nothing behind them changes.
  const auto end = static_cast<std::size_t>(lines) * 80;
  for (std::size_t k = 0; k < 4; ++k)
    Check(fuzz::SameBytes(after.planes[k].data(), before.planes[k].data(), end, Vga::kPlaneBytes),
          "a write behind the lines decoded");
  return 0;
}
