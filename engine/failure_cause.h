// The underlying cause of the last failed request: the operating system's or
// SQLite's own words behind a status, so that a caller who gets 2 or 94 can
// tell its user why. Kept per thread, like errno; every request through the
// call entry starts with none.
#ifndef REPOINT_ENGINE_FAILURE_CAUSE_H_
#define REPOINT_ENGINE_FAILURE_CAUSE_H_

#include <string>

namespace wbtrv32 {

// Records `text` as the cause of the request under way. The first cause
// noted in a request stands: it is the nearest to the failure.
void NoteFailureCause(const char* text);
void ClearFailureCause();
// Empty when the last request failed without an underlying cause (or did not
// fail).
const std::string& FailureCause();

}  // namespace wbtrv32

#endif  // REPOINT_ENGINE_FAILURE_CAUSE_H_
