// RecordFile::Verify: the whole-file check behind wbtrv32_check_file.
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/file_format.h"
#include "engine/record_file.h"
#include "engine/sqlite_status.h"
#include "engine/wbtrv32.h"

namespace wbtrv32 {

// Has indexes_ build the file's indexes before anything is compared, so a failure there returns at
// once with SQLite's last message in `problem`. When the page cache is not sized for writing, it
// is raised to kCheckKib only for the check and then set back to the reading size, whatever the
// check answers. A cache already sized for writing is left as it is.
std::uint16_t RecordFile::Verify(std::string* problem) {
  if (const std::uint16_t status = indexes_.Build(); status != WBT_STATUS_SUCCESS) {
    *problem = "the file's indexes cannot be built anew: " + std::string(sqlite3_errmsg(db_));
    return status;
  }
  // Set back on every outcome, success or not, so a reader that goes on afterwards keeps the small
  // cache that the record caches allow it.
  if (!page_cache_.sized_for_writing()) {
    page_cache_.SetKib(PageCache::kCheckKib);
    const std::uint16_t status = VerifyContents(problem);
    page_cache_.SizeForReading();
    return status;
  }
  return VerifyContents(problem);
}

namespace {

// Runs SQLite's `check` (integrity_check or quick_check) on `db`. Returns 0,
// or 2 with its first finding in `problem`. A check that cannot run (no
// memory for it, no descriptor for its temporary file) has found nothing:
// it answers the status of that cause, not 2, since the file is not known to
// be damaged.
std::uint16_t SqliteCheck(sqlite3* db, const char* check, std::string* problem) {
  Statement query;
  // The argument 1 limits SQLite to one finding, so the first row is the whole verdict and
  // `problem` holds at most one cause.
  int result = query.Prepare(db, std::string("PRAGMA ") + check + "(1)");
  if (result == SQLITE_OK) result = sqlite3_step(query.get());
  // A check that runs but returns no row gives no verdict to read. It is answered like a finding,
  // not like success.
  if (result == SQLITE_DONE) {
    *problem = "SQLite's integrity check gave no answer";
    return WBT_STATUS_IO_ERROR;
  }
  if (result != SQLITE_ROW) {
    *problem = "SQLite cannot check the file: " + std::string(sqlite3_errmsg(db));
    return StatusFromSqlite(db, result);
  }
  const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(query.get(), 0));
  // Anything but exactly "ok" is a finding, and a NULL text counts as one too.
  if (verdict == nullptr || std::strcmp(verdict, "ok") != 0) {
    *problem = "SQLite's integrity check: " + std::string(verdict ? verdict : "no answer");
    // A page the check could not fetch is not known to be damaged: the code
    // of the failed fetch says why (7: no memory for the page).
    constexpr char kFetchFailed[] = "unable to get the page. error code=";
    // The text after the prefix is SQLite's code for the failed fetch: sizeof kFetchFailed - 1
    // skips the prefix without its terminating zero, and atoi reads the number. Only a code that
    // maps to a status other than the damage status replaces the finding.
    if (const char* fetch = verdict ? std::strstr(verdict, kFetchFailed) : nullptr) {
      const std::uint16_t status =
          StatusFromSqlite(nullptr, std::atoi(fetch + sizeof kFetchFailed - 1));
      if (status != WBT_STATUS_IO_ERROR) {
        *problem = "SQLite cannot check the file: " + std::string(verdict);
        return status;
      }
    }
    return WBT_STATUS_IO_ERROR;
  }
  return WBT_STATUS_SUCCESS;
}

}  // namespace

std::uint16_t RecordFile::CheckStructure(std::string* problem) {
  return SqliteCheck(db_, "quick_check", problem);
}

// Runs SQLite's full check, then this file's own rules. Each key must have its index, unique
// exactly when the definition says so. Each record, in position order, must have a position in the
// file's range, be stored as bytes, have a length within bounds, and match every key column
// derived from its data. The first problem found ends the check.
std::uint16_t RecordFile::VerifyContents(std::string* problem) {
  if (const std::uint16_t status = SqliteCheck(db_, "integrity_check", problem);
      status != WBT_STATUS_SUCCESS) {
    return status;
  }
  Statement query;

  // The index-list query is prepared anew for each key and bound to that key's index name. A
  // missing row or a uniqueness that differs from the definition is a finding.
  for (std::size_t k = 0; k < definition_.keys.size(); ++k) {
    const std::string index = KeyIndex(k);
    const bool unique = (definition_.keys[k].flags & WBT_KEY_DUPLICATES) == 0;
    if (query.Prepare(db_, "SELECT \"unique\" FROM pragma_index_list('records') WHERE name = ?1") !=
        SQLITE_OK) {
      *problem = "cannot list the indexes";
      return WBT_STATUS_IO_ERROR;
    }
    sqlite3_bind_text(query.get(), 1, index.c_str(), -1, SQLITE_TRANSIENT);
    // Comparing the two booleans catches both a non-unique index for a unique key and a unique
    // index for a key with duplicates.
    if (sqlite3_step(query.get()) != SQLITE_ROW ||
        (sqlite3_column_int(query.get(), 0) != 0) != unique) {
      *problem =
          "key " + std::to_string(k) + " has no " + (unique ? "unique " : "") + "index " + index;
      return WBT_STATUS_IO_ERROR;
    }
  }

  // Columns 0 and 1 are pos and data, so key k is read from column k + 2 below.
  std::string columns = "pos, data";
  for (std::size_t k = 0; k < definition_.keys.size(); ++k) columns += ", " + KeyColumn(k);
  if (query.Prepare(db_, "SELECT " + columns + " FROM records ORDER BY pos") != SQLITE_OK) {
    *problem = "cannot read the records: " + std::string(sqlite3_errmsg(db_));
    return WBT_STATUS_IO_ERROR;
  }
  int result;
  StoredKey expected;
  while ((result = sqlite3_step(query.get())) == SQLITE_ROW) {
    sqlite3_stmt* row = query.get();
    const std::int64_t position = sqlite3_column_int64(row, 0);
    const std::string where = "the record at position " + std::to_string(position);
    // The same range that InPositionRange holds walks to: at least the page size, below
    // next_position_, and not above kMaxPosition.
    if (sqlite3_column_type(row, 0) != SQLITE_INTEGER || position < definition_.page_size ||
        position >= next_position_ || position > kMaxPosition) {
      *problem = where + " lies outside the file's positions";
      return WBT_STATUS_IO_ERROR;
    }
    const auto length = static_cast<std::uint32_t>(sqlite3_column_bytes(row, 1));
    // Only non-empty data must be a blob. An empty value of any type passes here and is then
    // judged by the length check below.
    if (sqlite3_column_type(row, 1) != SQLITE_BLOB && length != 0) {
      *problem = where + " is not stored as bytes";
      return WBT_STATUS_IO_ERROR;
    }
    if (length < definition_.record_min || length > WBT_MAX_RECORD_LENGTH) {
      *problem = where + " has an invalid length of " + std::to_string(length) + " bytes";
      return WBT_STATUS_IO_ERROR;
    }
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(row, 1));
    // `expected` is reused for every key of every row. Each value is derived from the record's
    // bytes and compared with the stored column.
    for (std::size_t k = 0; k < definition_.keys.size(); ++k) {
      StoredKeyFromRecord(definition_, definition_.keys[k], data, &expected);
      if (!ColumnHoldsStoredKey(row, static_cast<int>(k + 2), expected)) {
        *problem = where + " has a key " + std::to_string(k) + " entry that does not match it";
        return WBT_STATUS_IO_ERROR;
      }
    }
  }
  // The loop stops on any result but a row. Only SQLITE_DONE means that every record was read.
  if (result != SQLITE_DONE) {
    *problem = "reading the records failed: " + std::string(sqlite3_errmsg(db_));
    return WBT_STATUS_IO_ERROR;
  }
  return WBT_STATUS_SUCCESS;
}

}  // namespace wbtrv32
