/*
 * Keeps one failure text per thread: after each clear, the first non-null text noted stays until
 * the next clear, and DamageFound notes its text and returns the I/O-error status.
 */
#include "engine/failure_cause.h"

#include <new>

#include "engine/wbtrv32.h"

namespace wbtrv32 {
namespace {

thread_local std::string cause;

}  // namespace

void NoteFailureCause(const char* text) {
  if (cause.empty() && text != nullptr) cause = text;
}

void ClearFailureCause() { cause.clear(); }

// Only std::bad_alloc from copying the text is caught, so running out of memory leaves the cause
// as it was.
void NoteFailureCauseIfRoom(const char* text) noexcept {
  try {
    NoteFailureCause(text);
  } catch (const std::bad_alloc&) {
  }
}

std::uint16_t DamageFound(const std::string& text) {
  NoteFailureCause(text.c_str());
  return WBT_STATUS_IO_ERROR;
}

const std::string& FailureCause() { return cause; }

}  // namespace wbtrv32
