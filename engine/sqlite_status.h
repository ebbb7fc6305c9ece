// The record manager status for a SQLite result code.
#ifndef REPOINT_ENGINE_SQLITE_STATUS_H_
#define REPOINT_ENGINE_SQLITE_STATUS_H_

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "engine/failure_cause.h"
#include "engine/os_file.h"
#include "engine/wbtrv32.h"

namespace wbtrv32 {

// Maps a failing result code (not OK, ROW or DONE) of a request on the open
// connection `db` (null: none): constraint 5, full 18, read-only 46, busy or
// locked 85, not a database 30, no memory 101; a file that could not be
// opened or read by the system takes the status of the system's error
// (descriptors exhausted 86, memory 101, a disk or share out of reach 95:
// see StatusOfSystemError); everything else (corruption, I/O) 2. A file left
// with an unfinished transaction by a killed writer cannot be read by a user
// who may not write it (the transaction must be undone first): 2, not 46.
// SQLite's words for the result, and the system's for the call that failed
// under it, become the request's failure cause.
inline std::uint16_t StatusFromSqlite(sqlite3* db, int result) {
  const int primary = result & 0xFF;
  const int system_error = db != nullptr && (primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR)
                               ? sqlite3_system_errno(db)
                               : 0;
  std::string cause = sqlite3_errstr(result);
  if (system_error != 0) cause += " (" + SystemErrorText(system_error) + ")";
  NoteFailureCause(cause.c_str());
  if (result == SQLITE_READONLY_ROLLBACK || result == SQLITE_READONLY_RECOVERY) {
    return WBT_STATUS_IO_ERROR;
  }
  if (result == SQLITE_IOERR_NOMEM) return WBT_STATUS_OUT_OF_MEMORY;
  if (system_error != 0) {
    if (const std::uint16_t status = StatusOfSystemError(system_error); status != 0) return status;
  }
  switch (primary) {
    case SQLITE_CONSTRAINT:
      return WBT_STATUS_DUPLICATE_KEY;
    case SQLITE_FULL:
      return WBT_STATUS_DISK_FULL;
    case SQLITE_READONLY:
      return WBT_STATUS_READ_ONLY;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return WBT_STATUS_FILE_LOCKED;
    case SQLITE_NOTADB:
      return WBT_STATUS_NOT_A_RECORD_MANAGER_FILE;
    case SQLITE_NOMEM:
      return WBT_STATUS_OUT_OF_MEMORY;
    default:
      return WBT_STATUS_IO_ERROR;
  }
}

}  // namespace wbtrv32

#endif  // REPOINT_ENGINE_SQLITE_STATUS_H_
