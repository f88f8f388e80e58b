// DOS file names on the host's file system: how DOS folds a name's case,
// which characters it refuses, and the host path a name stands for.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pcx16 {

// A name in code page 437 as DOS compares names: its letters in upper case.
std::string DosUpper(std::string_view cp437);

// Characters DOS does not take in a file name.
bool HasInvalidNameChar(std::string_view name);

// The host path a DOS name stands for, from the current directory (empty: the
// process's): '\' and '/' separate directories, and every component is
// matched without regard to case.
std::filesystem::path ResolveDosPath(const std::filesystem::path& current, std::string_view name);

// The host path of a non-empty DOS name spelt exactly as given.
std::string DirectDosPath(const std::filesystem::path& current, std::string_view name);

}  // namespace pcx16
