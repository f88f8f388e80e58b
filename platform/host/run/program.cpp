#include "platform/host/run/program.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "output/output_file.h"
#include "output/temporaries.h"
#include "platform/host/headless/host_headless.h"
#include "platform/host/keys/key_source.h"
#include "platform/host/keys/keyscript.h"
#include "platform/host/keys/paste.h"
#include "platform/host/keys/terminal_keys.h"
#include "platform/host/run/end_signals.h"
#include "platform/host/run/process.h"
#include "platform/host/run/standard_streams.h"
#include "platform/host/run/window_host.h"
#include "platform/runtime/machine.h"
#include "platform/simd/simd.h"

namespace pcx16 {
namespace {

// Characters of a file name a message shows.
constexpr std::size_t kPathShown = 240;

// A variable that is set and not empty.
std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// A variable naming a file a host writes: refused (false, after a message)
// when the file cannot be made there, before the program starts.
bool OutputVariable(std::string_view name, const char* variable, std::filesystem::path& path) {
  const auto value = Variable(variable);
  if (!value) return true;
  std::string error;
  if (!CheckOutputPath(*value, &error)) {
    std::cerr << name << ": " << variable << ": " << error << "\n";
    return false;
  }
  path = *value;
  return true;
}

// The key script named by PCX16_KEYS, or standard input; keys typed live
// when that is a terminal. nullptr after a message.
std::unique_ptr<KeySource> KeysFromEnvironment(std::string_view name) {
  std::unique_ptr<ScriptSource> source;
  if (const auto keys = Variable("PCX16_KEYS")) {
    const int fd = OpenToRead(std::filesystem::path(*keys));
    std::error_code ec;
    if (fd < 0 && std::filesystem::is_directory(std::filesystem::path(*keys), ec)) {
      // Windows opens no folder: said as where a folder opens and is refused.
      std::cerr << name << ": " << QuoteForMessage(*keys, kPathShown)
                << " (PCX16_KEYS): the key script is a folder\n";
      return nullptr;
    }
    if (fd < 0) {
      std::cerr << name << ": cannot read the key script " << QuoteForMessage(*keys, kPathShown)
                << " (PCX16_KEYS): " << std::strerror(errno) << "\n";
      return nullptr;
    }
    if (IsTerminal(fd)) return std::make_unique<TerminalKeys>(fd, true);
    source = std::make_unique<ScriptSource>(fd, true,
                                            QuoteForMessage(*keys, kPathShown) + " (PCX16_KEYS)");
  } else {
    if (IsTerminal(STDIN_FILENO)) return std::make_unique<TerminalKeys>(STDIN_FILENO, false);
    source = std::make_unique<ScriptSource>(STDIN_FILENO, false, "standard input");
  }
  if (!source->Prepare()) {
    std::cerr << name << ": " << source->error() << "\n";
    return nullptr;
  }
  return source;
}

// The headless host's options from the variables; false after a message on
// standard error when the key script or an output cannot be used.
bool HeadlessFromEnvironment(std::string_view name, HeadlessOptions& options) {
  options.program = std::string(name);
  options.keys = KeysFromEnvironment(name);
  if (!options.keys) return false;
  return OutputVariable(name, "PCX16_SNAPSHOT", options.snapshot_at_graphics_end) &&
         OutputVariable(name, "PCX16_SPEAKER", options.speaker_wav);
}

// Memory for one Machine, mapped with its pages present.
class MachineMemory {
 public:
  MachineMemory() : memory_(AllocateMachineMemory(kBytes)) {}
  ~MachineMemory() { FreeMachineMemory(memory_, kBytes); }
  MachineMemory(const MachineMemory&) = delete;
  MachineMemory& operator=(const MachineMemory&) = delete;
  void* get() const { return memory_; }
  // Ends the machine built in the memory; the memory goes with MachineMemory.
  struct Destroy {
    void operator()(Machine* m) const { m->~Machine(); }
  };

 private:
  static constexpr std::size_t kBytes = sizeof(Machine);
  void* memory_ = nullptr;
};

}  // namespace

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

namespace {

int RunWatched(std::string_view name, const ProgramMain& main, HostNotes* notes,
               const ProgramStart& start = {}) {
  // An abort or a crash leaves no temporary file of the run's behind.
  RemoveTemporariesOnCrash();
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

  std::unique_ptr<Host> host;
  if (display == "headless") {
    HeadlessOptions options;
    if (!HeadlessFromEnvironment(name, options)) return 2;
    if (!start.typed.empty()) {
      options.keys =
          std::make_unique<TypedFirst>(KeystrokesForText(start.typed), std::move(options.keys));
    }
    // A signal ends the run as Ctrl-Break does. (The window host turns
    // signals into its close event itself.)
    CatchEndSignals();
    OutputFile::EndWaitsWhen([] { return EndSignalNoted() != 0; });
    host = std::make_unique<HeadlessHost>(std::move(options), std::cout);
  } else {
    WindowOptions options;
    options.title = std::string(name);
    options.typed = start.typed;
    if (const auto text = Variable("PCX16_SCALE")) {
      int scale = 0;
      const char* end = text->data() + text->size();
      const auto [ptr, ec] = std::from_chars(text->data(), end, scale);
      if (ec != std::errc{} || ptr != end || scale < 1 || scale > 16) {
        std::cerr << name << ": PCX16_SCALE must be a whole number from 1 to 16, not \"" << *text
                  << "\"\n";
        return 2;
      }
      options.scale = scale;
    }
    if (!OutputVariable(name, "PCX16_SNAPSHOT", options.snapshot_at_graphics_end)) return 2;
    std::string reason;
    std::unique_ptr<ShowingHost> window = OpenWindowHost(options, &reason);
    if (!window) {
      std::cerr << name << ": cannot open a window: " << reason
                << "\nTo run without a window, set PCX16_DISPLAY=headless"
                   " (keys then come from PCX16_KEYS or standard input).\n";
      return 1;
    }
    if (notes != nullptr) {
      ShowingHost* shown = window.get();
      notes->ShowWith([shown](const std::string& text) { shown->ShowNote(text); });
    }
    host = std::move(window);
  }

  int code = 0;
  {
    // The machine's display memory (some 300 KiB) is written whole as the
    // machine starts: its pages are asked for in one go rather than taken
    // one fault at a time.
    const MachineMemory memory;
    MachineConfig config;
    config.watch = notes;
    if (!start.folder.empty()) config.current_directory = start.folder;
    const std::unique_ptr<Machine, MachineMemory::Destroy> machine(
        new (memory.get()) Machine(*host, std::move(config)));
    if (start_time) machine->time.SetVirtual(*start_time);
    code = RunOnMachine(*machine, main);
  }
  std::cout.flush();
  if (notes != nullptr) notes->ShowWith(nullptr);  // the window goes with the run
  // A batch loop must be able to tell that a snapshot or recording is missing.
  return host->RunExitCode(code);
}

}  // namespace

int RunProgram(std::string_view name, const ProgramMain& main) {
  return RunWatched(name, main, nullptr);
}

namespace {

// The variables every program checks, then the run with its notes.
int RunChecked(const ProgramInfo& info, const ProgramMain& main, const ProgramStart& start) {
  const std::string quiet = Variable("PCX16_QUIET").value_or("0");
  if (quiet != "0" && quiet != "1") {
    std::cerr << info.name << ": PCX16_QUIET must be 0 or 1, not \"" << quiet << "\"\n";
    return 2;
  }
  if (const auto simd = Variable("PCX16_SIMD"); simd && !ParseSimdSetting(simd->c_str())) {
    std::cerr << info.name << ": PCX16_SIMD must be \"auto\" or \"plain\", not \"" << *simd
              << "\"\n";
    return 2;
  }
  if (quiet == "1") return RunWatched(info.name, main, nullptr, start);
  HostNotes notes(info.judge, std::cerr);
  const int code = RunWatched(info.name, main, &notes, start);
  notes.Finish();
  return code;
}

}  // namespace

int RunProgram(const ProgramInfo& info, int argc, const char* const* argv,
               const ProgramMain& main) {
  PrepareStandardStreams();
  if (const auto answered = AnswerCommandLine(info, argc, argv, std::cout, std::cerr)) {
    return *answered;
  }
  return RunChecked(info, main, {});
}

int RunProgram(const ProgramInfo& info, const ProgramStart& start, const ProgramMain& main) {
  PrepareStandardStreams();
  return RunChecked(info, main, start);
}

}  // namespace pcx16
