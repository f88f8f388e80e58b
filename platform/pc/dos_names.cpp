/*
 * Turns DOS names in code page 437 into host paths in two ways. DirectDosPath rewrites only the
 * encoding and the separators and never looks at the disk, while ResolveDosPath walks the name one
 * component at a time and searches a folder when the spelling given is not there. That search
 * compares names folded by DosUpper. Nothing is kept between calls, so each lookup sees the
 * folders as they are then.
 */
#include "platform/pc/dos_names.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "platform/pc/cp437.h"
#include "platform/pc/host_files.h"

namespace fs = std::filesystem;

namespace pcx16 {
namespace {

// The letters of code page 437 beyond ASCII that it has in both cases, lower
// then upper: u diaeresis, e acute, a diaeresis, a ring, c cedilla, ae,
// o diaeresis, n tilde.
constexpr std::array<std::array<unsigned char, 2>, 8> kCasePairs = {{{0x81, 0x9A},
                                                                     {0x82, 0x90},
                                                                     {0x84, 0x8E},
                                                                     {0x86, 0x8F},
                                                                     {0x87, 0x80},
                                                                     {0x91, 0x92},
                                                                     {0x94, 0x99},
                                                                     {0xA4, 0xA5}}};

}  // namespace

std::string DosUpper(std::string_view cp437) {
  std::string out(cp437);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') c = static_cast<char>(u - 'a' + 'A');
    // Compares the byte as it came in, so a letter already replaced is not folded twice; 81h
    // becomes 9Ah.
    for (const auto& [lower, upper] : kCasePairs)
      if (u == lower) c = static_cast<char>(upper);
  }
  return out;
}

// Separators and the colon pass. A '?' let through could match a host name in which Utf8ToCp437
// put '?' for a character it lacks.
bool HasInvalidNameChar(std::string_view name) {
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '*' || c == '?' || c == '<' || c == '>' || c == '|' || c == '"') {
      return true;
    }
  }
  return false;
}

fs::path ResolveDosPath(const fs::path& current, std::string_view name) {
  const fs::path base = current.empty() ? fs::path(".") : current;
  fs::path result;
  std::size_t i = 0;
  if (!name.empty() && (name[0] == '\\' || name[0] == '/')) {
    result = "/";
    i = 1;
  } else {
    result = base;
  }
  // Runs once even for an empty name, which yields the base folder. Empty parts are skipped, so a
  // doubled or trailing separator adds nothing.
  while (i <= name.size()) {
    std::size_t j = i;
    while (j < name.size() && name[j] != '\\' && name[j] != '/') ++j;
    const std::string_view part = name.substr(i, j - i);
    if (!part.empty()) {
      const std::string host_part = Cp437ToUtf8(part);
      fs::path exact = result / host_files::FromUtf8(host_part);
      std::error_code ec;
      // symlink_status does not follow links, so a dangling link still counts as present.
      if (part == "." || part == ".." || fs::exists(fs::symlink_status(exact, ec))) {
        result = exact;
      } else {
        // Look for an entry that differs only in case.
        fs::path found = exact;
        const std::string want = DosUpper(part);
        // The first match in directory order wins. If the folder cannot be read or nothing
        // matches, the spelling given stays, which lets Dos::Create make a new file under it.
        for (fs::directory_iterator it(result, ec), end; !ec && it != end; it.increment(ec)) {
          if (DosUpper(Utf8ToCp437(host_files::ToUtf8(it->path().filename()))) == want) {
            found = it->path();
            break;
          }
        }
        result = found;
      }
    }
    if (j >= name.size()) break;
    i = j + 1;
  }
  return result;
}

std::string DirectDosPath(const fs::path& current, std::string_view name) {
  std::string path;
  if (name[0] != '\\' && name[0] != '/') {
    path = current.empty() ? std::string(".") : host_files::ToUtf8(current);
    path += '/';
  }
  const bool ascii = std::all_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // Only the name's own part is rewritten, since a backslash may be a legal character in the
  // host's current directory.
  const std::size_t from = path.size();
  path += ascii ? std::string(name) : Cp437ToUtf8(name);
  std::replace(path.begin() + static_cast<std::ptrdiff_t>(from), path.end(), '\\', '/');
  return path;
}

}  // namespace pcx16
