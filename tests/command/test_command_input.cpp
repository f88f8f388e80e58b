// The pcx16 command against hostile and careless input: pictures whose
// decoders crash, swell or find nothing to decode, huge vector pictures,
// pipes, devices and padded files, each ending as one line or as the picture
// itself, within bounded memory and time.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "tests/command/run_pcx16.h"
#include "tests/support/netpbm.h"
#include "tests/support/test_host.h"

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ASAN 1
#endif
#endif

namespace pcx16 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::FreshDir;
using testing::MeasuredPcx16;
using testing::Outcome;
using testing::Pcx16;
using testing::ReadText;
using testing::Shell;
using testing::WriteFile;

#ifdef UNDER_ASAN
constexpr bool kUnderAsan = true;
#else
constexpr bool kUnderAsan = false;
#endif

void Put16(Bytes& b, std::size_t at, unsigned v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// A 128-byte PCX header of the given shape, the rest zero.
Bytes PcxHeader(int bits, int planes, int xmax, int ymin, int ymax, int bytes_per_line) {
  Bytes b(128, 0);
  b[0] = 0x0A;
  b[1] = 5;
  b[2] = 1;
  b[3] = static_cast<std::uint8_t>(bits);
  Put16(b, 6, static_cast<unsigned>(ymin));
  Put16(b, 8, static_cast<unsigned>(xmax));
  Put16(b, 10, static_cast<unsigned>(ymax));
  b[65] = static_cast<std::uint8_t>(planes);
  Put16(b, 66, static_cast<unsigned>(bytes_per_line));
  return b;
}

void PutBig32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

// A PNG chunk with its length and CRC.
void Chunk(Bytes& png, const char* type, const Bytes& data) {
  PutBig32(png, static_cast<std::uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  PutBig32(png, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A PNG that declares w x h RGBA pixels and ends after its header.
Bytes DeclaredPng(std::uint32_t w, std::uint32_t h) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  PutBig32(ihdr, w);
  PutBig32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", {0x78, 0x9C});
  return png;
}

// The last line of a run's standard error; under AddressSanitizer a
// decoder's crash is reported above it.
std::string LastLine(const std::string& err) {
  if (err.empty()) return {};
  const std::size_t end = err.size() - (err.back() == '\n' ? 1 : 0);
  const std::size_t start = err.rfind('\n', end == 0 ? 0 : end - 1);
  return err.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1));
}

// ---- Outside pictures for topcx, decoded in a bounded child.

TEST(Pcx16Input, OutsidePicturesThatBreakTheirDecodersEndAsOneLine) {
  const auto dir = FreshDir("decoders");
  // An XPM pixel of a character the colour table lacks, and a GIF with one
  // byte of its image data changed: both take SDL2_image down.
  std::ofstream(dir / "unknown.xpm") << "/* XPM */\nstatic char *s[] = {\n\"2 1 1 1\",\n"
                                        "\". c #102030\",\n\".X\"\n};\n";
  WriteFile(dir / "damaged.gif",
            {0x47, 0x49, 0x46, 0x38, 0x37, 0x61, 0x14, 0x00, 0x10, 0x00, 0x91, 0x00, 0x00, 0x27,
             0x08, 0x73, 0xe9, 0x1d, 0xf3, 0x88, 0x12, 0xb3, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
             0x00, 0x00, 0x14, 0x00, 0x10, 0x00, 0x00, 0x02, 0x28, 0x84, 0x8f, 0xa2, 0xcb, 0xe8,
             0xc0, 0xa2, 0x78, 0x49, 0x7f, 0x7a, 0xec, 0xc5, 0x50, 0x4f, 0xee, 0x7d, 0x58, 0xc8,
             0x75, 0xa1, 0x16, 0xa4, 0xea, 0x1a, 0xae, 0x6e, 0xd0, 0xbe, 0x6a, 0x2c, 0xc3, 0x5e,
             0x9d, 0xd2, 0xb2, 0xfe, 0xf2, 0x6e, 0x01, 0x00, 0x3b});
  // An 8-bit PCX whose first line is below its last: no lines at all.
  {
    Bytes pcx = PcxHeader(8, 1, 3, 1, 0, 4);
    pcx.push_back(0x0C);
    pcx.resize(pcx.size() + 768, 0);
    WriteFile(dir / "nolines.pcx", pcx);
  }
  // 30000 x 30000 pixels of four bytes: more memory than a decoder is given.
  WriteFile(dir / "huge.png", DeclaredPng(30000, 30000));
  ASSERT_EQ(Shell(dir, "ppmmake rgb:20/40/60 20 16 | pnmtopng > small.png").code, 0);
  // A name with a newline and an escape sequence in it stays on one line.
  fs::copy_file(dir / "unknown.xpm", dir / "a\nb\033[2J.xpm");

  struct Case {
    std::string args;
    std::string line;  // the last line of standard error
  };
  const std::string failed = ": cannot read this picture (its decoder failed)";
  const std::vector<Case> cases = {
      {"topcx unknown.xpm out.pcx", "pcx16 topcx: unknown.xpm" + failed},
      {"topcx damaged.gif out.pcx", "pcx16 topcx: damaged.gif" + failed},
      {"topcx \"a\nb\033[2J.xpm\" out.pcx", "pcx16 topcx: a\\x0Ab\\x1B[2J.xpm" + failed},
      {"topcx nolines.pcx out.pcx",
       "pcx16 topcx: cannot read nolines.pcx: the picture has no pixels (4 x 0)"},
      {"topcx --max-pixels 319 small.png out.pcx",
       "pcx16 topcx: cannot read small.png: 20 x 16 pixels, more than the 319 taken "
       "(--max-pixels)"},
      {"topcx huge.png out.pcx",
       "pcx16 topcx: cannot read huge.png: its decoder needs more than 1024 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = MeasuredPcx16(dir, c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(LastLine(r.err), c.line);
    if (!kUnderAsan) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_LT(r.seconds, 5);
    EXPECT_FALSE(fs::exists(dir / "out.pcx"));
  }
  // No core file or anything else left behind by the crashes.
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find("core"), std::string::npos) << e.path();
  // Within the pixel bound the same picture converts.
  EXPECT_EQ(Pcx16(dir, "topcx --max-pixels 320 small.png out.pcx").code, 0);
}

// The decoding child with one second of processor time instead of ten, on
// a picture that takes longer: the system ends it (SIGXCPU), and the
// command turns that into its line.
TEST(Pcx16Input, TheDecodersProcessorTimeIsBounded) {
  if (kUnderAsan) GTEST_SKIP() << "the sanitizers' own time is not the decoder's";
  const auto dir = FreshDir("cpu");
  std::ofstream(dir / "slow.svg") << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20000\" "
                                     "height=\"20000\"><circle cx=\"10000\" cy=\"10000\" "
                                     "r=\"9000\" fill=\"#c03020\"/></svg>";
  const Outcome r =
      testing::PosixShell(dir, testing::kPcx16 +
                                   " --pcx16-decoder-child slow.svg 20000 20000 1000000000 "
                                   "4294967296 1 3>/dev/null >/dev/null; echo $?");
  EXPECT_EQ(r.out, std::to_string(128 + SIGXCPU) + "\n");
}

TEST(Pcx16Input, VectorPicturesAreDrawnAtTheSizeTheyAreWrittenAt) {
  const auto dir = FreshDir("svg");
  // 125 bytes declaring 12000 x 12000 pixels: drawn at that size, 550 MB.
  std::ofstream(dir / "big.svg")
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12000\" height=\"9000\">"
         "<rect width=\"12000\" height=\"4500\" fill=\"#c03020\"/></svg>";
  const Outcome r = MeasuredPcx16(dir, "topcx big.svg big.pcx");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_LT(r.peak_kb, 100 * 1024);
  EXPECT_LT(r.seconds, 2);
  const Outcome info = Pcx16(dir, "info --json big.pcx");
  ASSERT_EQ(info.code, 0) << info.err;
  EXPECT_NE(info.out.find("\"Xmax\": 639"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\"Ymax\": 479"), std::string::npos) << info.out;
  // --size and --cga draw it for their room.
  ASSERT_EQ(Pcx16(dir, "topcx --cga big.svg cga.pcx").code, 0);
  ASSERT_EQ(Pcx16(dir, "topcx --size 64x48 big.svg small.pcx").code, 0);
  EXPECT_NE(Pcx16(dir, "info --json small.pcx").out.find("\"Xmax\": 63"), std::string::npos);
}

TEST(Pcx16Input, TopcxReadsAPipeOnce) {
  const auto dir = FreshDir("topcx-pipe");
  ASSERT_EQ(Shell(dir, "ppmmake rgb:20/40/60 20 16 | pnmtopng > small.png").code, 0);
  ASSERT_EQ(Pcx16(dir, "topcx small.png file.pcx").code, 0);
  const Outcome r =
      Shell(dir, "cat small.png | " + testing::kPcx16 + " topcx /dev/stdin piped.pcx");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadText(dir / "piped.pcx"), ReadText(dir / "file.pcx"));
}

// ---- PCX inputs for info, topng and sprite.

const fs::path kMire = PCX16_SOURCE_DIR "/pictures/mire.pcx";

// A JSON value's text after "key": in info's output.
std::string Field(const std::string& json, const std::string& key) {
  const std::size_t at = json.find("\"" + key + "\": ");
  if (at == std::string::npos) return {};
  const std::size_t from = at + key.size() + 4;
  return json.substr(from, json.find_first_of(",\n}", from) - from);
}

TEST(Pcx16Input, APicturePaddedToAGigabyteCostsWhatThePlainOneDoes) {
  const auto dir = FreshDir("padded");
  fs::copy_file(kMire, dir / "plain.pcx");
  for (const char* name : {"a.pcx", "b.pcx", "c.pcx", "d.pcx"}) {
    fs::copy_file(kMire, dir / name);
    fs::resize_file(dir / name, std::uintmax_t{1} << 30);  // sparse: no disk used
  }
  ASSERT_EQ(Pcx16(dir, "topng plain.pcx").code, 0);
  const Outcome info = MeasuredPcx16(dir, "info --json a.pcx");
  ASSERT_EQ(info.code, 0) << info.err;
  EXPECT_LT(info.peak_kb, 100 * 1024);
  EXPECT_LT(info.seconds, 2);
  const std::int64_t size = std::int64_t{1} << 30;
  EXPECT_EQ(Field(info.out, "size"), std::to_string(size));
  const Outcome plain = Pcx16(dir, "info --json plain.pcx");
  const std::int64_t end = std::stoll(Field(plain.out, "data_end"));
  EXPECT_EQ(Field(info.out, "trailing_bytes"), std::to_string(size - end));
  // Four at a time, each written as the plain picture's PNG.
  const Outcome batch = MeasuredPcx16(dir, "topng -j4 a.pcx b.pcx c.pcx d.pcx");
  ASSERT_EQ(batch.code, 0) << batch.err;
  EXPECT_EQ(batch.err, "");
  EXPECT_LT(batch.peak_kb, 4 * 100 * 1024);
  for (const char* name : {"a.png", "b.png", "c.png", "d.png"})
    EXPECT_EQ(ReadText(dir / name), ReadText(dir / "plain.png")) << name;
}

TEST(Pcx16Input, PipesAreReadOnce) {
  const auto dir = FreshDir("pipes");
  fs::copy_file(kMire, dir / "mire.pcx");
  ASSERT_EQ(Pcx16(dir, "topng mire.pcx").code, 0);
  fs::create_directory(dir / "out");
  const std::string cat = "cat mire.pcx | " + testing::kPcx16;
  // The picture itself, not a black screen.
  const Outcome topng = Shell(dir, cat + " topng /dev/stdin -o out");
  ASSERT_EQ(topng.code, 0) << topng.err;
  EXPECT_EQ(ReadText(dir / "out/stdin.png"), ReadText(dir / "mire.png"));
  // Without -o, nothing is written beside /dev/stdin.
  const Outcome beside = Shell(dir, cat + " topng /dev/stdin");
  EXPECT_EQ(beside.code, 1);
  EXPECT_EQ(beside.err, "pcx16 topng: /dev/stdin: not a file: give -o DIR for its PNG\n");
  EXPECT_FALSE(fs::exists("/dev/stdin.png"));
  // A sprite of the picture's bytes, not of nothing.
  const Outcome from_file = Pcx16(dir, "sprite mire.pcx 0 0 15 15 --name m");
  const Outcome piped = Shell(dir, cat + " sprite /dev/stdin 0 0 15 15 --name m");
  ASSERT_EQ(piped.code, 0) << piped.err;
  EXPECT_GT(piped.out.size(), 100u);
  EXPECT_EQ(piped.out, from_file.out);
  // info judges the same bytes.
  const Outcome info_file = Pcx16(dir, "info --json mire.pcx");
  const Outcome info_pipe = Shell(dir, cat + " info --json /dev/stdin");
  ASSERT_EQ(info_pipe.code, 0) << info_pipe.err;
  for (const char* key : {"size", "data_end", "items", "value6_pixels"})
    EXPECT_EQ(Field(info_pipe.out, key), Field(info_file.out, key)) << key;
}

TEST(Pcx16Input, InfoSaysWhatAFileIsWhenItIsNoPicture) {
  const auto dir = FreshDir("info-edges");
  std::ofstream(dir / "empty.pcx");
  std::ofstream(dir / "notes.txt") << "not a picture\n";
  fs::create_directory(dir / "folder.pcx");
  // 128 bytes asking for 32767 lines of four 32767-byte rows.
  {
    Bytes pcx = PcxHeader(1, 4, 639, 0, 32766, 32767);
    WriteFile(dir / "asks.pcx", pcx);
  }
  struct Case {
    std::string args;
    int code;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"info empty.pcx", 1, "pcx16 info: empty.pcx: the file is empty\n"},
      {"info notes.txt", 1, "pcx16 info: notes.txt: not a PCX file (first byte 6Eh, not 0Ah)\n"},
      {"info /dev/zero", 1, "pcx16 info: /dev/zero: not a PCX file (first byte 00h, not 0Ah)\n"},
      {"info folder.pcx", 1, "pcx16 info: cannot read folder.pcx: it is a folder\n"},
      {"topng /dev/zero -o .", 1,
       "pcx16 topng: /dev/zero: not a PCX file (first byte 00h, not 0Ah), nothing shown\n"},
      {"topng empty.pcx", 1, "pcx16 topng: empty.pcx: the file is empty, nothing shown\n"},
      {"info asks.pcx", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = MeasuredPcx16(dir, c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_LT(r.peak_kb, 100 * 1024);
    EXPECT_LT(r.seconds, 0.5);
  }
}

TEST(Pcx16Input, APictureCutShortIsWrittenAsShownAndNoted) {
  const auto dir = FreshDir("cut");
  const std::string mire = ReadText(kMire);
  std::ofstream(dir / "half.pcx", std::ios::binary) << mire.substr(0, mire.size() / 2);
  std::ofstream(dir / "third.pcx", std::ios::binary) << mire.substr(0, mire.size() / 3);
  fs::copy_file(kMire, dir / "whole.pcx");
  const Outcome info = Pcx16(dir, "info --json half.pcx");
  ASSERT_EQ(info.code, 0);
  EXPECT_LT(std::stoll(Field(info.out, "trailing_bytes")), 0);

  const Outcome one = Pcx16(dir, "topng half.pcx");
  EXPECT_EQ(one.code, 0);
  const std::string prefix = "pcx16 topng: half.pcx: the data ends at line ";
  ASSERT_EQ(one.err.substr(0, prefix.size()), prefix) << one.err;
  const int line = std::stoi(one.err.substr(prefix.size()));
  EXPECT_GT(line, 100);
  EXPECT_LT(line, 400);
  EXPECT_EQ(one.err.substr(one.err.find(';')), "; the lines below keep what the screen held\n");
  EXPECT_TRUE(fs::exists(dir / "half.png"));

  const Outcome batch = Pcx16(dir, "topng -f half.pcx third.pcx whole.pcx");
  EXPECT_EQ(batch.code, 0);
  EXPECT_EQ(std::count(batch.err.begin(), batch.err.end(), '\n'), 3) << batch.err;
  EXPECT_NE(batch.err.find("pcx16 topng: 2 of 3 pictures cut short\n"), std::string::npos);

  const Outcome strict = Pcx16(dir, "topng -f --strict half.pcx whole.pcx");
  EXPECT_EQ(strict.code, 1);
  EXPECT_EQ(Pcx16(dir, "topng -f --strict whole.pcx").code, 0);
}

TEST(Pcx16Input, NamesStayOnOneLineAndScratchNamesAreTheRunsOwn) {
  const auto dir = FreshDir("names");
  const std::string odd = "m\nx\033[1m.pcx";
  fs::copy_file(kMire, dir / odd);
  const Outcome info = Pcx16(dir, "info \"" + odd + "\"");
  ASSERT_EQ(info.code, 0) << info.err;
  EXPECT_EQ(info.out.substr(0, info.out.find(' ')), "m\\x0Ax\\x1B[1m.pcx");
  EXPECT_EQ(info.out.find('\033'), std::string::npos);
  std::ofstream(dir / "not\033[2J.pcx") << "text";
  const Outcome refused = Pcx16(dir, "topng 'not\033[2J.pcx'");
  EXPECT_EQ(refused.err,
            "pcx16 topng: not\\x1B[2J.pcx: not a PCX file (first byte 74h, not 0Ah), nothing "
            "shown\n");
  // A constant named as the run's own names its files once did.
  fs::copy_file(kMire, dir / "paysage.pcx");
  const Outcome sprite =
      Pcx16(dir, "sprite paysage.pcx 0 0 7 7 --name colours --colours paysage.pcx");
  EXPECT_EQ(sprite.code, 0) << sprite.err;
  EXPECT_NE(sprite.out.find("colours"), std::string::npos);
}

TEST(Pcx16Input, ASignalLeavesNoScratchFolderOrTemporaryFile) {
  const auto dir = FreshDir("litter");
  fs::create_directory(dir / "tmp");
  fs::copy_file(kMire, dir / "mire.pcx");
  // Each waits on a pipe that gives a PCX file's first byte and then
  // nothing: sprite with its scratch folder made, topcx with its decoder.
  struct Case {
    std::string what, line;
  };
  const std::vector<Case> cases = {
      {"sprite", "sprite /dev/stdin 0 0 7 7 --name m"},
      {"topcx", "topcx --cga - out.pcx"},
  };
  for (const Case& c : cases) {
    for (const char* signals : {"TERM", "INT INT"}) {
      SCOPED_TRACE(c.what + " " + signals);
      const Outcome r = testing::PosixShell(
          dir, "rm -f fifo; mkfifo fifo; TMPDIR=tmp " + testing::kPcx16 + " " + c.line +
                   " < fifo & p=$!; exec 3>fifo; printf '\\n' >&3; sleep 0.4; for s in " + signals +
                   "; do kill -s $s $p; sleep 0.1; done; wait $p; s=$?; exec 3>&-; " +
                   "rm fifo; exit $s");
      EXPECT_NE(r.code, 0);
      std::vector<std::string> left;
      for (const auto& e : fs::directory_iterator(dir / "tmp")) left.push_back(e.path().string());
      for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().front() == '.') left.push_back(e.path().string());
      EXPECT_TRUE(left.empty()) << left.front();
    }
  }
}

}  // namespace
}  // namespace pcx16
