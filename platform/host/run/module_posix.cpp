// Modules and the program's own file on a POSIX system: dlopen, dlsym and
// /proc/self/exe.
#include <dlfcn.h>
#include <unistd.h>

#include <array>

#include "platform/host/run/module.h"

namespace pcx16 {

std::string ModuleFileName(const std::string& stem) { return stem + ".so"; }

void* LoadModule(const std::filesystem::path& path, std::string* error) {
  // RTLD_NOW resolves the module's functions at once, so a missing one fails here with a message
  // and not at its first call. RTLD_LOCAL keeps its symbols out of the lookups of modules loaded
  // later.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr && error != nullptr) *error = ::dlerror();
  return module;
}

void* ModuleEntry(void* module, const char* name, std::string* error) {
  void* entry = ::dlsym(module, name);
  if (entry == nullptr && error != nullptr) *error = ::dlerror();
  return entry;
}

std::string CommandName(std::string_view argv0) {
  // "/usr/bin/demo" gives "demo"; a name without a slash is kept whole.
  const std::size_t slash = argv0.rfind('/');
  return std::string(slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1));
}

std::filesystem::path ProgramFile() {
  std::array<char, 4096> path{};
  // readlink writes no terminating zero, so the name's length comes from n.
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return {};
  return std::string(path.data(), static_cast<std::size_t>(n));
}

}  // namespace pcx16
