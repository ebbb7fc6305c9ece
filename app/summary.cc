#include "app/summary.h"

#include "engine/wbtrv32.h"

namespace repoint {

void WriteSummary(std::int32_t result, const RunCounters& counters, std::FILE* out) {
  if (result != -1) {
    std::fprintf(out, "\nRepoint Run Completed!\n");
    std::fprintf(out, "Terminating Status: %d\n", result);
    if (result == WBT_STATUS_END_OF_FILE)
      std::fprintf(out, "(This is a normal EndOfFile condition.)\n");
  }
  std::fprintf(out, "Records Scanned: %lu\n", static_cast<unsigned long>(counters.records_scanned));
  std::fprintf(out, "Records Updated: %lu\n", static_cast<unsigned long>(counters.records_updated));
  std::fprintf(out, "Records Skipped: %lu\n", static_cast<unsigned long>(counters.records_skipped));
  std::fprintf(out, "Orphans Purged : %lu\n", static_cast<unsigned long>(counters.orphans_purged));
}

void ReportFailedClose(const char* memo_name, std::int32_t status, std::FILE* out) {
  std::fprintf(out,
               "Closing the memo file %s failed with status %d: the updates of this run may not "
               "have been kept in it.\n",
               memo_name, status);
}

}  // namespace repoint
