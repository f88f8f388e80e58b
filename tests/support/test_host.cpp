#include "tests/support/test_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace pcx16::testing {

void TestHost::PollEvents(Machine& machine, Poll why) {
  if (on_poll) on_poll(machine, why);
  if (timed_key && machine.time.Now() >= timed_key_time) {
    keys.push_back(*timed_key);
    timed_key.reset();
  }
  // Feed keys as the buffer has room; a break marker waits until the keys
  // before it have been taken.
  while (!keys.empty() && !machine.keyboard.Full()) {
    if (keys.front() == kHoldMarker) {
      if (why != Poll::kBlockingRead || !machine.keyboard.Empty()) break;
      keys.pop_front();
      if (on_blocking_read) on_blocking_read(machine);
      continue;
    }
    if (keys.front() == kBreakMarker) {
      if (!machine.keyboard.Empty()) break;
      keys.pop_front();
      machine.keyboard.CtrlBreak();
      break;
    }
    machine.keyboard.Push(static_cast<Keystroke>(keys.front()));
    keys.pop_front();
  }
  if (!keys.empty() || !machine.keyboard.Empty() || timed_key) {
    idle_polls = 0;
    return;
  }
  if (why == Poll::kBlockingRead || (why == Poll::kKeyWaiting && ++idle_polls >= idle_limit)) {
    machine.keyboard.CtrlBreak();
  }
}

void TestHost::Speaker(Machine& machine, std::uint32_t hz) {
  speaker_events.push_back({hz, machine.time.Now()});
}

void TestHost::Pause(Machine&, std::uint32_t ms) { pauses.push_back(ms); }

void TestHost::Type(std::string_view cp437) {
  for (const char c : cp437) {
    const auto u = static_cast<std::uint8_t>(c);
    keys.push_back(KeystrokeForChar(u == '\n' ? 0x0D : u));
  }
}

TestMachine::TestMachine(std::filesystem::path dir, bool vga_present) {
  MachineConfig config;
  config.current_directory = std::move(dir);
  config.vga_present = vga_present;
  machine = std::make_unique<Machine>(host, config);
}

std::filesystem::path FreshDir(std::string_view name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string leaf = std::string(name);
  if (info) leaf = std::string(info->test_suite_name()) + "." + info->name() + "." + leaf;
  for (char& c : leaf) {
    if (c == '/') c = '_';
  }
  // The process id keeps two runs of the suite at once out of each other's way.
  const auto dir =
      std::filesystem::temp_directory_path() / ("pcx16-tests-" + std::to_string(::getpid())) / leaf;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace pcx16::testing
