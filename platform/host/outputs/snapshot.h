// Indexed-colour PNG snapshots of the screen: written chunk by chunk with the
// image data compressed by libdeflate (zlib where the build lacks it); read
// back with libpng (snapshot_read.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "output/output_file.h"
#include "platform/pc/screen.h"

namespace pcx16 {

// The shape of a pixel, for pHYs: pixels per unit across and down. The
// default, {0, 0}, is that of a frame filling the 4:3 screen; a part of a
// screen (a captured sprite) gives its mode's pixel shape instead.
struct PixelShape {
  std::uint32_t across = 0, down = 0;
};

// Writes the frame whole (see OutputFile); false with a reason in error when
// the file cannot be written.
bool WritePng(const IndexedFrame& frame, const std::filesystem::path& path, std::string* error,
              PixelShape shape = {}, Existing existing = Existing::kReplace);
// Reads an indexed PNG back (tests use it); false when unreadable or not indexed.
bool ReadPng(const std::filesystem::path& path, IndexedFrame& frame, std::string* error);

}  // namespace pcx16
