// What a journaled run does with the memo file and its journal, walked side
// by side (repair/journal_merge.h): check that they belong together, make
// the planned changes, or undo them.
#ifndef REPOINT_REPAIR_JOURNAL_APPLY_H_
#define REPOINT_REPAIR_JOURNAL_APPLY_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "btrieve/file_table.h"
#include "btrieve/guarded_call.h"
#include "repair/change_failure.h"
#include "repair/journal_merge.h"
#include "repair/pointer_check.h"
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
// deleted; anything else is reported and left alone. With `check`, for a
// journal that this run did not write itself, each change is first checked
// against the note files.
class JournalApplyHandler final : public JournalMergeHandler {
 public:
  JournalApplyHandler(FileTable& table, const GuardedCall& call, std::FILE* err,
                      RunCounters& counters, PointerCheck* check = nullptr)
      : table_(table),
        call_(call),
        err_(err),
        counters_(counters),
        check_(check),
        failures_(table, err) {}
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
  PointerCheck* const check_;
  ChangeFailures failures_;
  std::uint32_t already_repaired_ = 0;
  std::uint32_t already_purged_ = 0;
};

// Undoes the journal's pointer changes (a pointer new becomes old again,
// when the note files lead from that old pointer to the new one), and
// inserts again the purged records gone from their places (each whose
// pointer leads to no note of the old note file), once: a record that an
// earlier undo put back is found by its bytes.
class JournalUndoHandler final : public JournalMergeHandler {
 public:
  JournalUndoHandler(FileTable& table, const GuardedCall& call, std::FILE* err,
                     RunCounters& counters, const PurgedRecords& purged, PointerCheck& check)
      : table_(table),
        call_(call),
        err_(err),
        counters_(counters),
        failures_(table, err),
        insert_failures_(table, err),
        purged_(purged),
        check_(check) {}
  std::int32_t Matched(const JournalEntry& entry, const RecordWalk& memo) override;
  std::int32_t EntryGone(const JournalEntry& entry) override;
  std::int32_t UnknownRecord(const RecordWalk& memo) override;
  std::int32_t Ended(std::int32_t result, const RunCounters& counters) override {
    return failures_.Ended(result, counters);
  }

  // After the walk: inserts again every purged record of the journal that
  // is to be put back, saying at which new position each stands, into
  // `memo_record` (kRecordBufferSize bytes). Raises `reinserted`. Returns 0;
  // the status of a failed Insert that stops the rest
  // (repair/change_failure.h); or, when only some failed, the first
  // failure's status.
  std::int32_t InsertPurgedRecords(const std::string& journal_name, unsigned char* memo_record,
                                   std::uint32_t* reinserted);

 private:
  FileTable& table_;
  const GuardedCall& call_;
  std::FILE* const err_;
  RunCounters& counters_;
  ChangeFailures failures_;
  ChangeFailures insert_failures_;
  const PurgedRecords& purged_;
  PointerCheck& check_;
  // Of each purged record's bytes, how many an earlier undo put back.
  PurgedRecords present_;
  // The positions of the purged records gone from their places, rising.
  std::vector<std::uint32_t> gone_;
};

}  // namespace repoint

#endif  // REPOINT_REPAIR_JOURNAL_APPLY_H_
