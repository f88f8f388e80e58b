// A host for in-process tests of whole machines: the test keys, console and
// speaker of test_pc_host.h, with the runtime's pauses, the ends of the
// graphics mode and of the program, and hooks to watch the machine run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/host.h"
#include "platform/runtime/machine.h"
#include "tests/support/test_files.h"
#include "tests/support/test_pc_host.h"

namespace pcx16::testing {

class TestHost : public Host, public TestKeys {
 public:
  void PollEvents(Machine& machine, Poll why) override;
  void ConsoleOutput(std::string_view cp437) override { console.append(cp437); }
  void Speaker(Machine& machine, std::uint32_t hz) override;
  void Pause(Machine& machine, std::uint32_t ms) override;
  void GraphicsEnded(Machine&) override { ++graphics_ended; }
  void ProgramEnded(Machine&, int code, std::string_view report) override {
    exit_code = code;
    error_report = std::string(report);
  }

  std::vector<std::uint32_t> pauses;
  int graphics_ended = 0;
  int exit_code = -1;
  std::string error_report;
  // Called at every poll, before keys are fed: a test watches the machine run.
  std::function<void(Machine&, Poll)> on_poll;
  // Called where a hold is passed: a test looks at the screen a prompt stands on.
  std::function<void(Machine&)> on_blocking_read;
};

// A fresh machine on a fresh test host, with DOS's current directory set.
struct TestMachine {
  explicit TestMachine(std::filesystem::path dir = {}, bool vga_present = true);
  TestHost host;
  std::unique_ptr<Machine> machine;
  Machine& operator*() { return *machine; }
  Machine* operator->() { return machine.get(); }
};

}  // namespace pcx16::testing
