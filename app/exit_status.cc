#include "app/exit_status.h"

#include "engine/wbtrv32.h"

namespace repoint {

int ExitStatus(const RunResult& result) {
  constexpr int kOutOfRange = 255;
  switch (result.kind) {
    case RunResult::Kind::kUsage:
      return 0;
    case RunResult::Kind::kRefused:
      return 1;
    case RunResult::Kind::kFinished:
      return WBT_STATUS_END_OF_FILE;
    case RunResult::Kind::kStopped:
      return kOutOfRange;
    case RunResult::Kind::kStatus:
      break;
  }
  // A status is never 0 here; 0 would read as the usage text.
  return result.status > 0 && result.status <= 255 ? result.status : kOutOfRange;
}

}  // namespace repoint
