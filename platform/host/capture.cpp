/*
 * Chooses names for capture files and reserves them on disk, trying numbers upwards from 001 until
 * a file can be created.
 */
#include "platform/host/capture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "output/file_calls.h"

namespace pcx16 {
namespace {

// Takes the error number by value, so that building the text cannot change it.
std::string Reason(const std::filesystem::path& file, int error_number) {
  return "cannot write " + file.string() + ": " + std::strerror(error_number);
}

}  // namespace

// Works byte by byte: "my prog" gives "my_prog", ".x" gives "p.x" and an empty name gives "p".
std::string CaptureStem(std::string_view program) {
  std::string stem;
  for (const char c : program) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    stem.push_back(plain ? c : '_');
  }
  if (stem.empty() || stem.front() == '.') stem.insert(stem.begin(), 'p');
  return stem;
}

std::filesystem::path CaptureFolder() {
  const char* dir = std::getenv("PCX16_CAPTURE_DIR");
  // Joined to a file name, the empty path leaves the bare name, which is relative to the current
  // folder.
  if (dir == nullptr || *dir == '\0') return {};
  return dir;
}

std::optional<std::filesystem::path> ClaimCaptureName(const std::filesystem::path& folder,
                                                      std::string_view stem,
                                                      std::string_view extension,
                                                      std::string* error) {
  for (int n = 1; n <= kMaxCaptureNumber; ++n) {
    char number[8];
    std::snprintf(number, sizeof number, "-%03d", n);
    const std::filesystem::path file =
        folder / (std::string(stem) + number + std::string(extension));
    if (file_calls::ClaimNew(file)) return file;
    // Only a name already taken moves on to the next number; another error ends the search. errno
    // must be read before other calls can change it.
    if (errno == EEXIST) continue;
    *error = Reason(file, errno);
    return std::nullopt;
  }
  *error = "no free name (" + (folder / (std::string(stem) + "-999")).string() +
           std::string(extension) + " is taken)";
  return std::nullopt;
}

}  // namespace pcx16
