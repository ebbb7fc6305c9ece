// recmgr journal: whose is the journal beside a file, and the safe way out
// when it is not the file's: setting it aside under another name, never
// deleting it (it may be the only undo of another file's unfinished writes).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "engine/journal_owner.h"
#include "engine/os_file.h"
#include "engine/wbtrv32.h"
#include "tools/command_support.h"
#include "tools/commands.h"

namespace recmgr {
namespace {

namespace fs = std::filesystem;

// FILE-journal.set-aside, or .set-aside.2, ... : the first name not taken.
std::string FreeSetAsideName(const std::string& journal) {
  std::string name = journal + ".set-aside";
  // Counts up from 2 until a name is free, so an earlier set-aside journal is never overwritten.
  // If .set-aside and .set-aside.2 are both taken, the result is .set-aside.3.
  for (int n = 2; fs::exists(name); ++n) name = journal + ".set-aside." + std::to_string(n);
  return name;
}

// Reports whose journal sits beside `name`. When the journal is foreign and set_aside is true, it
// renames the journal. The file's own journal is only described, never moved.
int RunJournal(const std::string& name, bool set_aside) {
  // Under the file's exclusive lock: no writer of the record manager opens
  // the file (and rolls the journal back) while it is looked at and moved.
  wbtrv32::OsFile lock;
  // The file is opened first, so a missing file is reported before anything else.
  if (const uint16_t status = lock.OpenExisting(name.c_str()); status != WBT_STATUS_SUCCESS) {
    return FailWithStatus("open", name, status, "Nothing was changed.");
  }
  // `lock` stays in scope until every return below, so both InspectJournal and the rename run
  // while it is held.
  if (const uint16_t status = lock.Lock(true); status != WBT_STATUS_SUCCESS) {
    return FailWithStatus("lock", name, status,
                          "Another process has the file open; nothing was changed.");
  }
  const std::string journal = wbtrv32::JournalPath(name.c_str());
  const wbtrv32::JournalInspection inspection = wbtrv32::InspectJournal(name.c_str());
  // There are three verdicts. No journal exits 0. The file's own journal is explained and left in
  // place. A foreign journal falls through to be reported or set aside.
  switch (inspection.verdict) {
    case wbtrv32::JournalInspection::kNone:
      std::printf("%s has no journal to roll back\n", name.c_str());
      return 0;
    case wbtrv32::JournalInspection::kRollBack:
      // Moving the file's own journal is refused even when asked, because the journal is what
      // rolls back the pages its writer overwrote.
      if (set_aside) {
        return Fail(journal + " is " + name + "'s own (" + inspection.cause +
                    "): setting it aside would leave the pages its writer overwrote as they "
                    "are. It was left in place; open " +
                    name + " once for writing to roll it back, e.g. recmgr check --repair " + name);
      }
      std::printf(
          "%s belongs to %s: %s. Opening %s once for writing rolls it back (e.g. recmgr check "
          "--repair %s); never delete it.\n",
          journal.c_str(), name.c_str(), inspection.cause.c_str(), name.c_str(), name.c_str());
      return 0;
    case wbtrv32::JournalInspection::kForeign:
      break;
  }
  // Without --set-aside, a foreign journal is only reported, with a failure status so that scripts
  // can tell it apart from the file's own.
  if (!set_aside) {
    return Fail(journal + " is not " + name + "'s: " + inspection.cause +
                ". The record manager does not apply it, and refuses to open " + name +
                " while it stands there. Put back the file it belongs to, or move it out of "
                "the way with recmgr journal --set-aside " +
                name +
                "; never delete it: it may be the only undo of another copy's unfinished "
                "writes.");
  }
  // Renaming rather than deleting keeps the journal's contents for the copy it was written for.
  const std::string aside = FreeSetAsideName(journal);
  std::error_code error;
  // The error_code overload reports failure instead of throwing, so a failed rename becomes a
  // message and a failure status.
  fs::rename(journal, aside, error);
  if (error) {
    return Fail("cannot set " + journal + " aside as " + aside + ": " + error.message() +
                ". Nothing was changed.");
  }
  std::printf(
      "%s was not %s's (%s): set aside as %s. %s is as it was; keep the journal with the copy "
      "of the file it was written for, if you have it (renamed back to FILE-journal beside "
      "it).\n",
      journal.c_str(), name.c_str(), inspection.cause.c_str(), aside.c_str(), name.c_str());
  return 0;
}

}  // namespace

void AddJournalCommand(CLI::App* app, int* exit_status) {
  // Shared pointers keep the targets of the option and the flag alive after this function returns,
  // until CLI11 parses and the callback runs.
  auto file = std::make_shared<std::string>();
  auto set_aside = std::make_shared<bool>(false);
  CLI::App* command = app->add_subcommand(
      "journal",
      "Tell whose the journal beside a file (FILE-journal) is; exit status 1 when it is not "
      "the file's.");
  command->footer(
      "FILE-journal holds the originals of the pages that a writer stopped inside a\n"
      "transaction overwrote. It is rolled back onto FILE only when FILE is the file it\n"
      "was written for; beside any other file (a copy put back, another file copied in)\n"
      "the record manager refuses to open FILE. Never delete it. With --set-aside, a\n"
      "journal that is not FILE's is renamed FILE-journal.set-aside; FILE's own is\n"
      "never moved.");
  command->add_option("FILE", *file, "the file beside the journal")->required();
  command->add_flag("--set-aside", *set_aside,
                    "rename a journal that is not FILE's to FILE-journal.set-aside");
  // The callback runs only when the journal subcommand is given. It stores RunJournal's result as
  // the exit status.
  command->callback(
      [file, set_aside, exit_status] { *exit_status = RunJournal(*file, *set_aside); });
}

}  // namespace recmgr
