// The output files: the temporary file beside the place, the rename into
// place, the direct write to a device or pipe (the system's calls in
// file_calls_*.cpp).
#include "output/output_file.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include "output/file_calls.h"

namespace pcx16 {
namespace fs = std::filesystem;
namespace {

std::function<bool()> g_wait_ends;

fs::path Folder(const fs::path& path) {
  return path.parent_path().empty() ? fs::path(".") : path.parent_path();
}

// Where an output to path lands: the end of a chain of symbolic links, so that
// the links stay, also when the file they lead to is not there yet. Empty with
// the reason in err when the chain does not end.
std::optional<fs::path> Destination(const fs::path& path, int* err) {
  fs::path at = path;
  for (int hops = 0; hops < 40; ++hops) {
    const std::optional<file_calls::Status> st = file_calls::Look(at, false);
    if (!st || st->kind != file_calls::Kind::kLink) return at;
    const std::optional<fs::path> next = file_calls::LinkTarget(at);
    if (!next) return at;
    at = next->is_absolute() ? *next : Folder(at) / *next;
  }
  *err = ELOOP;
  return std::nullopt;
}

}  // namespace

std::string NameForMessage(const fs::path& path) {
  const std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

void OutputFile::EndWaitsWhen(std::function<bool()> ended) { g_wait_ends = std::move(ended); }

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Open(const fs::path& path, Existing existing, std::string* error) {
  Abandon();
  path_ = path;
  target_ = path;
  existing_ = existing;
  sink_ = file_calls::Sink{};
  if (path.empty()) return Fail("no file name", error);
  using file_calls::Kind;
  if (existing == Existing::kClaimed) {
    // The claim is the empty file made for it, never followed through a link.
    const std::optional<file_calls::Status> st = file_calls::Look(path, false);
    if (!st) return Fail(std::strerror(errno), error);
    if (st->kind != Kind::kRegular || st->size != 0)
      return Fail("someone else's file is there now", error);
    claim_device_ = st->device;
    claim_inode_ = st->inode;
    claimed_ = true;
    return OpenTemporary(file_calls::NewFileMode(), error);
  }
  if (file_calls::WrittenWhereItStands(path)) {
    const std::optional<file_calls::Status> st = file_calls::Look(path, true);
    if (st && st->kind != Kind::kFolder) return OpenDirect(error);
  }
  int err = 0;
  const std::optional<fs::path> destination = Destination(path, &err);
  if (!destination) return Fail(std::strerror(err), error);
  target_ = *destination;
  const std::optional<file_calls::Status> st = file_calls::Look(target_, true);
  if (!st) {
    if (errno != ENOENT) return Fail(std::strerror(errno), error);
    // As a file created by open would be: 0666 less the umask.
    return OpenTemporary(file_calls::NewFileMode(), error);
  }
  if (st->kind == Kind::kFolder) return Fail("it is a folder", error);
  // A device or a pipe: written as it is, never replaced.
  if (st->kind != Kind::kRegular) return OpenDirect(error);
  if (existing == Existing::kRefuse) return Fail("the file exists already", error);
  return OpenTemporary(st->mode, error);
}

// After what the device or descriptor holds (the console text before a
// snapshot on /dev/stdout).
bool OutputFile::OpenDirect(std::string* error) {
  target_ = path_;
  // A pipe's open waits for a reader until one comes or the run is asked to
  // end (then the output is given up).
  bool ended = false;
  sink_.fd = file_calls::OpenAppend(path_, g_wait_ends, &ended);
  if (ended) return Fail("the run was asked to end while it waited for a reader", error);
  if (sink_.fd < 0) return Fail(std::strerror(errno), error);
  stream_ = file_calls::StreamOver(sink_, false);
  return stream_ != nullptr || Fail(std::strerror(errno), error);
}

bool OutputFile::OpenTemporary(unsigned mode, std::string* error) {
  // ".NAME.XXXXXX", NAME cut where the whole would pass the folder's longest
  // name: whenever the final name fits, the temporary one does. In the
  // system's own characters, which any name has (not the ANSI code page).
  fs::path::string_type base = target_.filename().native();
  const std::size_t room = file_calls::LongestName(Folder(target_)) - 8;
  if (base.size() > room) base.resize(room);
  fs::path name;
  sink_.fd = file_calls::MakeTemporary(Folder(target_) / (fs::path::string_type(1, '.') + base),
                                       mode, &name);
  if (sink_.fd < 0) return Fail(std::strerror(errno), error);
  temp_ = name;
  temp_held_ = Temporary(file_calls::HeldName(name), Temporary::Kind::kFile);
  if ((stream_ = file_calls::StreamOver(sink_, true)) == nullptr)
    return Fail(std::strerror(errno), error);
  return true;
}

bool OutputFile::Finish(std::string* error) {
  if (stream_ == nullptr) return Fail("not open", error);
  const auto reason = [&] { return sink_.error != 0 ? sink_.error : errno != 0 ? errno : EIO; };
  errno = 0;
  int err = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) err = reason();
  if (std::fclose(stream_) != 0 && err == 0) err = reason();
  stream_ = nullptr;
  if (err != 0) return Fail(std::strerror(err), error);
  if (temp_.empty()) return true;
  if (existing_ == Existing::kClaimed && !StillClaimed())
    return Fail("someone else's file is there now", error);
  // No fsync: what is promised holds against this run's failures, not a
  // crash of the system. Renamed over a file, the new data is still put on
  // its way to the disk by ext4 (auto_da_alloc), so that after a crash the old
  // file or the new one is found rather than an empty one; that start is
  // what a replacing rename costs beyond one to a new name.
  if (!file_calls::Rename(temp_, target_, existing_ == Existing::kRefuse))
    return Fail(errno == EEXIST ? "the file exists already" : std::strerror(errno), error);
  temp_held_.Release();
  temp_.clear();
  claimed_ = false;
  return true;
}

void OutputFile::Abandon() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!temp_.empty()) file_calls::Remove(temp_);  // this run's own temporary file only
  temp_held_.Release();
  temp_.clear();
  if (existing_ == Existing::kClaimed && StillClaimed()) file_calls::Remove(path_);
  claimed_ = false;
}

// The claimed file is this run's only while it is still the empty file made
// for the claim.
bool OutputFile::StillClaimed() const {
  if (!claimed_) return false;
  const std::optional<file_calls::Status> st = file_calls::Look(path_, false);
  return st && st->kind == file_calls::Kind::kRegular && st->size == 0 &&
         st->device == claim_device_ && st->inode == claim_inode_;
}

// Gives the output up and says why.
bool OutputFile::Fail(const std::string& why, std::string* error) {
  Abandon();
  if (error != nullptr) *error = "cannot write " + NameForMessage(path_) + ": " + why;
  return false;
}

bool WriteOutput(const fs::path& path, std::span<const std::uint8_t> bytes, Existing existing,
                 std::string* error) {
  OutputFile out;
  if (!out.Open(path, existing, error)) return false;
  // A failed write shows at Finish.
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), out.stream());
  return out.Finish(error);
}

bool CheckOutputPath(const fs::path& path, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (file_calls::WrittenWhereItStands(path)) {
    // Written where it stands, whatever it leads to.
    if (file_calls::MayWrite(path, false)) return true;
    return fail("cannot write " + NameForMessage(path) + ": " + std::strerror(errno));
  }
  int err = 0;
  const std::optional<fs::path> destination = Destination(path, &err);
  if (!destination) return fail("cannot write " + NameForMessage(path) + ": " + std::strerror(err));
  const fs::path& where = *destination;
  using file_calls::Kind;
  if (const std::optional<file_calls::Status> st = file_calls::Look(where, true)) {
    if (st->kind == Kind::kFolder) return fail(NameForMessage(path) + " is a folder");
    if (st->kind != Kind::kRegular) {
      if (file_calls::MayWrite(where, false)) return true;
      return fail("cannot write " + NameForMessage(path) + ": " + std::strerror(errno));
    }
  }
  const fs::path folder = Folder(where);
  const std::optional<file_calls::Status> st = file_calls::Look(folder, true);
  if (!st || st->kind != Kind::kFolder)
    return fail("cannot write " + NameForMessage(path) + ": no folder " + NameForMessage(folder));
  if (!file_calls::MayWrite(folder, true))
    return fail("cannot write " + NameForMessage(path) + ": " + std::strerror(errno));
  return true;
}

}  // namespace pcx16
