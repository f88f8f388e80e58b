// ShowPcxCga on arbitrary file bytes, in CGA mode 04h. After it: the file is
// closed; no port was written and no register or plane changed; B800h memory
// changed only within each bank's 8000 bytes and the 62 behind them a run can
// reach.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "pcxshow/pcxshow.h"
#include "platform/machine.h"

using namespace pcx16;
using pcx16::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Header h(data, size);
  const bool accepted = h.b[0] == 0x0A && h.b[3] == 2 && h.b[pcxshow::pcxheader::kNPlanes] == 1 &&
                        h.Word(pcxshow::pcxheader::kBytesPerLine) == 80;

  const std::string name = fuzz::WriteScratchFile("c.pcx", data, size);
  fuzz::QuietHost host;
  fuzz::FreshMachine machine(host, MachineConfig{fuzz::ScratchDir(), true});
  Machine& m = *machine;
  pcxshow::PcxShow pcx(m);
  pcx.SetVideoMode(0x04);
  fuzz::FillPattern(m.vga);
  static fuzz::AdapterState before, after;
  before.Take(m.vga);
  std::vector<std::pair<std::uint16_t, std::uint16_t>> ports;
  m.port_writes = &ports;

  Check(pcx.ShowPcxCga(PString<255>(name)) == 0, "an existing file opens");
  m.port_writes = nullptr;
  Check(m.dos.open_files() == 0, "the picture file is closed");

  after.Take(m.vga);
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
