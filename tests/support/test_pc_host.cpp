/*
 * Moves the test's queued keys into the PC's keyboard buffer at each poll, and presses Ctrl-Break
 * when the run waits for input that will not come. Type fills the queue that Feed empties.
 */
#include "tests/support/test_pc_host.h"

namespace pcx16::testing {

void TestKeys::Feed(Pc& pc, Poll why, const std::function<void()>& at_hold) {
  if (timed_key && pc.time.Now() >= timed_key_time) {
    keys.push_back(*timed_key);
    timed_key.reset();
  }
  // Feed keys as the buffer has room; a break marker waits until the keys
  // before it have been taken.
  while (!keys.empty() && !pc.keyboard.Full()) {
    if (keys.front() == kHoldMarker) {
      // Until the hold opens, it keeps back everything queued behind it.
      if (why != Poll::kBlockingRead || !pc.keyboard.Empty()) break;
      keys.pop_front();
      if (at_hold) at_hold();
      continue;
    }
    if (keys.front() == kBreakMarker) {
      if (!pc.keyboard.Empty()) break;
      keys.pop_front();
      pc.keyboard.CtrlBreak();
      break;
    }
    pc.keyboard.Push(static_cast<Keystroke>(keys.front()));
    keys.pop_front();
  }
  if (!keys.empty() || !pc.keyboard.Empty() || timed_key) {
    idle_polls = 0;
    return;
  }
  // Only kKeyWaiting polls are counted, as && leaves ++idle_polls unevaluated for others; any
  // pending key set the count to zero above.
  if (why == Poll::kBlockingRead || (why == Poll::kKeyWaiting && ++idle_polls >= idle_limit)) {
    pc.keyboard.CtrlBreak();
  }
}

void TestKeys::Type(std::string_view cp437) {
  for (const char c : cp437) {
    const auto u = static_cast<std::uint8_t>(c);
    keys.push_back(KeystrokeForChar(u == '\n' ? 0x0D : u));
  }
}

TestPc::TestPc(std::filesystem::path dir) {
  PcConfig config;
  config.current_directory = std::move(dir);
  pc = std::make_unique<Pc>(host, config);
}

}  // namespace pcx16::testing
