// Installed layout, from the program's own file. The relative paths from the
// bin folder come from the build's install folders (GNUInstallDirs).
#include "platform/host/run/install_paths.h"

#include <string>
#include <system_error>

#include "platform/host/run/module.h"

namespace pcx16 {

namespace fs = std::filesystem;

fs::path ProgramFolder() { return ProgramFile().parent_path(); }

std::vector<fs::path> WindowModuleFolders() {
  std::vector<fs::path> folders;
  auto add = [&](const fs::path& folder) {
    for (const fs::path& f : folders) {
      if (f == folder) return;
    }
    folders.push_back(folder);
  };
  const fs::path bin = ProgramFolder();
  if (!bin.empty()) {
    add(bin);
    add((bin / PCX16_BIN_TO_MODULES).lexically_normal());
    add((bin.parent_path() / "lib").lexically_normal());
  }
  add(fs::path(PCX16_MODULE_DIR));
  return folders;
}

fs::path SharedPictureFolder() {
  const fs::path bin = ProgramFolder();
  if (bin.empty()) return {};
  const fs::path share = (bin / PCX16_BIN_TO_SHARE).lexically_normal();
  std::error_code ec;
  return fs::is_directory(share, ec) ? share : fs::path();
}

}  // namespace pcx16
