/*
 * Names and writes the captures a user asks for, and remembers whether one failed. Snapshot and
 * ToggleRecording first obtain a file through Claim, which tries the capture folder and sometimes
 * the pictures folder. A snapshot is written at once, while a recording runs in recorder_ until
 * StopRecording completes it. Successes are told through note_; failures go through Problem, which
 * also sets the flag behind the exit code.
 */
#include "platform/host/outputs/capture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "output/file_calls.h"
#include "platform/host/outputs/snapshot.h"
#include "platform/host/run/process.h"
#include "platform/pc/screen.h"

namespace pcx16 {
namespace {

std::string Reason(const std::filesystem::path& file, int error_number) {
  return "cannot write " + NameForMessage(file) + ": " + std::strerror(error_number);
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// XDG_PICTURES_DIR as user-dirs.dirs records it: a line
// XDG_PICTURES_DIR="$HOME/Pictures" or ="/an/absolute/path".
std::filesystem::path RecordedPicturesFolder(const std::filesystem::path& home) {
  std::filesystem::path config = Env("XDG_CONFIG_HOME");
  if (config.empty() || config.is_relative()) config = home / ".config";
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  constexpr std::string_view kKey = "XDG_PICTURES_DIR=\"";
  while (std::getline(in, line)) {
    // The length test keeps the opening quote from being taken for the closing one when nothing
    // follows it.
    if (!line.starts_with(kKey) || line.size() < kKey.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(kKey.size(), line.size() - kKey.size() - 1);
    // Replaced as text: with the home folder /home/u, "$HOME/Pictures" becomes /home/u/Pictures. A
    // value of neither form is passed over and the search goes on.
    if (value.starts_with("$HOME")) return home.string() + value.substr(5);
    if (value.starts_with("/")) return value;
  }
  return {};
}

// The errors that justify trying another folder; a full disk or a missing folder is not among
// them.
bool NotAllowed(int error_number) {
  return error_number == EACCES || error_number == EPERM || error_number == EROFS;
}

}  // namespace

std::string CaptureStem(std::string_view program) {
  std::string stem;
  for (const char c : program) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    // Works on bytes, so a two-byte UTF-8 letter becomes two underscores; "my prog" becomes
    // "my_prog".
    stem.push_back(plain ? c : '_');
  }
  if (stem.empty() || stem.front() == '.') stem.insert(stem.begin(), 'p');
  return stem;
}

std::filesystem::path CaptureFolder() {
  const char* dir = std::getenv("PCX16_CAPTURE_DIR");
  if (dir == nullptr || *dir == '\0') return {};
  return dir;
}

std::filesystem::path PicturesCaptureFolder() {
  const std::filesystem::path home = HomeFolder();
  std::filesystem::path pictures = Env("XDG_PICTURES_DIR");
  // A relative path counts as unset, so the recorded folder and then ~/Pictures get their turn.
  if (pictures.is_relative()) pictures.clear();
  if (pictures.empty() && !home.empty()) pictures = RecordedPicturesFolder(home);
  if (pictures.empty() && !home.empty()) pictures = home / "Pictures";
  if (pictures.empty()) return {};
  return pictures / "pcx16";
}

std::optional<std::filesystem::path> ClaimCaptureName(const std::filesystem::path& folder,
                                                      std::string_view stem,
                                                      std::string_view extension,
                                                      std::string* error, int* error_number) {
  for (int n = 1; n <= kMaxCaptureNumber; ++n) {
    char number[8];
    std::snprintf(number, sizeof number, "-%03d", n);
    const std::filesystem::path file =
        folder / (std::string(stem) + number + std::string(extension));
    if (file_calls::ClaimNew(file)) return file;
    // Only a taken name leads on to the next number; any other error would most likely repeat, so
    // it ends the search.
    if (errno == EEXIST) continue;
    if (error_number != nullptr) *error_number = errno;
    *error = Reason(file, errno);
    return std::nullopt;
  }
  *error = "no free name (" + NameForMessage(folder / (std::string(stem) + "-999")) +
           std::string(extension) + " is taken)";
  return std::nullopt;
}

// stem_ is built from the member title_, which is declared first and so is ready; the parameter
// has been moved from by then.
Captures::Captures(std::string title, NoteFunction note)
    : title_(std::move(title)), stem_(CaptureStem(title_)), note_(std::move(note)) {}

// In the capture folder; from the current folder, when it cannot be written
// there, to the pictures folder's pcx16, made when first needed.
std::optional<std::filesystem::path> Captures::Claim(std::string_view extension,
                                                     std::string* error) {
  const std::filesystem::path folder = CaptureFolder();
  int error_number = 0;
  auto file = ClaimCaptureName(folder, stem_, extension, error, &error_number);
  // A folder the user named is never swapped for another. When all numbers are taken, error_number
  // is still 0, so that case does not fall back either.
  if (file || !folder.empty() || !NotAllowed(error_number)) return file;
  const std::filesystem::path pictures = PicturesCaptureFolder();
  if (pictures.empty()) return file;
  std::error_code ec;
  std::filesystem::create_directories(pictures, ec);
  if (ec) {
    *error += "; nor " + NameForMessage(pictures) + ": " + ec.message();
    return std::nullopt;
  }
  std::string second;
  file = ClaimCaptureName(pictures, stem_, extension, &second);
  // Both reasons are kept, so the message covers each folder tried.
  if (!file) *error += "; " + second;
  return file;
}

void Captures::Snapshot(const Vga& vga) {
  std::string error;
  const auto file = Claim(".png", &error);
  // Whichever step fails has left its reason in error, as WritePng runs only with a name in hand.
  if (!file || !WritePng(RenderScreen(vga), *file, &error, {}, Existing::kClaimed)) {
    Problem(error);
    return;
  }
  note_("saved " + file->string());
}

void Captures::ToggleRecording(std::uint32_t hz, double now) {
  if (recorder_.recording()) {
    StopRecording(now);
    return;
  }
  // The name is taken at once, and an unwritable folder is found now rather
  // than at the end.
  std::string error;
  const auto file = Claim(".wav", &error);
  if (!file || !recorder_.Start(*file, hz, now, &error)) {
    Problem(error);
  }
}

// No timer runs here: the host has to call this repeatedly for the limit to take effect.
void Captures::EndFullRecording(double now) {
  if (recorder_.Full(now)) StopRecording(now);
}

void Captures::StopRecording(double now) {
  // Makes a call without a running recording harmless, so no failure is reported for it.
  if (!recorder_.recording()) return;
  std::string error;
  if (recorder_.Stop(now, &error)) {
    note_("saved " + recorder_.file().string());
  } else {
    Problem(error);
  }
}

// The caller chooses the file, so no name is claimed, and success gives no note.
void Captures::SnapshotAtGraphicsEnd(const Vga& vga, const std::filesystem::path& file) {
  std::string error;
  if (!WritePng(RenderScreen(vga), file, &error)) Problem(error);
}

void Captures::Problem(const std::string& text) {
  // Nothing here resets this, so one failure marks the whole run even if later captures succeed.
  failed_ = true;
  std::fprintf(stderr, "%s: %s\n", title_.c_str(), text.c_str());
  std::fflush(stderr);
  note_(text);
}

}  // namespace pcx16
