// The run driver: the fixed sequence of one run of Repoint.
//
// Usage text or run; the two start lines; the record buffers; open the three
// files and Stat the memo file; the repair, journaled or in place; close the
// files and release the record manager, with interrupts held while they
// close; and only then the summary, so that it counts what the disk holds. Output goes to `out`,
// the start lines, the option messages and the pass's messages to `err`.
#ifndef REPOINT_APP_RUN_DRIVER_H_
#define REPOINT_APP_RUN_DRIVER_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

#include "app/exit_status.h"
#include "platform/console.h"

namespace repoint {

struct RunEnvironment {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  // Opened before the first file and held until the run ends.
  std::function<std::unique_ptr<ConsoleKeyboard>()> open_keyboard = OpenConsoleKeyboard;
};

// How the run ended (app/exit_status.h). When the record manager is not
// loaded the process ends at once with status 1.
RunResult RunRepoint(int argc, const char* const* argv, const RunEnvironment& env = {});

}  // namespace repoint

#endif  // REPOINT_APP_RUN_DRIVER_H_
