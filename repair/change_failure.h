// What a failed change of a memo record (an Update or a Delete of a repair,
// an Update or an Insert of an undo) means for the rest of the walk.
//
// A status that concerns the one record at hand lets the walk go on; any
// other says something about the file, the disk, the record manager or
// another process, which every further record would meet too, so the walk
// stops before the next record with one sentence instead of a line per
// record. Either way the failed record is counted, and a walk in which a
// change failed never ends as complete.
#ifndef REPOINT_REPAIR_CHANGE_FAILURE_H_
#define REPOINT_REPAIR_CHANGE_FAILURE_H_

#include <cstdint>
#include <cstdio>

#include "btrieve/file_table.h"
#include "repair/run_counters.h"

namespace repoint {

// Whether a change that failed with `status` failed for that record alone:
// 5 (its new pointer is a key value another record holds under a unique
// key), 8 (it is no longer current), 22 and 28 (its own length), 43 (no
// record at its position).
bool FailureConcernsOneRecord(std::int32_t status);

// The cause of a failure that would repeat, in words.
const char* RepeatingFailureCause(std::int32_t status);

// The failed changes of one walk over the memo file (slot 3 of `table`).
class ChangeFailures {
 public:
  ChangeFailures(const FileTable& table, std::FILE* err) : table_(table), err_(err) {}

  // After a change of the current memo record failed with `status` and the
  // request's own line was written: counts the record in
  // `counters.changes_failed`. Returns 0 to go on, or `status` to stop the
  // walk before the next record, after one sentence naming the memo file
  // and the cause.
  std::int32_t Failed(std::int32_t status, RunCounters& counters);

  // The walk's result, given the one it ended with: a walk that reached the
  // end of the memo file (9) after a change failed ends with the status of
  // the first failure instead, so that it never reads as complete. Says how
  // many changes failed, when any did.
  std::int32_t Ended(std::int32_t result, const RunCounters& counters) const;

 private:
  const FileTable& table_;
  std::FILE* const err_;
  std::int32_t first_status_ = 0;
};

}  // namespace repoint

#endif  // REPOINT_REPAIR_CHANGE_FAILURE_H_
