// The line that follows a message giving a bare status: it names the file
// and says the status in words, with the record manager's own cause where
// the words leave it open, in the words recmgr uses:
//   repoint: cannot open for reading nope.dat: status 12 (file not found)
// One such line is written for each failed request that a message reports:
// by the guarded call after its own report, otherwise by the caller after
// its message.
#ifndef REPOINT_BTRIEVE_FAILURE_REPORT_H_
#define REPOINT_BTRIEVE_FAILURE_REPORT_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "btrieve/failure_cause.h"
#include "btrieve/file_table.h"

namespace repoint {

// What the request `operation` (opened with `key_number` for an Open) does,
// as the words after "cannot": "open for reading", "update a record of".
const char* OperationWords(std::uint16_t operation, std::int16_t key_number);

// Writes "repoint: cannot WHAT FILE: status N (words)", then ": CAUSE" when
// `cause`, the record manager's, tells more than the words (an I/O error or
// damage, a status without words), and a line end.
void WriteFailureLine(std::FILE* err, const char* what, const char* file, std::int32_t status,
                      const std::string& cause);

// The line for the request that `block` carried. Reset and Stop release
// every file the process holds, whichever block carries them, and a
// failure may come from any of those files: their line names none.
void WriteRequestFailureLine(std::FILE* err, const FileControlBlock& block, std::int32_t status,
                             const std::string& cause);

// After a caller's message that gives `status`, which the last request on
// `block` returned: the line for that request, unless the guarded call
// wrote it already (GuardedCall::Reports). `cause` is the record manager's
// for that request.
void ExplainStatus(std::FILE* err, const FileControlBlock& block, std::int32_t status,
                   const std::string& cause = LastFailureCause());

}  // namespace repoint

#endif  // REPOINT_BTRIEVE_FAILURE_REPORT_H_
