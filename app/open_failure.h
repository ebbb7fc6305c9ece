// What a failed open of the three files means, where the status alone would
// leave the user guessing: the statuses of a file that a stopped writer left
// unfinished, or that stands beside a journal not its own.
#ifndef REPOINT_APP_OPEN_FAILURE_H_
#define REPOINT_APP_OPEN_FAILURE_H_

#include <cstdint>
#include <cstdio>

namespace repoint {

// Writes, after "Unable to Open Files", what happened and what to do for
// statuses 14, 15 and 56; nothing for the others, whose report stands above.
void ExplainOpenFailure(std::int32_t status, std::FILE* out);

// Writes, after a failed Open or Stat of the memo file with status 2, what
// may have damaged it and what to do: a stopped run's unfinished changes
// stay in the file once its journal (MemoFile-journal) is deleted, and only
// the copy taken before the run, with the repair's own journal
// (MemoFile.repoint) when there is one, brings the repair to its end.
void ExplainDamagedMemoFile(const char* memo, std::FILE* out);

}  // namespace repoint

#endif  // REPOINT_APP_OPEN_FAILURE_H_
