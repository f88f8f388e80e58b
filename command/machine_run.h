// The project's own loaders and converter on fresh machines, so that what the
// command shows and captures is what the programs show and capture. The
// machines open the pictures by name, and their file calls give them the
// input the command opened.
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

#include "command/input_file.h"
#include "output/temporaries.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/screen.h"
#include "platform/runtime/host.h"

namespace pcx16cmd {

// A new folder under the system's temporary folder, where converter writes
// its constant text; on destruction the files the run put there and the
// folder go again.
class Scratch {
 public:
  static std::unique_ptr<Scratch> Make(std::string* error);
  ~Scratch();
  const std::filesystem::path& dir() const { return dir_; }
  // A file of that name the run is about to make in the folder.
  void Expect(const std::string& name) {
    files_.emplace_back((dir_ / name).string(), pcx16::Temporary::Kind::kFile);
  }

 private:
  explicit Scratch(std::filesystem::path dir)
      : dir_(std::move(dir)), held_(dir_.string(), pcx16::Temporary::Kind::kFolder) {}
  std::filesystem::path dir_;
  pcx16::Temporary held_;
  std::vector<pcx16::Temporary> files_;
};

enum class Loader { kShowPcx, kShowPcxCga };

// The screen after the picture has been shown as the viewer shows it
// (InitGraphics, then ShowPcx), or as cgaview shows it (mode 04h, then
// ShowPcxCga), the machine reading it through its own file calls; empty
// with a reason when the loader cannot open it.
std::optional<pcx16::IndexedFrame> ShowOnFreshMachine(InputFile& picture, Loader loader,
                                                      std::string* error);

// The colours of the 16 colour values after the graphics start-up, and of
// the four values of mode 04h.
std::vector<pcx16::Rgb8> StartUpColours();
std::vector<pcx16::Rgb8> CgaColours();

// What converter writes, in the scratch folder, for the picture (which it
// opens as name + ".pcx") and the rectangle's corners, run as a user would
// run it; empty with a reason in error when the run does not end normally.
std::optional<std::string> RunConverter(Scratch& scratch, const std::string& name,
                                        InputFile& picture, const std::array<int, 4>& corners,
                                        std::vector<pcx16::Rgb8>* colours, std::string* error);

}  // namespace pcx16cmd
