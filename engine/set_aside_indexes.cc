#include "engine/set_aside_indexes.h"

#include <algorithm>
#include <string>
#include <utility>

#include "engine/file_format.h"
#include "engine/sqlite_status.h"
#include "engine/statement.h"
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
// larger than they are (a memo repair's index of owner pointers: two or
// three pages a write, the entry's old place and its new one), and would
// soon hold every page of it in memory and write all of them at every
// commit. Building the index anew writes it once. In a file of 10,000,000
// records, 1,024 such writes dirty some 48 MiB, and 2,048 would fill the
// whole write cache (80 MiB: with the caches of the files that a repair
// reads, more than it may hold). A writer of a few hundred records at
// random in a file that large pays for a build of its indexes instead.
constexpr std::int64_t kMinWritesByPages = 256;
// How often, in writes, a writer past kMinWritesByPages weighs its dirty
// pages: the commit window's check every 50 ms comes too late for a writer
// of some 200,000 records a second.
constexpr std::int64_t kWritesBetweenPageChecks = 64;
// The memory that building an index sorts in.
constexpr int kSortKib = 10 << 10;

}  // namespace

SetAsideIndexes::SetAsideIndexes(sqlite3* db, const FileDefinition& definition,
                                 Transaction& transaction, PageCache& page_cache,
                                 std::function<void()> stop_scan,
                                 std::function<std::uint16_t(std::uint32_t*)> count_records)
    : db_(db),
      definition_(definition),
      transaction_(transaction),
      page_cache_(page_cache),
      stop_scan_(std::move(stop_scan)),
      count_records_(std::move(count_records)) {}

bool SetAsideIndexes::HasDuplicatesKey() const {
  return std::any_of(definition_.keys.begin(), definition_.keys.end(),
                     [](const Key& key) { return (key.flags & WBT_KEY_DUPLICATES) != 0; });
}

std::uint16_t SetAsideIndexes::NoteWrite() {
  if (aside_) return WBT_STATUS_SUCCESS;
  ++writes_;
  // The journal's size is asked of the system only where it can matter.
  if (writes_ >= kMinWritesByPages && writes_ % kWritesBetweenPageChecks == 0 &&
      HasDuplicatesKey()) {
    const std::uint16_t status = NoteJournalSize(transaction_.JournalBytes());
    if (status != WBT_STATUS_SUCCESS || aside_) return status;
  }
  if (writes_ < kMinWrites || !HasDuplicatesKey()) return WBT_STATUS_SUCCESS;
  if (record_count_ < 0) {
    std::uint32_t count = 0;
    const std::uint16_t status = count_records_(&count);
    if (status != WBT_STATUS_SUCCESS) return status;
    record_count_ = count;
  }
  if (writes_ * kRecordsPerWrite < record_count_) return WBT_STATUS_SUCCESS;
  return SetAside();
}

void SetAsideIndexes::RecordInserted() {
  if (record_count_ >= 0) ++record_count_;
}

void SetAsideIndexes::RecordDeleted() {
  if (record_count_ >= 0) --record_count_;
}

std::uint16_t SetAsideIndexes::NoteJournalSize(std::int64_t journal_bytes) {
  if (aside_ || read_through_ || writes_ < kMinWritesByPages || journal_bytes < kAsideDirtyBytes ||
      !HasDuplicatesKey()) {
    return WBT_STATUS_SUCCESS;
  }
  return SetAside();
}

std::uint16_t SetAsideIndexes::SetAside() {
  if (const std::uint16_t status = transaction_.BeginWrite(); status != WBT_STATUS_SUCCESS) {
    return status;
  }
  stop_scan_();
  // Set aside before the first drop: should a later one fail, the
  // build makes whatever is missing. The page cache is made the smaller
  // one of a writer with its indexes aside first: a drop reads every page of
  // the index it frees, and would otherwise grow the cache past the write
  // budget (some 110 MiB for the index of a file of 10,000,000 records).
  aside_ = true;
  page_cache_.SizeForWriting(aside_);
  for (std::size_t k = 0; k < definition_.keys.size(); ++k) {
    if ((definition_.keys[k].flags & WBT_KEY_DUPLICATES) == 0) continue;
    const std::string drop = "DROP INDEX " + KeyIndex(k);
    const int result = sqlite3_exec(db_, drop.c_str(), nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) return transaction_.Failed(result);
  }
  return WBT_STATUS_SUCCESS;
}

std::uint16_t SetAsideIndexes::BeforeRead(int key) {
  if (!aside_ || (definition_.keys[key].flags & WBT_KEY_DUPLICATES) == 0) {
    return WBT_STATUS_SUCCESS;
  }
  const std::uint16_t status = Build();
  if (status == WBT_STATUS_SUCCESS) read_through_ = true;
  return status;
}

std::uint16_t SetAsideIndexes::Build() {
  if (!aside_) return WBT_STATUS_SUCCESS;
  if (const std::uint16_t status = transaction_.BeginWrite(); status != WBT_STATUS_SUCCESS) {
    return status;
  }
  stop_scan_();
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
    aside_ = false;
    writes_ = 0;
  }
  page_cache_.SizeForWriting(aside_);
  if (result == SQLITE_OK) return WBT_STATUS_SUCCESS;
  return transaction_.Failed(result);
}

std::uint16_t SetAsideIndexes::FindLeftAside() {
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
      aside_ = committed_aside_ = true;
      return WBT_STATUS_SUCCESS;
    }
    if (result != SQLITE_ROW) return StatusFromSqlite(db_, result);
  }
  return WBT_STATUS_SUCCESS;
}

void SetAsideIndexes::Committed(bool writer_goes_on) {
  committed_aside_ = aside_;
  if (!writer_goes_on) writes_ = 0;
}

void SetAsideIndexes::RolledBack() {
  if (aside_ != committed_aside_) {
    aside_ = committed_aside_;
    page_cache_.SizeForWriting(aside_);
  }
  record_count_ = -1;
  writes_ = 0;
}

}  // namespace wbtrv32
