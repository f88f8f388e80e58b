// A whole program (viewer, converter, cgaview) on a fresh machine under the
// headless host, with a fuzzed picture and a fuzzed key script, in virtual
// time. The run must end, with an exit code the programs can give (0, 255
// after Ctrl-Break or the end of the script, or a run-time error number), and
// no file outside the folder it runs in may change: that folder (in the
// scratch folder, which nothing else touches) holds afterwards only the
// picture and the converter's constant text.
//
// Input: byte 0 picks the program (its value modulo 3); bytes 1-2 give the
// picture's length n (little-endian, cut to what follows); the next n bytes
// are the picture p.pcx; the rest is the key script, typed after "p" and
// Enter. Snapshot directives are left out, and so are the keys '\' and '/',
// so that every name the programs open stays in the scratch folder.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cgaview/cgaview.h"
#include "converter/converter.h"
#include "fuzz/fuzz_support.h"
#include "platform/host/headless/host_headless.h"
#include "platform/host/run/program.h"
#include "platform/runtime/machine.h"
#include "viewer/viewer.h"

using namespace pcx16;
using pcx16::fuzz::Check;

namespace {

bool ExpectedCode(int code) {
  switch (code) {
    case 0:
    case 255:
    case 2:
    case 3:
    case 4:
    case 5:
    case 101:
    case 103:
    case 106:
    case 203:
    case 204:
    case 207:
      return true;
    default:
      return false;
  }
}

// The keys of the script that keep every name in the scratch folder.
std::vector<ScriptEvent> ScratchOnly(std::vector<ScriptEvent> events) {
  std::vector<ScriptEvent> kept;
  kept.push_back(ScriptKey{KeystrokeForChar('p')});
  kept.push_back(ScriptKey{MakeKey(scan::kEnter, 0x0D)});
  for (ScriptEvent& e : events) {
    if (std::holds_alternative<ScriptSnapshot>(e)) continue;
    if (const auto* k = std::get_if<ScriptKey>(&e)) {
      const auto ch = static_cast<char>(KeyChar(k->key));
      if (ch == '\\' || ch == '/') continue;
    }
    kept.push_back(std::move(e));
  }
  return kept;
}

// When a folder's entries last changed.
struct timespec Changed(const std::filesystem::path& dir) {
  struct stat st {};
  ::stat(dir.c_str(), &st);
  return st.st_mtim;
}

bool Same(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return -1;
  const int program = data[0] % 3;
  std::size_t picture = static_cast<std::size_t>(data[1] | (data[2] << 8));
  if (picture > size - 3) picture = size - 3;
  const std::string_view script(reinterpret_cast<const char*>(data) + 3 + picture,
                                size - 3 - picture);
  std::vector<ScriptEvent> events;
  KeyScriptError error;
  if (!ParseKeyScript(script, events, error)) return -1;  // fuzz_keyscript's part

  const std::filesystem::path dir = fuzz::ScratchDir() / "run";
  std::error_code ec;
  std::filesystem::create_directory(dir, ec);
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    std::filesystem::remove_all(e.path(), ec);
  fuzz::WriteScratchFile("run/p.pcx", data + 3, picture);
  fuzz::TakeDecodePathOf(data + 3, picture);
  const auto outside = Changed(fuzz::ScratchDir());

  HeadlessOptions options;
  options.script = ScratchOnly(std::move(events));
  std::ostringstream console;
  HeadlessHost host(std::move(options), console);
  int code = 0;
  {
    fuzz::FreshMachine machine(host, MachineConfig{dir, true});
    (*machine).time.SetVirtual(8 * 360000);
    const ProgramMain mains[] = {viewer::Main, converter::Main, cgaview::Main};
    code = RunOnMachine(*machine, mains[program]);
    Check((*machine).dos.open_files() == 0, "every file is closed at the end");
  }
  Check(ExpectedCode(code), "an exit code the programs give");
  Check(host.RunExitCode(code) == code, "the host met no problem of its own");
  Check(Same(Changed(fuzz::ScratchDir()), outside), "nothing changes beside the program's folder");
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string leaf = e.path().filename().string();
    Check(leaf == "p.pcx" || (program == 1 && e.is_regular_file()),
          "only the converter writes a file, and only in the scratch folder");
  }
  return 0;
}
