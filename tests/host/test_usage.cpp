// The programs' command line: --help and --version in English on standard
// output, and any other argument refused with one line on standard error and
// exit code 2, before the program starts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/simd/simd.h"
#include "tests/support/run_program.h"
#include "tests/support/test_host.h"

namespace pcx16 {
namespace {

namespace fs = std::filesystem;

// Runs a built program headless with the arguments (each quoted), a key script
// that would show the prompt and end the program if it ran.
// PCX16_SIMD as simd (unset when empty).
testing::ProgramRun RunWith(const std::string& program, const std::vector<std::string>& args,
                            const std::string& out_to = "", const std::string& simd = "") {
  const fs::path dir = testing::FreshDir(program);
  std::ofstream(dir / "keys.txt") << "mire\n ";
  std::string command = "env -u PCX16_KEYS -u PCX16_SIMD PCX16_DISPLAY=headless ";
  if (!simd.empty()) command += "PCX16_SIMD=" + simd + " ";
  command += "'" PCX16_BIN_DIR "/" + program + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " < keys.txt";
  if (!out_to.empty()) command += " > " + out_to;
  return testing::RunIn(dir, command);
}

struct Program {
  const char* name;
  const char* own_text;  // something only its help says
};
const Program kPrograms[] = {
    {"viewer", "\"Nom de l'image PCX couleur à charger(sans extention) ?\" (name of the"},
    {"converter", "\"X haut gauche ?\", \"Y haut gauche ?\": top-left X and Y"},
    {"clock", "The dial picture is dialface.pcx, read from the current folder"},
    {"cgaview", "in the CGA mode 04h"},
};

TEST(Usage, HelpSaysWhatTheProgramDoesItsKeysVariablesAndFiles) {
  for (const Program& p : kPrograms) {
    const testing::ProgramRun o = RunWith(p.name, {"--help"});
    EXPECT_EQ(o.code, 0) << p.name;
    EXPECT_EQ(o.err, "") << p.name;
    EXPECT_EQ(o.out.rfind(std::string("Usage: ") + p.name + " [--help | --version]\n\n", 0), 0u)
        << o.out;
    for (const std::string& part :
         {std::string(p.own_text), std::string("Ctrl+F5"), std::string("Shift+Insert"),
          std::string("PCX16_CAPTURE_DIR"), std::string("PCX16_DISPLAY"),
          std::string("PCX16_QUIET"), std::string("Exit codes:"), std::string("the current folder"),
          "pcx16-" + std::string(p.name) + "(1)"}) {
      EXPECT_NE(o.out.find(part), std::string::npos) << p.name << ": " << part;
    }
    // The help, not the program: no prompt was shown, no key read.
    EXPECT_EQ(o.out.find("\r\n"), std::string::npos) << p.name;
  }
}

// The version, the decode path in use (PCX16_SIMD=plain, or what the
// processor runs) and the licence.
TEST(Usage, VersionNamesTheVersionTheDecodePathAndTheLicence) {
  const std::string fastest =
      PCX16_SSSE3 && ProcessorHasSsse3() ? "decode: SSSE3\n" : "decode: plain\n";
  for (const Program& p : kPrograms) {
    for (const auto& [simd, path] : {std::pair<std::string, std::string>{"", fastest},
                                     {"auto", fastest},
                                     {"plain", "decode: plain\n"}}) {
      const testing::ProgramRun o = RunWith(p.name, {"--version"}, "", simd);
      EXPECT_EQ(o.code, 0) << p.name;
      EXPECT_TRUE(std::regex_search(
          o.out,
          std::regex("^" + std::string(p.name) + R"( \(pcx16\) [0-9]+\.[0-9]+\.[0-9]+\n)" + path)))
          << "PCX16_SIMD=" << simd << ": " << o.out;
      EXPECT_NE(o.out.find("GNU GPL version 3 or later"), std::string::npos) << o.out;
    }
  }
}

TEST(Usage, AnUnknownDecodePathIsRefusedBeforeTheProgramStarts) {
  const testing::ProgramRun o = RunWith("viewer", {}, "", "fast");
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "viewer: PCX16_SIMD must be \"auto\" or \"plain\", not \"fast\"\n");
}

TEST(Usage, AnyOtherArgumentIsRefusedBeforeTheProgramStarts) {
  struct Case {
    std::vector<std::string> args;
    std::string named;  // the argument the message names
  };
  const Case cases[] = {
      {{"mire"}, "\"mire\""},           {{"-h"}, "\"-h\""},
      {{"--helpme"}, "\"--helpme\""},   {{""}, "\"\""},
      {{"--help", "mire"}, "\"mire\""}, {{"--version", "--help"}, "\"--help\""},
  };
  for (const Program& p : kPrograms) {
    for (const Case& c : cases) {
      const testing::ProgramRun o = RunWith(p.name, c.args);
      EXPECT_EQ(o.code, 2) << p.name << " " << c.named;
      EXPECT_EQ(o.out, "") << p.name << " " << c.named;
      EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "not one line: " << o.err;
      EXPECT_NE(o.err.find(std::string(p.name) + ": unexpected argument " + c.named),
                std::string::npos)
          << o.err;
      EXPECT_NE(o.err.find("--help"), std::string::npos) << o.err;
    }
  }
}

TEST(Usage, HelpThatCannotBeWrittenIsAFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const testing::ProgramRun o = RunWith("viewer", {"--help"}, "/dev/full");
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("viewer: cannot write to standard output"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace pcx16
