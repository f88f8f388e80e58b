// The subcommands of pcx16, one file each; each adds itself to the command
// line and sets the exit code when it runs.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace pcx16cmd {

void AddTopcx(CLI::App& app, int& exit_code);
void AddTopng(CLI::App& app, int& exit_code);
void AddInfo(CLI::App& app, int& exit_code);
void AddSprite(CLI::App& app, int& exit_code);
void AddShow(CLI::App& app, int& exit_code);
void AddThumbnail(CLI::App& app, int& exit_code);

// Reports a failure on standard error as one line, "pcx16 SUB: message", and
// gives the exit code of a failure, 1.
int Fail(const char* subcommand, const std::string& message);

}  // namespace pcx16cmd
