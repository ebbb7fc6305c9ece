// Where the repair pass's decision for a memo record goes: made on the memo
// file at once (a plain run), only counted (a preview), or written down
// before anything changes (a journaled run).
#ifndef REPOINT_REPAIR_MEMO_CHANGES_H_
#define REPOINT_REPAIR_MEMO_CHANGES_H_

#include <cstdint>

#include "btrieve/file_table.h"
#include "btrieve/guarded_call.h"
#include "engine/wbtrv32.h"

namespace repoint {

// Why a memo record was left as it was.
enum class SkipCause {
  kOwnerMissing,       // no note at its pointer in the old note file
  kKeyValueMissing,    // the owner's key value is not in the new note file
  kKeyValueNotUnique,  // more than one note of the new file has that value
  kOtherStatus,        // a request failed with another status
};

// A memo record that the pass read ahead of its decision (a pass that
// batches its lookups, repair/repair_pass.h): by then it is no longer the
// memo file's current record, and the record buffer holds only its pointer
// (and, when purging, the whole record again).
struct MemoRecordAhead {
  std::uint32_t position = 0;
  std::uint16_t length = 0;
  std::uint64_t tail_digest = 0;  // of bytes 4 to the end
};

class MemoChanges {
 public:
  virtual ~MemoChanges() = default;
  // The next decision is for the record `ahead`, not for the memo file's
  // current one. Changes that need nothing of the record but its buffer
  // ignore it.
  virtual void DecideFor(const MemoRecordAhead& ahead) { static_cast<void>(ahead); }
  // The memo record buffer holds the current memo record with its new
  // pointer in bytes 0-3; `old_pointer` is the pointer it was read with.
  // Returns the status of the change, 0 when it is made (or would be).
  virtual std::int32_t Update(const unsigned char* old_pointer) = 0;
  // The current memo record is an orphan to purge. Returns the status.
  virtual std::int32_t Delete() = 0;
  // The current memo record is left as it was. `leads_to_new_note`: the
  // pointer it keeps is also the position of a record of the new note file,
  // whose memo it now reads as.
  virtual void Skip(SkipCause cause, bool leads_to_new_note) = 0;
};

// A plain run: each change is made on the memo file (slot 3) at once, at
// the length that the step returned.
class ChangesInPlace final : public MemoChanges {
 public:
  ChangesInPlace(FileTable& table, const GuardedCall& call) : table_(table), call_(call) {}
  std::int32_t Update(const unsigned char*) override { return Call(WBT_OP_UPDATE); }
  std::int32_t Delete() override { return Call(WBT_OP_DELETE); }
  void Skip(SkipCause, bool) override {}

 private:
  std::int32_t Call(std::uint16_t operation) {
    FileControlBlock& memo = table_[kMemoSlot];
    memo.operation = operation;
    return call_(memo);
  }
  FileTable& table_;
  const GuardedCall& call_;
};

}  // namespace repoint

#endif  // REPOINT_REPAIR_MEMO_CHANGES_H_
