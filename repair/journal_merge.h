// The memo file and its journal walked side by side: both are in physical
// order, in which positions rise, and a repair only ever removes memo
// records, so each memo record meets its entry, an entry whose record is
// gone is met alone, and so is a record the journal does not know.
#ifndef REPOINT_REPAIR_JOURNAL_MERGE_H_
#define REPOINT_REPAIR_JOURNAL_MERGE_H_

#include <cstdint>

#include "repair/journal_file.h"
#include "repair/record_turn.h"
#include "repair/record_walk.h"
#include "repair/run_counters.h"

namespace repoint {

// The journal ended too early, or its digest does not match.
inline constexpr std::int32_t kJournalDamaged = -4;

class JournalMergeHandler {
 public:
  virtual ~JournalMergeHandler() = default;
  // The memo record of `entry` is current, whole in the walk's buffer.
  // Each returns 0 to go on, or the status that ends the walk.
  virtual std::int32_t Matched(const JournalEntry& entry, const RecordWalk& memo) = 0;
  virtual std::int32_t EntryGone(const JournalEntry& entry) = 0;
  virtual std::int32_t UnknownRecord(const RecordWalk& memo) = 0;
  // The walk ended with `result`; returns the walk's result.
  virtual std::int32_t Ended(std::int32_t result, const RunCounters&) { return result; }
};

// Walks `memo` (slot 3) from its first record and `journal` from its next
// entry. Each memo record counts as scanned in `counters` and, when `turn`
// is given, takes the per-record turn (Esc and progress). Returns what the
// handler's Ended() makes of: 9 when both ended; -1 on Esc;
// kJournalDamaged; a handler's nonzero result; or the status of a step that
// failed.
std::int32_t MergeWithJournal(RecordWalk& memo, JournalReader& journal,
                              JournalMergeHandler& handler, RecordTurn* turn,
                              RunCounters& counters);

}  // namespace repoint

#endif  // REPOINT_REPAIR_JOURNAL_MERGE_H_
