/*
 * Turns a failed open of the three files into advice that the bare status number does not give.
 * ExplainOpenFailure picks one fixed message for each of the three named statuses (a journal that
 * does not belong to the file, a rollback still pending, indexes still to build) and writes
 * nothing for any other status. ExplainDamagedMemoFile builds its advice in two parts: putting
 * back the copy taken before the run, and, only when the repair's own journal exists beside the
 * memo file, keeping that journal and running the same command again.
 */
#include "app/open_failure.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "engine/wbtrv32.h"
#include "platform/console_message.h"
#include "repair/journal_file.h"

namespace repoint {

void ExplainOpenFailure(std::int32_t status, std::FILE* out) {
  switch (status) {
    case WBT_STATUS_FOREIGN_JOURNAL:
      WriteMessage(
          out,
          "The journal beside the file named above (FILE-journal) was not written for that "
          "file as it stands (a copy was put back, or another file copied in): it was not "
          "applied, and no file was changed. recmgr journal FILE tells whose it is; put back "
          "the file it belongs to, or set it aside with recmgr journal --set-aside FILE. "
          "Never delete it.\n");
      return;
    case WBT_STATUS_ROLLBACK_PENDING:
      WriteMessage(
          out,
          "A writer stopped before its last commit on the file named above, and its journal "
          "(FILE-journal) must be rolled back first; a read-only open writes nothing. Open it "
          "once for writing, as a user who may write it, e.g. recmgr check --repair FILE. No "
          "file was changed.\n");
      return;
    case WBT_STATUS_INDEXES_PENDING:
      WriteMessage(
          out,
          "A writer stopped before building the indexes of the file named above; a read-only "
          "open writes nothing. Open it once for writing, as a user who may write it, e.g. "
          "recmgr check --repair FILE. No file was changed.\n");
      return;
    // Every other status has already been reported with its number by the caller, so nothing is
    // added.
    default:
      return;
  }
}

void ExplainDamagedMemoFile(const char* memo, std::FILE* out) {
  std::string text = FormatMessage(
      "The memo file %s is damaged (the cause is above); this run changed nothing. A run stopped "
      "while it wrote the file leaves %s-journal beside it, and only that journal can take back "
      "the stopped run's unfinished changes: once it is deleted or lost, they stay in the file, "
      "and nothing can mend it. Put back the copy of %s taken before the run",
      memo, memo, memo);
  // JournalName gives the repair's journal, not the record manager's FILE-journal that the first
  // sentence talks about.
  const std::string journal = JournalName(memo);
  std::error_code error;
  // The error_code overload does not throw: a path that cannot be examined counts as absent, and
  // the journal advice is then left out.
  if (std::filesystem::exists(journal, error)) {
    text += FormatMessage(
        "; leave %s where it is and run the same command, which finishes the repair that "
        "journal records",
        journal.c_str());
  }
  // The closing period is added only here, so it ends whichever of the two sentence forms was
  // built.
  WriteMessage(out, text + ".\n");
}

}  // namespace repoint
