// What a host (a window, or the headless batch host) offers the PC: keys, a
// place to show the screen, the console's copy, the speaker's sound and the
// passing of real time.
#pragma once

#include <cstdint>
#include <string_view>

namespace pcx16 {

class Pc;

// Why the PC hands control to the host.
enum class Poll {
  kKeyWaiting,    // a KeyWaiting test found the buffer empty
  kBlockingRead,  // a read waits for a keystroke and the buffer is empty
  kTimeOfDay,     // the program read the time of day
  kKeyLook,       // the program looked at the keyboard (before the buffer is tested)
};

class PcHost {
 public:
  virtual ~PcHost() = default;

  // Delivers keystrokes into pc.keyboard, shows the screen when it is due,
  // and may yield the processor briefly when nothing happens.
  virtual void PollEvents(Pc& pc, Poll why) = 0;

  // Bytes the program writes to the console (code page 437), in order.
  virtual void ConsoleOutput(std::string_view cp437) = 0;
  // Whether the host's copy of the console output (a headless host's
  // standard output) can no longer be written: DOS then reports the writes
  // to the standard output as short.
  virtual bool console_failed() const { return false; }

  // The speaker: frequency in hertz, 0 for off.
  virtual void Speaker(Pc& pc, std::uint32_t hz) = 0;
};

}  // namespace pcx16
