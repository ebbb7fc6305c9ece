// One open record manager file: its SQLite connection, its lock against other
// processes, its prepared statements and its requests, composed of the parts
// that each keep their own state: the transaction its requests run in
// (transaction.h), its indexes set aside during a large write
// (set_aside_indexes.h), the caches of the records it read (read_cache.h)
// and the size of SQLite's page cache (page_cache.h).
//
// A process holds one RecordFile per physical file, shared by every position
// block that opened it. RecordFile knows nothing of currency: each request
// names the record or key value it starts from, and reads copy the record into
// the caller's buffer. A request that fails changes nothing.
#ifndef REPOINT_ENGINE_RECORD_FILE_H_
#define REPOINT_ENGINE_RECORD_FILE_H_

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/connection.h"
#include "engine/file_definition.h"
#include "engine/key_value.h"
#include "engine/os_file.h"
#include "engine/page_cache.h"
#include "engine/read_cache.h"
#include "engine/record_out.h"
#include "engine/set_aside_indexes.h"
#include "engine/statement.h"
#include "engine/transaction.h"

namespace wbtrv32 {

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
  const FileIdentity& identity() const { return lock_file_->identity(); }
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

  // Commits the running transaction when the commit window says it is due
  // (Transaction::CommitIfDue). Returns a status.
  std::uint16_t CommitIfDue(std::int64_t now_ns) { return transaction_.CommitIfDue(now_ns); }
  // Commits the running transaction now (Close, Reset, Stop, exit), every
  // index built: a writer's file is left whole for any reader.
  std::uint16_t Commit() { return transaction_.Commit(); }
  // 0, or the status with which acknowledged writes were lost
  // (Transaction::lost): the file is back at its last commit. Once set it
  // stays set until the file is closed, so that whoever wrote learns of it.
  std::uint16_t lost() const { return transaction_.lost(); }
  // The cause of that loss, as the failing commit noted it.
  const std::string& lost_cause() const { return transaction_.lost_cause(); }
  // What a walk in physical order, or the check of the whole file, found
  // wrong with the file, or empty. Once set, every request on the file
  // answers 2 with it as the cause, until the file is closed: a damaged file
  // can answer a lookup with a record it does not hold where it was asked.
  const std::string& inconsistency() const { return inconsistency_; }

 private:
  struct KeyStatements {
    Statement equal, first, next_greater, next_same;
  };

  // The file locked by `lock_file`, open on the connection `db`.
  RecordFile(std::unique_ptr<OsFile> lock_file, sqlite3* db, bool writable, bool exclusive);
  std::uint16_t Load();
  std::uint16_t PrepareAll();
  KeyStatements* StatementsOf(int key, std::uint16_t* status);
  std::uint16_t ReadRow(Statement& statement, int data_column, RecordOut* out,
                        std::uint16_t not_found);
  std::uint16_t CopyRow(sqlite3_stmt* row, int data_column, RecordOut* out);
  // The columns a read selects: the record, then its key entries k0, k1, ...
  std::string DataAndKeyColumns() const;
  // The record in `data_column` of `row`, its key entries in the columns
  // after it: a valid length, and every key entry its record's.
  bool RowIsSound(sqlite3_stmt* row, int data_column);
  // A lookup by `key` (-1: by position) found nothing (`not_found`, 43 or
  // 4). A damaged file can hide a record: the first such answer waits for a
  // check of the whole file, and a damaged file answers 2 from then on (see
  // inconsistency()). Where a walk in physical order has already read every
  // record and matched the table against the index that the lookup searched
  // (WalkedSound), what is left to check is the b-trees' structure: a page
  // lost from both would hide a record from the walk too (CheckStructure).
  // A file not written since it was opened makes that walk first (the
  // read-ahead's, keeping nothing where the file may not fit the caches);
  // the whole check is left for a walk that found a record unsound.
  std::uint16_t ConfirmNotFound(std::uint16_t not_found, int key);
  // The size of the file in bytes, or the largest number when it cannot be
  // told.
  std::uint64_t FileBytes();
  // A walk in physical order, or in the order of a key, came to the end
  // (9). Each record it read agreed with its key entries and came after the
  // one before, but a page torn from a b-tree (a file whose writer's journal
  // was deleted after a kill) leads the walk past records in an order still
  // rising: the first end answered waits for CheckStructure, and a damaged
  // file answers 2 from then on. Not for a file written since it was opened.
  std::uint16_t ConfirmEndOfWalk();
  // `answer`, once the file has passed the check that confirms it: the
  // check of its structure (`structure_only`) or Verify, each run once per
  // open. A file that fails answers 2 from then on; a check that cannot run
  // answers its cause's status and is tried again at the next answer.
  std::uint16_t ConfirmByCheck(std::uint16_t answer, bool structure_only);
  // Whether a walk in physical order found every record sound and the
  // table's pairs of position and value on `key` (-1: any key's) those of
  // that key's index.
  bool WalkedSound(int key) const;
  // SQLite's check of the file's pages and b-trees, without the look-up of
  // every record in every index that Verify makes (record_check.cc). Returns
  // 0, or 2 with the problem in `problem`.
  std::uint16_t CheckStructure(std::string* problem);
  // A lookup the record caches could not answer goes to SQLite: once many
  // have (a file larger than the caches' budget), the page cache is sized
  // for them.
  void NoteLookupPastCache();
  std::uint16_t VerifyContents(std::string* problem);  // Verify, in the cache it is given
  std::uint16_t CheckLength(std::uint32_t length) const;
  // Before any write: the cached reads may no longer hold.
  void ForgetCachedReads();
  // The walk behind the read-ahead (record_file_walk.cc): see ReadAllRecords
  // in read_cache.h. It runs only while the file has not been written since
  // it was opened. Checks that positions rise and that the pairs of position
  // and value on `key` (-1: the first key whose index is there) are those of
  // the key's index; a walk that SQLite cut short leaves `*complete` false.
  std::uint16_t ReadAllRecords(int key, const KeepRecord& keep, bool* complete);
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
  // The running walk in physical order, given up: its next step seeks anew.
  void ResetScan();
  // Binds the record (parameter 2) and its stored keys (3, 4, ...).
  void BindRecord(sqlite3_stmt* statement, const std::uint8_t* data, std::uint32_t length);

  // The file's part in its transaction (TransactionHooks): the indexes set
  // aside, the next position saved and restored, the read caches emptied.
  TransactionHooks HooksForTransaction();
  std::uint16_t BeforeCommit(bool periodic);
  void Committed(bool writer_goes_on);
  void RolledBack();

  // Declared first, so that they close last: the lock after the connection
  // (on POSIX, closing any descriptor of the file drops SQLite's own locks),
  // the connection after every statement the members below hold.
  std::unique_ptr<OsFile> lock_file_;
  OwnedConnection connection_;
  sqlite3* const db_ = connection_.get();
  const bool writable_;
  bool exclusive_;
  FileDefinition definition_;

  Transaction transaction_{db_, HooksForTransaction()};
  PageCache page_cache_{db_, transaction_.window()};
  SetAsideIndexes indexes_{db_,
                           definition_,
                           transaction_,
                           page_cache_,
                           [this] { ResetScan(); },
                           [this](std::uint32_t* count) { return CountRecords(count); }};
  ReadCache read_cache_{definition_,
                        [this](int key, const KeepRecord& keep, bool* complete) {
                          return ReadAllRecords(key, keep, complete);
                        },
                        [this](std::uint32_t* count) { return CountRecords(count); }};

  std::int64_t next_position_ = 0;
  bool next_position_dirty_ = false;
  bool written_ = false;  // since the file was opened: Finish syncs it
  bool finished_ = false;
  std::string inconsistency_;
  bool checked_sound_ = false;      // the whole file, once (see ConfirmNotFound)
  bool structure_checked_ = false;  // its pages and b-trees, once
  // Indexed by key + 1: see WalkedSound.
  std::vector<char> walked_sound_;
  static constexpr std::uint32_t kLookupsForPageCache = 4096;
  std::uint32_t lookups_past_cache_ = 0;
  StoredKey key_read_;  // a stored key of a record just read, for checking

  Statement save_next_position_;
  Statement read_at_, insert_, update_, delete_, count_;
  // The walk in physical order: running while scan_running_, its last row at
  // scan_position_.
  Statement scan_;
  bool scan_running_ = false;
  std::int64_t scan_position_ = 0;
  std::vector<KeyStatements> key_statements_;
  std::vector<StoredKey> key_scratch_;  // the stored keys of a record being written
};

}  // namespace wbtrv32

#endif  // REPOINT_ENGINE_RECORD_FILE_H_
