// pcx16: pictures of one's own for the programs, and the programs' pictures
// for everyone else, through the project's own loader and machine model.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "command/names.h"
#include "command/picture_decoder.h"
#include "command/subcommands.h"
#include "output/temporaries.h"
#include "platform/host/run/end_signals.h"
#include "platform/host/run/process.h"
#include "platform/host/run/standard_streams.h"
#include "platform/host/run/usage.h"

namespace pcx16cmd {

int Fail(const char* subcommand, const std::string& message) {
  std::fprintf(stderr, "pcx16 %s: %s\n", subcommand, message.c_str());
  return 1;
}

}  // namespace pcx16cmd

namespace {

// The subcommands' names, as a list for a message.
std::string Names(const CLI::App& app) {
  std::string names;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    names += (names.empty() ? "" : ", ") + sub->get_name();
  return names;
}

bool Known(const CLI::App& app, const char* name) {
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    if (sub->get_name() == name) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  pcx16::PrepareStandardStreams();
  // Names as typed, in UTF-8 on every system.
  std::vector<std::string> args = pcx16::Utf8Arguments(argc, argv);
  std::vector<char*> utf8;
  for (std::string& a : args) utf8.push_back(a.data());
  utf8.push_back(nullptr);
  argv = utf8.data();
  if (const auto child = pcx16cmd::RunDecoderChild(argc, argv)) return *child;
  // An end signal, an abort or a crash leaves none of the run's temporary
  // files behind; topng stops its batch at the first signal instead.
  pcx16::RemoveTemporariesOnCrash();
  pcx16::CatchEndSignals(/*first_ends=*/true);
  CLI::App app("pcx16: 16-colour PCX pictures for the viewer, the converter, the clock and cgaview",
               "pcx16");
  app.set_version_flag(
      "--version", "pcx16 " PCX16_VERSION "\n" +
                       std::string(pcx16::kLicenceNote.substr(0, pcx16::kLicenceNote.size() - 1)));
  app.require_subcommand(1);
  // A name from the root ("/pictures/a.pcx") is a file on Windows too, not an
  // option; the subcommands made below take this from the app.
  app.allow_windows_style_options(false);
  int exit_code = 0;
  pcx16cmd::AddTopcx(app, exit_code);
  pcx16cmd::AddTopng(app, exit_code);
  pcx16cmd::AddInfo(app, exit_code);
  pcx16cmd::AddSprite(app, exit_code);
  pcx16cmd::AddShow(app, exit_code);
  pcx16cmd::AddThumbnail(app, exit_code);
  // The first word that is no option names the subcommand.
  if (argc > 1 && argv[1][0] != '-' && !Known(app, argv[1])) {
    std::fprintf(stderr,
                 "pcx16: %s is no subcommand; the subcommands are %s (pcx16 --help tells more)\n",
                 pcx16cmd::ForMessage(argv[1]).c_str(), Names(app).c_str());
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    if (argc > 1 && argv[1][0] != '-') {
      std::fprintf(stderr, "pcx16 %s: %s (pcx16 %s --help tells more)\n", argv[1],
                   pcx16cmd::ForMessage(e.what()).c_str(), argv[1]);
    } else if (argc <= 1) {
      std::fprintf(stderr, "pcx16: give a subcommand: %s (pcx16 --help tells more)\n",
                   Names(app).c_str());
    } else {
      std::fprintf(stderr, "pcx16: %s (pcx16 --help tells more)\n",
                   pcx16cmd::ForMessage(e.what()).c_str());
    }
    return 2;
  }
  return exit_code;
}
