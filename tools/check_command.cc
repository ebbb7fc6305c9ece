#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "btrieve/status_words.h"
#include "engine/wbtrv32.h"
#include "tools/command_support.h"
#include "tools/commands.h"

namespace recmgr {
namespace {

// Opens `name` once for writing and closes it: a journal of its own stopped
// writer is rolled back, and indexes that writer set aside are built.
int Repair(const std::string& name) {
  CallEntryFile file;
  if (!OpenOrReport(&file, name, OpenMode::kReadWrite) || !CloseOrReport(&file, name)) {
    return kExitFailure;
  }
  return 0;
}

int RunCheck(const std::string& name, bool repair) {
  if (repair && Repair(name) != 0) return kExitFailure;
  char report[1024] = {};
  const uint16_t status = wbtrv32_check_file(name.c_str(), report, sizeof report);
  if (status != WBT_STATUS_SUCCESS) {
    const std::string found = report;
    // Damage that SQLite's pages show cannot be mended here: the way back is
    // a copy. A cause that says what to do (a foreign object) says it itself.
    const bool damaged = status == WBT_STATUS_IO_ERROR &&
                         found.find("SQLite's integrity check") != std::string::npos;
    return Fail("check of " + name + " failed: " + repoint::DescribeStatus(status) +
                (found.empty() ? std::string() : ": " + found) +
                (damaged ? "\nThe file is damaged; put back a copy of it taken before the "
                           "damage. A writer stopped inside a transaction whose " +
                               name + "-journal was then deleted or lost leaves such a file." +
                               " Nothing was changed."
                         : std::string()));
  }
  std::printf("%s is sound\n", name.c_str());
  return 0;
}

}  // namespace

void AddCheckCommand(CLI::App* app, int* exit_status) {
  auto file = std::make_shared<std::string>();
  CLI::App* command =
      app->add_subcommand("check", "Check that a file is sound; exit status 0 when it is.");
  auto repair = std::make_shared<bool>(false);
  command->footer(
      "Checks that the file holds no table, index, trigger or view but the record\n"
      "manager's own (a file that does is never opened, so that none of its SQL runs),\n"
      "runs SQLite's own integrity check, then checks that every key entry matches a\n"
      "record and every record its key entries. Without --repair nothing is\n"
      "written: a file that a stopped writer left with its journal to roll back\n"
      "(status 15) or its indexes to build (status 56) is reported, not changed.");
  command->add_option("FILE", *file, "the file to check; it is opened read-only")->required();
  command->add_flag("--repair", *repair,
                    "first open FILE once for writing: roll back its own stopped writer's "
                    "journal and build the indexes it set aside");
  command->callback([file, repair, exit_status] { *exit_status = RunCheck(*file, *repair); });
}

}  // namespace recmgr
