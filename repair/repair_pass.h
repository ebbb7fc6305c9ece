// The repair pass: one walk over the memo file in physical order that
// rewrites the memo pointer, bytes 0-3 of every memo record, from the
// owner's position in the old note file to its position in the new one.
//
// For each memo record: Get Direct on the old note file by the stored
// pointer gives the owner's key value; Get Equal on the new note file finds
// the record with that value; Get Position gives its position, which is
// written into the memo record, and Update writes the record back at its own
// length. A record that cannot be repaired is skipped and left as it was,
// with a message on the error stream; with purging on, a memo record whose
// owner is gone from the old note file (status 43) is deleted. When the key
// allows duplicates in a note file, a value that more than one note there
// shares names no owner, and the memo record is skipped.
#ifndef REPOINT_REPAIR_REPAIR_PASS_H_
#define REPOINT_REPAIR_REPAIR_PASS_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "btrieve/file_table.h"
#include "btrieve/guarded_call.h"
#include "btrieve/key_definition.h"
#include "repair/change_failure.h"
#include "repair/lookup_batch.h"
#include "repair/memo_changes.h"
#include "repair/note_lookups.h"
#include "repair/owner_map.h"
#include "repair/owner_map_read.h"
#include "repair/record_turn.h"
#include "repair/run_counters.h"

namespace repoint {

struct RepairPassSettings {
  // The key on which note records are matched in both note files.
  std::int32_t key_number = 0;
  // Delete memo records whose owner is not in the old note file.
  bool purge = false;
  // The note files' Stats say that the key allows duplicates there: the
  // owner's value is checked to belong to one note only in that file.
  bool old_key_allows_duplicates = false;
  bool new_key_allows_duplicates = false;
  // The key's segments, as both note files define it; none when not known.
  std::vector<KeySegment> key_segments = {};
  // Look owners up in batches (repair/lookup_batch.h) where the pass may:
  // its changes are handed on, not made at once; the key is known and
  // allows no duplicates in either note file; no request is traced.
  bool batch_lookups = false;
  // The memo records that a batch holds at most; 0: as many as
  // LookupBatch::kMaxBytes allows. Tests set a few.
  std::size_t batch_records = 0;
  // Where the pass may look owners up in batches: the memory that it may
  // take to read both note files whole first (repair/owner_map.h) and find
  // each owner with no request; 0: never.
  std::size_t owner_map_bytes = 0;
};

// The two record buffers of kRecordBufferSize bytes each.
struct RecordBuffers {
  unsigned char* data_record;
  unsigned char* memo_record;
};

class RepairPass {
 public:
  // Slots 1-3 of `table` must be open on the old note file, the new note
  // file and the memo file. Messages go to `err`. Updates and deletes are
  // made in place, or handed to `changes` when given (it must outlive the
  // pass).
  RepairPass(FileTable& table, const GuardedCall& call, RecordBuffers buffers,
             RepairPassSettings settings, std::FILE* err, MemoChanges* changes = nullptr);

  // Walks the memo file, raising `counters`. Returns the status of the step
  // that ended the walk (9 at the end of the memo file); the status of a
  // failed update or delete that every further record would meet too
  // (repair/change_failure.h), at that record; the status of the first
  // failed change instead of 9 when the walk reached the end after one; -1
  // when the user stopped the pass at `turn`. Never 0. The files are left
  // open.
  std::int32_t Run(RecordTurn& turn, RunCounters& counters);

 private:
  // Steps through the memo file from its first record, one by one or in
  // batches (MayBatch).
  std::int32_t Walk(RecordTurn& turn, RunCounters& counters);
  // Each walk goes on from the memo record that the step whose status is
  // `walk_status` fetched.
  std::int32_t WalkOneByOne(RecordTurn& turn, RunCounters& counters, std::int32_t walk_status);
  // Steps to the next memo record, into the memo record buffer. Returns the
  // status.
  std::int32_t StepNext();
  std::int32_t WalkInBatches(RecordTurn& turn, RunCounters& counters, std::int32_t walk_status);
  // The decisions on the records of `batch`, in the memo file's order, each
  // in its turn. Returns 0 to go on, or the status that stops the pass.
  std::int32_t DecideBatch(const LookupBatch& batch, RecordTurn& turn, RunCounters& counters);
  bool MayBatch() const;
  // Reads both note files into the owner map, when the settings ask for it
  // and the first step of the memo file, whose status is `walk_status`,
  // found a record.
  OwnerMapRead ReadOwners(RecordTurn& turn, std::int32_t walk_status);
  // Repairs the memo record in the memo record buffer. Returns 0 to go on,
  // or the status that stops the pass.
  std::int32_t RepairRecord(RunCounters& counters);
  // Writes `new_pointer` into the memo record in the memo record buffer and
  // hands the change on. Returns 0 to go on, or the status that stops the
  // pass.
  std::int32_t WriteNewPointer(const unsigned char* new_pointer, RunCounters& counters);
  // The owner is not in the old note file: skip or purge. Returns 0 to go
  // on, or the status that stops the pass.
  std::int32_t HandleOrphan(std::int32_t lookup_status, RunCounters& counters);
  // Skips the memo record, with its message, when the uniqueness check in
  // the note file of `slot` failed or found the value shared.
  bool SkippedAsNotUnique(std::int32_t status, bool shared, int slot, RunCounters& counters);
  void Skip(SkipCause cause, RunCounters& counters);

  FileTable& table_;
  const GuardedCall& call_;
  const RecordBuffers buffers_;
  const RepairPassSettings settings_;
  std::FILE* const err_;
  ChangesInPlace in_place_;
  MemoChanges& changes_;
  NoteLookups notes_;
  OwnerMap owners_;
  bool owners_read_ = false;
  ChangeFailures failures_;
  unsigned char position_area_[4] = {};
};

}  // namespace repoint

#endif  // REPOINT_REPAIR_REPAIR_PASS_H_
