// The four counts of a run, in the order the summary writes them. The
// repair pass raises them, one at a time; the run driver zeroes them before
// the pass and writes them after it.
#ifndef REPOINT_REPAIR_RUN_COUNTERS_H_
#define REPOINT_REPAIR_RUN_COUNTERS_H_

#include <cstdint>

namespace repoint {

struct RunCounters {
  std::uint32_t records_scanned = 0;
  std::uint32_t records_updated = 0;
  std::uint32_t records_skipped = 0;
  std::uint32_t orphans_purged = 0;
  // Not one of the four: memo records whose change failed, each left as it
  // was, so that scanned = updated + skipped + purged + failed.
  std::uint32_t changes_failed = 0;
  // Nor this: skipped memo records whose pointer, kept as it was, is also
  // the position of a record of the new note file, so that they now read
  // as that note's.
  std::uint32_t skipped_leading_to_new_notes = 0;
};

}  // namespace repoint

#endif  // REPOINT_REPAIR_RUN_COUNTERS_H_
