// One open record manager file: its SQLite connection, its lock against other
// processes, its prepared statements, the transaction that its requests run
// in, and the caches of the records it read.
//
// A process holds one RecordFile per physical file, shared by every position
// block that opened it. RecordFile knows nothing of currency: each request
// names the record or key value it starts from, and reads copy the record into
// the caller's buffer. A request that fails changes nothing.
#ifndef REPOINT_ENGINE_RECORD_FILE_H_
#define REPOINT_ENGINE_RECORD_FILE_H_

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/commit_window.h"
#include "engine/file_definition.h"
#include "engine/key_value.h"
#include "engine/os_file.h"
#include "engine/record_cache.h"
#include "engine/statement.h"
#include "engine/transaction_mark.h"

namespace wbtrv32 {

// A read's destination and result.
struct RecordOut {
  void* buffer = nullptr;
  std::uint32_t capacity = 0;
  std::int64_t position = 0;  // out
  std::uint32_t length = 0;   // out
};

class RecordFile {
 public:
  // Creates a new file at `path` with `definition`; never replaces one
  // (59). Returns a status.
  static std::uint16_t Create(const char* path, const FileDefinition& definition);

  // Opens `path`, locked against other processes' writes: exclusively when
  // `for_writing` and the user may write it, shared otherwise. Only such a
  // writer's open changes the file: it rolls back a journal that is the
  // file's, and marks a file made without a mark. Returns a status (14: the
  // journal beside the file is not its own; a shared open: 15, a journal to
  // roll back; 56, indexes to build); on success `*file` is set.
  static std::uint16_t Open(const char* path, bool for_writing, std::unique_ptr<RecordFile>* file);

  // Commits any pending writes and, if the file was written since it was
  // opened, syncs it: the last thing before it is closed. Returns a status
  // (a failed sync: 2, with the system's words as the cause).
  std::uint16_t Finish();
  // Finishes the file if that was not done, then closes the connection and
  // the lock.
  ~RecordFile();

  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  const FileDefinition& definition() const { return definition_; }
  const FileIdentity& identity() const { return lock_file_.identity(); }
  // True when this process may write the file: the user may, and it holds
  // the exclusive lock.
  bool writable() const { return writable_ && exclusive_; }

  // Takes the exclusive lock for a second opener that writes, if the user may
  // write the file. Returns 0, or 85 when another process holds the file.
  std::uint16_t LockForWriting();

  std::uint16_t ReadAt(std::int64_t position, RecordOut* out);
  // The first record after `position` in physical order (-1: the first).
  std::uint16_t StepAfter(std::int64_t position, RecordOut* out);
  std::uint16_t FindEqual(int key, const StoredKey& value, RecordOut* out);
  std::uint16_t FindFirst(int key, RecordOut* out);
  // The first record after (value, position) in the order of `key`.
  std::uint16_t FindNext(int key, const StoredKey& value, std::int64_t position, RecordOut* out);

  std::uint16_t Insert(const std::uint8_t* data, std::uint32_t length, std::int64_t* position);
  // Rewrites the record at `position`: 8 when there is none.
  std::uint16_t Update(std::int64_t position, const std::uint8_t* data, std::uint32_t length);
  std::uint16_t Delete(std::int64_t position);

  std::uint16_t CountRecords(std::uint32_t* count);

  // SQLite's integrity check and the library's invariants (record_check.cc).
  // Returns 0, or 2 with the first problem described in `problem`.
  std::uint16_t Verify(std::string* problem);

  // Commits the running transaction when the commit window says it is due.
  // Returns a status. A commit that finds the file held by an SQL reader
  // (85) keeps the transaction for the next try; any other failure gives the
  // transaction up, and lost() reports it.
  std::uint16_t CommitIfDue(std::int64_t now_ns);
  // Commits the running transaction now (Close, Reset, Stop, exit), every
  // index built: a writer's file is left whole for any reader.
  std::uint16_t Commit();
  // 0, or the status (18 disk full, 2 I/O error, ...) with which writes that
  // were acknowledged could not be committed, or were rolled back by SQLite
  // on its own: the file is back at its last commit. Once set it stays set
  // until the file is closed, so that whoever wrote learns of it.
  std::uint16_t lost() const { return lost_; }
  // The cause of that loss, as the failing commit noted it.
  const std::string& lost_cause() const { return lost_cause_; }
  // What a walk in physical order, or the check of the whole file, found
  // wrong with the file, or empty. Once set, every request on the file
  // answers 2 with it as the cause, until the file is closed: a damaged file
  // can answer a lookup with a record it does not hold where it was asked.
  const std::string& inconsistency() const { return inconsistency_; }

 private:
  struct KeyStatements {
    Statement equal, first, next_greater, next_same;
  };

  RecordFile() = default;
  std::uint16_t Load();
  std::uint16_t PrepareAll();
  KeyStatements* StatementsOf(int key, std::uint16_t* status);
  std::uint16_t ReadRow(Statement& statement, int data_column, RecordOut* out,
                        std::uint16_t not_found);
  std::uint16_t CopyRow(sqlite3_stmt* row, int data_column, RecordOut* out);
  // Opens the transaction that every request runs in, if none is open.
  std::uint16_t Begin();
  // Begin, for a request that writes: the transaction's first write advances
  // the file's mark (transaction_mark.h). Returns a status.
  std::uint16_t BeginWrite();
  // A writer's open: reads the file's mark, giving a file made without one
  // its own in a transaction of its own. Returns a status.
  std::uint16_t EnsureMark();
  std::uint16_t Execute(const Statement& statement);
  // Every commit goes through here; `periodic` when the window asked for it.
  std::uint16_t CommitTransaction(bool periodic);
  // The size of the journal: the originals of the pages that the running
  // transaction dirtied.
  std::int64_t JournalBytes();
  // The transaction's writes are gone (rolled back by SQLite on its own, or
  // not committed, with `status`): back to the last commit, the loss kept.
  void AbandonTransaction(std::uint16_t status);
  // The columns a read selects: the record, then its key entries k0, k1, ...
  std::string DataAndKeyColumns() const;
  // The record in `data_column` of `row`, its key entries in the columns
  // after it: a valid length, and every key entry its record's.
  bool RowIsSound(sqlite3_stmt* row, int data_column);
  // A lookup found nothing (`not_found`, 43 or 4). A damaged file can hide a
  // record: the first such answer waits for a check of the whole file, and
  // a damaged file answers 2 from then on (see inconsistency()).
  std::uint16_t ConfirmNotFound(std::uint16_t not_found);
  std::uint16_t VerifyContents(std::string* problem);  // Verify, in the cache it is given
  std::uint16_t CheckLength(std::uint32_t length) const;
  // Before any write: the cached reads may no longer hold.
  void ForgetCachedReads();
  void ClearCachedReads();
  // The entry of the cache by key for `value` on `key` (the key number and
  // the value) in `entry`, and its hash in `hash`. Returns its size.
  std::uint32_t KeyCacheEntry(int key, const StoredKey& value, std::uint8_t* entry,
                              std::uint64_t* hash) const;
  // Read-ahead (record_file_preload.cc): a file not written since it was
  // opened, whose cache has failed many lookups, is read whole into it.
  // Returns 0, or 2 when the walk found the file inconsistent.
  std::uint16_t PreloadByPosition();
  std::uint16_t PreloadByKey(int key);
  // Reads every record of the file in physical order and offers each sound
  // one to `keep`; `*complete` when every record was sound and kept. Checks
  // that positions rise and that the pairs of position and value on `key`
  // (-1: the first key whose index is there) are those of the key's index.
  // Returns 0 (a walk that SQLite cut short leaves `*complete` false), or 2
  // when the file failed a check (see inconsistency()).
  std::uint16_t ReadAllRecords(
      int key,
      const std::function<bool(std::uint32_t position, const std::uint8_t* data,
                               std::uint32_t length)>& keep,
      bool* complete);
  // Whether `position` lies within the file's positions.
  bool InPositionRange(std::int64_t position) const;
  // The cause for a walk in physical order that met `position` after
  // `previous` (-1: none): out of order, or out of range.
  std::string OutOfOrder(std::int64_t position, std::int64_t previous) const;
  // The key whose index a walk for `key` (-1: by position) is checked
  // against, or -1 when there is none.
  int IndexToCheck(int key) const;
  // The file's records and indexes were found not to agree, as `cause`
  // says: nothing read from it can be trusted. Returns 2, the cause noted.
  std::uint16_t FoundInconsistent(const std::string& cause);
  // The page cache of a file being written: see ForgetCachedReads.
  void SizeCacheForWriting();
  // The running walk in physical order, given up: its next step seeks anew.
  void ResetScan();

  // Indexes set aside (record_file_indexes.cc): a transaction that writes a
  // large part of the file drops the indexes of its keys that allow
  // duplicates and builds them anew before it commits.
  // Counts a write of a record; sets the indexes aside once the transaction
  // has written enough of the file. Returns a status.
  std::uint16_t NoteIndexWrite();
  // Sets the indexes aside, too, once the transaction's writes, enough of
  // them to be a large write, have dirtied kAsideDirtyBytes of pages, given
  // as the journal's size. Returns a status.
  std::uint16_t NoteJournalSize(std::int64_t journal_bytes);
  std::uint16_t SetIndexesAside();
  // Builds the set-aside indexes, if any, in the running transaction (begun
  // if none is): before a commit other than one at the window's longest age,
  // and before any request that reads through one of them. Returns a status.
  // REQUIRES: writable().
  std::uint16_t RestoreIndexes();
  // Whether the file as committed lacks the index of a key that allows
  // duplicates: a writer committed at the window's longest age left them to
  // be built. Sets indexes_aside_ and committed_aside_. Returns a status.
  std::uint16_t FindIndexesLeftAside();
  // The page cache in KiB.
  void SetCacheKib(int kib);
  bool HasDuplicatesKey() const;
  // Binds the record (parameter 2) and its stored keys (3, 4, ...).
  void BindRecord(sqlite3_stmt* statement, const std::uint8_t* data, std::uint32_t length);

  sqlite3* db_ = nullptr;
  OsFile lock_file_;  // the lock against other processes
  bool writable_ = false;
  bool exclusive_ = false;
  FileDefinition definition_;

  // How often a transaction that the window left running is weighed again.
  static constexpr std::int64_t kCommitRecheckNs = 50'000'000;
  CommitWindow window_ = CommitWindow::FromEnvironment();
  bool in_transaction_ = false;
  std::optional<TransactionMark> mark_;  // as the running transaction leaves it
  bool marked_ = false;                  // the running transaction advanced it
  std::int64_t transaction_start_ns_ = 0;
  std::int64_t next_check_ns_ = 0;
  std::int64_t record_bytes_ = 0;  // of the records that the transaction wrote
  std::int64_t next_position_ = 0;
  bool next_position_dirty_ = false;
  bool written_ = false;  // since the file was opened: Finish syncs it
  bool finished_ = false;
  bool uncommitted_writes_ = false;
  std::uint16_t lost_ = 0;
  std::string lost_cause_;
  std::string inconsistency_;
  bool indexes_aside_ = false;  // as the running transaction sees the file
  // ...and as its last commit left it: a rollback comes back to that.
  bool committed_aside_ = false;
  // Writes of records since the last commit, or since the commits that a
  // writer's pages or age forced: see CommitIfDue.
  std::int64_t index_writes_ = 0;
  // A keyed read had to build a set-aside index: the writer reads as it
  // writes, and sets its indexes aside again only by the count of writes.
  bool read_through_aside_ = false;
  // The dirty pages that a writer with its indexes set aside keeps.
  static constexpr std::int64_t kAsideDirtyBytes = std::int64_t{32} << 20;
  std::int64_t record_count_ = -1;  // counted when first needed, then kept; -1: unknown
  bool checked_sound_ = false;      // the whole file, once (see ConfirmNotFound)
  StoredKey key_read_;              // a stored key of a record just read, for checking

  Statement begin_, commit_, save_next_position_;
  Statement read_at_, insert_, update_, delete_, count_;
  // The walk in physical order: running while scan_running_, its last row at
  // scan_position_.
  Statement scan_;
  bool scan_running_ = false;
  std::int64_t scan_position_ = 0;
  std::vector<KeyStatements> key_statements_;
  std::vector<StoredKey> key_scratch_;  // the stored keys of a record being written

  // Records by position (Get Direct) and by key value (Get Equal), as read.
  // Sized for the note files of a repair of 4,000,000 memos (400,000 notes);
  // a file only written never fills them.
  RecordCache records_{40 << 20, 1 << 20};
  RecordCache records_by_key_{40 << 20, 1 << 20};
  // Lookups the caches failed, and whether a cache holds every record (so
  // that a failed lookup in it is an answer: no such record). A cache is
  // filled ahead once it has failed kPreloadAfterMisses lookups: a reader
  // that asks for that many records at random will likely ask for most.
  static constexpr std::uint32_t kPreloadAfterMisses = 1024;
  std::uint32_t position_misses_ = 0;
  bool positions_complete_ = false;
  std::vector<std::uint32_t> key_misses_;
  std::vector<char> keys_complete_;
  std::vector<std::uint8_t> cache_entry_ =
      std::vector<std::uint8_t>(4 + WBT_MAX_KEY_LENGTH + 8 + WBT_MAX_RECORD_LENGTH);
  bool sized_for_writing_ = false;  // its page cache grown for a writer's transaction
  // The page cache of a file only read: the record caches serve it.
  static constexpr int kReaderCacheKib = 1024;
  // ...and while it is checked whole (Verify): SQLite's check looks up every
  // record's entry in each index, in the table's order, so at random in an
  // index on a text: with 1 MiB, a note file of 400,000 records read its
  // 16 KiB pages 350,000 times over.
  static constexpr int kCheckCacheKib = 16 << 10;
};

}  // namespace wbtrv32

#endif  // REPOINT_ENGINE_RECORD_FILE_H_
