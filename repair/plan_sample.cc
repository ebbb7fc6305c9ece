#include "repair/plan_sample.h"

#include "btrieve/guarded_call.h"
#include "platform/console.h"
#include "platform/null_stream.h"
#include "repair/plan_check.h"
#include "repair/preview_changes.h"
#include "repair/record_turn.h"

namespace repoint {
namespace {

// A keyboard on which Esc is waiting once `limit` memo records were let
// through: it ends the sample where the pass polls before the next.
class SampleLimit final : public ConsoleKeyboard {
 public:
  explicit SampleLimit(std::uint32_t limit) : left_(limit) {}
  bool KeyWaiting() override {
    if (left_ == 0) return true;
    --left_;
    return false;
  }
  int ReadCode() override { return kEsc; }

 private:
  static constexpr int kEsc = 27;
  std::uint32_t left_;
};

}  // namespace

std::string SampleRefusal(FileTable& table, RecordBuffers buffers, RepairPassSettings settings,
                          const char* memo_name) {
  // The pass that follows says all there is to say about each record; the
  // sample keeps quiet, the record manager's reports included.
  const OwnedStream quiet = OpenNullStream();
  if (!quiet) return {};
  const GuardedCall call(0, quiet.get(), quiet.get());
  SampleLimit keyboard(kPlanSampleRecords);
  RecordTurn turn(keyboard, quiet.get(), 0, 0);
  PreviewChanges nothing_changed;
  PlanTally tally(nothing_changed);
  RunCounters counters;
  RepairPass(table, call, buffers, settings, quiet.get(), &tally).Run(turn, counters);
  if (!tally.LooksWrong(counters.records_scanned)) return {};
  return tally.Refusal(counters.records_scanned, memo_name, true);
}

}  // namespace repoint
