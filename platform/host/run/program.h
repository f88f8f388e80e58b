// Runs a program's main sequence on a machine: picks the host from the
// environment (PCX16_DISPLAY), sets up the machine from the variables, and
// turns the program's end into an exit code.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/host/run/usage.h"

namespace pcx16 {

class Machine;

using ProgramMain = std::function<void(Machine&)>;

// Runs main on the given machine until it returns or ends the program;
// returns the exit code (0 when main returns). Ending while in graphics mode
// tells the host the graphics ended.
int RunOnMachine(Machine& machine, const ProgramMain& main);

// The whole program: host and machine from the environment, then RunOnMachine.
// name titles the window and names snapshots.
int RunProgram(std::string_view name, const ProgramMain& main);

// A program's main(): --help, --version or a refused argument are answered
// before any machine is made; without arguments, RunProgram.
int RunProgram(const ProgramInfo& help, int argc, const char* const* argv, const ProgramMain& main);

// A program started for the user by another command (pcx16 show): text typed
// as its first keys, as a paste types it, then the host's keys as usual; and
// the folder it runs in.
struct ProgramStart {
  std::string typed;
  std::filesystem::path folder;  // empty: the process's current folder
};
int RunProgram(const ProgramInfo& info, const ProgramStart& start, const ProgramMain& main);

}  // namespace pcx16
