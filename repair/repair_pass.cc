#include "repair/repair_pass.h"

#include <cstring>
#include <vector>

#include "btrieve/failure_report.h"
#include "engine/byte_order.h"
#include "engine/wbtrv32.h"
#include "platform/console_message.h"
#include "repair/change_failure.h"
#include "repair/owner_map_read.h"
#include "repair/record_position.h"

namespace repoint {
RepairPass::RepairPass(FileTable& table, const GuardedCall& call, RecordBuffers buffers,
                       RepairPassSettings settings, std::FILE* err, MemoChanges* changes)
    : table_(table),
      call_(call),
      buffers_(buffers),
      settings_(settings),
      err_(err),
      in_place_(table, call),
      changes_(changes != nullptr ? *changes : in_place_),
      notes_(table, call, buffers.data_record, settings.key_number),
      owners_(LookupBatch::KeyLength(settings.key_segments), settings.owner_map_bytes),
      failures_(table, err) {}

std::int32_t RepairPass::Run(RecordTurn& turn, RunCounters& counters) {
  return failures_.Ended(Walk(turn, counters), counters);
}

std::int32_t RepairPass::Walk(RecordTurn& turn, RunCounters& counters) {
  FileControlBlock& memo = table_[kMemoSlot];
  memo.data_buffer = buffers_.memo_record;
  memo.data_length = kRecordBufferSize;
  memo.key_buffer = table_.key_buffer;
  memo.key_number = 0;
  memo.operation = WBT_OP_STEP_FIRST;
  const std::int32_t walk_status = call_(memo);
  if (!MayBatch()) return WalkOneByOne(turn, counters, walk_status);
  switch (ReadOwners(turn, walk_status)) {
    case OwnerMapRead::kRead:
      return WalkOneByOne(turn, counters, walk_status);
    case OwnerMapRead::kStopped:
      return -1;
    case OwnerMapRead::kNotRead:
      break;
  }
  return WalkInBatches(turn, counters, walk_status);
}

OwnerMapRead RepairPass::ReadOwners(RecordTurn& turn, std::int32_t walk_status) {
  // An empty memo file has no owners to find.
  if (settings_.owner_map_bytes == 0 || walk_status != WBT_STATUS_SUCCESS) {
    return OwnerMapRead::kNotRead;
  }
  // The walks use the data record buffer and slots 1 and 2 only: the memo
  // record that the first step read stays where it is.
  const OwnerMapRead read = ReadOwnerMap(table_, call_.Unreported(), buffers_.data_record,
                                         settings_.key_segments, turn, &owners_);
  owners_read_ = read == OwnerMapRead::kRead;
  return read;
}

std::int32_t RepairPass::StepNext() {
  FileControlBlock& memo = table_[kMemoSlot];
  memo.data_length = kRecordBufferSize;
  memo.operation = WBT_OP_STEP_NEXT;
  return call_(memo);
}

bool RepairPass::MayBatch() const {
  return settings_.batch_lookups && &changes_ != &in_place_ && call_.debug_level() == 0 &&
         LookupBatch::Fits(settings_.key_segments) && !settings_.old_key_allows_duplicates &&
         !settings_.new_key_allows_duplicates;
}

std::int32_t RepairPass::WalkOneByOne(RecordTurn& turn, RunCounters& counters,
                                      std::int32_t walk_status) {
  while (walk_status == WBT_STATUS_SUCCESS) {
    if (turn.AbortRequested()) return -1;
    ++counters.records_scanned;
    turn.RecordCounted(counters.records_scanned);
    if (const std::int32_t stop = RepairRecord(counters); stop != 0) return stop;
    walk_status = StepNext();
  }
  turn.WalkEnded();
  return walk_status;
}

std::int32_t RepairPass::WalkInBatches(RecordTurn& turn, RunCounters& counters,
                                       std::int32_t walk_status) {
  FileControlBlock& memo = table_[kMemoSlot];
  const GuardedCall unreported = call_.Unreported();
  NoteLookups lookups(table_, unreported, buffers_.data_record, settings_.key_number);
  LookupBatch batch(settings_.key_segments, settings_.purge, settings_.batch_records);
  if (!batch.Reserve()) return WalkOneByOne(turn, counters, walk_status);
  while (walk_status == WBT_STATUS_SUCCESS) {
    batch.Clear();
    bool positioned = true;
    for (;;) {
      std::uint32_t position = 0;
      positioned = CurrentPosition(table_, unreported, kMemoSlot, &position) == WBT_STATUS_SUCCESS;
      if (!positioned) break;
      batch.Add(buffers_.memo_record, memo.data_length, position);
      if (batch.full()) break;
      // A batch takes seconds to fill on a large file: a key pressed
      // meanwhile ends it, and is read in its record's turn.
      if (batch.size() % LookupBatch::kKeyPollRecords == 0 && turn.KeyWaiting()) break;
      // A step that fails is reported here, before the decisions on the
      // records before it: the walk ends there all the same.
      if ((walk_status = StepNext()) != WBT_STATUS_SUCCESS) break;
    }
    // A record whose position cannot be read is decided in its turn, one
    // request after another, where the plan asks for the position itself
    // and the failure is reported; so is every record after it.
    std::vector<unsigned char> unpositioned;
    const std::uint16_t unpositioned_length = memo.data_length;
    if (!positioned) {
      unpositioned.assign(buffers_.memo_record, buffers_.memo_record + unpositioned_length);
    }
    batch.LookUpOwners(lookups, table_, turn);
    if (const std::int32_t stop = DecideBatch(batch, turn, counters); stop != 0) return stop;
    if (!positioned) {
      std::memcpy(buffers_.memo_record, unpositioned.data(), unpositioned.size());
      memo.data_length = unpositioned_length;
      return WalkOneByOne(turn, counters, WBT_STATUS_SUCCESS);
    }
    if (walk_status == WBT_STATUS_SUCCESS) {
      // The batch is full: on to the record after its last.
      walk_status = StepNext();
    }
  }
  turn.WalkEnded();
  return walk_status;
}

std::int32_t RepairPass::DecideBatch(const LookupBatch& batch, RecordTurn& turn,
                                     RunCounters& counters) {
  for (std::size_t index = 0; index < batch.size(); ++index) {
    if (turn.AbortRequested()) return -1;
    ++counters.records_scanned;
    turn.RecordCounted(counters.records_scanned);
    batch.Restore(index, buffers_.memo_record);
    changes_.DecideFor(batch.ahead(index));
    const unsigned char* const new_pointer = batch.new_pointer(index);
    // A record whose lookups did not all succeed makes them again, in its
    // turn, so that each failure is reported as it always was.
    const std::int32_t stop =
        new_pointer != nullptr ? WriteNewPointer(new_pointer, counters) : RepairRecord(counters);
    if (stop != 0) return stop;
  }
  return 0;
}

std::int32_t RepairPass::RepairRecord(RunCounters& counters) {
  std::uint32_t new_position = 0;
  if (owners_read_ && owners_.NewPosition(wbtrv32::LoadLe32(buffers_.memo_record), &new_position)) {
    wbtrv32::StoreLe32(position_area_, new_position);
    return WriteNewPointer(position_area_, counters);
  }
  std::memcpy(buffers_.data_record, buffers_.memo_record, 4);
  if (const std::int32_t status = notes_.LookUp(kOldNoteSlot, WBT_OP_GET_DIRECT);
      status != WBT_STATUS_SUCCESS) {
    return HandleOrphan(status, counters);
  }

  if (settings_.old_key_allows_duplicates) {
    // A value that several old notes share does not tell which of them a
    // note of the new file with that value is.
    unsigned char owner_key[kKeyBufferSize];
    std::memcpy(owner_key, table_.key_buffer, kKeyBufferSize);
    bool shared = false;
    const std::int32_t status = notes_.OldKeyValueShared(&shared);
    std::memcpy(table_.key_buffer, owner_key, kKeyBufferSize);
    if (SkippedAsNotUnique(status, shared, kOldNoteSlot, counters)) return 0;
  }

  if (const std::int32_t status = notes_.LookUp(kNewNoteSlot, WBT_OP_GET_EQUAL);
      status != WBT_STATUS_SUCCESS) {
    std::fprintf(err_,
                 "\nNew Primary Record Lookup Failed with Status %d -- Ignoring Memo Record.\n",
                 status);
    ExplainStatus(err_, table_[kNewNoteSlot], status);
    Skip(status == WBT_STATUS_KEY_NOT_FOUND ? SkipCause::kKeyValueMissing : SkipCause::kOtherStatus,
         counters);
    return 0;
  }

  if (const std::int32_t status = notes_.Position(kNewNoteSlot, position_area_);
      status != WBT_STATUS_SUCCESS) {
    // Without the position the memo record must not be written at all.
    PrintMessage(err_,
                 "\nNew Record Position Lookup Failed with Status %d -- Ignoring Memo Record.\n",
                 status);
    ExplainStatus(err_, table_[kNewNoteSlot], status);
    Skip(SkipCause::kOtherStatus, counters);
    return 0;
  }

  if (settings_.new_key_allows_duplicates) {
    // Get Equal found only the first of the notes with the value: any of
    // them may be the owner, and a wrong one must never be written.
    bool shared = false;
    const std::int32_t status = notes_.KeyValueShared(kNewNoteSlot, position_area_, &shared);
    if (SkippedAsNotUnique(status, shared, kNewNoteSlot, counters)) return 0;
  }

  return WriteNewPointer(position_area_, counters);
}

std::int32_t RepairPass::WriteNewPointer(const unsigned char* new_pointer, RunCounters& counters) {
  unsigned char old_pointer[4];
  std::memcpy(old_pointer, buffers_.memo_record, 4);
  std::memcpy(buffers_.memo_record, new_pointer, 4);
  // The data length is still the one the step returned: the record is
  // written back whole, at its own length.
  const std::int32_t status = changes_.Update(old_pointer);
  if (status == WBT_STATUS_SUCCESS) {
    ++counters.records_updated;
    return 0;
  }
  std::fprintf(err_, "\nMemo Update Failed with Status %d\n", status);
  ExplainStatus(err_, table_[kMemoSlot], status);
  return failures_.Failed(status, counters);
}

bool RepairPass::SkippedAsNotUnique(std::int32_t status, bool shared, int slot,
                                    RunCounters& counters) {
  const char* const file = slot == kOldNoteSlot ? "Old" : "New";
  if (status != WBT_STATUS_SUCCESS) {
    PrintMessage(err_,
                 "\n%s Primary Record Uniqueness Check Failed with Status %d -- Ignoring Memo "
                 "Record.\n",
                 file, status);
    ExplainStatus(err_, table_[slot], status);
    Skip(SkipCause::kOtherStatus, counters);
    return true;
  }
  if (!shared) return false;
  PrintMessage(err_, "\nKey Value Not Unique in %s Note File -- Ignoring Memo Record.\n", file);
  Skip(SkipCause::kKeyValueNotUnique, counters);
  return true;
}

void RepairPass::Skip(SkipCause cause, RunCounters& counters) {
  ++counters.records_skipped;
  // The record keeps its old pointer. Where that is also the position of a
  // note of the new file, whatever reads the memo file now takes the record
  // for that note's: the user is told how many, and the journal which.
  const bool leads_to_new_note = notes_.RecordAt(kNewNoteSlot, buffers_.memo_record);
  if (leads_to_new_note) ++counters.skipped_leading_to_new_notes;
  changes_.Skip(cause, leads_to_new_note);
}

std::int32_t RepairPass::HandleOrphan(std::int32_t lookup_status, RunCounters& counters) {
  const SkipCause cause = lookup_status == WBT_STATUS_INVALID_POSITION ? SkipCause::kOwnerMissing
                                                                       : SkipCause::kOtherStatus;
  if (!settings_.purge) {
    Skip(cause, counters);
    return 0;
  }
  // Only "no record at this position" proves the owner gone; any other
  // failure (a wrong key number, a damaged file) must not cost a memo.
  if (lookup_status != WBT_STATUS_INVALID_POSITION) {
    PrintMessage(err_,
                 "\nOld Primary Record Lookup Failed with Status %d -- Ignoring Memo Record.\n",
                 lookup_status);
    ExplainStatus(err_, table_[kOldNoteSlot], lookup_status);
    Skip(cause, counters);
    return 0;
  }
  std::fprintf(err_,
               "\nOld Primary Record Lookup Failed with Status %d -- Deleting Orphaned Memo "
               "Record\n",
               lookup_status);
  ExplainStatus(err_, table_[kOldNoteSlot], lookup_status);
  const std::int32_t status = changes_.Delete();
  if (status == WBT_STATUS_SUCCESS) {
    ++counters.orphans_purged;
    return 0;
  }
  std::fprintf(err_, "\nDelete Memo Failed with Status %d.\n", status);
  ExplainStatus(err_, table_[kMemoSlot], status);
  return failures_.Failed(status, counters);
}

}  // namespace repoint
