/*
 * Refuses a run before its first change when the command line cannot work: a key number beyond a
 * signed byte, a memo file that is one of the note files, two note names for one file, or a key
 * that the two note files define differently. Each check prints its reason and returns a RunResult
 * that ends the run, or nullopt to go on. The first three need only the names, while
 * CheckKeyDefinitions needs the files open. It fills NoteKey's segments only when both definitions
 * agree.
 */
#include "app/start_checks.h"

#include <vector>

#include "btrieve/failure_report.h"
#include "btrieve/key_definition.h"
#include "engine/wbtrv32.h"
#include "platform/console_message.h"
#include "platform/same_file.h"

namespace repoint {

std::optional<RunResult> CheckKeyNumberFits(std::int32_t key_number, std::FILE* out) {
  // For example 127 and -128 pass, while 128 or 300 is refused.
  if (key_number >= INT8_MIN && key_number <= INT8_MAX) return std::nullopt;
  PrintMessage(out,
               "The key number %d given with /K is outside -128 to 127, the key numbers that a "
               "request to the record manager can carry; no file was opened.\n",
               key_number);
  return RunResult::Refused();
}

std::optional<RunResult> CheckMemoFileIsNoNoteFile(const FileNames& names, std::FILE* out) {
  const struct {
    const char* role;
    const char* name;
  } note_files[] = {{"old", names.old_note}, {"new", names.new_note}};
  // The old note file is compared before the new one, and the loop returns on the first match, so
  // only that file is named.
  for (const auto& note : note_files) {
    if (!SameFile(names.memo, note.name)) continue;
    PrintMessage(out,
                 "The memo file %s is the same file as the %s note file %s: repairing it would "
                 "overwrite the notes it is repaired from; no file was opened.\n",
                 names.memo, note.role, note.name);
    return RunResult::Refused();
  }
  return std::nullopt;
}

std::optional<RunResult> CheckNoteFilesDiffer(const FileNames& names, std::FILE* out) {
  if (!SameFile(names.old_note, names.new_note)) return std::nullopt;
  PrintMessage(out,
               "The old note file %s and the new note file %s are the same file: a repair reads "
               "each owner's old position in the note table as it was before the rebuild and "
               "its new position in the rebuilt one, so it needs both; no file was opened. Give "
               "the copy from before the rebuild as the old note file.\n",
               names.old_note, names.new_note);
  return RunResult::Refused();
}

std::optional<RunResult> CheckKeyDefinitions(FileSet& files, const FileTable& table,
                                             const FileNames& names, std::int32_t key_number,
                                             std::FILE* out, std::FILE* err, NoteKey* key) {
  const struct {
    int slot;
    const char* role;
    const char* name;
  } note_files[] = {{kOldNoteSlot, "old", names.old_note}, {kNewNoteSlot, "new", names.new_note}};
  std::vector<KeySegment> definitions[2];
  bool* const allow_duplicates[2] = {&key->duplicates_in_old_note, &key->duplicates_in_new_note};
  for (int i = 0; i < 2; ++i) {
    // Each note file is Stat'ed and parsed before the next one. Both Stats land in the table's one
    // stat buffer, so the second would overwrite the first.
    if (const std::int32_t status = files.StatMemoFile(note_files[i].slot);
        status != WBT_STATUS_SUCCESS) {
      std::fprintf(out, "Unable to Obtain STAT Information - Status %d\n", status);
      ExplainStatus(err, table.blocks[note_files[i].slot], status);
      return RunResult::Status(status);
    }
    // KeySegmentsOf reads the key from the Stat just taken, bounded by that slot's data length,
    // and sets that note file's duplicates flag. A false return is reported as the key not being
    // defined there.
    if (!KeySegmentsOf(table.stat_buffer, table.blocks[note_files[i].slot].data_length, key_number,
                       &definitions[i], allow_duplicates[i])) {
      PrintMessage(out,
                   "Key number %d is not defined in the %s note file %s, so owners cannot be "
                   "matched on it; no memo record was changed.\n",
                   key_number, note_files[i].role, note_files[i].name);
      return RunResult::Status(WBT_STATUS_INVALID_KEY_NUMBER);
    }
  }
  // Vector equality compares segment by segment, so the same segments in another order also count
  // as different. Only on a match are the old file's segments moved into key; the duplicate flags
  // were set along the way either way.
  if (definitions[0] == definitions[1]) {
    key->segments = std::move(definitions[0]);
    return std::nullopt;
  }
  PrintMessage(out,
               "Key number %d is defined differently in the old note file %s and the new note "
               "file %s (the position, length or type of its segments differ), so owners cannot "
               "be matched on it; no memo record was changed.\n",
               key_number, names.old_note, names.new_note);
  return RunResult::Refused();
}

}  // namespace repoint
