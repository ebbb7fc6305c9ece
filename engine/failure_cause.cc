#include "engine/failure_cause.h"

namespace wbtrv32 {
namespace {

thread_local std::string cause;

}  // namespace

void NoteFailureCause(const char* text) {
  if (cause.empty() && text != nullptr) cause = text;
}

void ClearFailureCause() { cause.clear(); }

const std::string& FailureCause() { return cause; }

}  // namespace wbtrv32
