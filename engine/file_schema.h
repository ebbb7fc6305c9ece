// The SQL objects of a record manager file, and the check that a file holds
// those and nothing else.
//
// A file may come from anyone. SQLite runs what a database's schema holds: a
// trigger fires on the record manager's own writes (one that resets every
// rewritten pointer, or deletes other records, would do so behind requests
// that answer 0), a view or a changed index answers reads with rows the
// records do not hold. So a file is opened only when each of its objects is
// one this record manager creates, in the very words it creates it with:
// before the first read of a table of the file, and so before any of its SQL
// can run.
#ifndef REPOINT_ENGINE_FILE_SCHEMA_H_
#define REPOINT_ENGINE_FILE_SCHEMA_H_

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/file_definition.h"

namespace wbtrv32 {

// The statements that create a new file's tables and indexes, in order.
std::vector<std::string> SchemaStatements(const FileDefinition& definition);

// The objects found in a file whose every object is one of ours.
struct FoundSchema {
  std::size_t key_columns = 0;  // k0 ... k(key_columns - 1) in records
  // Per key column: whether its index is there, and whether it is unique.
  std::vector<bool> has_index, unique_index;
};

// Reads the file's schema (sqlite_master) and checks each object against
// ours. Returns 0 and fills `found`, or 2 with the first foreign or changed
// object named in the failure cause.
std::uint16_t CheckOwnObjects(sqlite3* db, FoundSchema* found);

// The objects found must be those of `definition`: a column per key, each
// unique key's unique index, and for a key that allows duplicates an index
// that is not unique, or none (set aside: see set_aside_indexes.h).
// Returns 0, or 2 with the cause.
std::uint16_t CheckSchemaAgrees(const FoundSchema& found, const FileDefinition& definition);

}  // namespace wbtrv32

#endif  // REPOINT_ENGINE_FILE_SCHEMA_H_
