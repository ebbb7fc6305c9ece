// A journaled run (/J) and its undo (/U).
//
// /J first plans: the whole repair pass with nothing changed, each decision
// written to the journal beside the memo file (its name + ".repoint", see
// repair/journal_file.h) with what identifies the three files. Only when
// the journal is complete and on the disk are the memo records changed.
// The same command again after any interruption checks that the journal
// and the files belong together and finishes the job; after completion it
// changes nothing and says so. /U puts every changed pointer back and
// inserts every purged record again, then marks the journal undone.
#ifndef REPOINT_APP_JOURNALED_RUN_H_
#define REPOINT_APP_JOURNALED_RUN_H_

#include <cstdint>
#include <cstdio>

#include "app/command_line.h"
#include "btrieve/file_set.h"
#include "platform/console.h"
#include "repair/repair_pass.h"

namespace repoint {

// A run without /J or /U on a memo file beside a journal that is not
// undone would misread pointers the journaled run may have repaired:
// refused with 1 before any file is opened, saying what to do.
std::int32_t CheckNoLiveJournal(const char* memo_name, std::FILE* out);

struct JournaledRunContext {
  const FileNames& names;
  const RunSettings& settings;
  const RepairPassSettings& pass_settings;
  FileSet& files;  // all three open, the memo file's Stat read
  FileTable& table;
  const GuardedCall& call;
  RecordBuffers buffers;
  ConsoleKeyboard& keyboard;
  std::int32_t progress_interval;
  std::uint32_t indicated_record_count;
  std::FILE* out;
  std::FILE* err;
};

// Runs /J or /U from the open files to the release. Returns 9 when the
// work is done (or was done already), -1 after Esc, 1 when the journal or
// the files are refused (nothing changed), or the status that ended it.
std::int32_t RunJournaled(const JournaledRunContext& run);

}  // namespace repoint

#endif  // REPOINT_APP_JOURNALED_RUN_H_
