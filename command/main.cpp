// pcx16: pictures of one's own for the programs, and the programs' pictures
// for everyone else, through the project's own loader and machine model.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "command/subcommands.h"
#include "platform/host/run/process.h"
#include "platform/host/run/usage.h"

namespace pcx16cmd {

int Fail(const char* subcommand, const std::string& message) {
  std::fprintf(stderr, "pcx16 %s: %s\n", subcommand, message.c_str());
  return 1;
}

}  // namespace pcx16cmd

int main(int argc, char** argv) {
  pcx16::PrepareStandardStreams();
  CLI::App app("pcx16: 16-colour PCX pictures for the viewer, the converter, the clock and cgaview",
               "pcx16");
  app.set_version_flag(
      "--version", "pcx16 " PCX16_VERSION "\n" +
                       std::string(pcx16::kLicenceNote.substr(0, pcx16::kLicenceNote.size() - 1)));
  app.require_subcommand(1);
  int exit_code = 0;
  pcx16cmd::AddTopcx(app, exit_code);
  pcx16cmd::AddTopng(app, exit_code);
  pcx16cmd::AddInfo(app, exit_code);
  pcx16cmd::AddSprite(app, exit_code);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::fprintf(stderr, "pcx16: %s (pcx16 --help tells more)\n", e.what());
    return 2;
  }
  return exit_code;
}
