// repoint: repairs the memo pointers of a memo file after its note table was
// rebuilt. See app/run_driver.h for the run and app/exit_status.h for how
// its result becomes the exit status.
#include <cstdio>

#include "app/exit_status.h"
#include "app/run_driver.h"
#include "platform/console.h"
#include "platform/console_message.h"

namespace {

// A run that went to its end but could not write all it had to say must not
// read as a whole success: whoever reads its exit status has no summary.
repoint::RunResult ResultAfterOutput(const repoint::RunResult& result) {
  if (result.kind != repoint::RunResult::Kind::kFinished ||
      repoint::PendingStop() != repoint::StopCause::kOutputFailed) {
    return result;
  }
  repoint::PrintMessage(
      stderr,
      "Repoint went through the whole memo file and closed every file, but %s, so its "
      "summary may be missing; it ends with exit status 255 rather than 9.\n",
      repoint::FailedStreamReason());
  return repoint::RunResult::Stopped();
}

// A file grown to the size limit of the process makes the record manager's
// writes fail with a status that reads as an I/O error or damage. A pass
// that stopped at a record's turn said why; one that ended on the failed
// write did not.
void ExplainFileSizeLimit(const repoint::RunResult& result) {
  if (result.kind != repoint::RunResult::Kind::kStatus ||
      repoint::PendingStop() != repoint::StopCause::kFileSizeLimit) {
    return;
  }
  repoint::PrintMessage(
      stderr,
      "A file reached the size limit set for this process (ulimit -f): that, not damage, is why "
      "the writes above failed. Raise the limit, then run the same command again.\n");
}

}  // namespace

int main(int argc, char** argv) {
  repoint::GuardStandardStreams();
  const repoint::RunResult result = repoint::RunRepoint(argc, argv);
  ExplainFileSizeLimit(result);
  return repoint::ExitStatus(ResultAfterOutput(result));
}
