// Indexed-colour PNG snapshots of the screen (libpng).
#pragma once

#include <filesystem>
#include <string>

#include "platform/pc/screen.h"

namespace pcx16 {

// Writes the frame; false with a reason in error when the file cannot be written.
bool WritePng(const IndexedFrame& frame, const std::filesystem::path& path, std::string* error);
// Reads an indexed PNG back (tests use it); false when unreadable or not indexed.
bool ReadPng(const std::filesystem::path& path, IndexedFrame& frame, std::string* error);

}  // namespace pcx16
