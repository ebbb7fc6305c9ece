#include "engine/record_file.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/byte_order.h"
#include "engine/connection.h"
#include "engine/file_format.h"
#include "engine/file_schema.h"
#include "engine/journal_owner.h"
#include "engine/sqlite_status.h"
#include "engine/wbtrv32.h"

namespace wbtrv32 {
namespace {

// The figure for PRAGMA cache_spill: `pages`, made odd. SQLite reads the
// figure also as whether to spill at all, from its lowest byte alone, so
// that a multiple of 256 (2048, or 11520 for the default budget) would turn
// spilling off and keep every dirty page in memory until the commit.
std::int64_t SpillPages(std::int64_t pages) { return pages | 1; }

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
  if (status == WBT_STATUS_SUCCESS && result != SQLITE_OK) status = StatusFromSqlite(db, result);
  sqlite3_close(db);
  if (status != WBT_STATUS_SUCCESS) RemoveFile(path);
  return status;
}

std::uint16_t RecordFile::Open(const char* path, bool for_writing,
                               std::unique_ptr<RecordFile>* file) {
  std::unique_ptr<RecordFile> opened(new RecordFile);
  std::uint16_t status = opened->lock_file_.OpenExisting(path);
  if (status != WBT_STATUS_SUCCESS) return status;
  opened->writable_ = opened->lock_file_.may_write();
  opened->exclusive_ = for_writing && opened->writable_;
  status = opened->lock_file_.Lock(opened->exclusive_);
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
  if (journal.verdict == JournalInspection::kRollBack && !opened->exclusive_) {
    NoteFailureCause(
        "a writer stopped before its last commit, and its journal must be rolled back onto the "
        "file by a user who may write it, opening it once for writing (e.g. recmgr check "
        "--repair); this read-only open left the file and the journal as they were");
    return WBT_STATUS_ROLLBACK_PENDING;
  }
  status = OpenConnection(path, opened->writable_ ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY,
                          &opened->db_);
  if (status != WBT_STATUS_SUCCESS) return status;
  status = opened->Load();
  if (status == WBT_STATUS_SUCCESS) status = opened->FindIndexesLeftAside();
  if (status == WBT_STATUS_SUCCESS && opened->indexes_aside_ && !opened->exclusive_) {
    // A read-only open writes nothing: building them is a writer's work.
    NoteFailureCause(
        "a writer stopped before building this file's indexes; open it once for writing, e.g. "
        "recmgr check --repair (the file is sound, and was left as it was)");
    status = WBT_STATUS_INDEXES_PENDING;
  }
  if (status == WBT_STATUS_SUCCESS && opened->exclusive_) status = opened->EnsureMark();
  if (status != WBT_STATUS_SUCCESS) return status;
  *file = std::move(opened);
  return WBT_STATUS_SUCCESS;
}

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
  const std::string setup = "PRAGMA cache_size = -" + std::to_string(kReaderCacheKib) +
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
  if (next_position_ < page_size) {
    return DamageFound("the file's next position lies before its first record");
  }
  status = CheckSchemaAgrees(schema, definition_);
  if (status != WBT_STATUS_SUCCESS) return status;
  return PrepareAll();
}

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
      begin_.Prepare(db_, "BEGIN") == SQLITE_OK && commit_.Prepare(db_, "COMMIT") == SQLITE_OK &&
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
  key_misses_.resize(definition_.keys.size());
  keys_complete_.resize(definition_.keys.size());
  return WBT_STATUS_SUCCESS;
}

RecordFile::KeyStatements* RecordFile::StatementsOf(int key, std::uint16_t* status) {
  if (indexes_aside_ && (definition_.keys[key].flags & WBT_KEY_DUPLICATES) != 0) {
    *status = RestoreIndexes();
    if (*status != WBT_STATUS_SUCCESS) return nullptr;
    read_through_aside_ = true;
  }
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

std::uint16_t RecordFile::Finish() {
  std::uint16_t status = Commit();
  if (written_ && !finished_) {
    finished_ = true;
    const std::uint16_t synced = lock_file_.Sync();
    if (status == WBT_STATUS_SUCCESS) status = synced;
  }
  return status;
}

RecordFile::~RecordFile() {
  // Whoever could be told has called Finish: what is left to do here has
  // nobody to report to.
  Finish();
  key_statements_.clear();
  for (Statement* statement : {&begin_, &commit_, &save_next_position_, &read_at_, &scan_, &insert_,
                               &update_, &delete_, &count_}) {
    *statement = Statement();
  }
  sqlite3_close(db_);
  // lock_file_ closes only after this: on POSIX, closing any descriptor of
  // the file drops SQLite's own locks.
}

std::uint16_t RecordFile::LockForWriting() {
  if (exclusive_ || !writable_) return WBT_STATUS_SUCCESS;
  const std::uint16_t status = lock_file_.Lock(true);
  if (status != WBT_STATUS_SUCCESS) return status;
  exclusive_ = true;
  return EnsureMark();
}

std::uint16_t RecordFile::EnsureMark() {
  int result = ReadMark(db_, &mark_);
  if (result != SQLITE_OK) return StatusFromSqlite(db_, result);
  if (mark_) return WBT_STATUS_SUCCESS;
  // A file made before marks, or whose mark an SQL user removed: given one in
  // a transaction of its own, so that every later one is marked. A reader's
  // transaction of this process may be running: it wrote nothing.
  if (const std::uint16_t status = Commit(); status != WBT_STATUS_SUCCESS) return status;
  result = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
  if (result == SQLITE_OK) {
    Statement table;
    result = table.Prepare(db_, "SELECT 1 FROM sqlite_master WHERE name = 'mark'");
    const bool has_table = result == SQLITE_OK && sqlite3_step(table.get()) == SQLITE_ROW;
    table = Statement();
    if (result == SQLITE_OK && !has_table) {
      result = sqlite3_exec(db_, kMarkTableSql, nullptr, nullptr, nullptr);
    }
    const TransactionMark mark = TransactionMark::ForNewFile();
    if (result == SQLITE_OK) result = WriteMark(db_, mark);
    if (result == SQLITE_OK) result = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (result == SQLITE_OK) mark_ = mark;
  }
  if (result == SQLITE_OK) return WBT_STATUS_SUCCESS;
  const std::uint16_t status = StatusFromSqlite(db_, result);
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  mark_.reset();
  return status;
}

std::uint16_t RecordFile::ReadRow(Statement& statement, int data_column, RecordOut* out,
                                  std::uint16_t not_found) {
  const std::uint16_t status = Begin();
  if (status != WBT_STATUS_SUCCESS) return status;
  StatementUse use(statement);
  const int result = use.Step();
  if (result == SQLITE_DONE) return not_found;
  if (result != SQLITE_ROW) return StatusFromSqlite(db_, result);
  return CopyRow(use.get(), data_column, out);
}

std::string RecordFile::DataAndKeyColumns() const {
  std::string columns = "data";
  for (std::size_t k = 0; k < definition_.keys.size(); ++k) columns += ", " + KeyColumn(k);
  return columns;
}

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

std::uint16_t RecordFile::CopyRow(sqlite3_stmt* row, int data_column, RecordOut* out) {
  // A damaged page can hand back bytes that are not the record, or another
  // record's: each record must still agree with its key entries.
  if (!RowIsSound(row, data_column)) {
    return DamageFound("a record read does not agree with its key entries");
  }
  const int size = sqlite3_column_bytes(row, data_column);
  if (static_cast<std::uint32_t>(size) > out->capacity) return WBT_STATUS_DATA_BUFFER_TOO_SHORT;
  if (size > 0) std::memcpy(out->buffer, sqlite3_column_blob(row, data_column), size);
  if (data_column > 0) out->position = sqlite3_column_int64(row, 0);
  out->length = static_cast<std::uint32_t>(size);
  return WBT_STATUS_SUCCESS;
}

std::uint16_t RecordFile::ReadAt(std::int64_t position, RecordOut* out) {
  out->position = position;
  std::uint32_t length = 0;
  const std::uint8_t* cached = records_.Find(static_cast<std::uint32_t>(position), &length);
  if (cached == nullptr && ++position_misses_ == kPreloadAfterMisses) {
    if (const std::uint16_t status = PreloadByPosition(); status != WBT_STATUS_SUCCESS) {
      return status;
    }
    cached = records_.Find(static_cast<std::uint32_t>(position), &length);
  }
  if (cached != nullptr) {
    if (length > out->capacity) return WBT_STATUS_DATA_BUFFER_TOO_SHORT;
    std::memcpy(out->buffer, cached, length);
    out->length = length;
    return WBT_STATUS_SUCCESS;
  }
  if (positions_complete_) return ConfirmNotFound(WBT_STATUS_INVALID_POSITION);
  sqlite3_bind_int64(read_at_.get(), 1, position);
  std::uint16_t status = ReadRow(read_at_, 0, out, WBT_STATUS_INVALID_POSITION);
  if (status == WBT_STATUS_INVALID_POSITION) return ConfirmNotFound(status);
  if (status == WBT_STATUS_SUCCESS) {
    records_.Put(static_cast<std::uint32_t>(position), static_cast<std::uint8_t*>(out->buffer),
                 out->length);
  }
  return status;
}

std::uint16_t RecordFile::StepAfter(std::int64_t position, RecordOut* out) {
  std::uint16_t status = Begin();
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
  scan_running_ = result == SQLITE_ROW;
  if (!scan_running_) {
    sqlite3_reset(scan);
    return result == SQLITE_DONE ? static_cast<std::uint16_t>(WBT_STATUS_END_OF_FILE)
                                 : StatusFromSqlite(db_, result);
  }
  // A damaged position would lead the walk back, or out of the file.
  const std::int64_t found = sqlite3_column_int64(scan, 0);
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

std::uint32_t RecordFile::KeyCacheEntry(int key, const StoredKey& value, std::uint8_t* entry,
                                        std::uint64_t* hash) const {
  entry[0] = static_cast<std::uint8_t>(key);
  entry[1] = value.is_integer ? 1 : 0;
  std::uint32_t size = 2;
  if (value.is_integer) {
    std::memcpy(entry + size, &value.integer, 8);
    size += 8;
  } else {
    entry[size++] = static_cast<std::uint8_t>(value.size);
    std::memcpy(entry + size, value.bytes, value.size);
    size += value.size;
  }
  // FNV-1a, 64 bits wide: two values share a hash so rarely (one chance in
  // some 10^8 in a file of 400,000) that a read-ahead, which must find room
  // for every value to answer "not found" itself, is not spoilt by it.
  *hash = 0xcbf29ce484222325ULL;
  for (std::uint32_t i = 0; i < size; ++i) *hash = (*hash ^ entry[i]) * 0x100000001b3ULL;
  return size;
}

std::uint16_t RecordFile::FindEqual(int key, const StoredKey& value, RecordOut* out) {
  // The cache's entry: the key number and the value, then the position (4
  // bytes, as every position fits) and the record.
  std::uint8_t* entry = cache_entry_.data();
  std::uint64_t hash = 0;
  const std::uint32_t size = KeyCacheEntry(key, value, entry, &hash);
  const auto cached_entry = [&](std::uint32_t* cached_size) -> const std::uint8_t* {
    const std::uint8_t* cached = records_by_key_.Find(hash, cached_size);
    if (cached == nullptr || *cached_size < size + 4 || std::memcmp(cached, entry, size) != 0) {
      return nullptr;
    }
    return cached;
  };
  std::uint32_t cached_size = 0;
  const std::uint8_t* cached = cached_entry(&cached_size);
  if (cached == nullptr && ++key_misses_[key] == kPreloadAfterMisses) {
    if (const std::uint16_t status = PreloadByKey(key); status != WBT_STATUS_SUCCESS) {
      return status;
    }
    cached = cached_entry(&cached_size);
  }
  if (cached != nullptr) {
    const std::uint32_t length = cached_size - size - 4;
    if (length > out->capacity) return WBT_STATUS_DATA_BUFFER_TOO_SHORT;
    out->position = LoadLe32(cached + size);
    std::memcpy(out->buffer, cached + size + 4, length);
    out->length = length;
    return WBT_STATUS_SUCCESS;
  }
  if (keys_complete_[key]) return ConfirmNotFound(WBT_STATUS_KEY_NOT_FOUND);

  std::uint16_t status = WBT_STATUS_SUCCESS;
  KeyStatements* statements = StatementsOf(key, &status);
  if (statements == nullptr) return status;
  BindStoredKey(statements->equal.get(), 1, value);
  status = ReadRow(statements->equal, 1, out, WBT_STATUS_KEY_NOT_FOUND);
  if (status == WBT_STATUS_KEY_NOT_FOUND) return ConfirmNotFound(status);
  if (status == WBT_STATUS_SUCCESS) {
    // A damaged index can lead from the value to another record.
    StoredKeyFromRecord(definition_, definition_.keys[key],
                        static_cast<const std::uint8_t*>(out->buffer), &key_read_);
    if (!SameStoredKey(key_read_, value)) {
      return DamageFound("the index of key " + std::to_string(key) +
                         " leads from a value to a record that does not hold it");
    }
    StoreLe32(entry + size, static_cast<std::uint32_t>(out->position));
    std::memcpy(entry + size + 4, out->buffer, out->length);
    records_by_key_.Put(hash, entry, size + 4 + out->length);
  }
  return status;
}

std::uint16_t RecordFile::FindFirst(int key, RecordOut* out) {
  std::uint16_t status = WBT_STATUS_SUCCESS;
  KeyStatements* statements = StatementsOf(key, &status);
  if (statements == nullptr) return status;
  return ReadRow(statements->first, 1, out, WBT_STATUS_END_OF_FILE);
}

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
  return ReadRow(statements->next_greater, 1, out, WBT_STATUS_END_OF_FILE);
}

void RecordFile::ForgetCachedReads() {
  ClearCachedReads();
  if (!sized_for_writing_) SizeCacheForWriting();
}

void RecordFile::ClearCachedReads() {
  records_.Clear();
  records_by_key_.Clear();
  positions_complete_ = false;
  std::fill(keys_complete_.begin(), keys_complete_.end(), 0);
}

void RecordFile::SizeCacheForWriting() {
  const std::int64_t budget_pages = window_.write_cache_bytes / kSqlitePageSize;
  std::string sizes;
  if (indexes_aside_) {
    // The writes follow the table's order and dirty each page once: SQLite
    // may write the oldest to the file (after the journal that undoes them)
    // once 32 MiB of pages, or the budget if less, are dirty. A quarter more
    // keeps room for clean pages: without it, the pages every write is
    // reached through (the table's interior pages) would be dropped as soon
    // as they were used, and read again at the next write. The cache's size
    // is also the memory that rebuilding an index sorts in.
    const std::int64_t pages =
        std::min<std::int64_t>(budget_pages, kAsideDirtyBytes / kSqlitePageSize);
    sizes = "PRAGMA cache_size = " + std::to_string(pages + pages / 4) +
            "; PRAGMA cache_spill = " + std::to_string(SpillPages(pages));
  } else {
    // A file that is written keeps the pages that a transaction dirties
    // (with keys changing at random, every page of their indexes) until it
    // commits, which it does once they fill the commit window's budget
    // (CommitIfDue), and 2 MiB more (a quarter of the budget, if less) for
    // clean pages: the interior pages that every request passes through
    // must stay, or each request would read them again. SQLite would write
    // dirty pages to the file before the commit only past a quarter beyond
    // the budget; left to choose, it picks the pages a transaction dirties
    // again and again, and writes them again and again.
    const std::int64_t read_kib = std::min<std::int64_t>(2048, window_.write_cache_bytes >> 12);
    sizes = "PRAGMA cache_size = -" + std::to_string((window_.write_cache_bytes >> 10) + read_kib) +
            "; PRAGMA cache_spill = " + std::to_string(SpillPages(budget_pages + budget_pages / 4));
  }
  sqlite3_exec(db_, sizes.c_str(), nullptr, nullptr, nullptr);
  sized_for_writing_ = true;
}

void RecordFile::SetCacheKib(int kib) {
  sqlite3_exec(db_, ("PRAGMA cache_size = -" + std::to_string(kib)).c_str(), nullptr, nullptr,
               nullptr);
}

void RecordFile::ResetScan() {
  sqlite3_reset(scan_.get());
  scan_running_ = false;
}

std::uint16_t RecordFile::CheckLength(std::uint32_t length) const {
  if (length < definition_.record_min || length > WBT_MAX_RECORD_LENGTH) {
    return WBT_STATUS_INVALID_RECORD_LENGTH;
  }
  return WBT_STATUS_SUCCESS;
}

void RecordFile::BindRecord(sqlite3_stmt* statement, const std::uint8_t* data,
                            std::uint32_t length) {
  sqlite3_bind_blob(statement, 2, data, static_cast<int>(length), SQLITE_STATIC);
  for (std::size_t k = 0; k < definition_.keys.size(); ++k) {
    StoredKeyFromRecord(definition_, definition_.keys[k], data, &key_scratch_[k]);
    BindStoredKey(statement, static_cast<int>(k + 3), key_scratch_[k]);
  }
}

std::uint16_t RecordFile::ConfirmNotFound(std::uint16_t not_found) {
  if (!checked_sound_) {
    std::string problem;
    const std::uint16_t status = Verify(&problem);
    if (status == WBT_STATUS_IO_ERROR) {
      return FoundInconsistent("the file failed its check: " + problem);
    }
    if (status != WBT_STATUS_SUCCESS) return status;  // not checked (no memory, ...): asked again
    checked_sound_ = true;
  }
  return not_found;
}

std::uint16_t RecordFile::FoundInconsistent(const std::string& cause) {
  inconsistency_ = cause;
  ResetScan();
  ClearCachedReads();
  return DamageFound(cause);
}

std::uint16_t RecordFile::Begin() {
  if (in_transaction_) return WBT_STATUS_SUCCESS;
  const std::uint16_t status = Execute(begin_);
  if (status != WBT_STATUS_SUCCESS) return status;
  in_transaction_ = true;
  transaction_start_ns_ = MonotonicNs();
  next_check_ns_ = transaction_start_ns_ + kCommitRecheckNs;
  record_bytes_ = 0;
  return WBT_STATUS_SUCCESS;
}

std::uint16_t RecordFile::BeginWrite() {
  std::uint16_t status = Begin();
  if (status != WBT_STATUS_SUCCESS || marked_) return status;
  // The transaction's first write: its journal then holds the mark as the
  // transaction found it, which tells whose journal it is.
  if (!mark_) {
    NoteFailureCause("the file has no transaction mark, so no journal could be told its own");
    return WBT_STATUS_IO_ERROR;
  }
  TransactionMark next = *mark_;
  ++next.count;
  const int result = WriteMark(db_, next);
  if (result != SQLITE_OK) {
    status = StatusFromSqlite(db_, result);
    if (sqlite3_get_autocommit(db_)) AbandonTransaction(status);
    return status;
  }
  mark_ = next;
  marked_ = true;
  return WBT_STATUS_SUCCESS;
}

std::uint16_t RecordFile::Execute(const Statement& statement) {
  StatementUse use(statement);
  const int result = use.Step();
  if (result == SQLITE_DONE || result == SQLITE_ROW) return WBT_STATUS_SUCCESS;
  const std::uint16_t status = StatusFromSqlite(db_, result);
  // SQLite rolled the whole transaction back on its own (disk full, I/O
  // error).
  if (in_transaction_ && sqlite3_get_autocommit(db_)) AbandonTransaction(status);
  return status;
}

void RecordFile::AbandonTransaction(std::uint16_t status) {
  ResetScan();
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  in_transaction_ = false;
  // Noted first: what follows allocates, and may fail for want of memory.
  if (uncommitted_writes_ && lost_ == WBT_STATUS_SUCCESS) {
    lost_ = status;
    lost_cause_ = FailureCause();
  }
  uncommitted_writes_ = false;
  if (marked_ && mark_) --mark_->count;
  marked_ = false;
  // The rollback brought the indexes back as the last commit left them.
  if (indexes_aside_ != committed_aside_) {
    indexes_aside_ = committed_aside_;
    SizeCacheForWriting();
  }
  record_count_ = -1;
  index_writes_ = 0;
  // The file is back at its last commit: so are the next position and what
  // was read since.
  next_position_dirty_ = false;
  Statement query;
  if (query.Prepare(db_, "SELECT next_position FROM meta WHERE id = 0") == SQLITE_OK &&
      sqlite3_step(query.get()) == SQLITE_ROW) {
    next_position_ = sqlite3_column_int64(query.get(), 0);
  }
  ClearCachedReads();
}

std::uint16_t RecordFile::Insert(const std::uint8_t* data, std::uint32_t length,
                                 std::int64_t* position) {
  ForgetCachedReads();
  if (lost_ != WBT_STATUS_SUCCESS) return lost_;
  std::uint16_t status = CheckLength(length);
  if (status != WBT_STATUS_SUCCESS) return status;
  if (!writable()) return WBT_STATUS_READ_ONLY;
  if (next_position_ > kMaxPosition) return WBT_STATUS_DISK_FULL;
  status = BeginWrite();
  if (status == WBT_STATUS_SUCCESS) status = NoteIndexWrite();
  if (status != WBT_STATUS_SUCCESS) return status;
  sqlite3_bind_int64(insert_.get(), 1, next_position_);
  BindRecord(insert_.get(), data, length);
  status = Execute(insert_);
  if (status != WBT_STATUS_SUCCESS) return status;
  written_ = true;
  if (record_count_ >= 0) ++record_count_;
  record_bytes_ += length;
  uncommitted_writes_ = true;
  *position = next_position_;
  next_position_ = NextPositionAfter(next_position_, length);
  next_position_dirty_ = true;
  return WBT_STATUS_SUCCESS;
}

std::uint16_t RecordFile::Update(std::int64_t position, const std::uint8_t* data,
                                 std::uint32_t length) {
  ForgetCachedReads();
  if (lost_ != WBT_STATUS_SUCCESS) return lost_;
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
    if (result != SQLITE_ROW) return StatusFromSqlite(db_, result);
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
  status = BeginWrite();
  if (status == WBT_STATUS_SUCCESS) status = NoteIndexWrite();
  if (status != WBT_STATUS_SUCCESS) return status;
  sqlite3_bind_int64(update_.get(), 1, position);
  BindRecord(update_.get(), data, length);
  status = Execute(update_);
  if (status != WBT_STATUS_SUCCESS) return status;
  if (sqlite3_changes(db_) == 0) return WBT_STATUS_NO_CURRENT_RECORD;
  written_ = true;
  record_bytes_ += length;
  uncommitted_writes_ = true;
  return WBT_STATUS_SUCCESS;
}

std::uint16_t RecordFile::Delete(std::int64_t position) {
  ForgetCachedReads();
  if (lost_ != WBT_STATUS_SUCCESS) return lost_;
  if (!writable()) return WBT_STATUS_READ_ONLY;
  std::uint16_t status = BeginWrite();
  if (status == WBT_STATUS_SUCCESS) status = NoteIndexWrite();
  if (status != WBT_STATUS_SUCCESS) return status;
  sqlite3_bind_int64(delete_.get(), 1, position);
  status = Execute(delete_);
  if (status != WBT_STATUS_SUCCESS) return status;
  if (sqlite3_changes(db_) == 0) return WBT_STATUS_NO_CURRENT_RECORD;
  written_ = true;
  if (record_count_ >= 0) --record_count_;
  uncommitted_writes_ = true;
  return WBT_STATUS_SUCCESS;
}

std::uint16_t RecordFile::CountRecords(std::uint32_t* count) {
  const std::uint16_t status = Begin();
  if (status != WBT_STATUS_SUCCESS) return status;
  StatementUse use(count_);
  const int result = use.Step();
  if (result != SQLITE_ROW) return StatusFromSqlite(db_, result);
  *count = static_cast<std::uint32_t>(sqlite3_column_int64(use.get(), 0));
  return WBT_STATUS_SUCCESS;
}

std::int64_t RecordFile::JournalBytes() {
  sqlite3_file* journal = nullptr;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &journal) != SQLITE_OK ||
      journal == nullptr || journal->pMethods == nullptr) {
    return 0;
  }
  sqlite3_int64 size = 0;
  if (journal->pMethods->xFileSize(journal, &size) != SQLITE_OK) return 0;
  return size;
}

std::uint16_t RecordFile::CommitIfDue(std::int64_t now_ns) {
  if (!in_transaction_) return WBT_STATUS_SUCCESS;
  if (indexes_aside_) {
    // Its memory is bounded without a commit: it runs for the window's
    // longest age, and is committed with the indexes still set aside, to be
    // built once, at the end (see CommitTransaction).
    if (now_ns - transaction_start_ns_ < window_.max_age_ns) return WBT_STATUS_SUCCESS;
    return CommitTransaction(true);
  }
  if (now_ns < next_check_ns_) return WBT_STATUS_SUCCESS;
  // The journal holds the original of every page the transaction dirtied:
  // its size is what the transaction keeps in memory.
  const std::int64_t journal_bytes = JournalBytes();
  if (const std::uint16_t status = NoteJournalSize(journal_bytes); status != WBT_STATUS_SUCCESS) {
    return status;
  }
  if (indexes_aside_) return WBT_STATUS_SUCCESS;  // just now: see above
  const std::int64_t age = now_ns - transaction_start_ns_;
  const bool full = window_.Full(journal_bytes);
  if (!full && !window_.Due(age, journal_bytes, record_bytes_)) {
    // Asked again a little later: the journal's size costs a system call.
    next_check_ns_ = now_ns + kCommitRecheckNs;
    return WBT_STATUS_SUCCESS;
  }
  // A writer whose transactions fill the budget, or last the window's
  // longest age, writes on across its commits: its writes count on towards
  // setting the indexes aside.
  const std::int64_t index_writes = index_writes_;
  const std::uint16_t status = CommitTransaction(true);
  if (full || age >= window_.max_age_ns) index_writes_ = index_writes;
  return status;
}

std::uint16_t RecordFile::Commit() { return CommitTransaction(false); }

std::uint16_t RecordFile::CommitTransaction(bool periodic) {
  // A commit at the window's longest age leaves set-aside indexes as they
  // are: building them at every such commit would read the whole table and
  // write every index again each time, more the longer the writer runs. The
  // file is committed without them, sound; the writer's last commit, or any
  // later writer's open, builds them; a read-only open refuses such a file
  // (56) rather than write it.
  const bool build = !periodic && indexes_aside_ && writable();
  if (!in_transaction_ && !build) return WBT_STATUS_SUCCESS;
  std::uint16_t status = WBT_STATUS_SUCCESS;
  if (build) status = RestoreIndexes();
  if (status == WBT_STATUS_SUCCESS && next_position_dirty_) {
    sqlite3_bind_int64(save_next_position_.get(), 1, next_position_);
    status = Execute(save_next_position_);
  }
  if (status == WBT_STATUS_SUCCESS) status = Execute(commit_);
  if (status == WBT_STATUS_SUCCESS) {
    in_transaction_ = false;
    marked_ = false;
    committed_aside_ = indexes_aside_;
    index_writes_ = 0;
    next_position_dirty_ = false;
    uncommitted_writes_ = false;
    return WBT_STATUS_SUCCESS;
  }
  // A reader outside the record manager (an SQL user) holds the file: the
  // transaction stays open and the commit is tried again at the next call.
  if (status == WBT_STATUS_FILE_LOCKED && in_transaction_ && periodic) return WBT_STATUS_SUCCESS;
  // Anything else may recur at every try (a full disk) or leave the file's
  // state unknown (a failed sync): the transaction is given up, and its
  // loss reported until the file is closed.
  if (in_transaction_) AbandonTransaction(status);
  return status;
}

}  // namespace wbtrv32
