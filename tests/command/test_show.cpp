// pcx16 show and pcx16 thumbnail as a file manager runs them: the viewer
// itself showing a file of any name, headless and in a window, and small
// PNGs of what it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/host/outputs/snapshot.h"
#include "platform/pc/host_files.h"
#include "tests/support/run_program.h"
#include "tests/support/test_host.h"
#ifndef _WIN32
#include "tests/support/xsession.h"
#endif

namespace pcx16 {
namespace {

namespace fs = std::filesystem;
using testing::FreshDir;
using testing::Process;
using testing::ReadFile;
using testing::RunProcess;

const std::string kPcx16 = testing::Built("pcx16");
const fs::path kPictures = PCX16_SOURCE_DIR "/pictures";

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A program run in dir with the arguments, headless, input on its standard
// input.
Process Headless(const fs::path& dir, std::vector<std::string> argv, std::string input = "") {
  Process p;
  p.argv = std::move(argv);
  p.env = {{"PCX16_KEYS", std::nullopt}, {"PCX16_DISPLAY", "headless"}};
  p.dir = dir;
  p.input = std::move(input);
  return p;
}

testing::ProcessResult RunAt(const fs::path& dir, std::vector<std::string> argv) {
  Process p;
  p.argv = std::move(argv);
  p.dir = dir;
  return RunProcess(p);
}

// What the viewer itself shows of a picture, typed at its prompt.
std::string ViewerSnapshot(const fs::path& dir, const std::string& picture) {
  Process p = Headless(dir, {testing::Built("viewer")}, picture + "\n ");
  p.env.emplace_back("PCX16_SNAPSHOT", "viewer.png");
  const auto r = RunProcess(p);
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string png = ReadFile(dir / "viewer.png");
  fs::remove(dir / "viewer.png");
  return png;
}

// ---- pcx16 show.

TEST(Show, EveryNameIsShownAsTheViewerShowsItsPicture) {
  const auto dir = FreshDir("show");
  const auto pictures = dir / "pictures";
  const auto scratch = dir / "tmp";  // the scratch folders' parent (TMPDIR)
  fs::create_directories(pictures);
  fs::create_directories(scratch);
  fs::copy_file(kPictures / "mire.pcx", pictures / "mire.pcx");
  fs::copy_file(kPictures / "paysage.pcx", pictures / "paysage.pcx");
  const std::string mire = ViewerSnapshot(pictures, "mire");
  const std::string paysage = ViewerSnapshot(pictures, "paysage");
  ASSERT_FALSE(mire.empty());
  ASSERT_NE(mire, paysage);

  struct Case {
    std::string name;   // the file, a copy of mire.pcx
    std::string typed;  // what the viewer is seen to be given
    std::string shows;  // the snapshot expected
  };
  const std::string long_name(130, 'a');
  const std::vector<Case> cases = {
      {"mire.pcx", "mire", mire},
      {"Photo du Jour.PCX", "Photo du Jour", mire},
      {"café.pcx", "café", mire},              // é is in code page 437
      {"snow☃.pcx", "snow", mire},             // ☃ is not: a short link
      {long_name + ".pcx", "aaaaaaaa", mire},  // longer than the prompt takes
      {"drawing.png", "drawing", mire},        // a PCX under another name
#ifndef _WIN32                                 // a folder's separator on Windows
      {"back\\slash.pcx", "backslas", mire},   // DOS would take it for a folder
#endif
#ifndef _WIN32  // one file on Windows, whose names are alike in either case
      {"PAYSAGE.pcx", "PAYSAGE", mire},  // beside paysage.pcx: DOS takes the exact spelling
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = pictures / pcx16::host_files::FromUtf8(c.name);
    if (!fs::exists(file)) fs::copy_file(kPictures / "mire.pcx", file);
    const auto before = Names(pictures);
    const std::string bytes = ReadFile(file);
    // From another folder, by a relative name, as a file manager may.
    Process p = Headless(dir, {kPcx16, "show", "pictures/" + c.name}, " ");
    p.env.emplace_back("TMPDIR", scratch.string());
    p.env.emplace_back("TMP", scratch.string());
    p.env.emplace_back("PCX16_SNAPSHOT", "shot.png");
    const auto r = RunProcess(p);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("?\r\n" + c.typed + "\r\n"), std::string::npos) << r.out;
    EXPECT_TRUE(ReadFile(dir / "shot.png") == c.shows) << "not the picture";
    fs::remove(dir / "shot.png");
    // The user's file and folder stay as they were; the scratch folder went.
    EXPECT_EQ(ReadFile(file), bytes);
    EXPECT_EQ(Names(pictures), before);
    EXPECT_TRUE(fs::is_empty(scratch));
  }

  // As the viewer does: a picture it refuses shows nothing, with a note; a
  // key script used up ends it as Ctrl-Break does.
  std::ofstream(pictures / "notes.pcx") << "not a picture\n";
  struct Ending {
    std::string what;
    std::string folder;  // under dir
    std::vector<std::string> args;
    std::optional<std::string> input;  // nullopt: an empty file
    int code;
    std::string err;
  };
  const std::vector<Ending> endings = {
      {"a note",
       "",
       {"pictures/notes.pcx"},
       " ",
       0,
       "notes.pcx: not a PCX file (first byte 6Eh, not 0Ah), nothing shown\n"},
      {"the keys used up", "", {"pictures/mire.pcx"}, std::nullopt, 255, ""},
      // No file, as a desktop entry started from the menu: the viewer asks.
      {"no file", "pictures", {}, "mire\n ", 0, ""},
      {"no file, then a missing one",
       "pictures",
       {},
       "absent\n ",
       0,
       "absent.pcx: no such file in " + pictures.string() + "\n"},
      {"a missing file",
       "",
       {"pictures/absent.pcx"},
       " ",
       1,
       "pcx16 show: cannot show pictures/absent.pcx: No such file or directory\n"},
      {"a folder", "", {"pictures"}, " ", 1, "pcx16 show: cannot show pictures: it is a folder\n"},
  };
  std::ofstream(dir / "empty.txt").close();
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.what);
    std::vector<std::string> argv = {kPcx16, "show"};
    argv.insert(argv.end(), e.args.begin(), e.args.end());
    Process p = Headless(e.folder.empty() ? dir : dir / e.folder, argv, e.input.value_or(""));
    if (!e.input) p.input_file = dir / "empty.txt";
    const auto r = RunProcess(p);
    EXPECT_EQ(r.code, e.code);
    EXPECT_EQ(testing::Slashes(r.err), testing::Slashes(e.err));
  }
}

#ifdef _WIN32
TEST(Show, InAWindowTheUsersKeyEndsIt) { GTEST_SKIP() << "needs an X server"; }
#else
TEST(Show, InAWindowTheUsersKeyEndsIt) {
  if (!testing::OnPath("Xvfb") || !testing::OnPath("xdotool")) GTEST_SKIP() << "no Xvfb/xdotool";
  const auto dir = FreshDir("show-window");
  fs::copy_file(kPictures / "paysage.pcx", dir / "Le paysage ☃.pcx");
  fs::copy_file(kPictures / "paysage.pcx", dir / "paysage.pcx");
  const std::string expected = ViewerSnapshot(dir, "paysage");
  testing::XServer x;
  ASSERT_TRUE(x.Start(dir));
  testing::Child show;
  show.Start({kPcx16, "show", (dir / "Le paysage ☃.pcx").string()},
             {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", "PCX16_SCALE=1",
              "PCX16_SNAPSHOT=" + (dir / "shot.png").string(), testing::SanitizerOptions()},
             testing::kHostVariables, dir, dir / "show.out");
  const std::string window = x.FindWindow("viewer");
  ASSERT_FALSE(window.empty()) << ReadFile(dir / "show.out");
  // The key once the picture is up, as a person presses it.
  IndexedFrame picture;
  {
    std::ofstream(dir / "expected.png", std::ios::binary) << expected;
    std::string error;
    ASSERT_TRUE(ReadPng(dir / "expected.png", picture, &error)) << error;
  }
  EXPECT_EQ(x.WaitForScreen(
                window, show,
                [&](const testing::Shot& shot) { return testing::Differences(shot, {picture}); }),
            "");
  ASSERT_TRUE(x.Keys(window, "key space"));
  EXPECT_EQ(show.Wait(std::chrono::seconds(20)), 0) << ReadFile(dir / "show.out");
  EXPECT_TRUE(ReadFile(dir / "shot.png") == expected) << "not the picture";
}
#endif

// ---- pcx16 thumbnail.

TEST(Thumbnail, APngOfTheScreenNoLargerThanAsked) {
  if (!testing::FindProgram("pngtopnm")) GTEST_SKIP() << "netpbm is not installed";
  const auto dir = FreshDir("thumbnail");
  fs::copy_file(kPictures / "mire.pcx", dir / "mire.pcx");
  std::ofstream(dir / "notes.pcx") << "not a picture\n";
  {
    const std::string pcx = ReadFile(kPictures / "mire.pcx");
    std::ofstream(dir / "cut.pcx", std::ios::binary) << pcx.substr(0, 60);
  }
  struct Size {
    std::string size;
    int w, h;
  };
  for (const Size& s : std::vector<Size>{{"128", 128, 96},
                                         {"256", 256, 192},
                                         {"100", 100, 75},
                                         {"1024", 640, 480},
                                         {"1", 1, 1}}) {
    SCOPED_TRACE(s.size);
    const auto start = std::chrono::steady_clock::now();
    const auto r = RunAt(dir, {kPcx16, "thumbnail", "-s", s.size, "mire.pcx", "thumb.png"});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_LT(took, std::chrono::milliseconds(500));
    // Read by an independent decoder: its size, and the test card's colours
    // averaged: neither black nor one flat colour.
    const auto info = testing::RunPipeline(
        {Headless(dir, {"pngtopnm", "thumb.png"}), Headless(dir, {"pnmfile"})});
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_NE(info.out.find(std::to_string(s.w) + " by " + std::to_string(s.h)), std::string::npos)
        << info.out;
    const auto colours = testing::RunPipeline(
        {Headless(dir, {"pngtopnm", "thumb.png"}), Headless(dir, {"ppmhist", "-noheader"})});
    ASSERT_EQ(colours.code, 0);
    if (s.w >= 100) {  // averaged, not picked
      EXPECT_GT(std::count(colours.out.begin(), colours.out.end(), '\n'), 16);
    }
  }

  struct Refused {
    std::string in, out, err;
  };
  for (const Refused& c : std::vector<Refused>{
           {"notes.pcx", "out.png",
            "pcx16 thumbnail: notes.pcx: not a PCX file (first byte 6Eh, not 0Ah), nothing "
            "shown\n"},
           {"absent.pcx", "out.png", "pcx16 thumbnail: cannot read absent.pcx: "},
           {"mire.pcx", "missing/out.png", "pcx16 thumbnail: cannot write missing/out.png: "},
       }) {
    SCOPED_TRACE(c.in + " " + c.out);
    const auto r = RunAt(dir, {kPcx16, "thumbnail", c.in, c.out});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
  }
  // Refused as topng refuses it, whatever topng says of a cut file.
  const auto topng = RunAt(dir, {kPcx16, "topng", "-f", "cut.pcx"});
  const auto thumb = RunAt(dir, {kPcx16, "thumbnail", "cut.pcx", "out.png"});
  EXPECT_EQ(thumb.code == 0, topng.code == 0) << thumb.err << topng.err;
  EXPECT_FALSE(fs::exists(dir / "out.png") && thumb.code != 0);
}

// ---- Installed for file managers.

// The installed desktop entry opens a PCX file through pcx16 show, and the
// installed thumbnailer's command line, as a file manager fills it in,
// writes the thumbnail.
TEST(Thumbnail, TheInstalledEntriesOpenAndThumbnailPcxFiles) {
#ifdef _WIN32
  GTEST_SKIP() << "installs the desktop entry and thumbnailer of Linux desktops";
#endif
  const auto dir = FreshDir("installed");
  const auto prefix = dir / "prefix";
  const auto install =
      RunAt(dir, {"cmake", "--install", PCX16_BIN_DIR "/..", "--prefix", prefix.string()});
  ASSERT_EQ(install.code, 0) << install.err;
  const std::string types = "MimeType=image/vnd.zsoft-pcx;image/x-pcx;\n";
  const std::string entry = ReadFile(prefix / "share/applications/pcx16-viewer.desktop");
  EXPECT_NE(entry.find("Exec=" + (prefix / "bin/pcx16").string() + " show %f\n"), std::string::npos)
      << entry;
  EXPECT_NE(entry.find(types), std::string::npos) << entry;
  if (testing::FindProgram("desktop-file-validate")) {
    const auto valid = RunAt(dir, {"desktop-file-validate",
                                   (prefix / "share/applications/pcx16-viewer.desktop").string()});
    EXPECT_EQ(valid.code, 0) << valid.out << valid.err;
  }
  const std::string thumbnailer = ReadFile(prefix / "share/thumbnailers/pcx16.thumbnailer");
  ASSERT_TRUE(thumbnailer.starts_with("[Thumbnailer Entry]\n")) << thumbnailer;
  EXPECT_NE(thumbnailer.find(types), std::string::npos) << thumbnailer;
  const std::size_t exec = thumbnailer.find("\nExec=");
  ASSERT_NE(exec, std::string::npos);
  const std::string line =
      thumbnailer.substr(exec + 6, thumbnailer.find('\n', exec + 1) - exec - 6);
  fs::copy_file(kPictures / "paysage.pcx", dir / "paysage.pcx");
  // The entry's words, each field code filled in as a file manager does.
  std::vector<std::string> argv;
  std::istringstream words(line);
  for (std::string word; words >> word;) {
    for (const auto& [code, value] :
         std::vector<std::pair<std::string, std::string>>{{"%s", "256"},
                                                          {"%i", (dir / "paysage.pcx").string()},
                                                          {"%o", (dir / "t.png").string()}})
      if (word == code) word = value;
    argv.push_back(word);
  }
  const auto made = RunAt(dir, argv);
  ASSERT_EQ(made.code, 0) << line << ": " << made.err;
  const auto size =
      testing::RunPipeline({Headless(dir, {"pngtopnm", "t.png"}), Headless(dir, {"pnmfile"})});
  EXPECT_NE(size.out.find("256 by 192"), std::string::npos) << size.out;
}

}  // namespace
}  // namespace pcx16
