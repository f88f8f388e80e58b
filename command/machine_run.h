// The project's own loaders and converter on fresh machines, so that what the
// command shows and captures is what the programs show and capture. The
// machines open pictures by name in a scratch folder of the run's own, where
// each picture is a link to the file given.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/keyboard.h"
#include "platform/pc/screen.h"
#include "platform/runtime/host.h"

namespace pcx16cmd {

// Shows nothing and types its keys one by one as the program waits for
// them; once they are used up, a read that waits gets Ctrl-Break, so a run
// never hangs.
class ScriptedHost : public pcx16::Host {
 public:
  void Type(std::string_view cp437);  // '\n' is Enter
  void PollEvents(pcx16::Machine& machine, pcx16::Poll why) override;
  void ConsoleOutput(std::string_view) override {}
  void Speaker(pcx16::Machine&, std::uint32_t) override {}
  void Pause(pcx16::Machine&, std::uint32_t) override {}
  void GraphicsEnded(pcx16::Machine&) override {}
  void ProgramEnded(pcx16::Machine&, int, std::string_view report) override {
    error_report = std::string(report);
  }
  std::string error_report;

 private:
  std::deque<pcx16::Keystroke> keys_;
};

// A new folder under the system's temporary folder; on destruction the
// links and files the run put there and the folder go again.
class Scratch {
 public:
  static std::unique_ptr<Scratch> Make(std::string* error);
  ~Scratch();
  const std::filesystem::path& dir() const { return dir_; }
  // A link named name in the folder to the given file (made absolute).
  bool Link(const std::filesystem::path& file, const std::string& name, std::string* error);

 private:
  explicit Scratch(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::filesystem::path dir_;
};

enum class Loader { kShowPcx, kShowPcxCga };

// The screen after the picture named name in folder dir has been shown as
// the viewer shows it (InitGraphics, then ShowPcx), or as cgaview shows it
// (mode 04h, then ShowPcxCga); empty with a reason when the loader cannot
// open it.
std::optional<pcx16::IndexedFrame> ShowOnFreshMachine(const std::filesystem::path& dir,
                                                      const std::string& name, Loader loader,
                                                      std::string* error);

// The colours of the 16 colour values after the graphics start-up, and of
// the four values of mode 04h.
std::vector<pcx16::Rgb8> StartUpColours();
std::vector<pcx16::Rgb8> CgaColours();

// What converter writes for the picture name + ".pcx" in folder dir and the
// rectangle's corners, run as a user would run it; empty with a reason in
// error when the run does not end normally.
std::optional<std::string> RunConverter(const std::filesystem::path& dir, const std::string& name,
                                        const std::array<int, 4>& corners,
                                        std::vector<pcx16::Rgb8>* colours, std::string* error);

}  // namespace pcx16cmd
