// The running program's dealings with its system, one file per system
// (process_posix.cpp, process_windows.cpp): files it opens to read, its
// home folder, machine memory.
#pragma once
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace pcx16 {

// The command line in UTF-8, as the names in it were typed (Windows gives
// argv in its ANSI code page, which has no room for most names).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

#ifdef _WIN32
// One argument of a command line for a new process, as its C runtime reads
// it back: quoted when it holds a blank or a quote or is empty, backslashes
// doubled only before a quote.
std::wstring CommandLineArgument(const std::wstring& arg);
#endif

// A file opened to read, not inherited by child processes; -1 with errno.
int OpenToRead(const std::filesystem::path& path);
std::FILE* OpenStreamToRead(const std::filesystem::path& path);

// The null device, opened to write what nobody reads; -1 with errno.
int OpenNullDevice();

// The user's home folder; empty when the system does not say.
std::filesystem::path HomeFolder();

// Memory for a machine, its pages present from the start; freed with
// FreeMachineMemory. Throws std::bad_alloc when there is none.
void* AllocateMachineMemory(std::size_t bytes);
void FreeMachineMemory(void* memory, std::size_t bytes);

}  // namespace pcx16
