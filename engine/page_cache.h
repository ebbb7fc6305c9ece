// The size of a file's SQLite page cache, for what the file is used for: a
// file only read needs few pages of its own (its record caches serve it), a
// file checked whole needs many, and a file being written keeps the pages
// its transaction dirtied until the commit, within the commit window's
// budget.
#ifndef REPOINT_ENGINE_PAGE_CACHE_H_
#define REPOINT_ENGINE_PAGE_CACHE_H_

#include <sqlite3.h>

#include <cstdint>

#include "engine/commit_window.h"

namespace wbtrv32 {

class PageCache {
 public:
  // The page cache of a file only read, in KiB: the record caches serve it.
  static constexpr int kReaderKib = 1024;
  // ...and while it is checked whole: SQLite's check looks up every
  // record's entry in each index, in the table's order, so at random in an
  // index on a text: with 1 MiB, a note file of 400,000 records read its
  // 16 KiB pages 350,000 times over.
  static constexpr int kCheckKib = 16 << 10;
  // ...and of a reader whose record caches cannot hold the whole file, so
  // that many of its lookups search SQLite's b-trees: their interior pages,
  // which every search passes through (some 300 pages for a note file of
  // 2,000,000 records and its indexes), must stay, or each search would
  // read three pages from the system instead of one.
  static constexpr int kLookupKib = 8 << 10;

  // The cache of the connection `db`, whose writer's budget `window` sets;
  // both outlive it.
  PageCache(sqlite3* db, const CommitWindow& window) : db_(db), window_(window) {}
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  // Sizes the cache for a writer's transaction, whose indexes are set aside
  // (set_aside_indexes.h) or not: before its first write, and again when
  // they are set aside or built.
  void SizeForWriting(bool indexes_aside);
  // Whether the cache was sized for a writer since the file was opened.
  bool sized_for_writing() const { return sized_for_writing_; }
  // Sizes the cache to `kib` KiB; SQLite frees the pages above it.
  void SetKib(int kib);
  // Sizes the cache of a file only read for lookups past its record caches
  // (kLookupKib), from now on.
  void SizeForLookups();
  // Sizes the cache of a file only read as it was before a check.
  void SizeForReading() { SetKib(reader_kib_); }

 private:
  sqlite3* db_;
  const CommitWindow& window_;
  bool sized_for_writing_ = false;
  int reader_kib_ = kReaderKib;
};

}  // namespace wbtrv32

#endif  // REPOINT_ENGINE_PAGE_CACHE_H_
