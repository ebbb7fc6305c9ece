// What a journaled run does with the memo file and its journal, walked side
// by side (repair/journal_merge.h): check that they belong together, make
// the planned changes, or undo them.
#ifndef REPOINT_REPAIR_JOURNAL_APPLY_H_
#define REPOINT_REPAIR_JOURNAL_APPLY_H_

#include <cstdint>
#include <cstdio>
#include <unordered_map>

#include "btrieve/file_table.h"
#include "btrieve/guarded_call.h"
#include "repair/change_failure.h"
#include "repair/journal_merge.h"
#include "repair/run_counters.h"

namespace repoint {

// Digest of a whole record -> how many purged records of the journal have
// those bytes. Kept for the purges alone, which are few.
using PurgedRecords = std::unordered_map<std::uint64_t, std::uint32_t>;

// Reads the purges of a journal whose digest was checked. False when it
// cannot be read.
bool ReadPurgedRecords(const std::string& journal_name, PurgedRecords* purged);

// Changes nothing: counts memo records that contradict the journal (bytes
// beyond the pointer not as planned, a record gone that the repair would
// not remove, a record the journal does not know) and what is still to do.
// With `reinserted` (an undo), a record the journal does not know is fine
// when it has the bytes of a purged record: an undo put it back.
class JournalCheckHandler final : public JournalMergeHandler {
 public:
  explicit JournalCheckHandler(const PurgedRecords* reinserted = nullptr)
      : reinserted_(reinserted) {}
  std::int32_t Matched(const JournalEntry& entry, const RecordWalk& memo) override;
  std::int32_t EntryGone(const JournalEntry& entry) override;
  std::int32_t UnknownRecord(const RecordWalk& memo) override;

  std::uint32_t mismatches() const { return mismatches_; }
  std::uint32_t first_mismatch() const { return first_mismatch_; }
  std::uint32_t still_to_change() const { return still_to_change_; }

 private:
  void Mismatch(std::uint32_t position);
  const PurgedRecords* const reinserted_;
  std::uint32_t mismatches_ = 0;
  std::uint32_t first_mismatch_ = 0;
  std::uint32_t still_to_change_ = 0;
};

// Makes the journal's changes: a pointer still old becomes new, one already
// new is left, a planned purge whose record still has its bytes is
// deleted; anything else is reported and left alone.
class JournalApplyHandler final : public JournalMergeHandler {
 public:
  JournalApplyHandler(FileTable& table, const GuardedCall& call, std::FILE* err,
                      RunCounters& counters)
      : table_(table), call_(call), err_(err), counters_(counters), failures_(table, err) {}
  std::int32_t Matched(const JournalEntry& entry, const RecordWalk& memo) override;
  std::int32_t EntryGone(const JournalEntry& entry) override;
  std::int32_t UnknownRecord(const RecordWalk& memo) override;
  std::int32_t Ended(std::int32_t result, const RunCounters& counters) override {
    return failures_.Ended(result, counters);
  }

  std::uint32_t already_repaired() const { return already_repaired_; }
  std::uint32_t already_purged() const { return already_purged_; }

 private:
  std::int32_t LeftAlone(std::uint32_t position, const char* why);
  FileTable& table_;
  const GuardedCall& call_;
  std::FILE* const err_;
  RunCounters& counters_;
  ChangeFailures failures_;
  std::uint32_t already_repaired_ = 0;
  std::uint32_t already_purged_ = 0;
};

// Undoes the journal's pointer changes (a pointer new becomes old again)
// and counts, by their bytes, the purged records still in the memo file
// or already put back, so that each is inserted again only once.
class JournalUndoHandler final : public JournalMergeHandler {
 public:
  JournalUndoHandler(FileTable& table, const GuardedCall& call, std::FILE* err,
                     RunCounters& counters, const PurgedRecords& purged)
      : table_(table),
        call_(call),
        err_(err),
        counters_(counters),
        failures_(table, err),
        purged_(purged) {}
  std::int32_t Matched(const JournalEntry& entry, const RecordWalk& memo) override;
  std::int32_t EntryGone(const JournalEntry&) override { return 0; }
  std::int32_t UnknownRecord(const RecordWalk& memo) override;
  std::int32_t Ended(std::int32_t result, const RunCounters& counters) override {
    return failures_.Ended(result, counters);
  }

  // Of each purged record's bytes, how many are in the memo file now.
  const PurgedRecords& present() const { return present_; }

 private:
  void CountIfPurged(const RecordWalk& memo);
  FileTable& table_;
  const GuardedCall& call_;
  std::FILE* const err_;
  RunCounters& counters_;
  ChangeFailures failures_;
  const PurgedRecords& purged_;
  PurgedRecords present_;
};

// Inserts again every purged record of the journal that `present` does not
// account for, saying at which new position each stands. Raises
// `reinserted`. Returns 0; the status of a failed Insert that stops the
// rest (repair/change_failure.h); or, when only some failed, the first
// failure's status.
std::int32_t InsertPurgedRecords(const std::string& journal_name, FileTable& table,
                                 const GuardedCall& call, unsigned char* memo_record,
                                 PurgedRecords present, std::FILE* err, std::uint32_t* reinserted);

}  // namespace repoint

#endif  // REPOINT_REPAIR_JOURNAL_APPLY_H_
