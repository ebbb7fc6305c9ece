/*
 * Records the repair pass's decisions as journal entries instead of changing the memo file. Each
 * of Update, Delete and Skip asks Begin for the current memo record's position, length and tail
 * digest. These come from the record read ahead when DecideFor was called just before, or else
 * from Get Position, and Write then hands the entry to the writer. After the first failure no
 * entry is written, but the calls still return success, so the pass runs to its end and the
 * failure is read from failure().
 */
#include "repair/journal_plan.h"

#include <cstring>
#include <utility>

#include "engine/wbtrv32.h"
#include "repair/record_position.h"

namespace repoint {

JournalPlan::JournalPlan(FileTable& table, const GuardedCall& call,
                         const unsigned char* memo_record, JournalWriter& writer)
    : table_(table), call_(call), memo_record_(memo_record), writer_(writer) {}

bool JournalPlan::Begin(EntryKind kind, JournalEntry* entry) {
  // The read-ahead record serves only the one decision that follows DecideFor; it is cleared even
  // when the plan has failed already.
  const std::optional<MemoRecordAhead> ahead = std::exchange(ahead_, std::nullopt);
  if (failure_ != 0) return false;
  std::uint16_t length = table_[kMemoSlot].data_length;
  std::uint32_t position = 0;
  if (ahead) {
    length = ahead->length;
    position = ahead->position;
  } else if (const std::int32_t status = CurrentPosition(table_, call_, kMemoSlot, &position);
             status != WBT_STATUS_SUCCESS) {
    failure_ = status;
    return false;
  }
  // Resuming merges the memo file with the journal in step order, which
  // needs the positions in that order to rise.
  if (any_position_ && position <= last_position_) {
    failure_ = kPositionsNotRising;
    return false;
  }
  any_position_ = true;
  last_position_ = position;
  entry->kind = kind;
  entry->position = position;
  entry->length = length;
  entry->tail_digest = ahead ? ahead->tail_digest : TailDigest(memo_record_, length);
  return true;
}

void JournalPlan::Write(const JournalEntry& entry) {
  if (!writer_.Add(entry)) {
    failure_ = kJournalWriteFailed;
    return;
  }
  ++entries_;
}

std::int32_t JournalPlan::Update(const unsigned char* old_pointer) {
  JournalEntry entry;
  if (Begin(EntryKind::kUpdate, &entry)) {
    std::memcpy(entry.old_pointer, old_pointer, 4);
    std::memcpy(entry.new_pointer, memo_record_, 4);
    Write(entry);
  }
  return WBT_STATUS_SUCCESS;
}

std::int32_t JournalPlan::Delete() {
  JournalEntry entry;
  if (Begin(EntryKind::kPurge, &entry)) {
    entry.record.assign(reinterpret_cast<const char*>(memo_record_), entry.length);
    Write(entry);
  }
  return WBT_STATUS_SUCCESS;
}

void JournalPlan::Skip(SkipCause cause, bool leads_to_new_note) {
  JournalEntry entry;
  if (Begin(EntryKind::kSkip, &entry)) {
    entry.cause = cause;
    entry.leads_to_new_note = leads_to_new_note;
    Write(entry);
  }
}

}  // namespace repoint
