/*
 * Maps a record manager status to fixed words by a linear search of one table, and builds the
 * "status N (words)" text that reports use. A status absent from the table reads as "unknown
 * status". StatusMeaning gives the bare words or null, and DescribeStatus wraps either into the
 * full phrase.
 */
#include "btrieve/status_words.h"

#include "engine/wbtrv32.h"

namespace repoint {
namespace {

// One table row; the words are string literals, so the pointers StatusMeaning returns stay valid
// for the whole run.
struct StatusWords {
  std::int32_t status;
  const char* words;
};

// The WBT_STATUS_ constants come from the engine's header, and the three kStatus ones from
// status_words.h, for statuses only the platform's manager returns. A status listed twice would
// always get its first row's words.
constexpr StatusWords kStatusWords[] = {
    {WBT_STATUS_SUCCESS, "success"},
    {WBT_STATUS_INVALID_OPERATION, "invalid operation"},
    {WBT_STATUS_IO_ERROR, "I/O error or damaged file"},
    {WBT_STATUS_FILE_NOT_OPEN, "file not open"},
    {WBT_STATUS_KEY_NOT_FOUND, "key value not found"},
    {WBT_STATUS_DUPLICATE_KEY, "duplicate key value"},
    {WBT_STATUS_INVALID_KEY_NUMBER, "invalid key number"},
    {WBT_STATUS_NO_CURRENT_RECORD, "no current record"},
    {WBT_STATUS_END_OF_FILE, "end of file"},
    {WBT_STATUS_KEY_FIELD_MODIFIED, "a non-modifiable key's value changed"},
    {WBT_STATUS_INVALID_FILE_NAME, "invalid file name"},
    {WBT_STATUS_FILE_NOT_FOUND, "file not found"},
    {WBT_STATUS_FOREIGN_JOURNAL, "the journal beside the file is not its own"},
    {WBT_STATUS_ROLLBACK_PENDING, "a stopped writer's journal waits to be rolled back"},
    {WBT_STATUS_DISK_FULL, "disk full"},
    {WBT_STATUS_MANAGER_NOT_LOADED, "record manager not loaded"},
    {WBT_STATUS_KEY_BUFFER_TOO_SHORT, "key buffer too short"},
    {WBT_STATUS_DATA_BUFFER_TOO_SHORT, "data buffer too short"},
    {WBT_STATUS_INVALID_PAGE_SIZE, "invalid page size"},
    {WBT_STATUS_INVALID_KEY_COUNT, "too many keys or segments"},
    {WBT_STATUS_INVALID_KEY_POSITION, "a key segment ends past the longest record"},
    {WBT_STATUS_INVALID_RECORD_LENGTH, "invalid record length"},
    {WBT_STATUS_INVALID_KEY_LENGTH, "invalid key length or type"},
    {WBT_STATUS_NOT_A_RECORD_MANAGER_FILE, "not a file of this record manager"},
    {WBT_STATUS_INVALID_POSITION, "no record at that position"},
    {WBT_STATUS_READ_ONLY, "file is read-only"},
    {WBT_STATUS_CHANGED_BY_ANOTHER, "record changed by another process"},
    {WBT_STATUS_INDEXES_PENDING, "a stopped writer's indexes wait to be built"},
    {WBT_STATUS_FILE_EXISTS, "file already exists"},
    {kStatusRecordConflict, "record changed by another process since it was read"},
    {kStatusRecordLocked, "record or page locked by another process"},
    {WBT_STATUS_FILE_LOCKED, "file locked by another process"},
    {WBT_STATUS_FILE_TABLE_FULL, "the process may open no more files"},
    {kStatusIncompatibleMode, "file open in an incompatible mode"},
    {WBT_STATUS_PERMISSION_DENIED, "permission denied"},
    {WBT_STATUS_DEVICE_UNAVAILABLE, "the file's disk or network share cannot be reached"},
    {WBT_STATUS_OUT_OF_MEMORY, "out of memory"},
};

}  // namespace

// Compares the full 32-bit value, so a negative status such as -1 finds no row and yields null.
const char* StatusMeaning(std::int32_t status) {
  for (const StatusWords& entry : kStatusWords) {
    if (entry.status == status) return entry.words;
  }
  return nullptr;
}

// E.g. 46 gives "status 46 (file is read-only)", and 32767, which is not in the table, gives
// "status 32767 (unknown status)".
std::string DescribeStatus(std::int32_t status) {
  const char* const words = StatusMeaning(status);
  return "status " + std::to_string(status) + " (" + (words != nullptr ? words : "unknown status") +
         ")";
}

}  // namespace repoint
