// Loads the window host's module on first use, from the folders the installed
// layout and the build tree put it in (install_paths).
#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/host/run/install_paths.h"
#include "platform/host/run/window_host.h"

namespace pcx16 {

std::unique_ptr<ShowingHost> OpenWindowHost(const WindowOptions& options, std::string* error) {
  std::string missing, failed;
  void* module = nullptr;
  for (const std::filesystem::path& folder : WindowModuleFolders()) {
    const std::filesystem::path candidate = folder / kWindowModule;
    std::error_code ec;
    if (!std::filesystem::exists(candidate, ec)) {
      missing += (missing.empty() ? "" : ", ") + folder.string();
      continue;
    }
    module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) break;
    failed += (failed.empty() ? "" : "; ") + std::string(::dlerror());
  }
  if (module == nullptr) {
    if (error != nullptr) {
      *error = "the window module cannot be loaded: ";
      *error += failed.empty() ? std::string(kWindowModule) + " is in none of " + missing : failed;
    }
    return nullptr;
  }
  // The module stays loaded until the program ends: the host's code lives there.
  const auto open = reinterpret_cast<WindowOpenFunction>(::dlsym(module, kWindowOpenSymbol));
  if (open == nullptr) {
    if (error != nullptr) *error = std::string("the window module has no entry: ") + ::dlerror();
    return nullptr;
  }
  return std::unique_ptr<ShowingHost>(open(&options, error));
}

}  // namespace pcx16
