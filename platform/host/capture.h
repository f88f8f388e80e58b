// Files a host writes when the user asks for them with a key (a snapshot, a
// recording of the speaker): <program>-001.png, <program>-002.wav, ... in the
// capture folder, the first number free. A file already there is never
// written over, and a file appears whole or not at all.
#pragma once

#include <filesystem>
#include <functional>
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
// when the folder cannot be written or all numbers are taken.
std::optional<std::filesystem::path> ClaimCaptureName(const std::filesystem::path& folder,
                                                      std::string_view stem,
                                                      std::string_view extension,
                                                      std::string* error);

// Fills a claimed name: write makes the whole file under a temporary name in
// the same folder, which then replaces the empty claimed file. On failure the
// claimed name is given up again; false with the reason in error.
using CaptureWriter = std::function<bool(const std::filesystem::path& temp, std::string* error)>;
bool FinishCapture(const std::filesystem::path& claimed, const CaptureWriter& write,
                   std::string* error);

// Gives a claimed name up again (the capture was abandoned).
void AbandonCapture(const std::filesystem::path& claimed);

}  // namespace pcx16
