// How a run ended, and the process exit status that says so.
//
// Every end of a run is one RunResult: its kind, and for an end that a
// record-manager status caused, that status. A POSIX exit status holds 8
// bits: a status of 1 to 255 exits as itself, every other one (negative,
// above 255) as 255, so that no failure can read as success; the summary
// shows the exact status.
#ifndef REPOINT_APP_EXIT_STATUS_H_
#define REPOINT_APP_EXIT_STATUS_H_

#include <cstdint>

namespace repoint {

struct RunResult {
  enum class Kind {
    kUsage,     // the usage text or the version was written: 0
    kRefused,   // nothing was changed: a mistake refused before the first
                // change, a journal refused, no memory for a record buffer: 1
    kStatus,    // a record-manager status ended the run (a failed open,
                // Stat, step, update or Close; a key not defined, 6; a file
                // name too long, 11): that status
    kFinished,  // the run went through the memo file, or found its work done
                // already, and the disk holds every change it counted: 9
    kStopped,   // stopped by the user (Esc, Ctrl+C, a signal): 255
  };
  Kind kind = Kind::kUsage;
  std::int32_t status = 0;  // kStatus only

  static RunResult Usage() { return {Kind::kUsage, 0}; }
  static RunResult Refused() { return {Kind::kRefused, 0}; }
  static RunResult Status(std::int32_t status) { return {Kind::kStatus, status}; }
  static RunResult Finished() { return {Kind::kFinished, 0}; }
  static RunResult Stopped() { return {Kind::kStopped, 0}; }
};

int ExitStatus(const RunResult& result);

}  // namespace repoint

#endif  // REPOINT_APP_EXIT_STATUS_H_
