#include "engine/connection.h"

#include "engine/os_file.h"
#include "engine/sqlite_status.h"
#include "engine/wbtrv32.h"

namespace wbtrv32 {

std::uint16_t OpenConnection(const char* path, int flags, sqlite3** db) {
  *db = nullptr;
  int result =
      sqlite3_open_v2(SqliteFileName(path).c_str(), db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (result == SQLITE_OK) {
    sqlite3_extended_result_codes(*db, 1);
    // Nothing stored in a file may act on its own: no trigger fires, no view
    // is read, no function of the schema runs that could touch anything
    // beyond its arguments, and the schema itself cannot be written by SQL.
    // The file's objects are checked too (file_schema.h); these settings
    // are the second wall behind that check.
    const int settings[][2] = {{SQLITE_DBCONFIG_DEFENSIVE, 1},
                               {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
                               {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
                               {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
                               {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0}};
    for (const auto& setting : settings) {
      if (result == SQLITE_OK) {
        result = sqlite3_db_config(*db, setting[0], setting[1], static_cast<int*>(nullptr));
      }
    }
  }
  if (result == SQLITE_OK) return WBT_STATUS_SUCCESS;
  // Without memory SQLite may give no connection at all.
  const std::uint16_t status =
      *db == nullptr ? StatusFromSqlite(nullptr, SQLITE_NOMEM) : StatusFromSqlite(*db, result);
  sqlite3_close(*db);
  *db = nullptr;
  return status;
}

}  // namespace wbtrv32
