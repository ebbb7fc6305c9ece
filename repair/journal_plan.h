// The plan of a journaled run (/J): the repair pass is walked with nothing
// changed, and each decision is written to the journal instead, with the
// memo record's position, so that the changes can be made afterwards, and
// made again or undone after any interruption.
#ifndef REPOINT_REPAIR_JOURNAL_PLAN_H_
#define REPOINT_REPAIR_JOURNAL_PLAN_H_

#include <cstdint>
#include <optional>

#include "btrieve/file_table.h"
#include "btrieve/guarded_call.h"
#include "repair/journal_file.h"
#include "repair/memo_changes.h"

namespace repoint {

class JournalPlan final : public MemoChanges {
 public:
  // `memo_record` is the memo record buffer the pass steps into.
  JournalPlan(FileTable& table, const GuardedCall& call, const unsigned char* memo_record,
              JournalWriter& writer);

  void DecideFor(const MemoRecordAhead& ahead) override { ahead_ = ahead; }
  std::int32_t Update(const unsigned char* old_pointer) override;
  std::int32_t Delete() override;
  void Skip(SkipCause cause, bool leads_to_new_note) override;

  // Why the plan cannot be used: 0 when every entry was written; else the
  // status of a failed Get Position of a memo record, or -2 when the
  // journal could not be written (errno tells why), or -3 when the memo
  // file's records did not come in rising positions.
  std::int32_t failure() const { return failure_; }
  std::uint32_t entries() const { return entries_; }

 private:
  // An entry for the current memo record, its position and tail filled in;
  // false when the plan failed already or fails here.
  bool Begin(EntryKind kind, JournalEntry* entry);
  void Write(const JournalEntry& entry);

  FileTable& table_;
  const GuardedCall& call_;
  const unsigned char* const memo_record_;
  JournalWriter& writer_;
  std::int32_t failure_ = 0;
  std::uint32_t entries_ = 0;
  // The record of the next decision, when the pass read it ahead.
  std::optional<MemoRecordAhead> ahead_;
  bool any_position_ = false;
  std::uint32_t last_position_ = 0;
};

inline constexpr std::int32_t kJournalWriteFailed = -2;
inline constexpr std::int32_t kPositionsNotRising = -3;

}  // namespace repoint

#endif  // REPOINT_REPAIR_JOURNAL_PLAN_H_
