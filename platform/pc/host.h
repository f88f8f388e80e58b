// What a host (a window, or the headless batch host) offers the machine: keys,
// a place to show the screen, the speaker's sound, and the passing of real time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pcx16 {

class Machine;

// Why the machine hands control to the host.
enum class Poll {
  kKeyWaiting,    // a KeyWaiting test found the buffer empty
  kBlockingRead,  // a read waits for a keystroke and the buffer is empty
  kTimeOfDay,     // the program read the time of day
  kKeyLook,       // the program looked at the keyboard (before the buffer is tested)
};

class Host {
 public:
  virtual ~Host() = default;

  // Delivers keystrokes into machine.keyboard, shows the screen when it is due,
  // and may yield the processor briefly when nothing happens.
  virtual void PollEvents(Machine& machine, Poll why) = 0;

  // Bytes the program writes to the console (code page 437), in order.
  virtual void ConsoleOutput(std::string_view cp437) = 0;
  // Whether the host's copy of the console output (a headless host's
  // standard output) can no longer be written: DOS then reports the writes
  // to the standard output as short.
  virtual bool console_failed() const { return false; }

  // The speaker: frequency in hertz, 0 for off.
  virtual void Speaker(Machine& machine, std::uint32_t hz) = 0;
  // A busy wait of ms milliseconds (the runtime's Pause).
  virtual void Pause(Machine& machine, std::uint32_t ms) = 0;

  // The graphics mode ends (CloseGraph, or program end in graphics mode).
  virtual void GraphicsEnded(Machine& machine) = 0;
  // The program has ended with this exit code; the run-time error report, if
  // any, is passed too, so a window host can repeat it on standard error.
  virtual void ProgramEnded(Machine& machine, int exit_code, std::string_view error_report) = 0;

  // The exit code of the run, from the program's: a host whose own input
  // failed, or that could not write an output it was asked for (a snapshot, a
  // recording) where the program ended with 0, makes it 2.
  virtual int RunExitCode(int program_code) const { return program_code; }
};

}  // namespace pcx16
