/*
 * Writes the end of a run's console output: the line break that closes the progress line, the
 * completion lines and four counts, and a warning about skipped memos whose pointers coincide with
 * new note positions. It also says what to do after a run that stopped early or whose Close
 * failed. A result of -1 marks a pass stopped with Esc and drops both the completion lines and the
 * line break. NextStep turns a failed status into the first step of the advice in ReportUnfinished
 * and ReportFailedClose.
 */
#include "app/summary.h"

#include <string>

#include "engine/wbtrv32.h"
#include "platform/console_message.h"

namespace repoint {
namespace {

// Appended to both wordings of ReportSkipsIntoNewNotes, so a preview and a real run point at the
// same section.
constexpr char kWhatToDo[] =
    "the README's \"Skipped memos that point at other notes\" says what to do";

// What to do after a failed Close, by its cause.
const char* NextStep(std::int32_t status) {
  // Only a full disk and a locked file get a specific step; any other status, success included,
  // falls to the generic advice.
  switch (status) {
    case WBT_STATUS_DISK_FULL:
      return "The disk is full: free space on the memo file's disk";
    case WBT_STATUS_FILE_LOCKED:
      return "Another process holds the memo file (fuser or lsof shows which): let it close "
             "the file";
    default:
      return "Find the cause from the status above";
  }
}

}  // namespace

void EndProgressLine(std::int32_t result, std::FILE* out) {
  if (result != -1) std::fputc('\n', out);
}

void WriteSummary(std::int32_t result, const RunCounters& counters, std::FILE* out) {
  if (result != -1) {
    std::fprintf(out, "Repoint Run Completed!\n");
    std::fprintf(out, "Terminating Status: %d\n", result);
    if (result == WBT_STATUS_END_OF_FILE)
      std::fprintf(out, "(This is a normal EndOfFile condition.)\n");
  }
  // Each counter is cast to unsigned long so it matches %lu whatever width RunCounters gives it.
  std::fprintf(out, "Records Scanned: %lu\n", static_cast<unsigned long>(counters.records_scanned));
  std::fprintf(out, "Records Updated: %lu\n", static_cast<unsigned long>(counters.records_updated));
  std::fprintf(out, "Records Skipped: %lu\n", static_cast<unsigned long>(counters.records_skipped));
  std::fprintf(out, "Orphans Purged : %lu\n", static_cast<unsigned long>(counters.orphans_purged));
}

void ReportSkipsIntoNewNotes(const RunCounters& counters, const FileNames& names,
                             const char* journal, bool preview, std::FILE* err) {
  if (counters.skipped_leading_to_new_notes == 0) return;
  const auto misleading = static_cast<unsigned long>(counters.skipped_leading_to_new_notes);
  const auto skipped = static_cast<unsigned long>(counters.records_skipped);
  // A preview changed nothing, so it speaks in the conditional and offers no journal command.
  if (preview) {
    PrintMessage(err,
                 "\n%lu of the %lu memo records that a repair would skip keep a pointer that is "
                 "also the position of a note in the new note file %s, so they would read as "
                 "that note's memos; %s.\n",
                 misleading, skipped, names.new_note, kWhatToDo);
    return;
  }
  std::string text = FormatMessage(
      "\n%lu of the %lu skipped memo records keep a pointer that is also the position of a note "
      "in the new note file %s, so they now read as that note's memos; no pointer was changed. ",
      misleading, skipped, names.new_note);
  // The recmgr command is offered only when a journal exists to pass as its --skipped argument.
  if (journal != nullptr) {
    text += FormatMessage("\"recmgr owners %s %s --skipped %s\" lists them; ", names.memo,
                          names.new_note, journal);
  }
  text += FormatMessage("%s.\n", kWhatToDo);
  WriteMessage(err, text);
}

void ReportUnfinished(bool undo, std::int32_t status, std::FILE* out) {
  if (undo) {
    PrintMessage(out,
                 "The undo is not finished. %s, then run the same command again to finish "
                 "it.\n",
                 NextStep(status));
  } else {
    PrintMessage(out,
                 "The repair is not finished. %s, then run the same command again to finish "
                 "it, or with /U to undo it.\n",
                 NextStep(status));
  }
}

void ReportFailedClose(const char* memo_name, std::int32_t status, std::uint32_t counted,
                       std::optional<std::uint32_t> held, bool journaled, std::FILE* out) {
  std::string text = FormatMessage(
      "Closing the memo file %s failed with status %d: the record manager takes it back "
      "to its last commit, at once or, when that fails too, when the file is next opened. ",
      memo_name, status);
  // The cases go from most to least certain: no change made, a journal that counted what the file
  // holds, and a journal that could not count. Last comes no journal at all, where the only way on
  // is the copy of the memo file.
  if (counted == 0) {
    text +=
        FormatMessage("This run had made no change to it. %s, then run the same command again.\n",
                      NextStep(status));
  } else if (held) {
    // For example, held 40 and counted 100 read "It holds 40 of the 100 changes".
    text += FormatMessage(
        "It holds %lu of the %lu changes this run made, as the counts above show. %s, "
        "then run the same command again: the journal finishes the repair.\n",
        static_cast<unsigned long>(*held), static_cast<unsigned long>(counted), NextStep(status));
  } else if (journaled) {
    text += FormatMessage(
        "How many of the %lu changes counted above it holds could not be read back. "
        "%s, then run the same command again: the journal finishes the work.\n",
        static_cast<unsigned long>(counted), NextStep(status));
  } else {
    text += FormatMessage(
        "It holds those of the %lu changes counted above made before that commit, and "
        "without a journal how many cannot be told; their pointers lead into the new "
        "note file, which a run again would misread. %s, restore the copy of the memo "
        "file and repair it without /I.\n",
        static_cast<unsigned long>(counted), NextStep(status));
  }
  WriteMessage(out, text);
}

}  // namespace repoint
