// recmgr: makes, inspects and rebuilds files of the embedded record manager.
#include <CLI/CLI.hpp>

#include "tools/commands.h"

int main(int argc, char** argv) {
  CLI::App app{
      "recmgr: make, inspect and rebuild files of the embedded record manager.\n"
      "Records are shown one per line, escaped: printable ASCII as is; backslash, tab,\n"
      "newline and every other byte as \\\\, \\t, \\n and \\xHH."};
  // Exactly one subcommand must be given. Each Add*Command registers a callback that writes its
  // result into exit_status.
  app.require_subcommand(1);
  app.set_version_flag("--version", "recmgr " RECMGR_VERSION);
  int exit_status = 0;
  recmgr::AddCreateCommand(&app, &exit_status);
  recmgr::AddLoadCommand(&app, &exit_status);
  recmgr::AddDumpCommand(&app, &exit_status);
  recmgr::AddStatCommand(&app, &exit_status);
  recmgr::AddRebuildCommand(&app, &exit_status);
  recmgr::AddCheckCommand(&app, &exit_status);
  recmgr::AddJournalCommand(&app, &exit_status);
  recmgr::AddOwnersCommand(&app, &exit_status);
  recmgr::AddSampleCommand(&app, &exit_status);
  recmgr::AddHelpCommand(&app);
  // On a parse error or a help or version request, CLI11_PARSE returns from main with CLI11's own
  // code. Otherwise the chosen callback has already run during parsing, and exit_status holds its
  // result.
  CLI11_PARSE(app, argc, argv);
  return exit_status;
}
