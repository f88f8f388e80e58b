#include "command/machine_run.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "converter/converter.h"
#include "output/file_calls.h"
#include "pcxshow/pcxshow.h"
#include "platform/host/headless/host_headless.h"
#include "platform/host/run/program.h"
#include "platform/runtime/graph.h"
#include "platform/runtime/machine.h"

namespace pcx16cmd {
namespace fs = std::filesystem;
using pcx16::Machine;

std::unique_ptr<Scratch> Scratch::Make(std::string* error) {
  std::error_code ec;
  fs::path made;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec || !pcx16::file_calls::MakeTemporaryFolder(temp / "pcx16", &made)) {
    *error = "cannot make a scratch folder: " + (ec ? ec.message() : std::strerror(errno));
    return nullptr;
  }
  return std::unique_ptr<Scratch>(new Scratch(made));
}

Scratch::~Scratch() {
  std::error_code ec;
  fs::remove_all(dir_, ec);  // only links and files this run made
}

namespace {

// The headless host, typing the given keys (letters, digits, spaces, and
// '\n' for Enter) as the program
// waits for them; once they are used up, a read that waits gets Ctrl-Break,
// so a run never hangs. What the program prints is kept from the terminal.
class ScriptedRun {
 public:
  explicit ScriptedRun(std::string_view keys = {}) : host_(Options(keys), console_) {}
  pcx16::HeadlessHost& host() { return host_; }

 private:
  // The keys as a key script: the characters themselves, Enter as {enter}.
  static pcx16::HeadlessOptions Options(std::string_view keys) {
    std::string script;
    for (const char c : keys) script += c == '\n' ? std::string("{enter}") : std::string(1, c);
    pcx16::HeadlessOptions options;
    pcx16::KeyScriptError error;
    pcx16::ParseKeyScript(script, options.script, error);  // names and numbers only
    return options;
  }
  std::ostringstream console_;
  pcx16::HeadlessHost host_;
};

// A machine of its own virtual time: nothing waits for the clock.
std::unique_ptr<Machine> FreshMachine(ScriptedRun& run, const fs::path& dir,
                                      pcx16::FileIo* io = nullptr) {
  pcx16::MachineConfig config;
  config.current_directory = dir;
  config.file_io = io;
  auto m = std::make_unique<Machine>(run.host(), config);
  m->time.SetVirtual(0);
  return m;
}

// The name the picture is opened by.
constexpr const char* kPictureName = "PICTURE.PCX";

std::vector<pcx16::Rgb8> Shown(const Machine& m, int count) {
  std::vector<pcx16::Rgb8> colours;
  for (int v = 0; v < count; ++v)
    colours.push_back(pcx16::ToRgb8(m.vga.ShownColour(static_cast<std::uint8_t>(v))));
  return colours;
}

}  // namespace

std::optional<pcx16::IndexedFrame> ShowOnFreshMachine(InputFile& picture, Loader loader,
                                                      std::string* error) {
  ScriptedRun run;
  const std::unique_ptr<pcx16::FileIo> io = picture.Seam({}, kPictureName);
  auto m = FreshMachine(run, {}, io.get());
  const std::string name = kPictureName;
  pcxshow::PcxShow pcx(*m);
  std::uint16_t dos_error = 0;
  if (loader == Loader::kShowPcxCga) {
    pcx.SetVideoMode(0x04);
    dos_error = pcx.ShowPcxCga(pcx16::PString<255>(name));
  } else {
    pcx16::InitGraphics(*m);
    dos_error = pcx.ShowPcx(pcx16::PString<255>(name));
  }
  if (dos_error != 0) {
    *error = "the loader could not open the picture (DOS error " + std::to_string(dos_error) + ")";
    return std::nullopt;
  }
  return pcx16::RenderScreen(m->vga);
}

std::vector<pcx16::Rgb8> StartUpColours() {
  ScriptedRun run;
  auto m = FreshMachine(run, {});
  pcx16::InitGraphics(*m);
  return Shown(*m, 16);
}

std::vector<pcx16::Rgb8> CgaColours() {
  ScriptedRun run;
  auto m = FreshMachine(run, {});
  m->bios.SetMode(0x04);
  return pcx16::RenderScreen(m->vga).palette;
}

std::optional<std::string> RunConverter(Scratch& scratch, const std::string& name,
                                        InputFile& picture, const std::array<int, 4>& corners,
                                        std::vector<pcx16::Rgb8>* colours, std::string* error) {
  // The name, a key after the explanation, the four corners, a key at the end.
  std::string keys = name + "\n ";
  for (const int c : corners) keys += std::to_string(c) + "\n";
  ScriptedRun run(keys + " ");
  const fs::path& dir = scratch.dir();
  const std::unique_ptr<pcx16::FileIo> io = picture.Seam(dir, name + ".pcx");
  scratch.Expect(name);  // the constant text converter writes
  auto m = FreshMachine(run, dir, io.get());
  const int code = pcx16::RunOnMachine(*m, converter::Main);
  if (code != 0) {
    *error = "the capture did not end normally (exit code " + std::to_string(code) + ")";
    return std::nullopt;
  }
  if (colours != nullptr) *colours = Shown(*m, 16);
  std::ifstream f(dir / name, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(f), {}};
  if (!f.good() && !f.eof()) {
    *error = "the capture wrote no constant text";
    return std::nullopt;
  }
  return text;
}

}  // namespace pcx16cmd
