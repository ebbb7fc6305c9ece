#include "engine/transaction.h"

#include "engine/failure_cause.h"
#include "engine/os_file.h"
#include "engine/sqlite_status.h"
#include "engine/wbtrv32.h"

namespace wbtrv32 {

int Transaction::Prepare() {
  const int result = begin_.Prepare(db_, "BEGIN");
  if (result != SQLITE_OK) return result;
  return commit_.Prepare(db_, "COMMIT");
}

std::uint16_t Transaction::Begin() {
  AbandonIfEndedBySqlite();
  if (running_) return WBT_STATUS_SUCCESS;
  const std::uint16_t status = Execute(begin_);
  if (status != WBT_STATUS_SUCCESS) return status;
  running_ = true;
  start_ns_ = MonotonicNs();
  next_check_ns_ = start_ns_ + kRecheckNs;
  record_bytes_ = 0;
  return WBT_STATUS_SUCCESS;
}

std::uint16_t Transaction::BeginWrite() {
  std::uint16_t status = Begin();
  if (status != WBT_STATUS_SUCCESS || marked_) return status;
  if (!mark_) {
    NoteFailureCause("the file has no transaction mark, so no journal could be told its own");
    return WBT_STATUS_IO_ERROR;
  }
  TransactionMark next = *mark_;
  ++next.count;
  const int result = WriteMark(db_, next);
  if (result != SQLITE_OK) return Failed(result);
  mark_ = next;
  marked_ = true;
  return WBT_STATUS_SUCCESS;
}

std::uint16_t Transaction::EnsureMark() {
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

std::uint16_t Transaction::Execute(const Statement& statement) {
  StatementUse use(statement);
  const int result = use.Step();
  if (result == SQLITE_DONE || result == SQLITE_ROW) return WBT_STATUS_SUCCESS;
  return Failed(result);
}

std::uint16_t Transaction::Failed(int result) {
  const std::uint16_t status = StatusFromSqlite(db_, result);
  if (running_ && sqlite3_get_autocommit(db_)) Abandon(status);
  return status;
}

void Transaction::AbandonIfEndedBySqlite() {
  if (!running_ || !sqlite3_get_autocommit(db_)) return;
  NoteFailureCause("SQLite rolled the transaction back on its own after a request failed");
  Abandon(WBT_STATUS_IO_ERROR);
}

void Transaction::Wrote(std::uint32_t record_bytes) {
  record_bytes_ += record_bytes;
  uncommitted_writes_ = true;
}

void Transaction::Abandon(std::uint16_t status) {
  hooks_.before_rollback();
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  running_ = false;
  // Noted first: what follows allocates, and may fail for want of memory.
  if (uncommitted_writes_ && lost_ == WBT_STATUS_SUCCESS) {
    lost_ = status;
    lost_cause_ = FailureCause();
  }
  uncommitted_writes_ = false;
  if (marked_ && mark_) --mark_->count;
  marked_ = false;
  hooks_.rolled_back();
}

std::int64_t Transaction::JournalBytes() {
  sqlite3_file* journal = nullptr;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &journal) != SQLITE_OK ||
      journal == nullptr || journal->pMethods == nullptr) {
    return 0;
  }
  sqlite3_int64 size = 0;
  if (journal->pMethods->xFileSize(journal, &size) != SQLITE_OK) return 0;
  return size;
}

std::uint16_t Transaction::CommitIfDue(std::int64_t now_ns) {
  if (!running_) return WBT_STATUS_SUCCESS;
  if (hooks_.indexes_aside()) {
    // Its memory is bounded without a commit: it runs for the window's
    // longest age, and is committed with the indexes still set aside, to be
    // built once, at the end (see TransactionHooks::before_commit).
    if (now_ns - start_ns_ < window_.max_age_ns) return WBT_STATUS_SUCCESS;
    return CommitTransaction(true);
  }
  if (now_ns < next_check_ns_) return WBT_STATUS_SUCCESS;
  // The journal holds the original of every page the transaction dirtied:
  // its size is what the transaction keeps in memory.
  const std::int64_t journal_bytes = JournalBytes();
  if (const std::uint16_t status = hooks_.journal_weighed(journal_bytes);
      status != WBT_STATUS_SUCCESS) {
    return status;
  }
  if (hooks_.indexes_aside()) return WBT_STATUS_SUCCESS;  // just now: see above
  const std::int64_t age = now_ns - start_ns_;
  const bool full = window_.Full(journal_bytes);
  if (!full && !window_.Due(age, journal_bytes, record_bytes_)) {
    // Asked again a little later: the journal's size costs a system call.
    next_check_ns_ = now_ns + kRecheckNs;
    return WBT_STATUS_SUCCESS;
  }
  // A writer whose transactions fill the budget, or last the window's
  // longest age, writes on across its commits.
  return CommitTransaction(true, full || age >= window_.max_age_ns);
}

std::uint16_t Transaction::CommitTransaction(bool periodic, bool writer_goes_on) {
  AbandonIfEndedBySqlite();
  std::uint16_t status = hooks_.before_commit(periodic);
  if (status == WBT_STATUS_SUCCESS) {
    if (!running_) return WBT_STATUS_SUCCESS;  // nothing to commit
    status = Execute(commit_);
  }
  if (status == WBT_STATUS_SUCCESS) {
    running_ = false;
    marked_ = false;
    uncommitted_writes_ = false;
    hooks_.committed(writer_goes_on);
    return WBT_STATUS_SUCCESS;
  }
  // A reader outside the record manager (an SQL user) holds the file: the
  // transaction stays open and the commit is tried again at the next call.
  if (status == WBT_STATUS_FILE_LOCKED && running_ && periodic) return WBT_STATUS_SUCCESS;
  // Anything else may recur at every try (a full disk) or leave the file's
  // state unknown (a failed sync): the transaction is given up, and its
  // loss reported until the file is closed.
  if (running_) Abandon(status);
  return status;
}

}  // namespace wbtrv32
