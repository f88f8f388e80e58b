// The programs' command line: --help and --version in English on standard
// output, and any other argument refused with one line on standard error and
// exit code 2, before the program starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/simd/simd.h"
#include "tests/support/run_program.h"
#include "tests/support/system_fixtures.h"
#include "tests/support/test_host.h"

namespace pcx16 {
namespace {

namespace fs = std::filesystem;

// Runs a built program headless with the arguments, a key script that would
// show the prompt and end the program if it ran on standard input, standard
// output to out_to when named; PCX16_SIMD as simd (unset when empty).
testing::ProgramRun RunWith(const std::string& program, const std::vector<std::string>& args,
                            const std::string& out_to = "", const std::string& simd = "") {
  testing::Process p;
  p.argv = {testing::Built(program)};
  p.argv.insert(p.argv.end(), args.begin(), args.end());
  p.env = {{"PCX16_KEYS", std::nullopt},
           {"PCX16_SIMD", simd.empty() ? std::nullopt : std::optional<std::string>(simd)},
           {"PCX16_DISPLAY", "headless"}};
  p.dir = testing::FreshDir(program);
  p.input = "mire\n ";
  if (!out_to.empty()) p.output_file = out_to;
  return testing::RunProcess(p);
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
    EXPECT_EQ(o.out.rfind(std::string("Usage: ") + p.name + " [-h | --help | --version]\n\n", 0),
              0u)
        << o.out;
    const testing::ProgramRun h = RunWith(p.name, {"-h"});
    EXPECT_EQ(h.code, 0) << p.name;
    EXPECT_EQ(h.out, o.out) << p.name << ": -h is --help";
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
      {{"mire"}, "\"mire\""},           {{"-H"}, "\"-H\""},
      {{"--helpme"}, "\"--helpme\""},   {{""}, "\"\""},
      {{"--help", "mire"}, "\"mire\""}, {{"--version", "--help"}, "\"--help\""},
      {{"-h", "-h"}, "\"-h\""},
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
  const auto full = testing::FullDevice();
  if (!full) GTEST_SKIP() << "the system has no device that is always full";
  const testing::ProgramRun o = RunWith("viewer", {"--help"}, full->string());
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("viewer: cannot write to standard output"), std::string::npos) << o.err;
}

// The help is read in a terminal: lines fit 80 columns and no sentence runs
// into the next (as "over."Enregistrement" or "replaced.An" once did).
TEST(Usage, HelpIsTextThatReadsInATerminal) {
  const std::regex glued(R"([a-z)][.;]["A-Z])");
  for (const Program& p : kPrograms) {
    const testing::ProgramRun o = RunWith(p.name, {"--help"});
    std::istringstream lines(o.out);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
      ++number;
      const auto columns = std::count_if(line.begin(), line.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // a UTF-8 character's first byte
      });
      EXPECT_LE(columns, 80) << p.name << " line " << number << ": " << line;
      EXPECT_FALSE(std::regex_search(line, glued)) << p.name << " line " << number << ": " << line;
    }
  }
}

// Every name of a kind that a text holds, from the first group of pattern.
std::set<std::string> Names(const std::string& text, const std::string& pattern) {
  std::set<std::string> names;
  const std::regex re(pattern, std::regex::multiline);
  for (auto m = std::sregex_iterator(text.begin(), text.end(), re); m != std::sregex_iterator();
       ++m)
    names.insert((*m)[1]);
  return names;
}

std::string Read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  EXPECT_TRUE(f) << p;
  return {std::istreambuf_iterator<char>(f), {}};
}

// --help, the manual pages and the user's documentation name the same
// variables and the same window keys.
TEST(Usage, HelpManualPagesAndDocumentationNameTheSameVariablesAndKeys) {
  const fs::path source = PCX16_SOURCE_DIR;
  const std::string help = RunWith("viewer", {"--help"}).out;
  const std::string page = Read(source / "packaging/man/common.roff");
  const std::string readme = Read(source / "README.md");
  const std::string reference = Read(source / "docs/reference.md");

  const auto variables = Names(help, R"(^  (PCX16_[A-Z_]+) )");
  EXPECT_GE(variables.size(), 5u) << help;
  EXPECT_EQ(Names(reference, R"(^\| `(PCX16_[A-Z_]+)` \|)"), variables) << "docs/reference.md";
  EXPECT_EQ(Names(page, R"(^\.BR? (PCX16_[A-Z_]+)\b)"), variables) << "common.roff";

  const auto keys = Names(help, R"(^  ((?:Ctrl|Alt|Shift)\+[A-Za-z0-9]+) )");
  EXPECT_GE(keys.size(), 4u) << help;
  EXPECT_EQ(Names(readme, R"(^\| ((?:Ctrl|Alt|Shift)\+[A-Za-z0-9]+)[ ,])"), keys) << "README.md";
  EXPECT_EQ(Names(page, R"(^\.BR? "?((?:Ctrl|Alt|Shift)\+[A-Za-z0-9]+)\b)"), keys) << "common.roff";
}

}  // namespace
}  // namespace pcx16
