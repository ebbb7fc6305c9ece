// The check of a run in place (/I) before its first change: the repair
// pass over the first memo records, changing nothing, judged as a plan is
// (repair/plan_check.h).
#ifndef REPOINT_REPAIR_PLAN_SAMPLE_H_
#define REPOINT_REPAIR_PLAN_SAMPLE_H_

#include <cstdint>
#include <string>

#include "btrieve/file_table.h"
#include "repair/repair_pass.h"

namespace repoint {

// How many memo records, from the first, a run in place checks before its
// first change: enough to tell a wrong file from a few orphans, and quick
// beside the pass.
inline constexpr std::uint32_t kPlanSampleRecords = 10000;

// The repair pass over at most kPlanSampleRecords memo records from the
// first of the memo file open in slot 3, changing nothing and writing no
// message. Slots 1-3 must be open. Returns the sentence that refuses the
// run when the sample looks wrong, else "" (also when no sample can be
// made quietly).
std::string SampleRefusal(FileTable& table, RecordBuffers buffers, RepairPassSettings settings,
                          const char* memo_name);

}  // namespace repoint

#endif  // REPOINT_REPAIR_PLAN_SAMPLE_H_
