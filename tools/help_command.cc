#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "tools/commands.h"

namespace recmgr {
namespace {

// The names of `app`'s subcommands, "create, load, ...", in the order added.
std::string CommandNames(CLI::App* app) {
  std::string names;
  for (const CLI::App* command : app->get_subcommands({})) {
    names += (names.empty() ? "" : ", ") + command->get_name();
  }
  return names;
}

// Prints the help of the subcommand `name`, or recmgr's own without one.
// An unknown name is a mistake on the command line, refused as CLI11 refuses
// the others (with its status for an invalid value).
void ShowHelp(CLI::App* app, const std::string& name) {
  if (name.empty()) {
    // Not app->help(), which describes the subcommand that runs: this one.
    std::fputs(
        app->get_formatter()->make_help(app, app->get_name(), CLI::AppFormatMode::Normal).c_str(),
        stdout);
    return;
  }
  for (CLI::App* command : app->get_subcommands({})) {
    if (command->get_name() == name) {
      std::fputs(command->help(app->get_name()).c_str(), stdout);
      return;
    }
  }
  throw CLI::ValidationError("COMMAND", "recmgr has no command named '" + name +
                                            "'; the commands are " + CommandNames(app) + ".");
}

}  // namespace

void AddHelpCommand(CLI::App* app) {
  auto name = std::make_shared<std::string>();
  CLI::App* command =
      app->add_subcommand("help", "Show the help of a command (recmgr help sample), or this one.");
  command->add_option("COMMAND", *name, "the command to describe");
  command->callback([app, name] { ShowHelp(app, *name); });
}

}  // namespace recmgr
