/*
 * Creates, opens and serves a record file kept in an SQLite database: table records holds each
 * record by position, with one column and one index per key, and table meta holds the definition
 * and the next position to give. Open takes the OS lock and inspects the journal before SQLite
 * sees the file; Load then checks the file's identity and schema and prepares the statements.
 * Reads try read_cache_ first, and an answer of no such record or end of walk is confirmed by a
 * check of the file. Writes clear the caches, run inside transaction_ and advance next_position_,
 * which BeforeCommit saves and RolledBack reads back.
 */
#include "engine/record_file.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "engine/connection.h"
#include "engine/file_format.h"
#include "engine/file_schema.h"
#include "engine/journal_owner.h"
#include "engine/sqlite_status.h"
#include "engine/wbtrv32.h"

namespace wbtrv32 {
namespace {

// The length is rounded up to a multiple of 4, then kRecordOverhead is added. For example,
// position 4096 and length 61 give 4096 + 64 + kRecordOverhead.
std::int64_t NextPositionAfter(std::int64_t position, std::uint32_t length) {
  return position + ((std::int64_t{length} + 3) & ~std::int64_t{3}) + kRecordOverhead;
}

}  // namespace

std::uint16_t RecordFile::Create(const char* path, const FileDefinition& definition) {
  OsFile lock_file;
  const std::uint16_t created = lock_file.CreateNew(path);
  if (created != WBT_STATUS_SUCCESS) return created;
  lock_file.Lock(true);
  sqlite3* db = nullptr;
  std::uint16_t status = OpenConnection(path, SQLITE_OPEN_READWRITE, &db);
  int result = SQLITE_OK;
  if (status == WBT_STATUS_SUCCESS) {
    // The page size is set before any table exists, while the database is still empty, so that it
    // takes effect.
    std::string setup = "PRAGMA page_size = " + std::to_string(kSqlitePageSize) +
                        "; PRAGMA application_id = " + std::to_string(kApplicationId) +
                        "; PRAGMA user_version = " + std::to_string(kFormatVersion) + "; BEGIN";
    for (const std::string& statement : SchemaStatements(definition)) setup += "; " + statement;
    setup += "; ";
    setup += kMarkTableSql;
    result = sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr);
  }
  if (status == WBT_STATUS_SUCCESS && result == SQLITE_OK) {
    result = WriteMark(db, TransactionMark::ForNewFile());
  }
  if (status == WBT_STATUS_SUCCESS && result == SQLITE_OK) {
    Statement meta;
    result = meta.Prepare(db, "INSERT INTO meta VALUES (0, ?1, ?2, ?3, ?4, ?5)");
    if (result == SQLITE_OK) {
      const std::vector<std::uint8_t> segments = EncodeSegments(definition);
      sqlite3_bind_int(meta.get(), 1, definition.min_record_length);
      sqlite3_bind_int(meta.get(), 2, definition.page_size);
      sqlite3_bind_int(meta.get(), 3, definition.file_flags);
      // next_position starts at the page size, the lowest position that Load and InPositionRange
      // allow.
      sqlite3_bind_int64(meta.get(), 4, definition.page_size);
      // A file without keys has an empty segment list: a blob still, not NULL.
      static const std::uint8_t kNone = 0;
      sqlite3_bind_blob(meta.get(), 5, segments.empty() ? &kNone : segments.data(),
                        static_cast<int>(segments.size()), SQLITE_TRANSIENT);
      result = sqlite3_step(meta.get());
      if (result == SQLITE_DONE) result = SQLITE_OK;
    }
  }
  if (status == WBT_STATUS_SUCCESS && result == SQLITE_OK) {
    result = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  // SQLite's result is turned into a status only when the connection opened; otherwise the open's
  // own status stands.
  if (status == WBT_STATUS_SUCCESS && result != SQLITE_OK) status = StatusFromSqlite(db, result);
  sqlite3_close(db);
  // This also runs when the open failed, so a failed create leaves no half-made file.
  if (status != WBT_STATUS_SUCCESS) RemoveFile(path);
  return status;
}

// The lock is exclusive only when writing was asked for and the OS file may be written. The order
// matters: lock, journal, connection, Load, set-aside indexes, mark. `*file` is set only on
// success; on failure `opened` is destroyed, and its destructor calls Finish.
std::uint16_t RecordFile::Open(const char* path, bool for_writing,
                               std::unique_ptr<RecordFile>* file) {
  auto lock_file = std::make_unique<OsFile>();
  std::uint16_t status = lock_file->OpenExisting(path);
  if (status != WBT_STATUS_SUCCESS) return status;
  const bool writable = lock_file->may_write();
  const bool exclusive = for_writing && writable;
  status = lock_file->Lock(exclusive);
  if (status != WBT_STATUS_SUCCESS) return status;
  // Before SQLite opens the file: it would roll any journal it finds back.
  // Under the lock, no writer of this library can add one meanwhile.
  const JournalInspection journal = InspectJournal(path);
  if (journal.verdict == JournalInspection::kForeign) {
    const std::string cause = "the journal " + JournalPath(path) +
                              " is not this file's: " + journal.cause +
                              "; it was not applied, and the file and the journal are as they "
                              "were (recmgr journal tells whose it is and sets it aside)";
    NoteFailureCause(cause.c_str());
    return WBT_STATUS_FOREIGN_JOURNAL;
  }
  // A journal waiting to be rolled back is applied only by an exclusive open, because SQLite would
  // apply it on opening. Any other open refuses before the connection exists.
  if (journal.verdict == JournalInspection::kRollBack && !exclusive) {
    NoteFailureCause(
        "a writer stopped before its last commit, and its journal must be rolled back onto the "
        "file by a user who may write it, opening it once for writing (e.g. recmgr check "
        "--repair); this read-only open left the file and the journal as they were");
    return WBT_STATUS_ROLLBACK_PENDING;
  }
  sqlite3* db = nullptr;
  status = OpenConnection(path, writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, &db);
  if (status != WBT_STATUS_SUCCESS) return status;
  std::unique_ptr<RecordFile> opened(new RecordFile(std::move(lock_file), db, writable, exclusive));
  status = opened->Load();
  if (status == WBT_STATUS_SUCCESS) status = opened->indexes_.FindLeftAside();
  // Set-aside indexes are found before the exclusivity test, so a reader learns why it was refused
  // rather than reading a file without them.
  if (status == WBT_STATUS_SUCCESS && opened->indexes_.aside() && !exclusive) {
    // A read-only open writes nothing: building them is a writer's work.
    NoteFailureCause(
        "a writer stopped before building this file's indexes; open it once for writing, e.g. "
        "recmgr check --repair (the file is sound, and was left as it was)");
    status = WBT_STATUS_INDEXES_PENDING;
  }
  // Only an exclusive open ensures the mark here. A shared open that later takes the lock does it
  // in LockForWriting.
  if (status == WBT_STATUS_SUCCESS && exclusive) status = opened->transaction_.EnsureMark();
  if (status != WBT_STATUS_SUCCESS) return status;
  *file = std::move(opened);
  return WBT_STATUS_SUCCESS;
}

RecordFile::RecordFile(std::unique_ptr<OsFile> lock_file, sqlite3* db, bool writable,
                       bool exclusive)
    : lock_file_(std::move(lock_file)),
      connection_(db),
      writable_(writable),
      exclusive_(exclusive) {}

std::uint16_t RecordFile::Load() {
  Statement query;
  const auto pragma_value = [&](const char* sql, std::int64_t* value) -> std::uint16_t {
    int result = query.Prepare(db_, sql);
    if (result == SQLITE_OK) result = sqlite3_step(query.get());
    if (result != SQLITE_ROW) return StatusFromSqlite(db_, result);
    *value = sqlite3_column_int64(query.get(), 0);
    return WBT_STATUS_SUCCESS;
  };
  std::int64_t application_id = 0, version = 0;
  std::uint16_t status = pragma_value("PRAGMA application_id", &application_id);
  if (status == WBT_STATUS_SUCCESS) status = pragma_value("PRAGMA user_version", &version);
  if (status != WBT_STATUS_SUCCESS) return status;
  if (application_id != kApplicationId || version != kFormatVersion) {
    return WBT_STATUS_NOT_A_RECORD_MANAGER_FILE;
  }
  // Before the first read of any table: a file whose schema is not ours
  // alone is never read, so none of its SQL runs.
  FoundSchema schema;
  status = CheckOwnObjects(db_, &schema);
  if (status != WBT_STATUS_SUCCESS) return status;
  // The lock against other processes makes SQLite's own locking per request
  // needless: holding its lock saves a system call or two on every request.
  // Commits sync the journal before the file is overwritten, so that a power
  // loss or a crash of the system, not only of the process, leaves the file
  // sound: it may be the user's only copy. A file only read needs few pages
  // of its own: the record caches serve it. The journal, kept open in the
  // exclusive mode, is emptied at every commit, so that its size is what the
  // running transaction dirtied (see CommitIfDue). Each page is checked as
  // it is read: a write into a damaged page would spread the damage to
  // records that were still sound.
  const std::string setup = "PRAGMA cache_size = -" + std::to_string(PageCache::kReaderKib) +
                            "; PRAGMA synchronous = FULL; "
                            "PRAGMA locking_mode = EXCLUSIVE; PRAGMA journal_size_limit = 0; "
                            "PRAGMA cell_size_check = ON";
  int result = sqlite3_exec(db_, setup.c_str(), nullptr, nullptr, nullptr);
  if (result != SQLITE_OK) return StatusFromSqlite(db_, result);
  result = query.Prepare(db_,
                         "SELECT min_record_length, page_size, file_flags, next_position, "
                         "key_segments FROM meta WHERE id = 0");
  if (result == SQLITE_OK) result = sqlite3_step(query.get());
  if (result == SQLITE_DONE) return DamageFound("the file's definition (table meta) is missing");
  if (result != SQLITE_ROW) return StatusFromSqlite(db_, result);
  sqlite3_stmt* meta = query.get();
  // Reads a column as 16 bits and reports whether the stored value fits. For example, 70000 is cut
  // to 4464 but reported as not fitting, so the row is taken as damage rather than used cut down.
  const auto field16 = [meta](int column, std::uint16_t* out) {
    const std::int64_t value = sqlite3_column_int64(meta, column);
    *out = static_cast<std::uint16_t>(value);
    return value >= 0 && value <= 0xFFFF;
  };
  std::uint16_t min_record_length, page_size, file_flags;
  if (!field16(0, &min_record_length) || !field16(1, &page_size) || !field16(2, &file_flags) ||
      !DefinitionFromStored(min_record_length, page_size, file_flags,
                            static_cast<const std::uint8_t*>(sqlite3_column_blob(meta, 4)),
                            static_cast<std::size_t>(sqlite3_column_bytes(meta, 4)),
                            &definition_)) {
    return DamageFound("the file's definition (table meta) is not valid");
  }
  next_position_ = sqlite3_column_int64(meta, 3);
  // A next position below the page size would hand out positions before the first record's.
  if (next_position_ < page_size) {
    return DamageFound("the file's next position lies before its first record");
  }
  status = CheckSchemaAgrees(schema, definition_);
  if (status != WBT_STATUS_SUCCESS) return status;
  return PrepareAll();
}

// Key k is bound at parameter k + 3, after pos (?1) and data (?2), which is the layout BindRecord
// fills. With two keys the insert reads "INSERT INTO records(pos, data, c0, c1) VALUES (?1, ?2,
// ?3, ?4)". read_at_ returns data in column 0, while scan_ returns pos first and data in column 1.
// The statements are prepared all or nothing, and the first failure's extended code becomes the
// status.
std::uint16_t RecordFile::PrepareAll() {
  std::string insert = "INSERT INTO records(pos, data";
  std::string values = ") VALUES (?1, ?2";
  std::string update = "UPDATE records SET data = ?2";
  const std::string data_and_keys = DataAndKeyColumns();
  for (std::size_t k = 0; k < definition_.keys.size(); ++k) {
    std::string parameter(1, '?');  // appended: see KeyColumn
    parameter += std::to_string(k + 3);
    insert += ", " + KeyColumn(k);
    values += ", " + parameter;
    update += ", " + KeyColumn(k) + " = " + parameter;
  }
  const bool prepared =
      transaction_.Prepare() == SQLITE_OK &&
      save_next_position_.Prepare(db_, "UPDATE meta SET next_position = ?1 WHERE id = 0") ==
          SQLITE_OK &&
      read_at_.Prepare(db_, "SELECT " + data_and_keys + " FROM records WHERE pos = ?1") ==
          SQLITE_OK &&
      scan_.Prepare(db_, "SELECT pos, " + data_and_keys +
                             " FROM records WHERE pos > ?1 ORDER BY pos") == SQLITE_OK &&
      insert_.Prepare(db_, insert + values + ")") == SQLITE_OK &&
      update_.Prepare(db_, update + " WHERE pos = ?1") == SQLITE_OK &&
      delete_.Prepare(db_, "DELETE FROM records WHERE pos = ?1") == SQLITE_OK &&
      count_.Prepare(db_, "SELECT count(*) FROM records") == SQLITE_OK;
  if (!prepared) return StatusFromSqlite(db_, sqlite3_extended_errcode(db_));
  key_statements_.resize(definition_.keys.size());
  key_scratch_.resize(definition_.keys.size());
  // The read cache is prepared last, once definition_ holds the keys that it sizes its counts by.
  read_cache_.Prepare();
  return WBT_STATUS_SUCCESS;
}

// A key's statements are prepared on first use, after indexes_.BeforeRead(key) has allowed the
// read. A prepared `equal` stands for all four, so on failure it is reset and the next call
// prepares them all again. Each statement is forced onto the key's index and ordered by value,
// then position, with LIMIT 1, so among duplicates the lowest position comes first.
RecordFile::KeyStatements* RecordFile::StatementsOf(int key, std::uint16_t* status) {
  *status = indexes_.BeforeRead(key);
  if (*status != WBT_STATUS_SUCCESS) return nullptr;
  KeyStatements& statements = key_statements_[key];
  if (statements.equal.prepared()) return &statements;
  const std::string column = KeyColumn(key);
  const std::string from =
      "SELECT pos, " + DataAndKeyColumns() + " FROM records INDEXED BY " + KeyIndex(key);
  const std::string order = " ORDER BY " + column + ", pos LIMIT 1";
  if (statements.equal.Prepare(db_, from + " WHERE " + column + " = ?1" + order) != SQLITE_OK ||
      statements.first.Prepare(db_, from + order) != SQLITE_OK ||
      statements.next_greater.Prepare(db_, from + " WHERE " + column + " > ?1" + order) !=
          SQLITE_OK ||
      statements.next_same.Prepare(db_, from + " WHERE " + column + " = ?1 AND pos > ?2" + order) !=
          SQLITE_OK) {
    *status = StatusFromSqlite(db_, sqlite3_extended_errcode(db_));
    statements.equal = Statement();
    return nullptr;
  }
  return &statements;
}

// Commits, then syncs the OS file once, and only when this process wrote it; finished_ keeps the
// sync from running again. The commit's failure is reported ahead of the sync's.
std::uint16_t RecordFile::Finish() {
  std::uint16_t status = Commit();
  if (written_ && !finished_) {
    finished_ = true;
    const std::uint16_t synced = lock_file_->Sync();
    if (status == WBT_STATUS_SUCCESS) status = synced;
  }
  return status;
}

RecordFile::~RecordFile() {
  // Whoever could be told has called Finish: what is left to do here has
  // nobody to report to.
  Finish();
}

// A file that may not be written gets success here. Its writes are then refused one by one with
// the read-only status.
std::uint16_t RecordFile::LockForWriting() {
  if (exclusive_ || !writable_) return WBT_STATUS_SUCCESS;
  const std::uint16_t status = lock_file_->Lock(true);
  if (status != WBT_STATUS_SUCCESS) return status;
  exclusive_ = true;
  return transaction_.EnsureMark();
}

// Every read runs inside transaction_.Begin. SQLITE_DONE becomes the caller's `not_found` status,
// and any other failure goes through transaction_.Failed.
std::uint16_t RecordFile::ReadRow(Statement& statement, int data_column, RecordOut* out,
                                  std::uint16_t not_found) {
  const std::uint16_t status = transaction_.Begin();
  if (status != WBT_STATUS_SUCCESS) return status;
  StatementUse use(statement);
  const int result = use.Step();
  if (result == SQLITE_DONE) return not_found;
  if (result != SQLITE_ROW) return transaction_.Failed(result);
  return CopyRow(use.get(), data_column, out);
}

std::string RecordFile::DataAndKeyColumns() const {
  std::string columns = "data";
  for (std::size_t k = 0; k < definition_.keys.size(); ++k) columns += ", " + KeyColumn(k);
  return columns;
}

// The length must lie within [record_min, WBT_MAX_RECORD_LENGTH], and each key column that follows
// the data column must equal the key derived from the data. key_read_ is scratch space reused for
// every key.
bool RecordFile::RowIsSound(sqlite3_stmt* row, int data_column) {
  const auto length = static_cast<std::uint32_t>(sqlite3_column_bytes(row, data_column));
  if (length < definition_.record_min || length > WBT_MAX_RECORD_LENGTH) return false;
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(row, data_column));
  for (std::size_t k = 0; k < definition_.keys.size(); ++k) {
    StoredKeyFromRecord(definition_, definition_.keys[k], data, &key_read_);
    if (!ColumnHoldsStoredKey(row, data_column + 1 + static_cast<int>(k), key_read_)) return false;
  }
  return true;
}

// When the buffer is too short, the status is returned before anything is copied, so `out` is left
// untouched.
std::uint16_t RecordFile::CopyRow(sqlite3_stmt* row, int data_column, RecordOut* out) {
  // A damaged page can hand back bytes that are not the record, or another
  // record's: each record must still agree with its key entries.
  if (!RowIsSound(row, data_column)) {
    return DamageFound("a record read does not agree with its key entries");
  }
  const int size = sqlite3_column_bytes(row, data_column);
  if (static_cast<std::uint32_t>(size) > out->capacity) return WBT_STATUS_DATA_BUFFER_TOO_SHORT;
  if (size > 0) std::memcpy(out->buffer, sqlite3_column_blob(row, data_column), size);
  // Column 0 is the position only in statements that put data at column 1. read_at_ puts data at
  // column 0, and ReadAt sets the position before the read.
  if (data_column > 0) out->position = sqlite3_column_int64(row, 0);
  out->length = static_cast<std::uint32_t>(size);
  return WBT_STATUS_SUCCESS;
}

// A miss in a complete cache is already the answer, no such record, and goes to ConfirmNotFound
// without a query. Otherwise the read counts as a lookup past the cache, queries SQLite, and keeps
// the record in the cache only on success.
std::uint16_t RecordFile::ReadAt(std::int64_t position, RecordOut* out) {
  out->position = position;
  bool cached = false;
  std::uint16_t status = read_cache_.FindAt(static_cast<std::uint32_t>(position), out, &cached);
  if (status != WBT_STATUS_SUCCESS || cached) return status;
  if (read_cache_.positions_complete()) return ConfirmNotFound(WBT_STATUS_INVALID_POSITION, -1);
  NoteLookupPastCache();
  sqlite3_bind_int64(read_at_.get(), 1, position);
  status = ReadRow(read_at_, 0, out, WBT_STATUS_INVALID_POSITION);
  if (status == WBT_STATUS_INVALID_POSITION) return ConfirmNotFound(status, -1);
  if (status == WBT_STATUS_SUCCESS) read_cache_.KeepAt(static_cast<std::uint32_t>(position), *out);
  return status;
}

void RecordFile::NoteLookupPastCache() {
  // The test is for equality, so the page cache is resized once, when the count reaches
  // kLookupsForPageCache, not on each lookup after it.
  if (++lookups_past_cache_ == kLookupsForPageCache) page_cache_.SizeForLookups();
}

// If the caller asks for the record after the one the scan returned last, the running statement is
// stepped. For any other position, or when that step fails, the statement is reset and seeks to
// pos > position. For example, after returning 4096, a request after 4096 steps on, while a
// request after 8192 seeks anew.
std::uint16_t RecordFile::StepAfter(std::int64_t position, RecordOut* out) {
  std::uint16_t status = transaction_.Begin();
  if (status != WBT_STATUS_SUCCESS) return status;
  sqlite3_stmt* scan = scan_.get();
  // A walk in physical order goes on with the running scan rather than seek
  // anew; SQLite keeps its cursor right across writes to the table.
  int result = SQLITE_DONE;
  if (scan_running_ && position == scan_position_) result = sqlite3_step(scan);
  if (!scan_running_ || position != scan_position_ ||
      (result != SQLITE_ROW && result != SQLITE_DONE)) {
    sqlite3_reset(scan);
    sqlite3_bind_int64(scan, 1, position);
    result = sqlite3_step(scan);
  }
  // The scan counts as running only while it stands on a row. At the end, or on an error, the
  // statement is reset.
  scan_running_ = result == SQLITE_ROW;
  if (!scan_running_) {
    sqlite3_reset(scan);
    return result == SQLITE_DONE ? ConfirmEndOfWalk() : transaction_.Failed(result);
  }
  // A damaged position would lead the walk back, or out of the file.
  const std::int64_t found = sqlite3_column_int64(scan, 0);
  // The query asks for pos > position, so a found position that is not greater, or one outside the
  // file's range, can only come from damaged pages.
  if (found <= position || !InPositionRange(found)) {
    return FoundInconsistent(OutOfOrder(found, position));
  }
  scan_position_ = found;
  return CopyRow(scan, 1, out);
}

bool RecordFile::InPositionRange(std::int64_t position) const {
  return position >= definition_.page_size && position < next_position_ && position <= kMaxPosition;
}

std::string RecordFile::OutOfOrder(std::int64_t position, std::int64_t previous) const {
  const std::string where = "the record at position " + std::to_string(position);
  if (!InPositionRange(position)) return where + " lies outside the file's positions";
  return where + " is out of order: it comes after position " + std::to_string(previous) +
         " in the file's physical order";
}

// Follows ReadAt's pattern, by key value. The record is checked against the value it was found by
// before it is kept, so a wrong record reached through a damaged index is never cached.
std::uint16_t RecordFile::FindEqual(int key, const StoredKey& value, RecordOut* out) {
  bool cached = false;
  std::uint16_t status = read_cache_.FindByKey(key, value, out, &cached);
  if (status != WBT_STATUS_SUCCESS || cached) return status;
  if (read_cache_.key_complete(key)) return ConfirmNotFound(WBT_STATUS_KEY_NOT_FOUND, key);
  NoteLookupPastCache();

  KeyStatements* statements = StatementsOf(key, &status);
  if (statements == nullptr) return status;
  BindStoredKey(statements->equal.get(), 1, value);
  status = ReadRow(statements->equal, 1, out, WBT_STATUS_KEY_NOT_FOUND);
  if (status == WBT_STATUS_KEY_NOT_FOUND) return ConfirmNotFound(status, key);
  if (status == WBT_STATUS_SUCCESS) {
    // A damaged index can lead from the value to another record.
    StoredKeyFromRecord(definition_, definition_.keys[key],
                        static_cast<const std::uint8_t*>(out->buffer), &key_read_);
    if (!SameStoredKey(key_read_, value)) {
      return DamageFound("the index of key " + std::to_string(key) +
                         " leads from a value to a record that does not hold it");
    }
    read_cache_.KeepByKey(key, value, *out);
  }
  return status;
}

// Nothing here goes through the cache, and an empty result is confirmed as the end of the walk.
std::uint16_t RecordFile::FindFirst(int key, RecordOut* out) {
  std::uint16_t status = WBT_STATUS_SUCCESS;
  KeyStatements* statements = StatementsOf(key, &status);
  if (statements == nullptr) return status;
  status = ReadRow(statements->first, 1, out, WBT_STATUS_END_OF_FILE);
  return status == WBT_STATUS_END_OF_FILE ? ConfirmEndOfWalk() : status;
}

// For a key with duplicates, the next record with the same value at a higher position comes first,
// then the first record with a greater value. For example, with value 5 at positions 100 and 200:
// from (5, 100) next_same gives 200, and from (5, 200) it finds nothing, so next_greater answers.
std::uint16_t RecordFile::FindNext(int key, const StoredKey& value, std::int64_t position,
                                   RecordOut* out) {
  std::uint16_t status = WBT_STATUS_SUCCESS;
  KeyStatements* statements = StatementsOf(key, &status);
  if (statements == nullptr) return status;
  if ((definition_.keys[key].flags & WBT_KEY_DUPLICATES) != 0) {
    BindStoredKey(statements->next_same.get(), 1, value);
    sqlite3_bind_int64(statements->next_same.get(), 2, position);
    status = ReadRow(statements->next_same, 1, out, WBT_STATUS_END_OF_FILE);
    if (status != WBT_STATUS_END_OF_FILE) return status;
  }
  BindStoredKey(statements->next_greater.get(), 1, value);
  status = ReadRow(statements->next_greater, 1, out, WBT_STATUS_END_OF_FILE);
  return status == WBT_STATUS_END_OF_FILE ? ConfirmEndOfWalk() : status;
}

// Every write calls this first, even one that its checks then refuse. The page cache is switched
// to its writing size only once, and told whether the indexes are set aside.
void RecordFile::ForgetCachedReads() {
  read_cache_.Clear();
  if (!page_cache_.sized_for_writing()) page_cache_.SizeForWriting(indexes_.aside());
}

void RecordFile::ResetScan() {
  sqlite3_reset(scan_.get());
  scan_running_ = false;
}

// This is the same range that RowIsSound accepts on reading.
std::uint16_t RecordFile::CheckLength(std::uint32_t length) const {
  if (length < definition_.record_min || length > WBT_MAX_RECORD_LENGTH) {
    return WBT_STATUS_INVALID_RECORD_LENGTH;
  }
  return WBT_STATUS_SUCCESS;
}

// The data is bound with SQLITE_STATIC, so it must stay valid until the statement has run. Each
// key's value is kept in its own key_scratch_ entry, a member, while it is bound.
void RecordFile::BindRecord(sqlite3_stmt* statement, const std::uint8_t* data,
                            std::uint32_t length) {
  sqlite3_bind_blob(statement, 2, data, static_cast<int>(length), SQLITE_STATIC);
  for (std::size_t k = 0; k < definition_.keys.size(); ++k) {
    StoredKeyFromRecord(definition_, definition_.keys[k], data, &key_scratch_[k]);
    BindStoredKey(statement, static_cast<int>(k + 3), key_scratch_[k]);
  }
}

// The walk runs only when this key was not walked soundly, the file is not yet checked sound, and
// this process has not written it. After a sound walk only the structure check remains; otherwise
// the full Verify runs.
std::uint16_t RecordFile::ConfirmNotFound(std::uint16_t not_found, int key) {
  // The read-ahead's walk matches the table against the index that the
  // lookup searched, which leaves only the b-trees' structure to check: a
  // fraction of the whole check (which spent a tenth of a repair of
  // 1,000,000 memos on the old note file, at its first orphan).
  if (!WalkedSound(key) && !checked_sound_ && !written_) {
    if (const std::uint16_t status = read_cache_.WalkAfterNotFound(key, FileBytes());
        status != WBT_STATUS_SUCCESS) {
      return status;
    }
  }
  return ConfirmByCheck(not_found, WalkedSound(key));
}

// The result is page count times page size; for example, 20,000 pages of 4096 bytes give
// 81,920,000 bytes.
std::uint64_t RecordFile::FileBytes() {
  Statement size;
  if (size.Prepare(db_, "SELECT page_count * page_size FROM pragma_page_count, pragma_page_size") !=
          SQLITE_OK ||
      sqlite3_step(size.get()) != SQLITE_ROW) {
    return UINT64_MAX;  // unknown: taken as too large for any cache
  }
  return static_cast<std::uint64_t>(sqlite3_column_int64(size.get(), 0));
}

std::uint16_t RecordFile::ConfirmEndOfWalk() {
  // A file this process has written since it opened it is left unchecked,
  // as the read-ahead leaves it unread: the check would read the whole file
  // inside the writer's transaction (a tenth of a repair in place), and the
  // walk's pages are largely the writer's own by then.
  if (written_) return WBT_STATUS_END_OF_FILE;
  return ConfirmByCheck(WBT_STATUS_END_OF_FILE, true);
}

// Once the full check has passed no further checks run, and a structure check runs at most once.
// Only the damage status counts as a finding; any other status is returned without marking, so a
// later answer checks again.
std::uint16_t RecordFile::ConfirmByCheck(std::uint16_t answer, bool structure_only) {
  if (checked_sound_ || (structure_only && structure_checked_)) return answer;
  std::string problem;
  const std::uint16_t status = structure_only ? CheckStructure(&problem) : Verify(&problem);
  if (status == WBT_STATUS_IO_ERROR) {
    return FoundInconsistent("the file failed its check: " + problem);
  }
  if (status != WBT_STATUS_SUCCESS) return status;  // not checked (no memory, ...): asked again
  (structure_only ? structure_checked_ : checked_sound_) = true;
  return answer;
}

// The slot is key + 1, so a lookup by position (-1) uses slot 0. A key past the end of the vector
// counts as not walked.
bool RecordFile::WalkedSound(int key) const {
  const std::size_t slot = static_cast<std::size_t>(key + 1);
  return slot < walked_sound_.size() && walked_sound_[slot] != 0;
}

// The cause is kept, and the running scan and the cached records are dropped, so that nothing read
// before the damage was found is served again.
std::uint16_t RecordFile::FoundInconsistent(const std::string& cause) {
  inconsistency_ = cause;
  ResetScan();
  read_cache_.Clear();
  return DamageFound(cause);
}

// The order matters: caches, lost state, length, writability, room for a position, then the write
// transaction. Only after the insert succeeds are written_, the record's position and
// next_position_ advanced. For example, next position 4096 and length 61 put the record at 4096
// and the next one at 4096 + 64 + kRecordOverhead. The dirty flag makes BeforeCommit save the next
// position.
std::uint16_t RecordFile::Insert(const std::uint8_t* data, std::uint32_t length,
                                 std::int64_t* position) {
  ForgetCachedReads();
  if (lost() != WBT_STATUS_SUCCESS) return lost();
  std::uint16_t status = CheckLength(length);
  if (status != WBT_STATUS_SUCCESS) return status;
  if (!writable()) return WBT_STATUS_READ_ONLY;
  // A next position past kMaxPosition leaves no position to give, and this is answered as a full
  // disk.
  if (next_position_ > kMaxPosition) return WBT_STATUS_DISK_FULL;
  status = transaction_.BeginWrite();
  if (status == WBT_STATUS_SUCCESS) status = indexes_.NoteWrite();
  if (status != WBT_STATUS_SUCCESS) return status;
  sqlite3_bind_int64(insert_.get(), 1, next_position_);
  BindRecord(insert_.get(), data, length);
  status = transaction_.Execute(insert_);
  if (status != WBT_STATUS_SUCCESS) return status;
  written_ = true;
  indexes_.RecordInserted();
  transaction_.Wrote(length);
  *position = next_position_;
  next_position_ = NextPositionAfter(next_position_, length);
  next_position_dirty_ = true;
  return WBT_STATUS_SUCCESS;
}

// For each key that may not change, the stored record is read and its key compared with the new
// one's. A missing record answers no current record, and a stored record shorter than
// key.record_end cannot hold the key and is taken as damage.
std::uint16_t RecordFile::Update(std::int64_t position, const std::uint8_t* data,
                                 std::uint32_t length) {
  ForgetCachedReads();
  if (lost() != WBT_STATUS_SUCCESS) return lost();
  std::uint16_t status = CheckLength(length);
  if (status != WBT_STATUS_SUCCESS) return status;
  if (!writable()) return WBT_STATUS_READ_ONLY;
  for (std::size_t k = 0; k < definition_.keys.size(); ++k) {
    const Key& key = definition_.keys[k];
    if ((key.flags & WBT_KEY_MODIFIABLE) != 0) continue;
    // A key that may not change: compare its value in the stored record.
    sqlite3_bind_int64(read_at_.get(), 1, position);
    StatementUse use(read_at_);
    const int result = use.Step();
    if (result == SQLITE_DONE) return WBT_STATUS_NO_CURRENT_RECORD;
    if (result != SQLITE_ROW) return transaction_.Failed(result);
    const auto* old_data = static_cast<const std::uint8_t*>(sqlite3_column_blob(use.get(), 0));
    if (static_cast<std::uint32_t>(sqlite3_column_bytes(use.get(), 0)) < key.record_end) {
      return DamageFound("the record at position " + std::to_string(position) +
                         " is too short to hold key " + std::to_string(k));
    }
    StoredKey old_value;
    StoredKey new_value;
    StoredKeyFromRecord(definition_, key, old_data, &old_value);
    StoredKeyFromRecord(definition_, key, data, &new_value);
    if (!SameStoredKey(old_value, new_value)) return WBT_STATUS_KEY_FIELD_MODIFIED;
  }
  status = transaction_.BeginWrite();
  if (status == WBT_STATUS_SUCCESS) status = indexes_.NoteWrite();
  if (status != WBT_STATUS_SUCCESS) return status;
  sqlite3_bind_int64(update_.get(), 1, position);
  BindRecord(update_.get(), data, length);
  status = transaction_.Execute(update_);
  if (status != WBT_STATUS_SUCCESS) return status;
  // Zero changes means no record lies at that position.
  if (sqlite3_changes(db_) == 0) return WBT_STATUS_NO_CURRENT_RECORD;
  written_ = true;
  transaction_.Wrote(length);
  return WBT_STATUS_SUCCESS;
}

// Nothing is read before the delete. A position with no record is recognized by zero changes,
// after the statement has run.
std::uint16_t RecordFile::Delete(std::int64_t position) {
  ForgetCachedReads();
  if (lost() != WBT_STATUS_SUCCESS) return lost();
  if (!writable()) return WBT_STATUS_READ_ONLY;
  std::uint16_t status = transaction_.BeginWrite();
  if (status == WBT_STATUS_SUCCESS) status = indexes_.NoteWrite();
  if (status != WBT_STATUS_SUCCESS) return status;
  sqlite3_bind_int64(delete_.get(), 1, position);
  status = transaction_.Execute(delete_);
  if (status != WBT_STATUS_SUCCESS) return status;
  if (sqlite3_changes(db_) == 0) return WBT_STATUS_NO_CURRENT_RECORD;
  written_ = true;
  indexes_.RecordDeleted();
  transaction_.Wrote(0);
  return WBT_STATUS_SUCCESS;
}

// The count from SQLite is cut to 32 bits.
std::uint16_t RecordFile::CountRecords(std::uint32_t* count) {
  const std::uint16_t status = transaction_.Begin();
  if (status != WBT_STATUS_SUCCESS) return status;
  StatementUse use(count_);
  const int result = use.Step();
  if (result != SQLITE_ROW) return transaction_.Failed(result);
  *count = static_cast<std::uint32_t>(sqlite3_column_int64(use.get(), 0));
  return WBT_STATUS_SUCCESS;
}

// Every hook captures `this`, so it can be called only while this RecordFile lives.
TransactionHooks RecordFile::HooksForTransaction() {
  TransactionHooks hooks;
  hooks.indexes_aside = [this] { return indexes_.aside(); };
  hooks.journal_weighed = [this](std::int64_t journal_bytes) {
    return indexes_.NoteJournalSize(journal_bytes);
  };
  hooks.before_commit = [this](bool periodic) { return BeforeCommit(periodic); };
  hooks.committed = [this](bool writer_goes_on) { Committed(writer_goes_on); };
  hooks.before_rollback = [this] { ResetScan(); };
  hooks.rolled_back = [this] { RolledBack(); };
  return hooks;
}

std::uint16_t RecordFile::BeforeCommit(bool periodic) {
  // A commit at the window's longest age leaves set-aside indexes as they
  // are: building them at every such commit would read the whole table and
  // write every index again each time, more the longer the writer runs. The
  // file is committed without them, sound; the writer's last commit, or any
  // later writer, builds them; a read-only open refuses such a file (56)
  // rather than write it.
  std::uint16_t status = WBT_STATUS_SUCCESS;
  if (!periodic && indexes_.aside() && writable()) status = indexes_.Build();
  // The next position is saved in the same transaction as the records, and only when it changed
  // since the last commit.
  if (status == WBT_STATUS_SUCCESS && next_position_dirty_) {
    sqlite3_bind_int64(save_next_position_.get(), 1, next_position_);
    status = transaction_.Execute(save_next_position_);
  }
  return status;
}

// The next position is now in meta, so nothing is left for the next commit to save unless a write
// changes it again.
void RecordFile::Committed(bool writer_goes_on) {
  indexes_.Committed(writer_goes_on);
  next_position_dirty_ = false;
}

// The next position is read back from meta. If that read fails, next_position_ keeps its value.
// The read cache is cleared because its records may be ones that the rollback undid.
void RecordFile::RolledBack() {
  indexes_.RolledBack();
  // The file is back at its last commit: so are the next position and what
  // was read since.
  next_position_dirty_ = false;
  Statement query;
  if (query.Prepare(db_, "SELECT next_position FROM meta WHERE id = 0") == SQLITE_OK &&
      sqlite3_step(query.get()) == SQLITE_ROW) {
    next_position_ = sqlite3_column_int64(query.get(), 0);
  }
  read_cache_.Clear();
}

}  // namespace wbtrv32
