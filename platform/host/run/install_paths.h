// Where an installed program's other parts lie: found from the program's own
// file, so that a program installed under any prefix, or reached through a
// symbolic link, finds its window module and its pictures.
#pragma once

#include <filesystem>
#include <vector>

namespace pcx16 {

// The folder of the running program's file (links resolved); empty if unknown.
std::filesystem::path ProgramFolder();

// The folders the window module is looked for in, in order: beside the
// program, the installed layout's module folder, the build tree's lib/, and
// the module folder of the configured prefix.
std::vector<std::filesystem::path> WindowModuleFolders();

// The installed pictures (share/pcx16 of the program's prefix); empty when
// the program is not installed there.
std::filesystem::path SharedPictureFolder();

}  // namespace pcx16
