// The summary after a pass: the completion lines, unless the pass was
// stopped with Esc (-1), then the four counts.
#ifndef REPOINT_APP_SUMMARY_H_
#define REPOINT_APP_SUMMARY_H_

#include <cstdint>
#include <cstdio>

#include "repair/run_counters.h"

namespace repoint {

void WriteSummary(std::int32_t result, const RunCounters& counters, std::FILE* out);

// After the memo file's Close failed with `status`.
void ReportFailedClose(const char* memo_name, std::int32_t status, std::FILE* out);

}  // namespace repoint

#endif  // REPOINT_APP_SUMMARY_H_
