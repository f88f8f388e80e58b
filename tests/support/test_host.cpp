/*
 * Passes each poll of the machine to the test's hooks and key queue, and records speaker changes
 * and pauses for the test to check.
 */
#include "tests/support/test_host.h"

namespace pcx16::testing {

void TestHost::PollEvents(Machine& machine, Poll why) {
  if (on_poll) on_poll(machine, why);
  Feed(machine, why, [&] {
    if (on_blocking_read) on_blocking_read(machine);
  });
}

void TestHost::Speaker(Machine& machine, std::uint32_t hz) {
  speaker_events.push_back({hz, machine.time.Now()});
}

void TestHost::Pause(Machine&, std::uint32_t ms) { pauses.push_back(ms); }

TestMachine::TestMachine(std::filesystem::path dir, bool vga_present) {
  MachineConfig config;
  config.current_directory = std::move(dir);
  config.vga_present = vga_present;
  // The machine is built on host, which is declared first and so outlives it.
  machine = std::make_unique<Machine>(host, config);
}

}  // namespace pcx16::testing
