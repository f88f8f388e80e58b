// The keys, console and speaker of an in-process test: keys are queued by the
// test, console output and speaker changes are recorded, and a read that
// finds no key left ends the run as Ctrl-Break does, so a test never hangs.
// TestPcHost serves a bare PC with them; TestHost (test_host.h) a machine.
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
#include "platform/pc/pc.h"
#include "tests/support/test_files.h"

namespace pcx16::testing {

class TestKeys {
 public:
  // Types the text (code page 437 bytes; '\n' is Enter) into the key queue.
  void Type(std::string_view cp437);
  void Key(Keystroke k) { keys.push_back(k); }
  // Presses Ctrl-Break once the key queue before it has been taken.
  void CtrlBreak() { keys.push_back(kBreakMarker); }

  // Keys after a hold are fed only once the program waits in a blocking read
  // with the buffer empty.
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
  // A keystroke typed once the time of day has reached the given hundredths.
  void KeyAt(std::uint32_t hundredths, Keystroke k) {
    timed_key_time = hundredths;
    timed_key = k;
  }
  std::uint32_t timed_key_time = 0;
  std::optional<Keystroke> timed_key;
  // KeyWaiting polls that found nothing; after this many with no keys left,
  // the host presses Ctrl-Break.
  std::uint32_t idle_polls = 0;
  std::uint32_t idle_limit = 100000;

 protected:
  // One poll: feeds the queued keys as the buffer has room; at_hold is called
  // where a hold is passed.
  void Feed(Pc& pc, Poll why, const std::function<void()>& at_hold);
};

class TestPcHost : public PcHost, public TestKeys {
 public:
  void PollEvents(Pc& pc, Poll why) override { Feed(pc, why, {}); }
  void ConsoleOutput(std::string_view cp437) override { console.append(cp437); }
  void Speaker(Pc& pc, std::uint32_t hz) override { speaker_events.push_back({hz, pc.time.Now()}); }
};

// A fresh PC on a fresh test host, with DOS's current directory set.
struct TestPc {
  explicit TestPc(std::filesystem::path dir = {});
  TestPcHost host;
  std::unique_ptr<Pc> pc;
  Pc& operator*() { return *pc; }
  Pc* operator->() { return pc.get(); }
};

}  // namespace pcx16::testing
