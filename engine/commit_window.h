// When a file's running transaction is committed: the commit window, which is
// also how much acknowledged work a crash of the system may lose.
//
// A commit writes every page the transaction dirtied twice (its original to
// the journal, then the page itself) and syncs both. For a writer whose
// changes fall in a small part of the file that is cheap, and its
// transactions are committed at `age_ns` (200 ms). A writer whose changes
// spread over a large file (a key rewritten in random order, as a memo
// repair does, dirties every page of its index within a few thousand
// requests) would rewrite that whole index at every commit; its transaction
// is therefore committed only once the pages it dirtied are paid for by the
// records it wrote: when the journal holds at most `journal_per_record_byte`
// times the bytes of the records written, or `cheap_journal_bytes` in any
// case; and at the latest at `max_age_ns`. Close, Reset, Stop and the
// process's exit commit at once.
//
// The pages a transaction dirtied stay in memory until it commits: once they
// fill `write_cache_bytes` (weighed every 50 ms by the journal's size) the
// transaction is committed, whatever its age, so that memory stays within
// that budget whatever the file's size.
//
// A writer that rewrites a large part of a large file sets its indexes
// aside (set_aside_indexes.h) long before that: its pages then go to the
// file before the commit, so that its memory stays bounded without one, and
// it is committed at `max_age_ns` only, its indexes still set aside (the
// file is sound without them). Only its last commit (Close, Reset, Stop,
// exit), a read through one of them or a check of the file builds them
// anew; a later writer that finds them set aside builds them in the same
// way, and a reader refuses the file (56) rather than write it.
#ifndef REPOINT_ENGINE_COMMIT_WINDOW_H_
#define REPOINT_ENGINE_COMMIT_WINDOW_H_

#include <cstdint>

namespace wbtrv32 {

struct CommitWindow {
  std::int64_t age_ns = 200'000'000;
  std::int64_t max_age_ns = 60'000'000'000;  // WBTRV32_COMMIT_SECONDS
  std::int64_t cheap_journal_bytes = 1 << 20;
  double journal_per_record_byte = 1.5;
  std::int64_t write_cache_bytes = std::int64_t{80} << 20;  // WBTRV32_WRITE_CACHE_MIB

  // The defaults, with the settings of the environment named above that are
  // numbers in range (seconds 0.2 to 3600, MiB 1 to 4096) applied.
  static CommitWindow FromEnvironment();

  // Whether a transaction `age` old whose journal holds `journal_bytes`,
  // after requests that wrote `record_bytes` of records, is due.
  bool Due(std::int64_t age, std::int64_t journal_bytes, std::int64_t record_bytes) const;
  // Whether a page cache holding `cache_bytes` makes the transaction due.
  bool Full(std::int64_t cache_bytes) const { return cache_bytes >= write_cache_bytes; }
};

}  // namespace wbtrv32

#endif  // REPOINT_ENGINE_COMMIT_WINDOW_H_
