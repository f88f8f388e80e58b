// A host for in-process tests: keys are queued by the test, console output and
// speaker changes are recorded, and a read that finds no key left ends the run
// as Ctrl-Break does, so a test never hangs.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/host.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"

namespace pcx16::testing {

class TestHost : public Host {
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

  // Types the text (code page 437 bytes; '\n' is Enter) into the key queue.
  void Type(std::string_view cp437);
  void Key(Keystroke k) { keys.push_back(k); }
  // Presses Ctrl-Break once the key queue before it has been taken.
  void CtrlBreak() { keys.push_back(kBreakMarker); }

  // Keys after a hold are fed only once the program waits in a blocking read
  // with the buffer empty; on_blocking_read is called there.
  void Hold() { keys.push_back(kHoldMarker); }

  static constexpr std::uint32_t kBreakMarker = 0x10000;
  static constexpr std::uint32_t kHoldMarker = 0x20000;
  std::deque<std::uint32_t> keys;
  std::string console;
  struct SpeakerEvent {
    std::uint32_t hz;
    std::uint32_t time;  // time of day, hundredths
  };
  std::vector<SpeakerEvent> speaker_events;
  std::vector<std::uint32_t> pauses;
  int graphics_ended = 0;
  int exit_code = -1;
  std::string error_report;
  // Called at every poll, before keys are fed: a test watches the machine run.
  std::function<void(Machine&, Poll)> on_poll;
  // A keystroke typed once the time of day has reached the given hundredths.
  void KeyAt(std::uint32_t hundredths, Keystroke k) {
    timed_key_time = hundredths;
    timed_key = k;
  }
  std::uint32_t timed_key_time = 0;
  std::optional<Keystroke> timed_key;
  // Called where a hold is passed: a test looks at the screen a prompt stands on.
  std::function<void(Machine&)> on_blocking_read;
  // KeyWaiting polls that found nothing; after this many with no keys left,
  // the host presses Ctrl-Break.
  std::uint32_t idle_polls = 0;
  std::uint32_t idle_limit = 100000;
};

// A fresh machine on a fresh test host, with DOS's current directory set.
struct TestMachine {
  explicit TestMachine(std::filesystem::path dir = {}, bool vga_present = true);
  TestHost host;
  std::unique_ptr<Machine> machine;
  Machine& operator*() { return *machine; }
  Machine* operator->() { return machine.get(); }
};

// A fresh empty folder under the test's temporary directory.
std::filesystem::path FreshDir(std::string_view name);
// A fixture file with exactly these bytes.
void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace pcx16::testing
