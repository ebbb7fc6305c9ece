// The record manager status for a SQLite result code.
#ifndef REPOINT_ENGINE_SQLITE_STATUS_H_
#define REPOINT_ENGINE_SQLITE_STATUS_H_

#include <sqlite3.h>

#include <cstdint>

#include "engine/failure_cause.h"
#include "engine/wbtrv32.h"

namespace wbtrv32 {

// Maps a failing result code (not OK, ROW or DONE) of a request on an open
// file: constraint 5, full 18, read-only 46, busy or locked 85, not a
// database 30, everything else (corruption, I/O) 2. A file left with an
// unfinished transaction by a killed writer cannot be read by a user who may
// not write it (the transaction must be undone first): 2, not 46. SQLite's
// words for the result become the request's failure cause.
inline std::uint16_t StatusFromSqlite(int result) {
  NoteFailureCause(sqlite3_errstr(result));
  if (result == SQLITE_READONLY_ROLLBACK || result == SQLITE_READONLY_RECOVERY) {
    return WBT_STATUS_IO_ERROR;
  }
  switch (result & 0xFF) {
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
    default:
      return WBT_STATUS_IO_ERROR;
  }
}

}  // namespace wbtrv32

#endif  // REPOINT_ENGINE_SQLITE_STATUS_H_
