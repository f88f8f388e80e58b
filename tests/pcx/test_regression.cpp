// The regression corpus of damaged pictures (fuzz/regression/, written by
// seedgen) and special files, each through every loader on a fresh machine:
// the result, the lines decoded and a digest of display memory and the
// colour registers must be those in fuzz/regression/expected.txt, every file
// must be closed and every load must end. A change of behaviour shows as a
// changed line; the lines the loaders give now are written to
// regression-actual.txt in the test folder, to replace expected.txt once the
// change is meant.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pcxshow/pcxshow.h"
#include "platform/runtime/graph.h"
#include "tests/support/system_fixtures.h"
#include "tests/support/test_host.h"

namespace pcx16 {
namespace {

namespace fs = std::filesystem;
using testing::TestMachine;

const fs::path kCorpus = fs::path(PCX16_SOURCE_DIR) / "fuzz" / "regression";

// FNV-1a over what a load may change.
std::uint64_t Digest(const Vga& vga) {
  std::uint64_t h = 1469598103934665603ull;
  auto add = [&](const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  for (int k = 0; k < 4; ++k) add(vga.plane(k).data(), Vga::kPlaneBytes);
  add(vga.b800().data(), Vga::kB800Bytes);
  for (int i = 0; i < 256; ++i) {
    const Rgb6 c = vga.dac(i);
    const std::uint8_t rgb[3] = {c.r, c.g, c.b};
    add(rgb, 3);
  }
  for (int i = 0; i < 0x15; ++i) {
    const std::uint8_t v = vga.palette(i);
    add(&v, 1);
  }
  const std::uint8_t regs[2] = {vga.map_mask(), vga.mode()};
  add(regs, 2);
  return h;
}

// One line per picture and loader: name loader result lines digest.
std::string Load(const fs::path& dir, const std::string& leaf, int loader) {
  TestMachine tm(dir);
  pcxshow::PcxShow pcx(*tm);
  const PString<255> name(leaf);
  std::uint16_t result = 0;
  static const char* const kNames[] = {"ShowPcx", "ShowPcxScreen", "ShowPcxCga"};
  if (loader == 2) {
    pcx.SetVideoMode(0x04);
    result = pcx.ShowPcxCga(name);
  } else {
    InitGraphics(*tm);
    result = loader == 0 ? pcx.ShowPcx(name) : pcx.ShowPcxScreen(name);
  }
  EXPECT_EQ(tm->dos.open_files(), 0) << leaf << " " << kNames[loader];
  char line[160];
  std::snprintf(line, sizeof line, "%s %s %u %d %016llx", leaf.c_str(), kNames[loader],
                static_cast<unsigned>(result), static_cast<int>(pcx.state().LineNumber),
                static_cast<unsigned long long>(Digest(tm->vga)));
  return line;
}

TEST(RegressionCorpus, EveryLoaderGivesWhatItGaveBefore) {
  ASSERT_TRUE(fs::is_directory(kCorpus));
  const fs::path dir = testing::FreshDir("regression");
  std::vector<std::string> leaves;
  for (const auto& e : fs::directory_iterator(kCorpus)) {
    if (e.path().extension() != ".pcx") continue;
    fs::copy_file(e.path(), dir / e.path().filename());
    leaves.push_back(e.path().filename().string());
  }
  // Special files under picture names: nothing, endless zeros, a folder.
  if (!testing::FullDevice()) GTEST_SKIP() << "this system has no /dev/null and /dev/zero";
  fs::create_symlink("/dev/null", dir / "null.pcx");
  fs::create_symlink("/dev/zero", dir / "zero.pcx");
  fs::create_directory(dir / "folder.pcx");
  leaves.insert(leaves.end(), {"null.pcx", "zero.pcx", "folder.pcx", "absent.pcx"});
  std::sort(leaves.begin(), leaves.end());

  std::ostringstream actual;
  for (const std::string& leaf : leaves)
    for (int loader = 0; loader < 3; ++loader) actual << Load(dir, leaf, loader) << "\n";
  {
    std::ofstream out(dir / "regression-actual.txt");
    out << actual.str();
  }
  std::ifstream in(kCorpus / "expected.txt");
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual.str(), expected.str())
      << "the loaders' results changed: compare " << (dir / "regression-actual.txt")
      << " with fuzz/regression/expected.txt";
}

}  // namespace
}  // namespace pcx16
