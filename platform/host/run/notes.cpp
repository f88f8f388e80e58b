// The host's notes: what the DOS opens and the console reads tell, put in
// one line each.
#include "platform/host/run/notes.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/host/keys/keyscript.h"
#include "platform/pc/cp437.h"
#include "platform/pc/dos.h"

namespace pcx16 {
namespace {

namespace fs = std::filesystem;

// The folder a DOS name lies in, as an absolute host path.
std::string FolderOf(const Dos& dos, std::string_view name) {
  std::error_code ec;
  fs::path folder = fs::absolute(dos.ResolvePath(name).parent_path(), ec).lexically_normal();
  std::string text = folder.string();
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return QuoteForMessage(text, std::string_view::npos);  // one line, whatever the folder is called
}

std::string OpenFailure(std::uint16_t error) {
  switch (error) {
    case doserr::kFileNotFound:
      return "no such file in ";
    case doserr::kPathNotFound:
      return "no such folder: ";
    case doserr::kAccessDenied:
      return "cannot be read (access denied) in ";
    case doserr::kNoHandle:
      return "not opened (no file handle left) in ";
    default:
      return "not opened (DOS error " + std::to_string(error) + ") in ";
  }
}

// The header of a plain file, as far as the file has one; nothing for
// anything else, so that a pipe or a device is never read behind the
// program's back.
std::optional<std::vector<std::uint8_t>> HeaderOf(const fs::path& path, std::size_t size) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(size);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

}  // namespace

void HostNotes::Note(const std::string& line) {
  // The same file under another spelling of its name is told once.
  std::string key = line;
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (!told_.insert(key).second) return;
  err_ << line << '\n';
  err_.flush();
  if (show_) show_(line);
}

void HostNotes::TellCut() {
  if (!cut_) return;
  Note("the line typed was cut to the " + std::to_string(cut_->kept.size()) +
       " characters the program keeps: \"" + Cp437ToUtf8(cut_->kept) + "\" (" +
       std::to_string(cut_->typed) + " typed)");
  cut_.reset();
}

void HostNotes::LineCut(std::string_view kept, std::size_t typed) {
  if (cut_ && typed == cut_->kept.size() && std::string_view(cut_->kept).starts_with(kept)) {
    cut_->kept = std::string(kept);  // the read kept part of what the editor kept
    return;
  }
  TellCut();
  cut_ = Cut{std::string(kept), typed};
}

void HostNotes::Opened(const Dos& dos, std::string_view name, std::uint8_t /*access*/,
                       const DosResult& result) {
  TellCut();
  const std::string shown = QuoteForMessage(Cp437ToUtf8(name), std::string_view::npos);
  if (!result.ok()) {
    Note(shown + ": " + OpenFailure(result.error) + FolderOf(dos, name));
    return;
  }
  if (judge_.refusal == nullptr) return;
  const auto header = HeaderOf(dos.ResolvePath(name), judge_.header_bytes);
  if (!header) return;
  if (const auto refusal = judge_.refusal(shown, *header)) Note(*refusal);
}

void HostNotes::Finish() { TellCut(); }

}  // namespace pcx16
