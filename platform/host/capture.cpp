#include "platform/host/capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace pcx16 {
namespace {

std::string Reason(const std::filesystem::path& file, int error_number) {
  return "cannot write " + file.string() + ": " + std::strerror(error_number);
}

// The claimed file is this run's only while it is still the empty file made
// for the claim.
bool StillClaimed(const std::filesystem::path& claimed) {
  struct stat st {};
  return ::lstat(claimed.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

}  // namespace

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
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return file;
    }
    if (errno == EEXIST) continue;
    *error = Reason(file, errno);
    return std::nullopt;
  }
  *error = "no free name (" + (folder / (std::string(stem) + "-999")).string() +
           std::string(extension) + " is taken)";
  return std::nullopt;
}

bool FinishCapture(const std::filesystem::path& claimed, const CaptureWriter& write,
                   std::string* error) {
  std::string pattern = claimed.string() + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    *error = Reason(claimed, errno);
    AbandonCapture(claimed);
    return false;
  }
  // As any new file: what the umask leaves of read and write for all.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  const std::filesystem::path temp(name.data());
  bool ok = write(temp, error);
  if (ok && !StillClaimed(claimed)) {
    *error = "cannot write " + claimed.string() + ": someone else's file is there now";
    ok = false;
  } else if (ok && std::rename(temp.c_str(), claimed.c_str()) != 0) {
    *error = Reason(claimed, errno);
    ok = false;
  }
  if (!ok) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    AbandonCapture(claimed);
  }
  return ok;
}

void AbandonCapture(const std::filesystem::path& claimed) {
  if (StillClaimed(claimed)) ::unlink(claimed.c_str());
}

}  // namespace pcx16
