// A preview (/N): every change the pass decides is counted as made, and
// nothing is asked of the record manager; the skips are kept by cause.
#ifndef REPOINT_REPAIR_PREVIEW_CHANGES_H_
#define REPOINT_REPAIR_PREVIEW_CHANGES_H_

#include <cstdint>
#include <cstdio>

#include "repair/memo_changes.h"

namespace repoint {

class PreviewChanges final : public MemoChanges {
 public:
  std::int32_t Update(const unsigned char*) override { return 0; }
  std::int32_t Delete() override { return 0; }
  void Skip(SkipCause cause, bool) override { ++skips_[static_cast<int>(cause)]; }

  std::uint32_t Skips(SkipCause cause) const { return skips_[static_cast<int>(cause)]; }

  // One line: the skips by cause.
  void WriteSkipBreakdown(std::FILE* out) const {
    std::fprintf(out,
                 "Skipped by cause: %lu owner missing in the old note file, %lu key value "
                 "missing in the new note file, %lu key value not unique, %lu other status\n",
                 Count(SkipCause::kOwnerMissing), Count(SkipCause::kKeyValueMissing),
                 Count(SkipCause::kKeyValueNotUnique), Count(SkipCause::kOtherStatus));
  }

 private:
  unsigned long Count(SkipCause cause) const { return Skips(cause); }
  std::uint32_t skips_[4] = {};
};

}  // namespace repoint

#endif  // REPOINT_REPAIR_PREVIEW_CHANGES_H_
