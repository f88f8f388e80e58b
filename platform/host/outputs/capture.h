// Files a host writes when the user asks for them with a key (a snapshot, a
// recording of the speaker): <program>-001.png, <program>-002.wav, ... in the
// capture folder, the first number free. A file already there is never
// written over, and a file appears whole or not at all.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pcx16 {

// Snapshots and recordings are numbered 001 to 999.
constexpr int kMaxCaptureNumber = 999;

// The program's name as the start of a file name: letters, digits, '-', '_'
// and '.' kept, anything else '_'; never empty nor starting with a dot.
std::string CaptureStem(std::string_view program);

// Where captures go: the folder PCX16_CAPTURE_DIR names (when set and not
// empty), else the current folder.
std::filesystem::path CaptureFolder();

// Takes the first free name <stem>-NNN<extension> in folder by creating it
// empty (so no one else takes it meanwhile); nullopt with the reason in error
// when the folder cannot be written or all numbers are taken. The capture is
// then written to it as an output with Existing::kClaimed: whole, or the name
// given up again.
std::optional<std::filesystem::path> ClaimCaptureName(const std::filesystem::path& folder,
                                                      std::string_view stem,
                                                      std::string_view extension,
                                                      std::string* error);

}  // namespace pcx16
