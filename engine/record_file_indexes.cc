// RecordFile's indexes set aside during a large write.
//
// Every write of a record moves the entry of each of its keys in that key's
// index. When the writes come in an order unrelated to a key's (a memo
// repair rewrites the owner pointer of every memo in physical order), each
// write dirties a page of the index at random: the transaction soon holds
// every page of the index dirty, in memory, and every commit writes the
// whole index twice (journal and file) and searches it once per write. A
// transaction that has written one record in 64 of the file (and at least
// kMinWrites), or whose writes (at least kMinWritesByPages) have dirtied
// kAsideDirtyBytes of pages, therefore drops the indexes of the keys that
// allow duplicates and builds them anew, with one read of the table and one
// sort, at its last commit. Its writes then touch the table alone, page
// after page, so that the pages they dirtied may go to the file before the
// commit (after the journal that can undo them) and memory stays small
// whatever the file's size. Such a transaction is committed at the commit
// window's longest age with the indexes still set aside: building them at
// each such commit would cost a read of the whole table and a write of every
// index each time, more the longer the writer runs.
//
// Only keys that allow duplicates: a unique key must refuse a duplicate at
// the request that makes it (status 5), which only its index can tell.
//
// Dropping and building are SQLite's own changes inside the transaction: a
// crash at any instant rolls the file back to its last commit, with its
// indexes or without them as that commit left it. The file's schema is the
// record of it: an open that finds the index of a key that allows
// duplicates missing builds it (a reader at once, a writer when needed). A
// request that reads through a set-aside index (Get Equal, Get First, Get
// Next on that key, a check of the file) builds the index first and goes on
// with it.
#include <algorithm>
#include <string>

#include "engine/failure_cause.h"
#include "engine/file_format.h"
#include "engine/record_file.h"
#include "engine/sqlite_status.h"
#include "engine/wbtrv32.h"

namespace wbtrv32 {
namespace {

// Below this many writes a transaction keeps its indexes, however small the
// file: building an index anew costs a read of the whole table.
constexpr std::int64_t kMinWrites = 4096;
// The transaction sets its indexes aside once it has written one record in
// this many of the file: on a file larger than the cache, maintaining one
// index entry at random costs what building the whole index anew (a read
// of the table and a sort of every entry) costs for some 40 records, and a
// writer that has come this far is likely to go on.
constexpr std::int64_t kRecordsPerWrite = 64;
// ...or once it has written this many and its writes have dirtied
// kAsideDirtyBytes of pages: its writes each dirty a page or two of an index
// larger than they are (a memo repair's index of owner pointers: two pages
// a write, the entry's old place and its new one), and would soon hold
// every page of it in memory and write all of them at every commit. Building
// the index anew writes it once. In a file of 10,000,000 records, 2,048
// writes dirty some 55 MiB.
constexpr std::int64_t kMinWritesByPages = 2048;
// The memory that building an index sorts in.
constexpr int kSortKib = 10 << 10;

}  // namespace

bool RecordFile::HasDuplicatesKey() const {
  return std::any_of(definition_.keys.begin(), definition_.keys.end(),
                     [](const Key& key) { return (key.flags & WBT_KEY_DUPLICATES) != 0; });
}

std::uint16_t RecordFile::NoteIndexWrite() {
  if (indexes_aside_ || ++index_writes_ < kMinWrites || !HasDuplicatesKey()) {
    return WBT_STATUS_SUCCESS;
  }
  if (record_count_ < 0) {
    std::uint32_t count = 0;
    const std::uint16_t status = CountRecords(&count);
    if (status != WBT_STATUS_SUCCESS) return status;
    record_count_ = count;
  }
  if (index_writes_ * kRecordsPerWrite < record_count_) return WBT_STATUS_SUCCESS;
  return SetIndexesAside();
}

std::uint16_t RecordFile::NoteJournalSize(std::int64_t journal_bytes) {
  if (indexes_aside_ || read_through_aside_ || index_writes_ < kMinWritesByPages ||
      journal_bytes < kAsideDirtyBytes || !HasDuplicatesKey()) {
    return WBT_STATUS_SUCCESS;
  }
  return SetIndexesAside();
}

std::uint16_t RecordFile::SetIndexesAside() {
  if (const std::uint16_t status = BeginWrite(); status != WBT_STATUS_SUCCESS) return status;
  // SQLite drops no index while a read of its table is running.
  ResetScan();
  // Set aside before the first drop: should a later one fail, the
  // restore builds whatever is missing.
  indexes_aside_ = true;
  for (std::size_t k = 0; k < definition_.keys.size(); ++k) {
    if ((definition_.keys[k].flags & WBT_KEY_DUPLICATES) == 0) continue;
    const std::string drop = "DROP INDEX " + KeyIndex(k);
    const int result = sqlite3_exec(db_, drop.c_str(), nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) {
      const std::uint16_t status = StatusFromSqlite(db_, result);
      if (sqlite3_get_autocommit(db_)) AbandonTransaction(status);
      return status;
    }
  }
  SizeCacheForWriting();
  return WBT_STATUS_SUCCESS;
}

std::uint16_t RecordFile::RestoreIndexes() {
  if (!indexes_aside_) return WBT_STATUS_SUCCESS;
  if (const std::uint16_t status = BeginWrite(); status != WBT_STATUS_SUCCESS) return status;
  ResetScan();
  std::string create;
  for (std::size_t k = 0; k < definition_.keys.size(); ++k) {
    if ((definition_.keys[k].flags & WBT_KEY_DUPLICATES) == 0) continue;
    create += "CREATE INDEX IF NOT EXISTS " + KeyIndex(k) + " ON records(" + KeyColumn(k) + ");";
  }
  // SQLite sorts in runs as large as its page cache: runs of 10 MiB sort
  // faster than larger ones (measured: 0.45 s for 1,000,000 entries against
  // 0.69 s in runs of 40 MiB), and take less memory. A second thread sorts
  // the runs while the table is read (4,000,000 entries: 1.8 s against 2.2).
  const std::string sizes =
      "PRAGMA cache_size = -" + std::to_string(kSortKib) + "; PRAGMA threads = 1;";
  const int result = sqlite3_exec(db_, (sizes + create).c_str(), nullptr, nullptr, nullptr);
  if (result == SQLITE_OK) {
    indexes_aside_ = false;
    index_writes_ = 0;
  }
  SizeCacheForWriting();
  if (result == SQLITE_OK) return WBT_STATUS_SUCCESS;
  const std::uint16_t status = StatusFromSqlite(db_, result);
  if (sqlite3_get_autocommit(db_)) AbandonTransaction(status);
  return status;
}

std::uint16_t RecordFile::FindIndexesLeftAside() {
  Statement query;
  if (query.Prepare(db_, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1") !=
      SQLITE_OK) {
    return WBT_STATUS_IO_ERROR;
  }
  for (std::size_t k = 0; k < definition_.keys.size(); ++k) {
    if ((definition_.keys[k].flags & WBT_KEY_DUPLICATES) == 0) continue;
    const std::string index = KeyIndex(k);
    StatementUse use(query);
    sqlite3_bind_text(use.get(), 1, index.c_str(), -1, SQLITE_TRANSIENT);
    const int result = use.Step();
    if (result == SQLITE_DONE) {
      indexes_aside_ = committed_aside_ = true;
      return WBT_STATUS_SUCCESS;
    }
    if (result != SQLITE_ROW) return StatusFromSqlite(db_, result);
  }
  return WBT_STATUS_SUCCESS;
}

}  // namespace wbtrv32
