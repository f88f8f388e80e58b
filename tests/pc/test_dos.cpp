// DOS's file functions: error codes, handles, directories, and names
// matched without regard to case.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "platform/pc/cp437.h"
#include "platform/pc/file_io.h"
#include "tests/support/test_pc_host.h"

namespace pcx16 {
namespace {

using testing::FreshDir;
using testing::TestPc;

TEST(Dos, OpenReadCloseWithDosErrorCodes) {
  const auto dir = FreshDir("dos");
  std::ofstream(dir / "DialFace.pcx") << "hello";
  std::filesystem::create_directory(dir / "sub");
  TestPc tm(dir);
  // Names match without regard to case.
  for (const char* name : {"dialface.pcx", "DIALFACE.PCX", "DialFace.pcx"}) {
    const DosResult r = tm->dos.Open(name, 0);
    ASSERT_TRUE(r.ok()) << name;
    EXPECT_GE(r.value, 5);
    std::uint8_t buf[16] = {};
    const DosResult n = tm->dos.Read(r.value, buf, 16);
    EXPECT_EQ(n.value, 5);
    EXPECT_TRUE(tm->dos.Close(r.value).ok());
  }
  EXPECT_EQ(tm->dos.Open("missing.pcx", 0).error, doserr::kFileNotFound);
  EXPECT_EQ(tm->dos.Open("nodir\\x.pcx", 0).error, doserr::kPathNotFound);
  EXPECT_EQ(tm->dos.Open("sub", 0).error, doserr::kAccessDenied);
  // A read-only file (no owner write permission) is read, and never written
  // or emptied, whoever runs the program.
  std::filesystem::permissions(dir / "DialFace.pcx", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  for (const int access : {1, 2}) {
    EXPECT_EQ(tm->dos.Open("dialface.pcx", static_cast<std::uint8_t>(access)).error,
              doserr::kAccessDenied)
        << access;
  }
  EXPECT_EQ(tm->dos.Create("dialface.pcx").error, doserr::kAccessDenied);
  EXPECT_EQ(std::filesystem::file_size(dir / "DialFace.pcx"), 5u);
  EXPECT_EQ(tm->dos.Close(7).error, doserr::kInvalidHandle);
  // Fifteen files at once, then no handle is free.
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(tm->dos.Open("dialface.pcx", 0).ok());
  EXPECT_EQ(tm->dos.Open("dialface.pcx", 0).error, doserr::kNoHandle);
}

TEST(Dos, BackslashSeparatesDirectories) {
  const auto dir = FreshDir("dos");
  std::filesystem::create_directory(dir / "Pics");
  std::ofstream(dir / "Pics" / "a.pcx") << "x";
  TestPc tm(dir);
  const DosResult r = tm->dos.Open("PICS\\A.PCX", 0);
  EXPECT_TRUE(r.ok());
}

TEST(Dos, NamesMatchWithoutRegardToCaseAlsoForAccentedLetters) {
  // Names typed in code page 437; the files on the disk are named in UTF-8.
  const auto dir = FreshDir("dos");
  // (As UTF-8 on every system: a plain literal would be the ANSI code page's on Windows.)
  std::filesystem::create_directory(dir / u8"Été");
  std::ofstream(dir / u8"Été" / u8"café.pcx") << "x";
  std::ofstream(dir / u8"Ñandú.pcx") << "x";
  std::ofstream(dir / u8"à.pcx") << "x";
  TestPc tm(dir);
  struct Case {
    const char* name;
    bool found;
  };
  const Case cases[] = {
      {"\x90T\x90\\CAF\x90.PCX", true},  // ÉTÉ\CAFÉ.PCX
      {"\x82t\x82\\caf\x82.pcx", true},  // été\café.pcx
      {"\x82T\x90/Caf\x90.Pcx", true},   // éTÉ/CafÉ.Pcx
      {"ETE\\CAFE.PCX", false},          // an accented letter is a letter of its own
      {"\245AND\243.PCX", true},         // ÑANDú: ú has no upper-case form in the code page
      {"\244and\243.pcx", true},         // ñandú
      {"\245ANDU.PCX", false},
      {"\x85.PCX", true},  // à
      {"A.PCX", false},
  };
  for (const Case& c : cases) {
    const DosResult r = tm->dos.Open(c.name, 0);
    EXPECT_EQ(r.ok(), c.found) << Cp437ToUtf8(c.name);
    if (r.ok()) tm->dos.Close(r.value);
  }
}

// A file system whose look at one path says what the test wants: DOS must ask
// it, not the system, before it creates or truncates a file.
class StatIo : public FileIo {
 public:
  StatIo(std::string leaf, mode_t mode) : leaf_(std::move(leaf)), mode_(mode) {}
  int Stat(const char* path, struct stat* st) override {
    const std::string p(path);
    if (p.size() < leaf_.size() || p.compare(p.size() - leaf_.size(), leaf_.size(), leaf_) != 0) {
      return FileIo::Stat(path, st);
    }
    if (mode_ == 0) {
      errno = ENOENT;
      return -1;
    }
    *st = {};
    st->st_mode = mode_;
    return 0;
  }

 private:
  std::string leaf_;
  mode_t mode_;
};

TEST(Dos, CreateLooksAtAnExistingFileThroughTheFileSeam) {
  struct Case {
    const char* what;
    mode_t mode;  // what the seam reports; 0: no such file
    std::uint16_t error;
  };
  const Case cases[] = {
      {"a read-only file", S_IFREG | 0444, doserr::kAccessDenied},
      {"a folder", S_IFDIR | 0755, doserr::kAccessDenied},
      {"a writable file", S_IFREG | 0644, 0},
      {"no file", 0, 0},
  };
  for (const Case& c : cases) {
    const auto dir = FreshDir("create");
    StatIo io("/OUT.PCX", c.mode);
    PcConfig config;
    config.current_directory = dir;
    config.file_io = &io;
    testing::TestPcHost host;
    Pc pc(host, config);
    const DosResult r = pc.dos.Create("OUT.PCX");
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_EQ(std::filesystem::exists(dir / "OUT.PCX"), c.error == 0) << c.what;
    if (r.ok()) pc.dos.Close(r.value);
  }
}

}  // namespace
}  // namespace pcx16
