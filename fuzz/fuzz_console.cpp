// The console line editor and the number reader fed arbitrary keystrokes.
//
// Input: byte 0 picks the screen (bit 0: graphics mode, where the echo is
// drawn into the planes); bytes 1-3 give twelve reads of two bits each (a
// line of up to 255 or 15 characters, a number, a single keystroke), done in
// turn again and again; the rest are keystrokes: a byte is the key that types
// that code page 437 character, except that 00h takes the next two bytes as
// scan code and character, and 00h FFh FFh is a Ctrl-Break. After the last
// key the host presses Ctrl-Break, so every run ends: with exit code 255 and
// "^C" CR LF, or with run-time error 106 from a number.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/host/run/program.h"
#include "platform/runtime/machine.h"

using namespace pcx16;
using pcx16::fuzz::Check;

namespace {

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return -1;
  const bool graphics = (data[0] & 1) != 0;
  const std::uint32_t reads = static_cast<std::uint32_t>(data[1]) |
                              (static_cast<std::uint32_t>(data[2]) << 8) |
                              (static_cast<std::uint32_t>(data[3]) << 16);
  fuzz::KeyHost host;
  for (std::size_t i = 4; i < size; ++i) {
    if (data[i] != 0x00) {
      host.keys.push_back(KeystrokeForChar(data[i]));
    } else if (i + 2 < size) {
      const auto k = static_cast<std::uint32_t>((data[i + 1] << 8) | data[i + 2]);
      host.keys.push_back(k == 0xFFFF ? fuzz::KeyHost::kBreak : k);
      i += 2;
    }
  }

  fuzz::FreshMachine machine(host, MachineConfig{fuzz::ScratchDir(), true});
  Machine& m = *machine;
  const int code = RunOnMachine(m, [&](Machine& mc) {
    Runtime& rt = mc.runtime;
    if (graphics) InitGraphics(mc);
    for (std::uint32_t n = 0;; ++n) {
      switch ((reads >> (2 * (n % 12))) & 3) {
        case 0:
        case 1: {
          const std::size_t max = ((reads >> (2 * (n % 12))) & 3) == 0 ? 255 : 15;
          const std::string line = rt.ReadLineText(max);
          rt.IoCheck();
          Check(line.size() <= max && line.size() <= Runtime::kLineMax,
                "a line keeps at most its maximum and the editor's 126");
          for (const char c : line)
            Check(static_cast<std::uint8_t>(c) >= 0x20, "no control character is taken");
          break;
        }
        case 2: {
          std::int16_t v = 0;
          rt.ReadNumber(v);
          rt.IoCheck();
          break;
        }
        default:
          rt.ReadKeystroke();
          break;
      }
    }
  });

  const Bios& bios = m.bios;
  Check(bios.cursor_row() >= 0 && bios.cursor_row() < bios.text_rows() &&
            bios.cursor_column() >= 0 && bios.cursor_column() < bios.text_columns(),
        "the cursor stays on the screen");
  if (code == 255) {
    Check(EndsWith(host.console, "^C\r\n"), "Ctrl-Break echoes ^C CR LF");
    Check(m.keyboard.Empty() && !m.keyboard.break_pending(), "the break empties the buffer");
  } else {
    Check(code == 106, "the run ends by Ctrl-Break or an invalid number");
    Check(EndsWith(host.console, "Runtime error 106 at 0000:0000.\r\n"), "the error report");
  }
  return 0;
}
