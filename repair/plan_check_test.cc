/*
 * Tests the tally's judgement through a preview that changes nothing, and the full refusal
 * sentence for a sampled run.
 */
#include "repair/plan_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "repair/preview_changes.h"

namespace repoint {
namespace {

struct Decisions {
  const char* name;
  std::uint32_t updates, purges;
  std::vector<SkipCause> skips;
  bool looks_wrong;
};

TEST(PlanTallyTest, MoreThanHalfOwnerlessLooksWrongAndOtherSkipsDoNotCount) {
  using enum SkipCause;
  // Purges, owner-missing skips and key-value-missing skips count as ownerless. Exactly half is 2
  // of 4, so it is not wrong; purged and skipped is 3 of 5, so it is wrong. Shared keys and failed
  // requests add nothing.
  const Decisions cases[] = {
      {"a few orphans", 97, 1, {kOwnerMissing, kKeyValueMissing}, false},
      {"exactly half", 2, 1, {kKeyValueMissing}, false},
      {"purged and skipped, more than half", 2, 2, {kOwnerMissing}, true},
      {"owners missing from the new note file", 1, 0, {kKeyValueMissing, kKeyValueMissing}, true},
      {"a key shared by many notes", 1, 0, {kKeyValueNotUnique, kKeyValueNotUnique}, false},
      {"requests that failed", 1, 0, {kOtherStatus, kOtherStatus, kOtherStatus}, false},
      {"an empty memo file", 0, 0, {}, false},
  };
  for (const Decisions& c : cases) {
    PreviewChanges nothing_changed;
    PlanTally tally(nothing_changed);
    // No pointer is needed, since the preview ignores it.
    for (std::uint32_t i = 0; i < c.updates; ++i) tally.Update(nullptr);
    for (std::uint32_t i = 0; i < c.purges; ++i) tally.Delete();
    for (const SkipCause cause : c.skips) tally.Skip(cause, false);
    // Every decision is one scanned memo record, as the pass would count them.
    const auto scanned = static_cast<std::uint32_t>(c.updates + c.purges + c.skips.size());
    EXPECT_EQ(tally.LooksWrong(scanned), c.looks_wrong) << c.name;
  }
}

TEST(PlanTallyTest, TheRefusalSaysWhatThePlanWouldDoWhyAndWhatToDo) {
  PreviewChanges nothing_changed;
  PlanTally tally(nothing_changed);
  // The purge and the owner-missing skip give 2 owners missing and the key-value skip gives 1;
  // leads_to_new_note plays no part, and sampled adds "the first".
  tally.Delete();
  tally.Skip(SkipCause::kOwnerMissing, false);
  tally.Skip(SkipCause::kKeyValueMissing, true);

  EXPECT_EQ(tally.Refusal(3, "memo.dat", true),
            "Of the first 3 memo records of memo.dat, 2 have no owner at their pointer in the "
            "old note file and 1 an owner whose key value is not in the new note file: more "
            "than half, which a repair with the right files does not find. The likely causes: "
            "the old and new note files swapped; a memo file that was repaired already, whose "
            "pointers lead into the new note file; an old note file that is not the one the "
            "memo file points into. Nothing was changed. Look with /N, which lists the skips by "
            "cause; if the files are right, run the same command with /F.\n");
}

}  // namespace
}  // namespace repoint
