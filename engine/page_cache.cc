#include "engine/page_cache.h"

#include <algorithm>
#include <string>

#include "engine/file_format.h"
#include "engine/set_aside_indexes.h"

namespace wbtrv32 {
namespace {

// The figure for PRAGMA cache_spill: `pages`, made odd. SQLite reads the
// figure also as whether to spill at all, from its lowest byte alone, so
// that a multiple of 256 (2048, or 11520 for the default budget) would turn
// spilling off and keep every dirty page in memory until the commit.
std::int64_t SpillPages(std::int64_t pages) { return pages | 1; }

}  // namespace

void PageCache::SizeForWriting(bool indexes_aside) {
  const std::int64_t budget_pages = window_.write_cache_bytes / kSqlitePageSize;
  std::string sizes;
  if (indexes_aside) {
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
    // commits, which it does once they fill the commit window's budget, and
    // 2 MiB more (a quarter of the budget, if less) for clean pages: the
    // interior pages that every request passes through must stay, or each
    // request would read them again. SQLite would write dirty pages to the
    // file before the commit only past a quarter beyond the budget; left to
    // choose, it picks the pages a transaction dirties again and again, and
    // writes them again and again.
    const std::int64_t read_kib = std::min<std::int64_t>(2048, window_.write_cache_bytes >> 12);
    sizes = "PRAGMA cache_size = -" + std::to_string((window_.write_cache_bytes >> 10) + read_kib) +
            "; PRAGMA cache_spill = " + std::to_string(SpillPages(budget_pages + budget_pages / 4));
  }
  sqlite3_exec(db_, sizes.c_str(), nullptr, nullptr, nullptr);
  sized_for_writing_ = true;
}

void PageCache::SizeForLookups() {
  if (sized_for_writing_) return;
  reader_kib_ = kLookupKib;
  SetKib(reader_kib_);
}

void PageCache::SetKib(int kib) {
  sqlite3_exec(db_, ("PRAGMA cache_size = -" + std::to_string(kib)).c_str(), nullptr, nullptr,
               nullptr);
}

}  // namespace wbtrv32
