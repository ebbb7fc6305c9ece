// A plan that cannot be right, refused before the first change.
//
// A repair with the right files finds an owner for nearly every memo
// record: the few left are memos whose owner was deleted before the
// rebuild, or left out by it. When more than half of the memo records
// scanned have no owner at their pointer in the old note file, or an owner
// whose key value is not in the new note file, the files are almost surely
// not the ones meant: the old and new note files swapped, a memo file
// repaired already (its pointers lead into the new note file), an old note
// file that is not the one the memo file points into. Purging would then
// delete memos that have owners, and repairing would attach memos to notes
// by whatever those positions hold. Memo records skipped because the key
// value is shared by several notes, or because a request failed, tell of
// the key or the record manager, not of the files, and are not counted.
#ifndef REPOINT_REPAIR_PLAN_CHECK_H_
#define REPOINT_REPAIR_PLAN_CHECK_H_

#include <cstdint>
#include <string>

#include "repair/memo_changes.h"

namespace repoint {

// Counts the pass's decisions that tell of wrong files on their way to
// `next`, which makes or records them.
class PlanTally final : public MemoChanges {
 public:
  explicit PlanTally(MemoChanges& next) : next_(next) {}
  void DecideFor(const MemoRecordAhead& ahead) override { next_.DecideFor(ahead); }
  std::int32_t Update(const unsigned char* old_pointer) override {
    return next_.Update(old_pointer);
  }
  std::int32_t Delete() override {
    ++owner_missing_;
    return next_.Delete();
  }
  void Skip(SkipCause cause, bool leads_to_new_note) override {
    if (cause == SkipCause::kOwnerMissing) ++owner_missing_;
    if (cause == SkipCause::kKeyValueMissing) ++key_value_missing_;
    next_.Skip(cause, leads_to_new_note);
  }

  // More than half of `scanned` memo records found no owner.
  bool LooksWrong(std::uint32_t scanned) const;
  // The sentence that refuses the plan: what it would do, the likely
  // causes, and what to do next (/N to look, /F to go on). `sampled` says
  // that the counts are of the first memo records only.
  std::string Refusal(std::uint32_t scanned, const char* memo_name, bool sampled) const;

 private:
  MemoChanges& next_;
  std::uint32_t owner_missing_ = 0;
  std::uint32_t key_value_missing_ = 0;
};

}  // namespace repoint

#endif  // REPOINT_REPAIR_PLAN_CHECK_H_
