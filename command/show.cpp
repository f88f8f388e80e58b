// pcx16 show: a PCX file shown by the viewer itself, in its window (or
// headless), with the picture's name typed at its prompt for the user; a key
// ends it, as it ends the viewer. A name the viewer cannot take as typed is
// reached through a short link in a scratch folder.
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "command/machine_run.h"
#include "command/subcommands.h"
#include "pcxfile/header.h"
#include "pcxfile/loaders.h"
#include "platform/host/run/program.h"
#include "platform/pc/cp437.h"
#include "platform/pc/dos_names.h"
#include "platform/pc/host_files.h"
#include "viewer/viewer.h"

namespace pcx16cmd {
namespace fs = std::filesystem;
namespace {

// The most characters the viewer's prompt takes: its line editor's.
constexpr std::size_t kPromptCharacters = 126;

// What to type at the viewer's prompt in the file's folder for it to open
// exactly that file: the name without ".pcx", in code page 437, short enough
// for the prompt, of characters DOS takes, and answered by no other file of
// the folder (DOS compares names without regard to case). Nothing when there
// is no such text.
std::optional<std::string> TypedName(const fs::path& file) {
  const std::u8string utf8 = file.filename().u8string();
  const std::string name(utf8.begin(), utf8.end());
  if (name.size() < 4) return std::nullopt;
  std::string extension = name.substr(name.size() - 4);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension != ".pcx") return std::nullopt;
  const std::string_view stem = std::string_view(name).substr(0, name.size() - 4);
  std::string cp437;
  std::size_t characters = 0;
  for (std::size_t at = 0; at < stem.size();) {
    const auto c = pcx16::DecodeUtf8(stem.substr(at));
    if (!c || c->code < 0x20 || c->code == 0x7F) return std::nullopt;
    const auto byte = pcx16::UnicodeToCp437(c->code);
    if (!byte) return std::nullopt;
    cp437.push_back(static_cast<char>(*byte));
    at += c->length;
    ++characters;
  }
  if (characters == 0 || characters > kPromptCharacters) return std::nullopt;
  const std::string dos_name = cp437 + ".pcx";
  if (pcx16::HasInvalidNameChar(dos_name)) return std::nullopt;
  std::error_code ec;
  const fs::path opened = pcx16::ResolveDosPath(file.parent_path(), dos_name);
  if (!fs::equivalent(opened, file, ec) || ec) return std::nullopt;
  // Typed as UTF-8 text is typed: each character its code page 437 byte.
  return std::string(stem);
}

// A short name for the link: the name's first letters and digits, or
// "picture".
std::string ShortName(const fs::path& file) {
  std::string name;
  for (const char8_t c : file.stem().u8string()) {
    if (name.size() == 8) break;
    if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80)
      name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return name.empty() ? "picture" : name;
}

int RunShow(const std::string& given) {
  const pcx16::ProgramInfo viewer{"viewer", "", {pcxfile::kHeaderBytes, pcxfile::ShowPcxRefusal}};
  // No file (a desktop entry started from the menu): the viewer as it is.
  if (given.empty()) return pcx16::RunProgram(viewer, pcx16::ProgramStart{}, viewer::Main);
  std::error_code ec;
  const fs::path file = fs::absolute(pcx16::host_files::FromUtf8(given), ec);
  const auto status = fs::status(file, ec);
  if (ec || !fs::exists(status)) {
    return Fail("show", "cannot show " + given + ": " +
                            (ec ? ec.message() : std::string("No such file or directory")));
  }
  if (fs::is_directory(status)) return Fail("show", "cannot show " + given + ": it is a folder");

  pcx16::ProgramStart start;
  std::unique_ptr<Scratch> scratch;
  if (const auto typed = TypedName(file)) {
    start.folder = file.parent_path();
    start.typed = *typed + "\n";
  } else {
    std::string error;
    scratch = Scratch::Make(&error);
    if (!scratch) return Fail("show", error);
    const std::string link = ShortName(file);
    const fs::path made = scratch->dir() / (link + ".pcx");
    scratch->Expect(link + ".pcx");
    // A symbolic link where the system makes one; Windows makes them only
    // with a right of their own (and wine not at all), so there a hard link,
    // or else a copy.
    fs::create_symlink(file, made, ec);
    if (ec) fs::create_hard_link(file, made, ec);
    if (ec) fs::copy_file(file, made, ec);
    if (ec) return Fail("show", "cannot link " + given + " into a scratch folder: " + ec.message());
    start.folder = scratch->dir();
    start.typed = link + "\n";
  }
  return pcx16::RunProgram(viewer, start, viewer::Main);
}

}  // namespace

void AddShow(CLI::App& app, int& exit_code) {
  auto file = std::make_shared<std::string>();
  CLI::App* sub = app.add_subcommand("show", "Shows a PCX file as the viewer shows it");
  sub->footer(
      "It is the viewer itself, run in the file's folder with the file's name typed at its\n"
      "prompt; a key ends it, as it ends the viewer, and the exit code is the viewer's. A\n"
      "name the prompt cannot take as typed (not ending in .pcx, longer than 126 characters,\n"
      "with characters outside code page 437) is reached through a short link in a scratch\n"
      "folder (a copy where the system makes no link); the file itself is only read. The\n"
      "viewer's variables apply: PCX16_DISPLAY, PCX16_SCALE, PCX16_SNAPSHOT, and headless\n"
      "PCX16_KEYS for the keys after the name.\n"
      "Without FILE it is the viewer as it starts on its own, in the current folder.");
  sub->add_option("FILE", *file, "The PCX file to show; without one, the viewer asks for a name");
  sub->callback([file, &exit_code] { exit_code = RunShow(*file); });
}

}  // namespace pcx16cmd
