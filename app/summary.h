// The summary of a run, written once the memo file is closed, so that it
// counts what the disk holds: the completion lines, unless the pass was
// stopped with Esc (-1), then the four counts.
#ifndef REPOINT_APP_SUMMARY_H_
#define REPOINT_APP_SUMMARY_H_

#include <cstdint>
#include <cstdio>
#include <optional>

#include "btrieve/file_set.h"
#include "repair/run_counters.h"

namespace repoint {

// Ends the line that "Updating..." left open, unless Esc (-1) ended it
// already: the files are closed before the summary, and the debug lines of
// the close need a line of their own.
void EndProgressLine(std::int32_t result, std::FILE* out);

// After EndProgressLine: the completion lines with `result` as the
// terminating status, unless it is -1, then the four counts.
void WriteSummary(std::int32_t result, const RunCounters& counters, std::FILE* out);

// After a journaled repair or undo that the status `status` ended before
// its end: what to do next to finish it.
void ReportUnfinished(bool undo, std::int32_t status, std::FILE* out);

// After the summary, on `err`, when any skipped memo record keeps a
// pointer that is also the position of a note in the new note file: one
// line saying how many, so that they are not taken for that note's memos.
// `journal` names the journal that marks them, or is null; `preview` says
// what a repair would leave.
void ReportSkipsIntoNewNotes(const RunCounters& counters, const FileNames& names,
                             const char* journal, bool preview, std::FILE* err);

// After the memo file's Close failed with `status`: the record manager takes
// the file back to its last commit, at once, or, when the rollback fails too
// (a disk full, a file size limit), when the file is next opened. Says how
// many of the run's `counted` changes it holds (`held`, when a journal could
// tell) and what to do next, which depends on the cause and on whether a
// journal can finish the repair.
void ReportFailedClose(const char* memo_name, std::int32_t status, std::uint32_t counted,
                       std::optional<std::uint32_t> held, bool journaled, std::FILE* out);

}  // namespace repoint

#endif  // REPOINT_APP_SUMMARY_H_
