// Shared modules loaded at run time (the window module), and the program's
// own file, one file per system (module_posix.cpp, module_windows.cpp).
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

// The entry a module shows to the program that loads it.
#ifdef _WIN32
#define PCX16_MODULE_ENTRY extern "C" __declspec(dllexport)
#else
#define PCX16_MODULE_ENTRY extern "C" __attribute__((visibility("default")))
#endif

namespace pcx16 {

// A module's file name on this system: stem with the system's suffix.
std::string ModuleFileName(const std::string& stem);

// Loads the module at path, the libraries beside it found first; nullptr
// with the system's message in error.
void* LoadModule(const std::filesystem::path& path, std::string* error);

// The entry called name; nullptr with the system's message in error.
void* ModuleEntry(void* module, const char* name, std::string* error);

// The running program's own file; empty when the system does not say.
std::filesystem::path ProgramFile();

// The name a program was run by (argv[0]) as its messages give it: the file
// name without its folder (nor, on Windows, the .exe).
std::string CommandName(std::string_view argv0);

}  // namespace pcx16
