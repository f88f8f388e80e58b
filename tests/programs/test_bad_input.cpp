// Bad input from outside, met the way a user meets it: damaged and odd
// pictures and names at the built viewer and in the loader, output files the
// converter cannot write, Ctrl-Break at every prompt of every program, and key
// scripts the headless host refuses. Each must end as the programs say, with
// no crash, no hang and no stray file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/sysmacros.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "converter/converter.h"
#include "pcxfile/header.h"
#include "pcxfile/writer.h"
#include "pcxshow/pcxshow.h"
#include "platform/host/headless/host_headless.h"
#include "platform/host/outputs/snapshot.h"
#include "platform/host/run/end_signals.h"
#include "platform/host/run/program.h"
#include "platform/pc/screen.h"
#include "platform/runtime/machine.h"
#include "tests/support/run_program.h"
#include "tests/support/system_fixtures.h"
#include "tests/support/test_host.h"
#include "viewer/viewer.h"

namespace pcx16 {
namespace {

namespace fs = std::filesystem;
using pcxfile::PcxHeader;
using testing::FreshDir;
using testing::TestMachine;

std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Outcome {
  int code = -1;
  std::string out, err;
};

// How the key script reaches the program: as a file on its standard input,
// through a pipe, or as a file with the program's files limited to 512 bytes
// (a write past them fails, as on a full disk).
enum class Keys { kFile, kPipe, kSmallFiles };

// Runs a built program headless in dir, the key script on standard input,
// under virtual time, standard output a file; a run that does not end within
// 60 s is killed (exit 124). env holds NAME=VALUE words set for the run.
Outcome RunProgramIn(const std::string& program, const fs::path& dir, const std::string& script,
                     const std::string& env = "", Keys keys = Keys::kFile) {
  std::ofstream(dir / "keys.txt", std::ios::binary) << script;
  testing::Process p;
  p.argv = {testing::Built(program)};
  p.env = {{"PCX16_KEYS", std::nullopt},
           {"PCX16_SNAPSHOT", std::nullopt},
           {"PCX16_SPEAKER", std::nullopt},
           {"PCX16_DISPLAY", "headless"},
           {"PCX16_QUIET", "1"},
           {"PCX16_TIME", "08:00:00"}};
  std::istringstream words(env);
  for (std::string w; words >> w;)
    p.env.emplace_back(w.substr(0, w.find('=')), w.substr(w.find('=') + 1));
  p.dir = dir;
  if (keys == Keys::kPipe)
    p.input = script;
  else
    p.input_file = dir / "keys.txt";
  p.output_file = dir / "out.txt";
  p.timeout_seconds = 60;
  testing::ProcessResult run;
  if (keys == Keys::kSmallFiles) {
    const testing::FileSizeLimit small(512);
    run = testing::RunProcess(p);
  } else {
    run = testing::RunProcess(p);
  }
  Outcome r;
  r.code = run.code;
  r.out = ReadAll(dir / "out.txt");
  r.err = run.err;
  fs::remove(dir / "keys.txt");
  fs::remove(dir / "out.txt");
  return r;
}

// Whether this run can limit the size of the files a program writes.
bool SmallFiles() { return testing::FileSizeLimit(1 << 20).active(); }

bool Built(const std::string& program) { return fs::exists(testing::Built(program)); }

// What the screen shows after the loader alone drew the picture on a machine
// fresh from the graphics start.
IndexedFrame Expected(const fs::path& dir, const std::string& file) {
  TestMachine tm(dir);
  InitGraphics(*tm);
  pcxshow::PcxShow(*tm).ShowPcx(PString<255>(file));
  return RenderScreen(tm->vga);
}

void ExpectSameScreen(const fs::path& png, const IndexedFrame& want, const std::string& what) {
  IndexedFrame got;
  std::string error;
  ASSERT_TRUE(ReadPng(png, got, &error)) << what << ": " << error;
  ASSERT_EQ(got.width, want.width) << what;
  ASSERT_EQ(got.height, want.height) << what;
  EXPECT_EQ(got.palette, want.palette) << what;
  EXPECT_TRUE(got.pixels == want.pixels) << what;
}

std::vector<std::uint8_t> Header(const PcxHeader& f) { return pcxfile::HeaderBytes(f); }

// A header whose bytes are all `fill`, with only the two fields the loader
// insists on set right.
std::vector<std::uint8_t> FilledHeader(std::uint8_t fill) {
  std::vector<std::uint8_t> h(128, fill);
  h[0] = 0x0A;
  h[3] = 1;
  return h;
}

std::vector<std::uint8_t> WithData(std::vector<std::uint8_t> header,
                                   const std::vector<std::uint8_t>& data) {
  header.insert(header.end(), data.begin(), data.end());
  return header;
}

// --- Pictures at the viewer ---------------------------------------------------

// Each odd picture ends the viewer normally on its key (exit code 0), and the
// screen it shows is what the loader gives for that file.
TEST(BadPictures, TheViewerShowsWhatTheLoaderGivesAndEndsNormally) {
  if (!Built("viewer")) GTEST_SKIP() << "viewer is not built";
  const auto dir = FreshDir("viewer");
  PcxHeader tall;
  tall.Ymax = 479;
  std::vector<std::uint8_t> ten_lines;
  for (int i = 0; i < 40; ++i) ten_lines.insert(ten_lines.end(), {0xFF, 0x21, 0xD1, 0x21});
  PcxHeader wrap;  // Ymin 7FFFh, Ymax 8000h: 8000h - 7FFFh + 1 = 2 lines
  wrap.Ymin = 0x7FFF;
  wrap.Ymax = static_cast<std::int16_t>(0x8000);
  wrap.BytesPerLine = 0x7FFF;
  for (std::size_t i = 0; i < 48; ++i) wrap.ColorMap[i] = static_cast<std::uint8_t>(i * 5);
  struct Case {
    const char* what;
    std::string name;  // as typed
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"truncated after 10 of 480 lines", "court", WithData(Header(tall), ten_lines)},
      {"0 bytes", "vide", {}},
      {"header only, all other fields FFh", "ff", FilledHeader(0xFF)},
      {"header and data, all other fields 00h", "zero", WithData(FilledHeader(0x00), {0x81})},
      {"line count wrapping to 2, rows of 32767 bytes", "grand",
       WithData(Header(wrap), std::vector<std::uint8_t>(600, 0xFF))},
  };
  for (const Case& c : cases) {
    testing::WriteFile(dir / (c.name + ".pcx"), c.bytes);
    const Outcome r = RunProgramIn("viewer", dir, c.name + "\n{snapshot shot.png} ");
    EXPECT_EQ(r.code, 0) << c.what << "\n" << r.err;
    EXPECT_EQ(r.err, "") << c.what;
    ExpectSameScreen(dir / "shot.png", Expected(dir, c.name + ".pcx"), c.what);
  }
}

// Names that find no readable picture leave the screen blank, with the
// start-up colours, and the viewer still waits for its key: a directory, a
// named pipe no one writes to (which must not block the open), a dangling link.
TEST(BadPictures, NamesOfThingsThatAreNoPictureLeaveTheScreenBlank) {
  if (!Built("viewer")) GTEST_SKIP() << "viewer is not built";
  const auto dir = FreshDir("names");
  fs::create_directory(dir / "dossier.pcx");
  std::vector<std::string> names = {"dossier"};
  if (testing::MakeNamedPipe(dir / "tube.pcx")) names.push_back("tube");
  std::error_code linked;
  fs::create_symlink(dir / "nowhere", dir / "lien.pcx", linked);
  if (!linked) names.push_back("lien");
  const IndexedFrame blank = Expected(dir, "absent.pcx");
  for (const std::string& name : names) {
    const auto start = std::chrono::steady_clock::now();
    const Outcome r = RunProgramIn("viewer", dir, name + "\n{snapshot shot.png} ");
    EXPECT_EQ(r.code, 0) << name << "\n" << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << name;
    ExpectSameScreen(dir / "shot.png", blank, name);
  }
  for (const std::uint8_t p : blank.pixels) ASSERT_EQ(p, 0);
}

// The line editor takes 126 of the characters typed: a name typed 200
// characters long finds the picture named by its first 126.
TEST(BadPictures, ANameTypedTooLongIsCutByTheLineEditor) {
  if (!Built("viewer")) GTEST_SKIP() << "viewer is not built";
  const auto dir = FreshDir("typed");
  PcxHeader f;
  f.Ymax = 1;
  f.BytesPerLine = 2;
  const std::string kept(126, 'n');
  testing::WriteFile(dir / (kept + ".pcx"), WithData(Header(f), {0xC2, 0x5A, 0xC6, 0xA5}));
  const Outcome r = RunProgramIn("viewer", dir, std::string(200, 'n') + "\n{snapshot shot.png} ");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find(kept + "\r\n"), std::string::npos);
  EXPECT_EQ(r.out.find(kept + "n"), std::string::npos);  // nothing beyond 126 echoed
  const IndexedFrame want = Expected(dir, kept + ".pcx");
  EXPECT_NE(want.pixels[0], 0);
  ExpectSameScreen(dir / "shot.png", want, "126-character name");
}

// A picture name of 255 characters (the longest a name can be): ".pcx" no
// longer fits, so the file name is the 255 characters alone, and the file of
// that name is shown; a name one character shorter misses it.
TEST(BadPictures, APictureNameOf255Characters) {
  const auto dir = FreshDir("n255");
  PcxHeader f;
  f.Ymax = 0;
  f.BytesPerLine = 1;
  const std::string name(255, 'p');
  testing::WriteFile(dir / name, WithData(Header(f), {0x11, 0x22, 0x44, 0x88}));
  for (const std::size_t typed : {std::size_t{255}, std::size_t{254}}) {
    TestMachine tm(dir);
    InitGraphics(*tm);
    viewer::ViewerState state(*tm);
    state.PictureName = PString<255>(name.substr(0, typed));
    viewer::ShowPicture(*tm, state);
    EXPECT_EQ(tm->vga.plane(3)[0], typed == 255 ? 0x88 : 0x00) << typed;
    EXPECT_EQ(tm->dos.open_files(), 0);
  }
}

// The CGA viewer on damaged and odd pictures: it ends normally on its key and
// shows what its loader gives for the file.
TEST(BadPictures, TheCgaViewerShowsWhatItsLoaderGivesAndEndsNormally) {
  if (!Built("cgaview")) GTEST_SKIP() << "cgaview is not built";
  const auto dir = FreshDir("cga");
  PcxHeader f;
  f.BitsPerPixel = 2;
  f.NPlanes = 1;
  f.Xmax = 319;
  f.Ymax = 199;
  for (std::size_t i = 0; i < 48; ++i) f.ColorMap[i] = static_cast<std::uint8_t>(i * 5);
  std::vector<std::uint8_t> runs;  // 100 runs of 63 past every line's end, then the file ends
  for (int i = 0; i < 100; ++i) runs.insert(runs.end(), {0xFF, static_cast<std::uint8_t>(i)});
  testing::WriteFile(dir / "court.pcx", WithData(Header(f), runs));
  testing::WriteFile(dir / "vide.pcx", {});
  fs::create_directory(dir / "dossier.pcx");
  std::vector<std::string> names = {"court", "vide", "dossier"};
  if (testing::MakeNamedPipe(dir / "tube.pcx")) names.push_back("tube");
  for (const std::string& name : names) {
    const Outcome r = RunProgramIn("cgaview", dir, std::string(name) + "\n{snapshot shot.png} ");
    EXPECT_EQ(r.code, 0) << name << "\n" << r.err;
    TestMachine tm(dir);
    pcxshow::PcxShow pcx(*tm);
    pcx.SetVideoMode(0x04);
    pcx.ShowPcxCga(PString<255>(std::string(name) + ".pcx"));
    ExpectSameScreen(dir / "shot.png", RenderScreen(tm->vga), name);
  }
}

// --- Header fields at their extremes, in the loader ---------------------------

// The loader on headers with fields at their extremes: it always ends after its
// fixed number of lines (one at least), writes only the shown part of what it
// decoded, and leaves the map mask at 0Fh and the file closed.
TEST(BadPictures, HeaderFieldsAtTheirExtremes) {
  const auto dir = FreshDir("extremes");
  struct Case {
    const char* what;
    std::vector<std::uint8_t> header;
    int lines;         // decoded
    int row;           // bytes written per plane row
    bool four_planes;  // plane sequencing
  };
  auto fields = [](std::int16_t ymin, std::int16_t ymax, std::int16_t bpl, std::uint8_t planes) {
    PcxHeader f;
    f.Ymin = ymin;
    f.Ymax = ymax;
    f.BytesPerLine = bpl;
    f.NPlanes = planes;
    f.Xmin = static_cast<std::int16_t>(0x8000);
    f.Xmax = 0x7FFF;
    f.ColorMap.fill(0xFF);
    return Header(f);
  };
  const std::int16_t kMin = static_cast<std::int16_t>(0x8000), kMax = 0x7FFF;
  const std::vector<Case> cases = {
      {"every other byte FFh", FilledHeader(0xFF), 1, 1, false},
      {"every other byte 00h", FilledHeader(0x00), 1, 1, false},
      {"Ymin 8000h, Ymax 7FFFh: the count wraps to 0", fields(kMin, kMax, kMax, 4), 1, kMax, true},
      {"Ymin 0, Ymax 7FFFh: the count is -32768", fields(0, kMax, 80, 4), 1, 80, true},
      {"Ymin 7FFFh, Ymax 8000h: 2 lines", fields(kMax, kMin, 8, 4), 2, 8, true},
      {"Ymin 1, Ymax 7FFFh: 32767 lines", fields(1, kMax, 1, 4), 32767, 1, true},
      {"32767 lines of one plane row of 255 bytes", fields(1, kMax, 255, 255), 32767, 255, false},
      {"BytesPerLine 8000h", fields(0, 9, kMin, 4), 10, 1, true},
  };
  for (const Case& c : cases) {
    // Data: runs of 63 of one byte, enough for any of these lines.
    std::vector<std::uint8_t> bytes = c.header;
    for (int i = 0; i < 4096; ++i) bytes.insert(bytes.end(), {0xFF, 0x5A});
    testing::WriteFile(dir / "x.pcx", bytes);
    TestMachine tm(dir);
    InitGraphics(*tm);
    for (int k = 0; k < 4; ++k) tm->vga.plane(k).fill(0x33);
    std::vector<std::pair<std::uint16_t, std::uint16_t>> ports;
    tm->port_writes = &ports;
    pcxshow::PcxShow pcx(*tm);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pcx.ShowPcx(PString<255>("x.pcx")), 0) << c.what;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(20)) << c.what;
    tm->port_writes = nullptr;

    EXPECT_EQ(pcx.state().LineNumber, static_cast<std::int16_t>(c.lines)) << c.what;
    EXPECT_EQ(ports.size(), static_cast<std::size_t>(c.four_planes ? c.lines * 4 + 1 : 1))
        << c.what;
    EXPECT_EQ(tm->vga.map_mask(), 0x0F) << c.what;
    EXPECT_EQ(tm->dos.open_files(), 0) << c.what;
    EXPECT_EQ(tm->vga.dac(15), (c.header[16 + 45] == 0xFF ? Rgb6{63, 63, 63} : Rgb6{0, 0, 0}))
        << c.what;
    // Written: the first min(row, 80) bytes of lines 0 to min(lines, 480) - 1.
    const int shown_lines = std::min(c.lines, 480), shown_columns = std::min(c.row, 80);
    int wrong = 0;
    for (int k = 0; k < 4; ++k)
      for (std::size_t at = 0; at < Vga::kPlaneBytes; ++at) {
        const bool written =
            static_cast<int>(at / 80) < shown_lines && static_cast<int>(at % 80) < shown_columns;
        wrong += tm->vga.plane(k)[at] != (written ? 0x5A : 0x33) ? 1 : 0;
      }
    EXPECT_EQ(wrong, 0) << c.what;
  }
}

// --- Output files at the converter --------------------------------------------

// Output names the file system refuses end the converter with the DOS error
// as its run-time error and write nothing; a full disk ends it with 101. A
// named pipe no one reads cannot be opened for writing and must not block.
TEST(BadOutput, TheConverterEndsWithTheRuntimeErrorAndWritesNothing) {
  if (!Built("converter")) GTEST_SKIP() << "converter is not built";
  const auto dir = FreshDir("out");
  fs::create_directory(dir / "dossier");
  std::vector<std::string> made = {"dossier"};
  const bool fifo = testing::MakeNamedPipe(dir / "tube");
  if (fifo) made.push_back("tube");
  const std::optional<fs::path> full = testing::FullDevice();
  std::error_code linked;
  if (full) fs::create_symlink(*full, dir / "plein", linked);
  const bool plein = full && !linked;
  if (plein) made.push_back("plein");
  struct Case {
    const char* name;
    int code;
    bool there;
  };
  const Case cases[] = {
      {"dossier", 5, true},   // a folder of that name
      {"tube", 5, fifo},      // a pipe without a reader
      {"a*b", 3, true},       // a character DOS refuses in a name
      {"plein", 101, plein},  // a full disk
  };
  for (const Case& c : cases) {
    if (!c.there) continue;
    const auto start = std::chrono::steady_clock::now();
    const Outcome r = RunProgramIn("converter", dir, std::string(c.name) + "\n 0\n0\n639\n20\n ");
    EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << c.name;
    char report[64];
    std::snprintf(report, sizeof report, "Runtime error %03d at 0000:0000.\r\n", c.code);
    EXPECT_TRUE(r.out.ends_with(report)) << c.name << ": " << r.out;
    EXPECT_EQ(r.err, "") << c.name;
  }
  // Nothing else appeared, and what was there is as it was.
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(dir)) entries.push_back(e.path().filename().string());
  std::sort(entries.begin(), entries.end());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(entries, made);
  EXPECT_TRUE(fs::is_empty(dir / "dossier"));
  if (fifo) {
    EXPECT_TRUE(fs::is_fifo(dir / "tube"));
  }
  if (plein) {
    EXPECT_TRUE(fs::is_symlink(dir / "plein"));
  }
  if (!fifo || !plein) GTEST_SKIP() << "the system has no FIFO or no full device";
}

// --- Ctrl-Break at every prompt -------------------------------------------------

TEST(CtrlBreak, AtEveryPromptOfEveryProgramEndsWith255) {
  struct Case {
    const char* program;
    const char* where;
    const char* script;
  };
  const Case cases[] = {
      {"viewer", "the name", "car{Ctrl-Break}"},
      {"viewer", "the key that ends the display", "carte\n{Ctrl-Break}"},
      {"converter", "the name", "{Ctrl-Break}"},
      {"converter", "the key after the explanations", "sprite\n{Ctrl-Break}"},
      {"converter", "X haut gauche", "sprite\n 1{Ctrl-Break}"},
      {"converter", "Y haut gauche", "sprite\n 1\n{Ctrl-Break}"},
      {"converter", "X bas droite", "sprite\n 1\n2\n{Ctrl-Break}"},
      {"converter", "Y bas droite", "sprite\n 1\n2\n3\n\n{Ctrl-Break}"},
      {"converter", "the last key", "sprite\n 1\n2\n3\n4\n{Ctrl-Break}"},
      {"cgaview", "the name", "mire{Ctrl-Break}"},
      {"cgaview", "the key that ends the display", "mire\n{Ctrl-Break}"},
      {"clock", "its first second", "{Ctrl-Break}"},
      {"clock", "a later second", "{wait 3}{Ctrl-Break}"},
  };
  for (const Case& c : cases) {
    if (!Built(c.program)) GTEST_SKIP() << c.program << " is not built";
    const auto dir = FreshDir(c.program);
    const Outcome r = RunProgramIn(c.program, dir, c.script);
    EXPECT_EQ(r.code, 255) << c.program << " at " << c.where << "\n" << r.err;
    EXPECT_TRUE(r.out.ends_with("^C\r\n")) << c.program << " at " << c.where << ": " << r.out;
    EXPECT_EQ(r.out.find("^C"), r.out.size() - 4) << c.program << " at " << c.where;
    EXPECT_EQ(r.err, "") << c.program << " at " << c.where;
  }
}

// --- Files the host writes -------------------------------------------------------

fs::path Picture(const char* name) { return fs::path(PCX16_SOURCE_DIR) / "pictures" / name; }

std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(dir)) entries.push_back(e.path().filename().string());
  std::sort(entries.begin(), entries.end());
  return entries;
}

// A snapshot or recording that cannot be written leaves whatever was at its
// path as it was: a device stays a device, an older file keeps its bytes, a
// link stays a link; no temporary file is left. The run says so on stderr and
// ends with 2 where the program ended with 0, with the program's code otherwise.
TEST(HostOutputs, AFailedWriteLeavesWhatWasThere) {
  if (!Built("viewer")) GTEST_SKIP() << "viewer is not built";
  const auto dir = FreshDir("host-out");
  fs::copy_file(Picture("mire.pcx"), dir / "mire.pcx");
#ifdef _WIN32
  const bool devices = false;
#else
  const bool devices = ::mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
#endif
  { std::ofstream(dir / "old.png") << "older picture"; }
  std::error_code linked;
  fs::create_symlink("old.png", dir / "link.png", linked);
  const bool small = SmallFiles();
  if (!small && !devices) GTEST_SKIP() << "the system limits no file's size and makes no device";
  fs::copy_file(Picture("dialface.pcx"), dir / "dialface.pcx");
  struct Case {
    const char* what;
    const char* program;
    std::string env;
    Keys keys;
    std::string script;
    int code;
  };
  std::vector<Case> cases;
  if (small)
    cases = {
        {"older file, write fails", "viewer", "PCX16_SNAPSHOT=old.png", Keys::kSmallFiles,
         "mire\n ", 2},
        {"link to it, write fails", "viewer", "PCX16_SNAPSHOT=link.png", Keys::kSmallFiles,
         "mire\n ", 2},
        {"the program's own code stays", "viewer", "PCX16_SNAPSHOT=old.png", Keys::kSmallFiles,
         "mire\n", 255},
        {"recording fails", "clock", "PCX16_SPEAKER=link.png", Keys::kSmallFiles, "{wait 5} ", 2},
    };
  if (devices) {
    cases.push_back({"a full device", "viewer", "PCX16_SNAPSHOT=full", Keys::kFile, "mire\n ", 2});
    cases.push_back(
        {"a full device, recording", "clock", "PCX16_SPEAKER=full", Keys::kFile, "{wait 5} ", 2});
  }
  for (const Case& c : cases) {
    const Outcome r = RunProgramIn(c.program, dir, c.script, c.env, c.keys);
    EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(ReadAll(dir / "old.png"), "older picture") << c.what;
    EXPECT_TRUE(fs::is_symlink(dir / "link.png")) << c.what;
    if (devices) {
      EXPECT_TRUE(fs::is_character_file(dir / "full")) << c.what;
    }
    const std::vector<std::string> want =
        devices
            ? std::vector<std::string>{"dialface.pcx", "full", "link.png", "mire.pcx", "old.png"}
            : std::vector<std::string>{"dialface.pcx", "link.png", "mire.pcx", "old.png"};
    EXPECT_EQ(Entries(dir), want) << c.what;
  }
  if (!devices) GTEST_SKIP() << "no device node can be made here (mknod)";
}

// Written whole, a snapshot replaces an older file or a link's target (the
// link stays) and keeps the older file's permissions; standard output as the
// snapshot gets the PNG after the console text.
TEST(HostOutputs, AWholeWriteTakesThePlaceOrGoesToTheDevice) {
#ifdef _WIN32
  GTEST_SKIP() << "keeps POSIX permission bits and links, and writes to /dev/stdout";
#endif
  if (!Built("viewer")) GTEST_SKIP() << "viewer is not built";
  const auto dir = FreshDir("host-out-ok");
  fs::copy_file(Picture("mire.pcx"), dir / "mire.pcx");
  { std::ofstream(dir / "old.png") << "older picture"; }
  fs::permissions(dir / "old.png",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("old.png", dir / "link.png");
  IndexedFrame shot;
  std::string error;
  Outcome r = RunProgramIn("viewer", dir, "mire\n ", "PCX16_SNAPSHOT=link.png");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
  EXPECT_TRUE(ReadPng(dir / "old.png", shot, &error)) << error;
  EXPECT_EQ(fs::status(dir / "old.png").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // Standard output (here a file) gets the PNG after the console text.
  r = RunProgramIn("viewer", dir, "mire\n ", "PCX16_SNAPSHOT=/dev/stdout");
  EXPECT_EQ(r.code, 0) << r.err;
  const std::size_t png = r.out.find("\x89PNG\r\n");
  ASSERT_NE(png, std::string::npos);
  EXPECT_NE(r.out.substr(0, png).find("charger(sans extention) ?"), std::string::npos);
  { std::ofstream(dir / "from-stdout.png", std::ios::binary) << r.out.substr(png); }
  EXPECT_TRUE(ReadPng(dir / "from-stdout.png", shot, &error)) << error;
  EXPECT_EQ(shot.width, 640);
  EXPECT_EQ(Entries(dir),
            (std::vector<std::string>{"from-stdout.png", "link.png", "mire.pcx", "old.png"}));

  // The clock's sound streamed to standard output, which is not rewound: the
  // header keeps the largest sizes, the samples follow whole.
  fs::copy_file(Picture("dialface.pcx"), dir / "dialface.pcx");
  r = RunProgramIn("clock", dir, "{wait 3} ", "PCX16_SPEAKER=/dev/stdout");
  EXPECT_EQ(r.code, 0) << r.err;
  const std::size_t wav = r.out.find("RIFF");
  ASSERT_NE(wav, std::string::npos);
  const std::string stream = r.out.substr(wav);
  // Clicks and the second between, to a timer tick (1/18.2 s).
  ASSERT_GT(stream.size(), 44u + 2 * (44100u - 44100u * 10 / 182));
  EXPECT_EQ(stream.substr(4, 4), "\xFF\xFF\xFF\xFF");
  EXPECT_EQ(stream.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(stream.substr(36, 4), "data");
  EXPECT_EQ(stream.size() % 2, 0u);
  fs::remove(dir / "dialface.pcx");
}

// An output in a folder that is not there, or that is a folder, is refused
// before the program starts; so is a key script that is a folder.
TEST(HostOutputs, UnusablePlacesAreRefusedBeforeTheProgramStarts) {
  if (!Built("viewer")) GTEST_SKIP() << "viewer is not built";
  const auto dir = FreshDir("host-out-refused");
  fs::create_directory(dir / "dossier");
  const char* cases[][2] = {
      {"PCX16_SNAPSHOT=absent/s.png", "absent/s.png"},
      {"PCX16_SNAPSHOT=dossier", "dossier"},
      {"PCX16_SPEAKER=absent/s.wav", "absent/s.wav"},
      {"PCX16_SPEAKER=dossier", "dossier"},
      {"PCX16_KEYS=dossier", "folder"},
  };
  for (const auto& c : cases) {
    const Outcome r = RunProgramIn("viewer", dir, "mire\n ", c[0]);
    EXPECT_EQ(r.code, 2) << c[0];
    EXPECT_EQ(r.out, "") << c[0];
    EXPECT_NE(r.err.find(c[1]), std::string::npos) << c[0] << ": " << r.err;
  }
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"dossier"});
}

// --- Interrupted and short reads and writes -------------------------------------

// The host's reads and writes as a slow device or a signal makes them: every
// call gives at most a few bytes (1 to 7 in turn), every third fails with
// EINTR; a signal may be raised at the first write. The bytes that pass are counted.
class ChoppyIo : public FileIo {
 public:
  explicit ChoppyIo(bool choppy, int signal_at_first_write = 0)
      : choppy_(choppy), signal_(signal_at_first_write) {}
  long Read(int fd, void* buffer, std::size_t count) override {
    if (Interrupt()) return -1;
    const long n = FileIo::Read(fd, buffer, Cut(count));
    if (n > 0) read += static_cast<std::size_t>(n);
    return n;
  }
  long Write(int fd, const void* buffer, std::size_t count) override {
    if (signal_ != 0) {
      std::raise(signal_);
      signal_ = 0;
    }
    if (Interrupt()) return -1;
    const long n = FileIo::Write(fd, buffer, Cut(count));
    if (n > 0) written += static_cast<std::size_t>(n);
    return n;
  }
  std::size_t read = 0, written = 0;

 private:
  bool Interrupt() {
    if (!choppy_ || ++calls_ % 3 != 0) return false;
    errno = EINTR;
    return true;
  }
  std::size_t Cut(std::size_t count) {
    return choppy_ ? std::min<std::size_t>(count, 1 + calls_ % 7) : count;
  }
  bool choppy_;
  int signal_;
  unsigned calls_ = 0;
};

struct IoRun {
  int code = -1;
  std::size_t read = 0, written = 0;
  IndexedFrame screen;
  std::string text;  // the converter's file
};

template <class Io>
IoRun RunWithIo(const ProgramMain& main, const fs::path& dir, std::string_view script, Io io) {
  std::vector<ScriptEvent> events;
  KeyScriptError error;
  EXPECT_TRUE(ParseKeyScript(script, events, error)) << error.message;
  HeadlessOptions options;
  options.script = std::move(events);
  std::ostringstream console;
  HeadlessHost host(std::move(options), console);
  MachineConfig config;
  config.current_directory = dir;
  config.file_io = &io;
  auto machine = std::make_unique<Machine>(host, config);
  IoRun r;
  r.code = RunOnMachine(*machine, main);
  r.read = io.read;
  r.written = io.written;
  r.screen = RenderScreen(machine->vga);
  if (fs::exists(dir / "mire")) r.text = ReadAll(dir / "mire");
  return r;
}

// Under reads and writes that come short or interrupted, the viewer shows
// the same picture and the converter writes the same text, each byte read
// and written once; a signal raised while the converter writes its text
// ends it only after the text is whole, as Ctrl-Break at its last key does.
TEST(ShortIo, EveryByteIsReadAndWrittenOnce) {
  const auto dir = FreshDir("short-io");
  fs::copy_file(Picture("mire.pcx"), dir / "mire.pcx");
  const std::string convert = "mire\n 100\n100\n147\n219\n ";
  const IoRun plain_view = RunWithIo(viewer::Main, dir, "mire\n ", ChoppyIo(false));
  const IoRun plain_convert = RunWithIo(converter::Main, dir, convert, ChoppyIo(false));
  ASSERT_EQ(plain_view.code, 0);
  ASSERT_EQ(plain_convert.code, 0);
  ASSERT_GT(plain_convert.text.size(), 5000u);
  EXPECT_EQ(plain_convert.written, plain_convert.text.size());

  const IoRun view = RunWithIo(viewer::Main, dir, "mire\n ", ChoppyIo(true));
  EXPECT_EQ(view.code, 0);
  EXPECT_EQ(view.read, plain_view.read);
  EXPECT_TRUE(view.screen.pixels == plain_view.screen.pixels);
  EXPECT_EQ(view.screen.palette, plain_view.screen.palette);

  const IoRun convert_run = RunWithIo(converter::Main, dir, convert, ChoppyIo(true));
  EXPECT_EQ(convert_run.code, 0);
  EXPECT_EQ(convert_run.read, plain_convert.read);
  EXPECT_EQ(convert_run.written, plain_convert.written);
  EXPECT_EQ(convert_run.text, plain_convert.text);

#ifndef _WIN32  // Windows asks programs to end through the console, not a signal
  CatchEndSignals();
  const IoRun signalled = RunWithIo(converter::Main, dir, convert, ChoppyIo(true, SIGTERM));
  EXPECT_EQ(signalled.code, 255);
  EXPECT_EQ(signalled.text, plain_convert.text);
#endif
}

// A picture the host's file calls serve from memory, at the path DOS makes of
// its name; other paths go to the system. Each open takes a descriptor of
// /dev/null of its own, so that nothing else is reached through it.
class MemoryIo : public FileIo {
 public:
  MemoryIo(std::string path, std::string bytes)
      : path_(std::move(path)), bytes_(std::move(bytes)) {}
  int Open(const char* path, int flags, unsigned mode) override {
    // Either separator: Windows paths may come with slashes.
    if (fs::path(path).lexically_normal() != fs::path(path_).lexically_normal())
      return FileIo::Open(path, flags, mode);
#ifdef _WIN32
    const int fd = ::open("NUL", O_RDONLY | O_BINARY);
#else
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
#endif
    served_ = fd;
    at_ = 0;
    ++opens;
    return fd;
  }
  int Fstat(int fd, struct stat* st) override {
    if (fd != served_) return FileIo::Fstat(fd, st);
    *st = {};
    st->st_mode = S_IFREG | 0644;
    st->st_size = static_cast<off_t>(bytes_.size());
    return 0;
  }
  long Read(int fd, void* buffer, std::size_t count) override {
    if (fd != served_) return FileIo::Read(fd, buffer, count);
    const std::size_t n = std::min(count, bytes_.size() - at_);
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    read += n;
    return static_cast<long>(n);
  }
  int Close(int fd) override {
    if (fd == served_) {
      served_ = -1;
      ++closes;
    }
    return FileIo::Close(fd);
  }
  int opens = 0, closes = 0;
  std::size_t read = 0, written = 0;

 private:
  std::string path_, bytes_;
  int served_ = -1;
  std::size_t at_ = 0;
};

// DOS opens, examines, reads and closes a file through the host's file calls:
// a picture served from memory, with no file in the folder, shows as the
// same file on disk does, is read once and closed; a name not served is
// looked for on disk as usual.
TEST(ShortIo, APictureServedFromMemory) {
  const auto disk = FreshDir("memory-io-disk");
  const auto empty = FreshDir("memory-io");
  fs::copy_file(Picture("mire.pcx"), disk / "mire.pcx");
  const std::string bytes = ReadAll(Picture("mire.pcx"));
  const IoRun from_disk = RunWithIo(viewer::Main, disk, "mire\n ", ChoppyIo(false));
  ASSERT_EQ(from_disk.code, 0);

  MemoryIo io((empty / "mire.pcx").string(), bytes);
  const IoRun served = RunWithIo<MemoryIo&>(viewer::Main, empty, "mire\n ", io);
  EXPECT_EQ(served.code, 0);
  EXPECT_EQ(io.opens, 1);
  EXPECT_EQ(io.closes, 1);
  EXPECT_EQ(served.read, bytes.size());
  EXPECT_TRUE(served.screen.pixels == from_disk.screen.pixels);
  EXPECT_EQ(served.screen.palette, from_disk.screen.palette);
  EXPECT_TRUE(fs::is_empty(empty));

  MemoryIo other((empty / "mire.pcx").string(), bytes);
  const IoRun missing = RunWithIo<MemoryIo&>(viewer::Main, empty, "autre\n ", other);
  const IoRun missing_plain = RunWithIo(viewer::Main, empty, "autre\n ", ChoppyIo(false));
  EXPECT_EQ(other.opens, 0);
  EXPECT_EQ(missing.code, missing_plain.code);
  EXPECT_TRUE(missing.screen.pixels == missing_plain.screen.pixels);
}

// Console output the host cannot write (standard output a full device): the
// converter's text under an empty name, written to the standard output, is a
// disk write error (101) as for a file; a program that ends normally ends
// with 2, and the host says why.
TEST(ShortIo, AFullStandardOutput) {
  if (!Built("converter") || !Built("viewer")) GTEST_SKIP() << "programs are not built";
  const std::optional<fs::path> full = testing::FullDevice();
  if (!full) GTEST_SKIP() << "the system has no device that is always full";
  const auto dir = FreshDir("full-stdout");
  fs::copy_file(Picture("mire.pcx"), dir / "mire.pcx");
  struct Case {
    const char* program;
    const char* script;
    int code;
  };
  const Case cases[] = {
      {"converter", "\n \n0\n0\n47\n47\n ", 101},
      {"viewer", "mire\n ", 2},
  };
  for (const Case& c : cases) {
    { std::ofstream(dir / "keys.txt", std::ios::binary) << c.script; }
    testing::Process p;
    p.argv = {testing::Built(c.program)};
    p.env = {{"PCX16_KEYS", std::nullopt}, {"PCX16_DISPLAY", "headless"}};
    p.dir = dir;
    p.input_file = dir / "keys.txt";
    p.output_file = *full;
    p.timeout_seconds = 60;
    const testing::ProcessResult r = testing::RunProcess(p);
    EXPECT_EQ(r.code, c.code) << c.program;
    EXPECT_NE(r.err.find("standard output"), std::string::npos) << c.program;
  }
}

// --- Key scripts the headless host refuses --------------------------------------

// Bytes that are not UTF-8, or a NUL, from a file, from a pipe before the
// program starts, and from a pipe after thousands of keys (the run then ends
// at once): a message naming the place, exit code 2.
TEST(BadKeyScript, NulAndMalformedBytesEndTheRunWithTwo) {
  if (!Built("viewer")) GTEST_SKIP() << "viewer is not built";
  const auto dir = FreshDir("malformed");
  struct Case {
    const char* what;
    std::string script;
    Keys keys;
    const char* place;
    bool started;  // the program ran before the error was met
  };
  const std::string far = "absent" + std::string(9000, 'a');
  const Case cases[] = {
      {"overlong, from a file",
       "mi\xC1\xB2"
       "e\n ",
       Keys::kFile, "line 1, column 3", false},
      {"NUL, from a pipe", std::string("mi\0re\n ", 7), Keys::kPipe, "line 1, column 3", false},
      {"late, from a pipe", far + "\xC1\xB2\n ", Keys::kPipe, "line 1, column 9007", true},
  };
  for (const Case& c : cases) {
    const Outcome r = RunProgramIn("viewer", dir, c.script, "", c.keys);
    EXPECT_EQ(r.code, 2) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.place), std::string::npos) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find("\\x"), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(r.out.empty(), !c.started) << c.what;
  }
}

// An unknown directive: a message on standard error naming it and where it
// stands, exit code 2, and nothing run: no output, no file, no snapshot.
TEST(BadKeyScript, AnUnknownDirectiveStopsEveryProgramBeforeItRuns) {
  for (const char* program : {"viewer", "converter", "clock", "cgaview"}) {
    if (!Built(program)) GTEST_SKIP() << program << " is not built";
    for (const bool from_file : {false, true}) {
      const auto dir = FreshDir(std::string(program) + (from_file ? "-file" : "-stdin"));
      const std::string script = "{snapshot first.png}sprite\n 10\n{Enter}\t{Bogus 3}\n1\n";
      std::string env;
      if (from_file) {
        std::ofstream(dir / "script.txt", std::ios::binary) << script;
        env = "PCX16_KEYS=script.txt";
      }
      const Outcome r = RunProgramIn(program, dir, from_file ? "ignored\n" : script,
                                     env + " PCX16_SNAPSHOT=end.png");
      const std::string what = std::string(program) + (from_file ? " (PCX16_KEYS)" : " (stdin)");
      EXPECT_EQ(r.code, 2) << what;
      EXPECT_EQ(r.out, "") << what;
      EXPECT_NE(r.err.find("{Bogus 3}"), std::string::npos) << what << ": " << r.err;
      EXPECT_NE(r.err.find("line 3, column 9"), std::string::npos) << what << ": " << r.err;
      EXPECT_NE(r.err.find(from_file ? "script.txt" : "standard input"), std::string::npos)
          << what << ": " << r.err;
      std::vector<std::string> entries;
      for (const auto& e : fs::directory_iterator(dir))
        entries.push_back(e.path().filename().string());
      EXPECT_EQ(entries,
                from_file ? std::vector<std::string>{"script.txt"} : std::vector<std::string>{})
          << what;
    }
  }
}

}  // namespace
}  // namespace pcx16
