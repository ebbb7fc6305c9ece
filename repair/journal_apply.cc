/*
 * Handlers that a side-by-side walk of the memo file and its journal calls: Matched for an entry
 * with its memo record, EntryGone for an entry with no record, and UnknownRecord for a record the
 * journal lacks. JournalCheckHandler only counts, JournalApplyHandler makes the planned Updates
 * and Deletes, and JournalUndoHandler restores old pointers during the walk, then reinserts purged
 * records afterwards. Every failed change goes to ChangeFailures, whose nonzero answer stops the
 * walk. Purged records are matched by a digest of their whole bytes, since an undo puts them back
 * at new positions.
 */
#include "repair/journal_apply.h"

#include <algorithm>
#include <cstring>

#include "btrieve/failure_report.h"
#include "engine/wbtrv32.h"
#include "platform/console_message.h"
#include "repair/digest.h"
#include "repair/record_position.h"

namespace repoint {
namespace {

// The memo pointer is the record's first four bytes, compared raw.
bool PointerIs(const RecordWalk& memo, const unsigned char* pointer) {
  return std::memcmp(memo.record(), pointer, 4) == 0;
}

// The bytes beyond the pointer are what the journal planned for.
bool TailAsPlanned(const JournalEntry& entry, const RecordWalk& memo) {
  return memo.length() == entry.length &&
         TailDigest(memo.record(), memo.length()) == entry.tail_digest;
}

// Compares the pointer too, unlike TailAsPlanned.
bool SameRecord(const JournalEntry& entry, const RecordWalk& memo) {
  return memo.length() == entry.length &&
         std::memcmp(memo.record(), entry.record.data(), entry.length) == 0;
}

// An Update whose old and new pointers are equal plans no change, so it is never still to change,
// applied or undone.
bool Repointed(const JournalEntry& entry) {
  return std::memcmp(entry.old_pointer, entry.new_pointer, 4) != 0;
}

// Rewrites the current memo record (slot 3) with `pointer` at the length
// the step returned, and counts it as updated. Returns 0 to go on, or the
// status of a failed update that stops the walk.
std::int32_t WritePointer(FileTable& table, const GuardedCall& call, const RecordWalk& memo,
                          const unsigned char* pointer, std::FILE* err, RunCounters& counters,
                          ChangeFailures& failures) {
  std::memcpy(memo.record(), pointer, 4);
  FileControlBlock& block = table[kMemoSlot];
  block.operation = WBT_OP_UPDATE;
  const std::int32_t status = call(block);
  if (status != WBT_STATUS_SUCCESS) {
    std::fprintf(err, "\nMemo Update Failed with Status %d\n", status);
    ExplainStatus(err, block, status);
    // The record is not counted as updated; Failed counts it instead.
    return failures.Failed(status, counters);
  }
  ++counters.records_updated;
  return 0;
}

}  // namespace

// Equal bytes raise one count rather than collapse, so two identical purged records give a count
// of 2. On damage partway through, `purged` may already be partly filled.
bool ReadPurgedRecords(const std::string& journal_name, PurgedRecords* purged) {
  JournalReader reader;
  if (reader.Open(journal_name) != JournalCheck::kSound) return false;
  JournalEntry entry;
  while (reader.Next(&entry)) {
    if (entry.kind == EntryKind::kPurge) {
      ++(*purged)[DigestOf(entry.record.data(), entry.record.size())];
    }
  }
  return !reader.damaged();
}

void JournalCheckHandler::Mismatch(std::uint32_t position) {
  // The post-increment is zero only on the first call, so only the first position is kept.
  if (mismatches_++ == 0) first_mismatch_ = position;
}

std::int32_t JournalCheckHandler::Matched(const JournalEntry& entry, const RecordWalk& memo) {
  // A purge counts as still to do while its record keeps all its bytes; an Update counts only
  // while it still holds the old pointer, and one already at its new pointer counts as neither.
  if (!TailAsPlanned(entry, memo)) {
    Mismatch(entry.position);
  } else if (entry.kind == EntryKind::kPurge) {
    if (SameRecord(entry, memo)) ++still_to_change_;
  } else if (entry.kind == EntryKind::kUpdate && Repointed(entry) &&
             PointerIs(memo, entry.old_pointer)) {
    ++still_to_change_;
  }
  return 0;
}

std::int32_t JournalCheckHandler::EntryGone(const JournalEntry& entry) {
  // Only a purge may leave its record gone; a gone Update or Skip contradicts the journal.
  if (entry.kind != EntryKind::kPurge) Mismatch(entry.position);
  return 0;
}

std::int32_t JournalCheckHandler::UnknownRecord(const RecordWalk& memo) {
  // Without the map, any unknown record is a mismatch. With it, matching bytes pass, and the count
  // is not consumed, so several copies all pass.
  if (reinserted_ == nullptr || reinserted_->count(DigestOf(memo.record(), memo.length())) == 0) {
    Mismatch(memo.position());
  }
  return 0;
}

std::int32_t JournalApplyHandler::LeftAlone(std::uint32_t position, const char* why) {
  PrintMessage(err_, "\nMemo Record at Position %lu %s -- Left Alone.\n",
               static_cast<unsigned long>(position), why);
  // Returns 0, so a record left alone never stops the walk.
  ++counters_.records_skipped;
  return 0;
}

std::int32_t JournalApplyHandler::Matched(const JournalEntry& entry, const RecordWalk& memo) {
  // A journal that this run wrote (no `check_`) was planned from this memo
  // file, which this process has held open since, and no other may write:
  // its tails cannot have changed, and digesting each again cost some 2% of
  // a default run. One read back from an earlier run is checked whole.
  const bool as_planned =
      check_ == nullptr ? memo.length() == entry.length : TailAsPlanned(entry, memo);
  // The tail is tested before the kind, so no entry of any kind changes a record that differs from
  // the plan.
  if (!as_planned) return LeftAlone(entry.position, "Differs from the Journal");
  switch (entry.kind) {
    case EntryKind::kSkip:
      ++counters_.records_skipped;
      if (entry.leads_to_new_note) ++counters_.skipped_leading_to_new_notes;
      return 0;
    case EntryKind::kUpdate: {
      // Counted rather than written, so a rerun after an interrupted apply writes no record twice.
      if (PointerIs(memo, entry.new_pointer)) {
        ++already_repaired_;
        return 0;
      }
      if (!PointerIs(memo, entry.old_pointer)) {
        return LeftAlone(entry.position, "Holds Neither Its Old Nor Its New Pointer");
      }
      if (check_ != nullptr && !check_->Repoints(entry.old_pointer, entry.new_pointer)) {
        return LeftAlone(entry.position, "Would Get a Pointer That the Note Files Do Not Give");
      }
      return WritePointer(table_, call_, memo, entry.new_pointer, err_, counters_, failures_);
    }
    case EntryKind::kPurge: {
      // A purge needs the whole record, pointer included, exactly as journaled.
      if (!SameRecord(entry, memo)) return LeftAlone(entry.position, "Differs from the Journal");
      // OwnerMissing false means the old note file still has an owner for this pointer, so
      // deleting would lose a live memo.
      if (check_ != nullptr && !check_->OwnerMissing(memo.record())) {
        return LeftAlone(entry.position, "Has an Owner in the Old Note File");
      }
      // Delete acts on the record the walk has just made current in slot 3.
      FileControlBlock& block = table_[kMemoSlot];
      block.operation = WBT_OP_DELETE;
      const std::int32_t status = call_(block);
      if (status != WBT_STATUS_SUCCESS) {
        std::fprintf(err_, "\nDelete Memo Failed with Status %d.\n", status);
        ExplainStatus(err_, block, status);
        return failures_.Failed(status, counters_);
      }
      ++counters_.orphans_purged;
      return 0;
    }
  }
  return 0;
}

std::int32_t JournalApplyHandler::EntryGone(const JournalEntry& entry) {
  if (entry.kind == EntryKind::kPurge) {
    // Taken as deleted by an earlier run; it is not counted as purged again.
    ++already_purged_;
    return 0;
  }
  PrintMessage(err_, "\nMemo Record at Position %lu of the Journal Is Gone -- Nothing Done.\n",
               static_cast<unsigned long>(entry.position));
  return 0;
}

std::int32_t JournalApplyHandler::UnknownRecord(const RecordWalk& memo) {
  return LeftAlone(memo.position(), "Is Not in the Journal");
}

std::int32_t JournalUndoHandler::Matched(const JournalEntry& entry, const RecordWalk& memo) {
  // A purged record still at its place was never purged: nothing to put
  // back for it.
  if (entry.kind != EntryKind::kUpdate || !Repointed(entry) || PointerIs(memo, entry.old_pointer)) {
    return 0;
  }
  // Only a record holding the new pointer and its planned tail is as the repair left it; anything
  // else was changed since.
  if (!TailAsPlanned(entry, memo) || !PointerIs(memo, entry.new_pointer)) {
    PrintMessage(err_,
                 "\nMemo Record at Position %lu Is Not as the Repair Left It -- Left Alone.\n",
                 static_cast<unsigned long>(entry.position));
    ++counters_.records_skipped;
    return 0;
  }
  // The note files must still lead from the old pointer to the new one before the old is put back.
  if (!check_.Repoints(entry.old_pointer, entry.new_pointer)) {
    PrintMessage(
        err_,
        "\nMemo Record at Position %lu Would Get an Old Pointer That the Note Files Do Not "
        "Give -- Left Alone.\n",
        static_cast<unsigned long>(entry.position));
    ++counters_.records_skipped;
    return 0;
  }
  return WritePointer(table_, call_, memo, entry.old_pointer, err_, counters_, failures_);
}

std::int32_t JournalUndoHandler::EntryGone(const JournalEntry& entry) {
  // Positions reach gone_ in walk order, which the binary search in InsertPurgedRecords relies on.
  if (entry.kind == EntryKind::kPurge) gone_.push_back(entry.position);
  return 0;
}

std::int32_t JournalUndoHandler::UnknownRecord(const RecordWalk& memo) {
  // Put back by an earlier undo, at a new position.
  const std::uint64_t digest = DigestOf(memo.record(), memo.length());
  // Each copy already back cancels one insert later: with two purged records of equal bytes and
  // one already present, the first is skipped and the second inserted.
  if (purged_.count(digest) != 0) ++present_[digest];
  return 0;
}

std::int32_t JournalUndoHandler::InsertPurgedRecords(const std::string& journal_name,
                                                     unsigned char* memo_record,
                                                     std::uint32_t* reinserted) {
  JournalReader reader;
  // The journal is read again from the start, apart from the walk's reader.
  if (reader.Open(journal_name) != JournalCheck::kSound) return kJournalDamaged;
  // A local tally, so failed inserts reach insert_failures_ but never `counters_.changes_failed`.
  RunCounters failed;
  JournalEntry entry;
  while (reader.Next(&entry)) {
    // Only a record gone from its place was purged; gone_ rises, as the
    // journal's positions do.
    if (entry.kind != EntryKind::kPurge ||
        !std::binary_search(gone_.begin(), gone_.end(), entry.position)) {
      continue;
    }
    auto found = present_.find(DigestOf(entry.record.data(), entry.record.size()));
    if (found != present_.end() && found->second > 0) {
      --found->second;
      continue;
    }
    // The pointer bytes are zeroed first, so a journaled record shorter than four bytes still
    // gives OwnerMissing four defined bytes.
    std::memset(memo_record, 0, 4);
    std::memcpy(memo_record, entry.record.data(), entry.record.size());
    if (!check_.OwnerMissing(memo_record)) {
      PrintMessage(err_,
                   "\nPurged Memo Record of Position %lu Has an Owner in the Old Note File, so the "
                   "Repair Never Purged It -- Not Inserted.\n",
                   static_cast<unsigned long>(entry.position));
      ++counters_.records_skipped;
      continue;
    }
    FileControlBlock& block = table_[kMemoSlot];
    block.data_buffer = memo_record;
    // The length is the journaled record's size, narrowed to 16 bits; the Insert goes in on key 0
    // with the table's key buffer.
    block.data_length = static_cast<std::uint16_t>(entry.record.size());
    block.key_buffer = table_.key_buffer;
    block.key_number = 0;
    block.operation = WBT_OP_INSERT;
    const std::int32_t status = call_(block);
    if (status != WBT_STATUS_SUCCESS) {
      PrintMessage(err_, "\nInsert of Purged Memo Record Failed with Status %d.\n", status);
      ExplainStatus(err_, block, status);
      // A failure of the file stops every later insert; one of this record alone moves on to the
      // next purge.
      if (insert_failures_.Failed(status, failed) != 0) return status;
      continue;
    }
    ++*reinserted;
    std::uint32_t position = 0;
    // A failed position lookup changes only the message; the insert already happened and is
    // counted.
    if (CurrentPosition(table_, call_, kMemoSlot, &position) == WBT_STATUS_SUCCESS) {
      PrintMessage(
          err_, "\nPurged Memo Record of Position %lu Inserted Again at New Position %lu.\n",
          static_cast<unsigned long>(entry.position), static_cast<unsigned long>(position));
    } else {
      PrintMessage(err_, "\nPurged Memo Record of Position %lu Inserted Again.\n",
                   static_cast<unsigned long>(entry.position));
    }
  }
  // Damage found partway through still reports kJournalDamaged, though the inserts before it
  // stand.
  if (reader.damaged()) return kJournalDamaged;
  // Given 9, Ended answers with the first failure's status when any insert failed, so a first
  // failure of 5 returns 5; otherwise 9, turned into 0.
  const std::int32_t result = insert_failures_.Ended(WBT_STATUS_END_OF_FILE, failed);
  return result == WBT_STATUS_END_OF_FILE ? 0 : result;
}

}  // namespace repoint
