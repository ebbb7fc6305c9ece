// The checks a run makes before its first change, so that a mistake on the
// command line costs no memo record. Each writes its refusal, a sentence
// naming the file or option and what was left untouched, to `out`, and
// returns the run's result, or nothing to go on.
#ifndef REPOINT_APP_START_CHECKS_H_
#define REPOINT_APP_START_CHECKS_H_

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "app/exit_status.h"
#include "btrieve/file_set.h"
#include "btrieve/key_definition.h"

namespace repoint {

// Before any file is opened: the key number must fit the record manager's
// key number field, -128 to 127 (a wider one would reach it cut to its low
// bits, another key).
std::optional<RunResult> CheckKeyNumberFits(std::int32_t key_number, std::FILE* out);

// Before any file is opened: the memo file must be neither note file, by
// the file itself, whatever names lead to it.
std::optional<RunResult> CheckMemoFileIsNoNoteFile(const FileNames& names, std::FILE* out);

// Before any file is opened: the old and the new note file must be two
// files, by the file itself, whatever names lead to them: a repair from a
// note file to itself can only purge and misattach.
std::optional<RunResult> CheckNoteFilesDiffer(const FileNames& names, std::FILE* out);

// With the three files open, after the memo file's Stat was read: the key
// must be defined in both note files, and alike (the same segments, each at
// the same position with the same length and type), as their Stats show.
// A failed Stat gives its status, after its line in words on `err`; a key
// missing from a note file 6; a key
// defined differently is refused. Uses the table's stat buffer. On 0, `key`
// tells whether the key allows duplicates in the old and the new note file,
// and its segments.
struct NoteKey {
  bool duplicates_in_old_note = false;
  bool duplicates_in_new_note = false;
  std::vector<KeySegment> segments;
};
std::optional<RunResult> CheckKeyDefinitions(FileSet& files, const FileTable& table,
                                             const FileNames& names, std::int32_t key_number,
                                             std::FILE* out, std::FILE* err, NoteKey* key);

}  // namespace repoint

#endif  // REPOINT_APP_START_CHECKS_H_
