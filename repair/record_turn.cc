/*
 * Paces a walk over records. It polls the keyboard for Esc and, on it, writes why the run stops.
 * As records are counted it writes a turning mark and a percentage to the error stream. Marks
 * appear only when that stream is a terminal, and a progress interval of zero or less writes
 * neither.
 */
#include "repair/record_turn.h"

#include "platform/console_message.h"

namespace repoint {
namespace {

constexpr int kAbortCode = 27;
constexpr char kBackspace = 8;
constexpr char kTurningMarks[] = {'-', '\\', '|', '/'};

// The marks follow on from one run of the pass to the next, so the
// position lives as long as the process.
int mark_position = 0;

}  // namespace

RecordTurn::RecordTurn(ConsoleKeyboard& keyboard, std::FILE* err, std::int32_t progress_interval,
                       std::uint32_t indicated_record_count)
    : RecordTurn(keyboard, err, progress_interval, indicated_record_count,
                 IsTerminal(err) ? TurningMarks::kShown : TurningMarks::kLeftOut) {}

RecordTurn::RecordTurn(ConsoleKeyboard& keyboard, std::FILE* err, std::int32_t progress_interval,
                       std::uint32_t indicated_record_count, TurningMarks marks)
    : keyboard_(keyboard),
      err_(err),
      progress_interval_(progress_interval),
      indicated_record_count_(indicated_record_count),
      countdown_(progress_interval),
      marks_(marks) {
  StopsWaitForRecords();
}

bool RecordTurn::AbortRequested() {
  if (!keyboard_.KeyWaiting()) return false;
  // Any other key is read and dropped, so it does not stay waiting.
  if (keyboard_.ReadCode() != kAbortCode) return false;
  // The same Esc ends a run whose output failure or size limit is pending, with that reason
  // instead of the user's message.
  switch (PendingStop()) {
    case StopCause::kOutputFailed:
      PrintMessage(err_, "\nRepoint stops here, as on Esc: %s.\n", FailedStreamReason());
      break;
    case StopCause::kFileSizeLimit:
      PrintMessage(err_,
                   "\nRepoint stops here, as on Esc: a file reached the size limit set for "
                   "this process (ulimit -f). Raise the limit before running it again.\n");
      break;
    case StopCause::kNone:
    case StopCause::kInterrupt:
      std::fprintf(err_, "\nRepoint Terminated by the User.\n");
      break;
  }
  return true;
}

void RecordTurn::RecordCounted(std::uint32_t records_scanned) {
  if (progress_interval_ <= 0) return;
  // A mark every 100 records and a percentage every progress_interval_ records: with an interval
  // of 500, percentages come at 500, 1000 and so on.
  if (records_scanned % 100 == 0 && marks_ == TurningMarks::kShown) WriteTurningMark();
  if (--countdown_ == 0) {
    WritePercentage(records_scanned);
    countdown_ = progress_interval_;
  }
}

// Written over the last percentage, which was left in place.
void RecordTurn::WalkEnded() { std::fprintf(err_, "100%%"); }

void RecordTurn::WriteTurningMark() {
  // The backspace puts the cursor back on the mark, so the next mark overwrites it.
  std::fprintf(err_, "%c%c", kTurningMarks[mark_position], kBackspace);
  if (++mark_position > 3) mark_position = 0;
}

void RecordTurn::WritePercentage(std::uint32_t records_scanned) {
  // 64-bit: the product of a 32-bit count and 100 always fits, and an
  // unsigned divisor keeps counts above 2147483647 positive.
  const std::uint64_t percentage = std::uint64_t{records_scanned} * 100 / indicated_record_count_;
  // %.3llu pads to three digits, so 7 becomes 007%; the four backspaces go back over those four
  // characters so the next percentage overwrites them.
  std::fprintf(err_, "%.3llu%%%c%c%c%c", static_cast<unsigned long long>(percentage), kBackspace,
               kBackspace, kBackspace, kBackspace);
}

}  // namespace repoint
