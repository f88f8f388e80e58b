// Loads the window host's module on first use, from the folders the installed
// layout and the build tree put it in (install_paths).
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/host/run/install_paths.h"
#include "platform/host/run/module.h"
#include "platform/host/run/window_host.h"

namespace pcx16 {

std::unique_ptr<ShowingHost> OpenWindowHost(const WindowOptions& options, std::string* error) {
  std::string missing, failed;
  const std::string name = ModuleFileName(kWindowModule);
  void* module = nullptr;
  for (const std::filesystem::path& folder : WindowModuleFolders()) {
    const std::filesystem::path candidate = folder / name;
    std::error_code ec;
    if (!std::filesystem::exists(candidate, ec)) {
      missing += (missing.empty() ? "" : ", ") + folder.string();
      continue;
    }
    std::string why;
    module = LoadModule(candidate, &why);
    if (module != nullptr) break;
    failed += (failed.empty() ? "" : "; ") + why;
  }
  if (module == nullptr) {
    if (error != nullptr) {
      *error = "the window module cannot be loaded: ";
      *error += failed.empty() ? name + " is in none of " + missing : failed;
    }
    return nullptr;
  }
  // The module stays loaded until the program ends: the host's code lives there.
  std::string why;
  const auto open =
      reinterpret_cast<WindowOpenFunction>(ModuleEntry(module, kWindowOpenSymbol, &why));
  if (open == nullptr) {
    if (error != nullptr) *error = "the window module has no entry: " + why;
    return nullptr;
  }
  return std::unique_ptr<ShowingHost>(open(&options, error));
}

}  // namespace pcx16
