// The underlying cause of the last failed request: the operating system's or
// SQLite's own words behind a status, so that a caller who gets 2 or 94 can
// tell its user why. Kept per thread, like errno; every request through the
// call entry starts with none.
#ifndef REPOINT_ENGINE_FAILURE_CAUSE_H_
#define REPOINT_ENGINE_FAILURE_CAUSE_H_

#include <cstdint>
#include <string>

namespace wbtrv32 {

// Records `text` as the cause of the request under way. The first cause
// noted in a request stands: it is the nearest to the failure.
void NoteFailureCause(const char* text);
void ClearFailureCause();
// NoteFailureCause, or nothing when there is no memory for the text: for a
// request that is failing for want of memory.
void NoteFailureCauseIfRoom(const char* text) noexcept;
// Notes `text` as the cause and returns 2: the file is damaged, or cannot be
// read for the reason the text gives.
std::uint16_t DamageFound(const std::string& text);
// Empty when the last request failed without an underlying cause (or did not
// fail).
const std::string& FailureCause();

}  // namespace wbtrv32

#endif  // REPOINT_ENGINE_FAILURE_CAUSE_H_
