// A journaled repair and its undo (/U).
//
// A repair first plans: the whole repair pass with nothing changed, each
// decision written to the journal beside the memo file (its name +
// ".repoint", see repair/journal_file.h) with what identifies the three
// files. Only when the journal is complete and on the disk are the memo
// records changed. The same command again after any interruption checks
// that the journal and the files belong together and finishes the job;
// after completion it changes nothing and says so. /U puts every changed
// pointer back and inserts every purged record again, then marks the
// journal undone.
//
// This module writes the journal's own lines (what it wrote, what it found
// done already, what is left) to the error stream and nothing else: what
// the run came to is returned, for the caller to write the summary from.
#ifndef REPOINT_REPAIR_JOURNALED_REPAIR_H_
#define REPOINT_REPAIR_JOURNALED_REPAIR_H_

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "btrieve/file_set.h"
#include "platform/console.h"
#include "repair/repair_pass.h"

namespace repoint {

// A run without a journal on a memo file beside a journal that is not
// undone would misread pointers the journaled repair may have repaired:
// the sentence that refuses it, or "" when there is no such journal.
std::string LiveJournalRefusal(const char* memo_name);

struct JournaledRepairContext {
  FileNames names;
  RepairPassSettings pass_settings;  // key number and purge flag included
  bool undo = false;                 // /U
  bool force = false;                // /F: go on with a plan that looks wrong
  FileSet& files;                    // all three open, the memo file's Stat read
  FileTable& table;
  const GuardedCall& call;
  RecordBuffers buffers;
  ConsoleKeyboard& keyboard;
  std::int32_t progress_interval;
  std::uint32_t indicated_record_count;
  // The output stream, on which the line "Updating..." stands open: it is
  // ended before the files close, so that the close's debug lines stand on
  // their own. Nothing else is written there.
  std::FILE* out;
  std::FILE* err;
};

// What a journaled repair or undo came to. On every end the three files
// are closed (the release of the record manager is the caller's), and
// only then is the journal marked; so counts of a kWalked end are held by
// the memo file on the disk.
struct JournaledOutcome {
  enum class End {
    kWalked,       // the walk ended: `status` (9 at the end, or the status
                   // that ended it), the summary's counts in `counters`
    kNothingToDo,  // done already (repair complete, or undone): `message`
    kStopped,      // the user stopped it (Esc): `counters`
    kRefused,      // nothing was changed: `message` says why and what to do;
                   // `status`, when not 0, is the record manager's that
                   // stopped it
    kCloseFailed,  // the memo file's Close failed with `status` after the
                   // walk ended with `walk_status`; the record manager takes
                   // the file back to its last commit, at once or at its
                   // next open
  };
  End end = End::kRefused;
  std::int32_t status = 0;
  std::int32_t walk_status = 0;
  RunCounters counters;
  // kCloseFailed, when the memo file could be read back: `counters` with the
  // updates and purges of this run that the file holds.
  std::optional<RunCounters> held;
  std::string message;
};

JournaledOutcome RunJournaledRepair(const JournaledRepairContext& run);

}  // namespace repoint

#endif  // REPOINT_REPAIR_JOURNALED_REPAIR_H_
