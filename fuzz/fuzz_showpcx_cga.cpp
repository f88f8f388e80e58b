// ShowPcxCga on arbitrary file bytes, in CGA mode 04h. After it: the file is
// closed; no port was written and no register or plane changed; B800h memory
// changed only within each bank's 8000 bytes and the 62 behind them a run can
// reach.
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
  const bool accepted = h.b[0] == 0x0A && h.b[3] == 2 && h.b[pcxfile::offset::kNPlanes] == 1 &&
                        h.Word(pcxfile::offset::kBytesPerLine) == 80;

  fuzz::LoaderRun run("c.pcx", data, size);
  pcxshow::PcxShow pcx(run.machine());
  pcx.SetVideoMode(0x04);
  run.Run([&](const PString<255>& name) { return pcx.ShowPcxCga(name); });
  const auto& before = fuzz::LoaderRun::before;
  const auto& after = fuzz::LoaderRun::after;
  const auto& ports = run.ports;
  Check(ports.empty(), "no port written");
  Check(after.planes == before.planes, "the planes untouched");
  Check(after.mode == before.mode && after.seq == before.seq && after.gc == before.gc &&
            after.attr == before.attr && after.dac == before.dac &&
            after.cga_colour == before.cga_colour,
        "no register written");
  if (!accepted) {
    Check(after.b800 == before.b800, "a refused header leaves B800h memory");
    return 0;
  }
  constexpr std::size_t kReach = 8000 + 62;
  const std::uint8_t* a = after.b800.data();
  const std::uint8_t* b = before.b800.data();
  Check(fuzz::SameBytes(a, b, kReach, Vga::kCgaOddBank) &&
            fuzz::SameBytes(a, b, Vga::kCgaOddBank + kReach, Vga::kB800Bytes),
        "a write outside the two banks");
  return 0;
}
