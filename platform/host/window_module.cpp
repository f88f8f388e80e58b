// Loads the window host's module on first use.
#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/host/sdl/host_sdl.h"

namespace pcx16 {
namespace {

std::filesystem::path ProgramFolder() {
  std::array<char, 4096> path{};
  // readlink writes no terminating zero, so the string is built from the n bytes it reports.
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return {};
  return std::filesystem::path(std::string(path.data(), static_cast<std::size_t>(n))).parent_path();
}

}  // namespace

std::unique_ptr<Host> OpenWindowHost(const WindowOptions& options, std::string* error) {
  const std::filesystem::path folder = ProgramFolder();
  std::string tried;
  void* module = nullptr;
  // For a program in /opt/x/bin the first try is /opt/x/lib, the second /opt/x/bin itself.
  for (const std::filesystem::path& candidate :
       {folder.parent_path() / "lib" / kWindowModule, folder / kWindowModule}) {
    // RTLD_NOW resolves the module's functions here, so a missing one fails this load and not a
    // later call.
    module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) break;
    tried += tried.empty() ? "" : "; ";
    // dlerror gives only the latest failure, so each one is collected before the next dlopen.
    tried += ::dlerror();
  }
  if (module == nullptr) {
    if (error != nullptr) *error = "the window module cannot be loaded: " + tried;
    return nullptr;
  }
  // The module stays loaded until the program ends: the host's code lives there.
  const auto open = reinterpret_cast<WindowOpenFunction>(::dlsym(module, kWindowOpenSymbol));
  if (open == nullptr) {
    if (error != nullptr) *error = std::string("the window module has no entry: ") + ::dlerror();
    return nullptr;
  }
  // The entry gets error directly to report its own failure; a null result becomes an empty
  // pointer.
  return std::unique_ptr<Host>(open(&options, error));
}

}  // namespace pcx16
