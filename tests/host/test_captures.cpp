// The captures the hosts take on their keys: the first free name in the
// capture folder, whole files, the note that says where each went or why it
// failed, a failed one turning a clean end into 2, and the pictures folder
// when the current folder cannot be written.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "output/output_file.h"
#include "platform/host/outputs/capture.h"
#include "platform/host/outputs/snapshot.h"
#include "platform/pc/vga.h"
#include "tests/support/test_files.h"

namespace pcx16 {
namespace {

std::string Contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The variables a capture reads, set for one test and put back after it.
class Env {
 public:
  void Set(const char* name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~Env() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first, it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first);
      }
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// A capture takes the first name nothing is at (a dangling link counts as
// something), appears whole under it with the permissions of any new file,
// and leaves no trace when its writing fails.
TEST(Captures, TakeTheFirstFreeNameAndAppearWhole) {
  const std::filesystem::path dir = testing::FreshDir("captures");
  { std::ofstream(dir / "viewer-001.png") << "taken"; }
  std::filesystem::create_symlink(dir / "elsewhere.png", dir / "viewer-002.png");
  std::string error;
  const auto file = ClaimCaptureName(dir, CaptureStem("viewer"), ".png", &error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(*file, dir / "viewer-003.png");
  const std::string picture = "picture";
  ASSERT_TRUE(WriteOutput(*file, {reinterpret_cast<const std::uint8_t*>(picture.data()), 7},
                          Existing::kClaimed, &error))
      << error;
  EXPECT_EQ(Contents(*file), "picture");
  EXPECT_EQ(Contents(dir / "viewer-001.png"), "taken");
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.png")) << "written through the link";
  struct stat st {};
  ASSERT_EQ(stat(file->c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  // A capture given up half-written: neither the name nor a temporary stays.
  const auto next = ClaimCaptureName(dir, "viewer", ".png", &error);
  ASSERT_TRUE(next);
  {
    OutputFile out;
    ASSERT_TRUE(out.Open(*next, Existing::kClaimed, &error)) << error;
    std::fputs("half a pict", out.stream());
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                          std::filesystem::directory_iterator{}),
            3);

  // The program's name as a file name; a folder that is not there.
  EXPECT_EQ(CaptureStem("pcx16-demo"), "pcx16-demo");
  EXPECT_EQ(CaptureStem("a b/c"), "a_b_c");
  EXPECT_EQ(CaptureStem(".x"), "p.x");
  EXPECT_FALSE(ClaimCaptureName(dir / "missing", "viewer", ".png", &error));
  EXPECT_EQ(error, "cannot write " + (dir / "missing" / "viewer-001.png").string() +
                       ": No such file or directory");
}

// All 999 numbers taken: said so, nothing written.
TEST(Captures, AllNumbersTaken) {
  const std::filesystem::path dir = testing::FreshDir("captures-full");
  for (int n = 1; n <= kMaxCaptureNumber; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "clock-%03d.wav", n);
    std::ofstream(dir / name).put('x');
  }
  std::string error;
  EXPECT_FALSE(ClaimCaptureName(dir, "clock", ".wav", &error));
  EXPECT_EQ(error, "no free name (" + (dir / "clock-999.wav").string() + " is taken)");
}

// Each capture says where it went; a recording says so while it runs.
TEST(Captures, NotesSayWhereEachWent) {
  const auto dir = testing::FreshDir("notes");
  Env env;
  env.Set("PCX16_CAPTURE_DIR", dir.string());
  std::vector<std::string> notes;
  Captures captures("viewer", [&](const std::string& text) { notes.push_back(text); });
  const Vga vga;
  captures.Snapshot(vga);
  ASSERT_EQ(notes, std::vector<std::string>{"saved " + (dir / "viewer-001.png").string()});
  IndexedFrame shot;
  std::string error;
  ASSERT_TRUE(ReadPng(dir / "viewer-001.png", shot, &error)) << error;
  EXPECT_EQ(shot.width, 640);
  EXPECT_EQ(shot.height, 400);

  captures.ToggleRecording(440, 1.0);
  EXPECT_TRUE(captures.recording());
  EXPECT_EQ(captures.Status(), "recording " + (dir / "viewer-001.wav").string());
  captures.SpeakerChanged(0, 1.5);
  captures.EndFullRecording(2.0);  // not full: it goes on
  EXPECT_TRUE(captures.recording());
  captures.ToggleRecording(0, 2.0);
  EXPECT_FALSE(captures.recording());
  EXPECT_EQ(captures.Status(), "");
  EXPECT_EQ(notes.back(), "saved " + (dir / "viewer-001.wav").string());
  EXPECT_EQ(std::filesystem::file_size(dir / "viewer-001.wav"), 44u + 2u * 44100u);
  EXPECT_FALSE(captures.failed());
  EXPECT_EQ(captures.RunExitCode(0), 0);
  EXPECT_EQ(captures.RunExitCode(1), 1);

  // A recording that reaches its longest length ends by itself.
  captures.ToggleRecording(0, 10.0);
  captures.EndFullRecording(10.0 + SpeakerRecorder::kMaxSeconds);
  EXPECT_FALSE(captures.recording());
  EXPECT_EQ(notes.back(), "saved " + (dir / "viewer-002.wav").string());
}

// A capture asked for and not written is said (on stderr and in the note)
// and turns a clean end into 2; a program's own failure stays as it is.
TEST(Captures, AFailedCaptureEndsTheRunWith2) {
  const auto dir = testing::FreshDir("failed");
  Env env;
  env.Set("PCX16_CAPTURE_DIR", (dir / "missing").string());
  std::vector<std::string> notes;
  Captures captures("clock", [&](const std::string& text) { notes.push_back(text); });
  const Vga vga;
  ::testing::internal::CaptureStderr();
  captures.Snapshot(vga);
  captures.ToggleRecording(0, 0.0);
  captures.SnapshotAtGraphicsEnd(vga, dir / "missing" / "end.png");
  const std::string said = ::testing::internal::GetCapturedStderr();
  const std::string why = "cannot write " + (dir / "missing" / "clock-001.png").string() +
                          ": No such file or directory";
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0], why);
  EXPECT_EQ(said.substr(0, said.find('\n')), "clock: " + why);
  EXPECT_FALSE(captures.recording());
  EXPECT_TRUE(captures.failed());
  EXPECT_EQ(captures.RunExitCode(0), 2);
  EXPECT_EQ(captures.RunExitCode(3), 3);
}

// Run from a folder only root can write (as the desktop entries start the
// programs), an ordinary user's captures go to pcx16 in the pictures folder,
// made when first needed. The cases run in a child that is no longer root.
TEST(Captures, FromAFolderTheUserCannotWriteToThePicturesFolder) {
  const auto dir = testing::FreshDir("pictures");
  const auto shared = dir / "share";  // the installed picture folder
  std::filesystem::create_directories(shared);
  const bool root = ::geteuid() == 0;
  const uid_t user = root ? 65534 : ::geteuid();  // nobody
  const gid_t group = root ? 65534 : ::getegid();
  if (!root)
    std::filesystem::permissions(
        shared, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);

  struct Case {
    const char* what;
    std::optional<std::string> xdg_env;  // XDG_PICTURES_DIR
    std::string user_dirs;               // ~/.config/user-dirs.dirs, empty for none
    std::optional<std::string> capture_dir;
    std::string want;  // under the home folder; empty: the capture fails
  };
  const Case cases[] = {
      {"no pictures folder named", std::nullopt, "", std::nullopt, "Pictures/pcx16/viewer-001.png"},
      {"xdg-user-dirs' record", std::nullopt,
       "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
       "XDG_PICTURES_DIR=\"$HOME/Images\"\n",
       std::nullopt, "Images/pcx16/viewer-001.png"},
      {"the environment first", "@/Bilder", "XDG_PICTURES_DIR=\"$HOME/Images\"\n", std::nullopt,
       "Bilder/pcx16/viewer-001.png"},
      {"PCX16_CAPTURE_DIR named: no other folder", std::nullopt, "", shared.string(), ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    const auto home = dir / ("home" + std::to_string(++n));
    std::filesystem::create_directories(home / ".config");
    if (!c.user_dirs.empty()) std::ofstream(home / ".config" / "user-dirs.dirs") << c.user_dirs;
    if (root) {
      for (const auto& p : {home, home / ".config"}) ASSERT_EQ(::chown(p.c_str(), user, group), 0);
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (root && (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0))
        ::_exit(77);
      if (::chdir(shared.c_str()) != 0) ::_exit(3);
      ::setenv("HOME", home.c_str(), 1);
      ::unsetenv("XDG_CONFIG_HOME");
      ::unsetenv("XDG_PICTURES_DIR");
      ::unsetenv("PCX16_CAPTURE_DIR");
      if (c.xdg_env)
        ::setenv("XDG_PICTURES_DIR", (home.string() + c.xdg_env->substr(1)).c_str(), 1);
      if (c.capture_dir) ::setenv("PCX16_CAPTURE_DIR", c.capture_dir->c_str(), 1);
      std::string note;
      Captures captures("viewer", [&](const std::string& text) { note = text; });
      ::fclose(stderr);
      captures.Snapshot(Vga());
      const std::string want = c.want.empty() ? "" : "saved " + (home / c.want).string();
      const bool ok = c.want.empty() ? captures.failed() && note.starts_with("cannot write")
                                     : note == want && !captures.failed();
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot become an ordinary user here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.what;
    if (!c.want.empty()) {
      struct stat st {};
      ASSERT_EQ(::stat((home / c.want).c_str(), &st), 0) << c.what;
      EXPECT_EQ(st.st_uid, user) << c.what;
    }
    EXPECT_TRUE(std::filesystem::is_empty(shared)) << c.what;
  }
}

}  // namespace
}  // namespace pcx16
