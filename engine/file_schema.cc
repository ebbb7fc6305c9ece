/*
 * Builds the exact CREATE texts of this record manager's tables and indexes, and checks a file's
 * schema against those same texts. SchemaStatements gives them in order for a new file: the meta
 * table, the records table with one column per key, then one index per key. CheckOwnObjects reads
 * each sqlite_master row and refuses the file at the first object whose type, name, table and text
 * match none of these forms. It fills FoundSchema with the key column count and the kind of each
 * index found. CheckSchemaAgrees then compares that with the file's definition, so it runs only
 * after CheckOwnObjects has succeeded.
 */
#include "engine/file_schema.h"

#include <cstdlib>

#include "engine/failure_cause.h"
#include "engine/file_format.h"
#include "engine/sqlite_status.h"
#include "engine/statement.h"
#include "engine/transaction_mark.h"
#include "engine/wbtrv32.h"

namespace wbtrv32 {
namespace {

// SQLite keeps each CREATE statement as given, from CREATE on, without a
// trailing semicolon and with IF NOT EXISTS left out: these are the texts it
// keeps for ours.
const char kMetaTableSql[] =
    "CREATE TABLE meta(id INTEGER PRIMARY KEY CHECK (id = 0), "
    "min_record_length INTEGER NOT NULL, page_size INTEGER NOT NULL, "
    "file_flags INTEGER NOT NULL, next_position INTEGER NOT NULL, "
    "key_segments BLOB NOT NULL)";

// Appends one column per key after pos and data, so the stored text alone tells CheckOwnObjects
// how many key columns the table has.
std::string RecordsTableSql(std::size_t key_count) {
  std::string sql = "CREATE TABLE records(pos INTEGER PRIMARY KEY, data BLOB NOT NULL";
  for (std::size_t k = 0; k < key_count; ++k) sql += ", " + KeyColumn(k);
  return sql + ")";
}

// CheckOwnObjects accepts both forms for a key and tells them apart by comparing with each.
std::string KeyIndexSql(std::size_t key, bool unique) {
  return std::string(unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + KeyIndex(key) +
         " ON records(" + KeyColumn(key) + ")";
}

// Notes a cause naming the object and returns the status the header gives as 2, so the file is not
// opened.
std::uint16_t Foreign(const std::string& type, const std::string& name) {
  const std::string what = type + " \"" + name + "\"";
  NoteFailureCause(("the file holds a " + what +
                    " that this record manager did not create, and is not opened, so that none "
                    "of its SQL runs: drop the " +
                    what + " with SQLite's shell, or put back a copy of the file without it")
                       .c_str());
  return WBT_STATUS_IO_ERROR;
}

// The key number in an index name records_k<key>, or -1.
int IndexedKey(const std::string& name) {
  // The index name of key 0 without its last character, the key's digit: the part every key's
  // index name shares.
  const std::string prefix = KeyIndex(0).substr(0, KeyIndex(0).size() - 1);
  // Allows one to three characters after the prefix, enough for any key number below WBT_MAX_KEYS.
  if (name.size() <= prefix.size() || name.size() > prefix.size() + 3 ||
      name.compare(0, prefix.size(), prefix) != 0) {
    return -1;
  }
  const int key = std::atoi(name.c_str() + prefix.size());
  // Rebuilding the name from the number and comparing rejects texts atoi reads loosely:
  // "records_k07" or "records_k1x" would read as 7 or 1.
  return key < WBT_MAX_KEYS && KeyIndex(key) == name ? key : -1;
}

}  // namespace

std::vector<std::string> SchemaStatements(const FileDefinition& definition) {
  // Each index is unique unless the key's flags allow duplicates.
  std::vector<std::string> statements = {kMetaTableSql, RecordsTableSql(definition.keys.size())};
  for (std::size_t k = 0; k < definition.keys.size(); ++k) {
    statements.push_back(KeyIndexSql(k, (definition.keys[k].flags & WBT_KEY_DUPLICATES) == 0));
  }
  return statements;
}

std::uint16_t CheckOwnObjects(sqlite3* db, FoundSchema* found) {
  Statement query;
  int result = query.Prepare(db, "SELECT type, name, tbl_name, sql FROM sqlite_master");
  if (result != SQLITE_OK) return StatusFromSqlite(db, result);
  bool has_meta = false, has_records = false;
  // Indexes may come before their table: checked against its columns after.
  std::vector<int> indexed_keys;
  while ((result = sqlite3_step(query.get())) == SQLITE_ROW) {
    const auto text = [&](int column) {
      const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(query.get(), column));
      // A NULL column reads as empty, which matches none of our texts, so such an object is
      // treated as foreign.
      return std::string(value == nullptr ? "" : value);
    };
    const std::string type = text(0), name = text(1), table = text(2), sql = text(3);
    if (type == "table" && name == "meta" && table == name && sql == kMetaTableSql) {
      has_meta = true;
      continue;
    }
    // The mark table is accepted when present, but its absence is no error.
    if (type == "table" && name == "mark" && table == name && sql == kMarkTableSql) continue;
    if (type == "table" && name == "records" && table == name) {
      std::size_t keys = 0;
      while (keys <= WBT_MAX_KEYS && sql != RecordsTableSql(keys)) ++keys;
      if (keys > WBT_MAX_KEYS) return Foreign(type, name);
      found->key_columns = keys;
      has_records = true;
      continue;
    }
    const int key = IndexedKey(name);
    if (type == "index" && key >= 0 && table == "records" &&
        (sql == KeyIndexSql(key, true) || sql == KeyIndexSql(key, false))) {
      // Grows both vectors together: an index of key 3 seen first sizes them to 4.
      if (found->has_index.size() <= static_cast<std::size_t>(key)) {
        found->has_index.resize(key + 1);
        found->unique_index.resize(key + 1);
      }
      found->has_index[key] = true;
      found->unique_index[key] = sql == KeyIndexSql(key, true);
      indexed_keys.push_back(key);
      continue;
    }
    return Foreign(type, name);
  }
  // Stepping stopped on an error rather than at the end of the rows.
  if (result != SQLITE_DONE) return StatusFromSqlite(db, result);
  if (!has_meta || !has_records) {
    NoteFailureCause("the file lacks the meta or the records table of this record manager");
    return WBT_STATUS_IO_ERROR;
  }
  // An index on a key column the records table lacks is foreign; checked only now, since the
  // records row may come after its indexes.
  for (const int key : indexed_keys) {
    if (static_cast<std::size_t>(key) >= found->key_columns) return Foreign("index", KeyIndex(key));
  }
  // Pads or trims to one entry per key column, so a key with no index reads false in both.
  found->has_index.resize(found->key_columns);
  found->unique_index.resize(found->key_columns);
  return WBT_STATUS_SUCCESS;
}

std::uint16_t CheckSchemaAgrees(const FoundSchema& found, const FileDefinition& definition) {
  if (found.key_columns != definition.keys.size()) {
    NoteFailureCause(
        "the records table has a column per key for another count of keys than the "
        "file's definition");
    return WBT_STATUS_IO_ERROR;
  }
  for (std::size_t k = 0; k < definition.keys.size(); ++k) {
    const bool unique = (definition.keys[k].flags & WBT_KEY_DUPLICATES) == 0;
    // A found index must match the key's uniqueness; a missing one fails only for a unique key,
    // since a key allowing duplicates may have its index set aside.
    if (found.has_index[k] ? found.unique_index[k] != unique : unique) {
      NoteFailureCause(("key " + std::to_string(k) + " has no " +
                        (unique ? "unique index " : "index allowing duplicates ") + KeyIndex(k) +
                        ", as its definition requires")
                           .c_str());
      return WBT_STATUS_IO_ERROR;
    }
  }
  return WBT_STATUS_SUCCESS;
}

}  // namespace wbtrv32
