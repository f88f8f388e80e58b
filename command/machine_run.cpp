#include "command/machine_run.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "converter/converter.h"
#include "output/file_calls.h"
#include "pcxshow/pcxshow.h"
#include "platform/host/run/program.h"
#include "platform/runtime/graph.h"
#include "platform/runtime/machine.h"

namespace pcx16cmd {
namespace fs = std::filesystem;
using pcx16::Machine;

void ScriptedHost::Type(std::string_view cp437) {
  for (const char c : cp437) {
    const auto u = static_cast<std::uint8_t>(c);
    keys_.push_back(pcx16::KeystrokeForChar(u == '\n' ? 0x0D : u));
  }
}

void ScriptedHost::PollEvents(Machine& machine, pcx16::Poll why) {
  if (why == pcx16::Poll::kBlockingRead && machine.keyboard.Empty()) {
    if (keys_.empty()) {
      machine.keyboard.CtrlBreak();
      return;
    }
    machine.keyboard.Push(keys_.front());
    keys_.pop_front();
  }
}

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

bool Scratch::Link(const fs::path& file, const std::string& name, std::string* error) {
  std::error_code ec;
  const fs::path target = fs::absolute(file, ec);
  if (!ec) fs::create_symlink(target, dir_ / name, ec);
  if (ec) *error = "cannot link " + file.string() + " into the scratch folder: " + ec.message();
  return !ec;
}

namespace {

std::unique_ptr<Machine> FreshMachine(pcx16::Host& host, const fs::path& dir) {
  pcx16::MachineConfig config;
  config.current_directory = dir;
  return std::make_unique<Machine>(host, config);
}

std::vector<pcx16::Rgb8> Shown(const Machine& m, int count) {
  std::vector<pcx16::Rgb8> colours;
  for (int v = 0; v < count; ++v)
    colours.push_back(pcx16::ToRgb8(m.vga.ShownColour(static_cast<std::uint8_t>(v))));
  return colours;
}

}  // namespace

std::optional<pcx16::IndexedFrame> ShowOnFreshMachine(const fs::path& dir, const std::string& name,
                                                      Loader loader, std::string* error) {
  ScriptedHost host;
  auto m = FreshMachine(host, dir);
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
  ScriptedHost host;
  auto m = FreshMachine(host, {});
  pcx16::InitGraphics(*m);
  return Shown(*m, 16);
}

std::vector<pcx16::Rgb8> CgaColours() {
  ScriptedHost host;
  auto m = FreshMachine(host, {});
  m->bios.SetMode(0x04);
  return pcx16::RenderScreen(m->vga).palette;
}

std::optional<std::string> RunConverter(const fs::path& dir, const std::string& name,
                                        const std::array<int, 4>& corners,
                                        std::vector<pcx16::Rgb8>* colours, std::string* error) {
  ScriptedHost host;
  // The name, a key after the explanation, the four corners, a key at the end.
  host.Type(name + "\n ");
  for (const int c : corners) host.Type(std::to_string(c) + "\n");
  host.Type(" ");
  auto m = FreshMachine(host, dir);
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
