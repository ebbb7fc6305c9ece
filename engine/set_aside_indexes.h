// A file's indexes set aside during a large write.
//
// Every write of a record moves the entry of each of its keys in that key's
// index. When the writes come in an order unrelated to a key's (a memo
// repair rewrites the owner pointer of every memo in physical order), each
// write dirties a page of the index at random: the transaction soon holds
// every page of the index dirty, in memory, and every commit writes the
// whole index twice (journal and file) and searches it once per write. A
// transaction that has written one record in 64 of the file (and at least
// 4,096), or whose writes (at least 2,048) have dirtied kAsideDirtyBytes of
// pages, therefore drops the indexes of the keys that allow duplicates and
// builds them anew, with one read of the table and one sort, before its last
// commit. Its writes then touch the table alone, page after page, so that
// the pages they dirtied may go to the file before the commit (after the
// journal that can undo them) and memory stays small whatever the file's
// size. Such a transaction is committed at the commit window's longest age
// with the indexes still set aside: building them at each such commit would
// cost a read of the whole table and a write of every index each time, more
// the longer the writer runs.
//
// Only keys that allow duplicates: a unique key must refuse a duplicate at
// the request that makes it (status 5), which only its index can tell.
//
// Dropping and building are SQLite's own changes inside the transaction: a
// crash at any instant rolls the file back to its last commit, with its
// indexes or without them as that commit left it. The file's schema is the
// record of it: an open that finds the index of a key that allows
// duplicates missing knows them set aside. A writer builds them before its
// next commit other than one at the window's longest age, and before any
// request that reads through one of them (Get Equal, Get First, Get Next on
// that key, a check of the file), which then goes on with it; a reader
// writes nothing, and refuses such a file (56).
#ifndef REPOINT_ENGINE_SET_ASIDE_INDEXES_H_
#define REPOINT_ENGINE_SET_ASIDE_INDEXES_H_

#include <sqlite3.h>

#include <cstdint>
#include <functional>

#include "engine/file_definition.h"
#include "engine/page_cache.h"
#include "engine/transaction.h"

namespace wbtrv32 {

// The dirty pages that a writer with its indexes set aside keeps.
inline constexpr std::int64_t kAsideDirtyBytes = std::int64_t{32} << 20;

class SetAsideIndexes {
 public:
  // The indexes of the file of connection `db`, defined by `definition`,
  // dropped and built in `transaction`, with `page_cache` sized to match.
  // `stop_scan` ends any running read of the table (SQLite drops no index
  // while one runs); `count_records` counts the file's records (a status).
  // All outlive it.
  SetAsideIndexes(sqlite3* db, const FileDefinition& definition, Transaction& transaction,
                  PageCache& page_cache, std::function<void()> stop_scan,
                  std::function<std::uint16_t(std::uint32_t*)> count_records);
  SetAsideIndexes(const SetAsideIndexes&) = delete;
  SetAsideIndexes& operator=(const SetAsideIndexes&) = delete;

  // Whether the file as committed lacks the index of a key that allows
  // duplicates: a writer committed at the window's longest age left them to
  // be built. Returns a status.
  std::uint16_t FindLeftAside();
  // Whether the indexes are set aside, as the running transaction sees the
  // file.
  bool aside() const { return aside_; }

  // Counts a write of a record, before it is made; sets the indexes aside
  // once the transaction has written enough of the file. Returns a status.
  std::uint16_t NoteWrite();
  // The file's record count, if counted, follows a write that added or
  // removed one.
  void RecordInserted();
  void RecordDeleted();
  // Sets the indexes aside, too, once the transaction's writes, enough of
  // them to be a large write, have dirtied kAsideDirtyBytes of pages, given
  // as the journal's size. Returns a status.
  std::uint16_t NoteJournalSize(std::int64_t journal_bytes);
  // Before a read through the index of `key`: builds the set-aside indexes
  // if that index is one of them. A writer that reads as it writes then
  // sets its indexes aside again only by the count of its writes. Returns a
  // status. REQUIRES: the file may be written, if they are set aside.
  std::uint16_t BeforeRead(int key);
  // Builds the set-aside indexes, if any, in the running transaction (begun
  // if none is). Returns a status. REQUIRES: the file may be written.
  std::uint16_t Build();

  // The transaction was committed with the indexes as they stand; the count
  // of writes starts again unless `writer_goes_on` (see TransactionHooks).
  void Committed(bool writer_goes_on);
  // The transaction was rolled back: the indexes are as the last commit left
  // them, and the writes and the record count are forgotten.
  void RolledBack();

 private:
  bool HasDuplicatesKey() const;
  std::uint16_t SetAside();

  sqlite3* db_;
  const FileDefinition& definition_;
  Transaction& transaction_;
  PageCache& page_cache_;
  std::function<void()> stop_scan_;
  std::function<std::uint16_t(std::uint32_t*)> count_records_;
  bool aside_ = false;
  // ...and as the last commit left the file: a rollback comes back to that.
  bool committed_aside_ = false;
  // Writes of records since the last commit, or since the commits that a
  // writer's pages or age forced.
  std::int64_t writes_ = 0;
  // A keyed read had to build a set-aside index.
  bool read_through_ = false;
  std::int64_t record_count_ = -1;  // counted when first needed, then kept; -1: unknown
};

}  // namespace wbtrv32

#endif  // REPOINT_ENGINE_SET_ASIDE_INDEXES_H_
