/*
 * Runs a program's main function on a Machine whose host is chosen by environment variables. The
 * program's command line is answered first, and only if that gives no exit code are the display,
 * start time, key script or scale read. Bad settings end the run with code 2 and a window that
 * cannot be opened with code 1, in both cases before a machine is built. The host is made next,
 * then the machine that refers to it, and RunOnMachine turns the way the program ends into the
 * exit code.
 */
#include "platform/host/program.h"

#include <sys/mman.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>

#include "platform/host/host_headless.h"
#include "platform/host/keyscript.h"
#include "platform/host/sdl/host_sdl.h"
#include "platform/pc/machine.h"

namespace pcx16 {
namespace {

// A variable that is set and not empty.
std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

bool ReadWhole(std::istream& in, std::string& text) {
  std::ostringstream all;
  // An empty input sets the fail bit of the string stream, not of in, so it gives an empty text
  // and still returns true.
  all << in.rdbuf();
  text = all.str();
  return !in.bad();
}

// The headless host's options from the variables; false after a message on
// standard error when the key script cannot be used.
bool HeadlessFromEnvironment(std::string_view name, HeadlessOptions& options) {
  std::string script;
  // Kept for the parse message below, so that an error in the script names the place it was read
  // from.
  std::string source = "standard input";
  if (const auto keys = Variable("PCX16_KEYS")) {
    source = *keys;
    std::ifstream file(*keys, std::ios::binary);
    if (!file || !ReadWhole(file, script)) {
      std::cerr << name << ": cannot read the key script " << *keys << " (PCX16_KEYS)\n";
      return false;
    }
  } else {
    // Standard input is read to its end here, before the machine exists: the keys are a complete
    // script, not live typing.
    if (!ReadWhole(std::cin, script)) {
      std::cerr << name << ": cannot read the key script from standard input\n";
      return false;
    }
  }
  KeyScriptError error;
  if (!ParseKeyScript(script, options.script, error)) {
    std::cerr << name << ": " << source << ": " << error.message << "\n";
    return false;
  }
  if (const auto snap = Variable("PCX16_SNAPSHOT")) options.snapshot_at_graphics_end = *snap;
  if (const auto wav = Variable("PCX16_SPEAKER")) options.speaker_wav = *wav;
  return true;
}

// Memory for one Machine, mapped with its pages present.
class MachineMemory {
 public:
  MachineMemory() {
    void* p = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    // mmap reports failure with MAP_FAILED, not a null pointer.
    if (p == MAP_FAILED) throw std::bad_alloc();
    memory_ = p;
  }
  ~MachineMemory() { ::munmap(memory_, kBytes); }
  MachineMemory(const MachineMemory&) = delete;
  MachineMemory& operator=(const MachineMemory&) = delete;
  void* get() const { return memory_; }
  // Ends the machine built in the memory; the memory goes with MachineMemory.
  struct Destroy {
    // Only the destructor is run: the object was built by placement new, so delete would hand
    // mapped memory to the heap.
    void operator()(Machine* m) const { m->~Machine(); }
  };

 private:
  static constexpr std::size_t kBytes = sizeof(Machine);
  void* memory_ = nullptr;
};

}  // namespace

// A main that returns gives code 0, and a ProgramEnd thrown from any depth gives its own code.
// Other exceptions pass through, and the host is then told nothing. GraphicsEnded comes before
// ProgramEnded, and only when graphics are still active at the end.
int RunOnMachine(Machine& machine, const ProgramMain& main) {
  int code = 0;
  try {
    main(machine);
  } catch (const ProgramEnd& end) {
    code = end.code;
  }
  if (machine.graph.active()) machine.host.GraphicsEnded(machine);
  machine.host.ProgramEnded(machine, code, machine.runtime.error_report());
  return code;
}

int RunProgram(std::string_view name, const ProgramMain& main) {
  const std::string display = Variable("PCX16_DISPLAY").value_or("window");
  if (display != "window" && display != "headless") {
    std::cerr << name << ": PCX16_DISPLAY must be \"window\" or \"headless\", not \"" << display
              << "\"\n";
    return 2;
  }
  std::optional<std::uint32_t> start_time;
  if (const auto text = Variable("PCX16_TIME")) {
    start_time = ParseTimeOfDay(*text);
    if (!start_time) {
      std::cerr << name << ": PCX16_TIME must be HH:MM:SS or HH:MM:SS.cc, not \"" << *text
                << "\"\n";
      return 2;
    }
  }

  // Declared outside the machine's block so that it outlives the machine, which is built on a
  // reference to it.
  std::unique_ptr<Host> host;
  if (display == "headless") {
    HeadlessOptions options;
    if (!HeadlessFromEnvironment(name, options)) return 2;
    host = std::make_unique<HeadlessHost>(std::move(options), std::cout);
  } else {
    WindowOptions options;
    options.title = std::string(name);
    if (const auto text = Variable("PCX16_SCALE")) {
      int scale = 0;
      const char* end = text->data() + text->size();
      const auto [ptr, ec] = std::from_chars(text->data(), end, scale);
      // The whole text must be the number: "4x" stops before the end, " 4" and "+4" do not parse,
      // and a number too large for int sets ec.
      if (ec != std::errc{} || ptr != end || scale < 1 || scale > 16) {
        std::cerr << name << ": PCX16_SCALE must be a whole number from 1 to 16, not \"" << *text
                  << "\"\n";
        return 2;
      }
      options.scale = scale;
    }
    if (const auto snap = Variable("PCX16_SNAPSHOT")) options.snapshot_at_graphics_end = *snap;
    std::string reason;
    host = OpenWindowHost(options, &reason);
    if (!host) {
      std::cerr << name << ": cannot open a window: " << reason
                << "\nTo run without a window, set PCX16_DISPLAY=headless"
                   " (keys then come from PCX16_KEYS or standard input).\n";
      return 1;
    }
  }

  int code = 0;
  {
    // The machine's display memory (some 300 KiB) is written whole as the
    // machine starts: its pages are asked for in one go rather than taken
    // one fault at a time.
    const MachineMemory memory;
    // Declared after memory, so it is destroyed first and the pages are unmapped only when the
    // Machine has ended.
    const std::unique_ptr<Machine, MachineMemory::Destroy> machine(
        new (memory.get()) Machine(*host, MachineConfig{}));
    if (start_time) machine->time.SetVirtual(*start_time);
    code = RunOnMachine(*machine, main);
  }
  std::cout.flush();
  return code;
}

int RunProgram(const ProgramHelp& help, int argc, const char* const* argv,
               const ProgramMain& main) {
  // A value here is the exit code of a command line already dealt with; the program is then not
  // run.
  if (const auto answered = AnswerCommandLine(help, argc, argv, std::cout, std::cerr)) {
    return *answered;
  }
  return RunProgram(help.name, main);
}

}  // namespace pcx16
