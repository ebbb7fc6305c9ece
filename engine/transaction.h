// The transaction that every request on a file runs in: when it begins, the
// mark its first write advances, when it is committed (the commit window),
// and the loss of acknowledged writes that it could not keep.
//
// A file's requests run in one SQLite transaction, begun by the first of
// them and kept across many: a commit syncs twice, which would cost more
// than most requests. The transaction is committed when the commit window
// (commit_window.h) says it is due (CommitIfDue), or at once (Commit). A
// transaction that SQLite rolls back on its own (disk full, I/O error), or
// that cannot be committed, is abandoned: the file is back at its last
// commit, and the status with which acknowledged writes were lost is kept
// (lost()) until the file is closed, so that whoever wrote learns of it.
//
// The rest of the file takes part through TransactionHooks, at the turning
// points alone: Transaction changes no state but its own.
#ifndef REPOINT_ENGINE_TRANSACTION_H_
#define REPOINT_ENGINE_TRANSACTION_H_

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "engine/commit_window.h"
#include "engine/statement.h"
#include "engine/transaction_mark.h"

namespace wbtrv32 {

// What the rest of a file does at its transaction's turning points. Plain
// functions, not virtual ones: the file that gives them stays a class without
// a vtable, whose calls UBSan's dynamic type check leaves alone. That check
// reads a vtable only after probing the memory with a pipe of its own, which a
// process at its descriptor limit cannot make: it then reports a sound object
// as invalid and stops the process.
struct TransactionHooks {
  // Whether the writer's indexes are set aside: its transaction is then
  // committed at the window's longest age only (commit_window.h).
  std::function<bool()> indexes_aside;
  // The journal's size, as the window weighs it: it may make the writer set
  // its indexes aside. Returns a status.
  std::function<std::uint16_t(std::int64_t journal_bytes)> journal_weighed;
  // The file's own writes before a commit (`periodic`: the window asked for
  // it), which may begin the transaction. Returns a status: a failure gives
  // the commit up.
  std::function<std::uint16_t(bool periodic)> before_commit;
  // The transaction was committed; `writer_goes_on` when the window forced
  // the commit on a writer that will go on writing (its budget filled, or
  // its longest age reached).
  std::function<void(bool writer_goes_on)> committed;
  // SQLite is about to roll the transaction back: no read may be running.
  std::function<void()> before_rollback;
  // The file is back at its last commit: whatever was kept of it since is
  // stale.
  std::function<void()> rolled_back;
};

class Transaction {
 public:
  // The transaction of the connection `db` (which outlives it), whose file
  // takes part through `hooks`. Nothing runs until Prepare.
  Transaction(sqlite3* db, TransactionHooks hooks) : db_(db), hooks_(std::move(hooks)) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Prepares the statements that begin and commit. Returns SQLite's result.
  int Prepare();

  const CommitWindow& window() const { return window_; }
  bool running() const { return running_; }

  // Opens the transaction, if none is open. Returns a status.
  std::uint16_t Begin();
  // Begin, for a request that writes: the transaction's first write advances
  // the file's mark (transaction_mark.h), so that its journal holds the mark
  // as the transaction found it, which tells whose journal it is. Returns a
  // status.
  std::uint16_t BeginWrite();
  // A writer's open: reads the file's mark, giving a file made without one
  // its own in a transaction of its own. Returns a status.
  std::uint16_t EnsureMark();
  // Steps `statement` once (a row or its end is success). A failure after
  // which SQLite rolled the transaction back on its own abandons it. Returns
  // a status.
  std::uint16_t Execute(const Statement& statement);
  // The status of a request, read or write, that failed with SQLite's
  // `result`. SQLite may roll the transaction back on its own after such a
  // failure (no memory, an I/O error): the transaction is then abandoned
  // here, so that the next request begins anew rather than commit what is
  // no longer there, and acknowledged writes are reported lost.
  std::uint16_t Failed(int result);
  // A request wrote `record_bytes` of records (0 for a delete), acknowledged
  // to its caller: lost if the transaction is.
  void Wrote(std::uint32_t record_bytes);

  // Commits the running transaction when the commit window says it is due.
  // Returns a status. A commit that finds the file held by an SQL reader
  // (85) keeps the transaction for the next try; any other failure abandons
  // it.
  std::uint16_t CommitIfDue(std::int64_t now_ns);
  // Commits the running transaction now (Close, Reset, Stop, exit), with
  // the file's own writes before it (see BeforeCommit). Returns a status.
  std::uint16_t Commit() { return CommitTransaction(false); }
  // The transaction's writes are gone (rolled back by SQLite on its own, or
  // not committed, with `status`): back to the last commit, the loss kept.
  void Abandon(std::uint16_t status);

  // 0, or the status (18 disk full, 2 I/O error, ...) with which writes that
  // were acknowledged could not be committed, or were rolled back by SQLite
  // on its own. Once set it stays set.
  std::uint16_t lost() const { return lost_; }
  // The cause of that loss, as the failing commit noted it.
  const std::string& lost_cause() const { return lost_cause_; }

  // The size of the journal: the originals of the pages that the running
  // transaction dirtied.
  std::int64_t JournalBytes();

 private:
  // Every commit goes through here; `periodic` when the window asked for it
  // (a failure to get the file from an SQL reader then keeps the
  // transaction), `writer_goes_on` as hooks_.committed is told.
  std::uint16_t CommitTransaction(bool periodic, bool writer_goes_on = false);
  // A transaction that SQLite ended on its own after a failure that no
  // caller passed through Failed (the read-ahead's walk ignores its own) is
  // abandoned before the next Begin or commit.
  void AbandonIfEndedBySqlite();
  // How often a transaction that the window left running is weighed again.
  static constexpr std::int64_t kRecheckNs = 50'000'000;

  sqlite3* db_;
  TransactionHooks hooks_;
  CommitWindow window_ = CommitWindow::FromEnvironment();
  Statement begin_, commit_;
  bool running_ = false;
  std::optional<TransactionMark> mark_;  // as the running transaction leaves it
  bool marked_ = false;                  // the running transaction advanced it
  std::int64_t start_ns_ = 0;
  std::int64_t next_check_ns_ = 0;
  std::int64_t record_bytes_ = 0;  // of the records that the transaction wrote
  bool uncommitted_writes_ = false;
  std::uint16_t lost_ = 0;
  std::string lost_cause_;
};

}  // namespace wbtrv32

#endif  // REPOINT_ENGINE_TRANSACTION_H_
