#include "repair/change_failure.h"

#include "btrieve/status_words.h"
#include "engine/wbtrv32.h"
#include "platform/console_message.h"

namespace repoint {
namespace {

struct RepeatingFailure {
  std::int32_t status;
  const char* cause;
};

// Why each of these would fail the next record too.
constexpr RepeatingFailure kRepeatingFailures[] = {
    // The record manager does not carry out changes on this file at all.
    {WBT_STATUS_INVALID_OPERATION, "the record manager does not carry out this change"},
    // The disk or the file itself fails, and the next write goes to it too.
    {WBT_STATUS_IO_ERROR, "an I/O error, or the file is damaged"},
    {WBT_STATUS_FILE_NOT_OPEN, "the file is not open"},
    // Every repointed record changes the same key field.
    {WBT_STATUS_KEY_FIELD_MODIFIED,
     "the memo pointer lies in a key of the memo file whose values may not change"},
    // No room for this record means no room for the next; the record
    // manager may also have rolled back what it had not committed.
    {WBT_STATUS_DISK_FULL, "the disk is full"},
    // The file, its directory or its file system may not be written.
    {WBT_STATUS_READ_ONLY, "the file, its directory or its file system may not be written"},
    {WBT_STATUS_PERMISSION_DENIED, "the user may not write the file"},
    // Another process writes the file or holds it; the next record is in
    // the same file.
    {WBT_STATUS_CHANGED_BY_ANOTHER, "another process changed the file"},
    {kStatusRecordConflict, "another process changed the file"},
    {kStatusRecordLocked, "another process holds records or pages of the file locked"},
    {WBT_STATUS_FILE_LOCKED, "another process holds the file locked"},
    {kStatusIncompatibleMode, "the file is open in a mode that does not allow the change"},
};

}  // namespace

bool FailureConcernsOneRecord(std::int32_t status) {
  return status == WBT_STATUS_DUPLICATE_KEY || status == WBT_STATUS_NO_CURRENT_RECORD ||
         status == WBT_STATUS_DATA_BUFFER_TOO_SHORT || status == WBT_STATUS_INVALID_RECORD_LENGTH ||
         status == WBT_STATUS_INVALID_POSITION;
}

const char* RepeatingFailureCause(std::int32_t status) {
  for (const RepeatingFailure& failure : kRepeatingFailures) {
    if (failure.status == status) return failure.cause;
  }
  // A status not known to concern one record is taken to concern the file:
  // stopping costs a rerun, going on may cost a line for every record.
  return "a failure that does not concern this record alone";
}

std::int32_t ChangeFailures::Failed(std::int32_t status, RunCounters& counters) {
  ++counters.changes_failed;
  if (first_status_ == 0) first_status_ = status;
  if (FailureConcernsOneRecord(status)) return 0;
  PrintMessage(err_,
               "\nThe memo file %s cannot be changed (status %d: %s), and every further memo "
               "record would fail alike, so the run stops at this record and leaves the rest of "
               "the file as it was.\n",
               table_.blocks[kMemoSlot].file_name, status, RepeatingFailureCause(status));
  return status;
}

std::int32_t ChangeFailures::Ended(std::int32_t result, const RunCounters& counters) const {
  if (counters.changes_failed == 0) return result;
  PrintMessage(err_,
               "\nChanges Failed : %lu memo records, each left as it was (counted as scanned "
               "only).\n",
               static_cast<unsigned long>(counters.changes_failed));
  return result == WBT_STATUS_END_OF_FILE ? first_status_ : result;
}

}  // namespace repoint
