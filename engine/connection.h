// A record manager file's SQLite connection, opened and set up the one way
// every connection of the library is.
#ifndef REPOINT_ENGINE_CONNECTION_H_
#define REPOINT_ENGINE_CONNECTION_H_

#include <sqlite3.h>

#include <cstdint>
#include <memory>

namespace wbtrv32 {

// Opens the SQLite database at `path` (SQLITE_OPEN_ flags in `flags`) into
// `*db`, set up so that a file cannot make it run SQL of its own, and with
// extended result codes. Only this connection is set up: SQLite's
// process-wide configuration belongs to the program that loads the library.
// Returns a status; on failure `*db` is closed and null, and the cause noted.
std::uint16_t OpenConnection(const char* path, int flags, sqlite3** db);

// Closes a connection when its owner goes. SQLite closes none that still has
// a prepared statement: its holder must go first.
struct CloseConnection {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using OwnedConnection = std::unique_ptr<sqlite3, CloseConnection>;

}  // namespace wbtrv32

#endif  // REPOINT_ENGINE_CONNECTION_H_
