// What a host (a window, or the headless batch host) offers a running
// program: all the PC asks of its host, a busy wait, and the news that the
// graphics mode or the program has ended. Each hook is given the whole machine.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pc/host.h"

namespace pcx16 {

class Machine;

class Host {
 public:
  virtual ~Host() = default;

  // As PcHost's hooks of the same names.
  virtual void PollEvents(Machine& machine, Poll why) = 0;
  virtual void ConsoleOutput(std::string_view cp437) = 0;
  virtual bool console_failed() const { return false; }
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
