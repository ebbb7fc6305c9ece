/*
 * Keeps the record manager's text for the last failed request in one process-wide string, which is
 * emptied before each request's status is checked.
 */
#include "btrieve/failure_cause.h"

namespace repoint {
namespace {

std::string& Cause() {
  static std::string cause;
  return cause;
}

}  // namespace

void KeepFailureCause(std::uint16_t status) {
  Cause().clear();
  if (status == WBT_STATUS_SUCCESS) return;
  // The entry is first looked up when a request fails, and the result is kept for the run,
  // including null.
  static const FailureCauseEntry entry = FindFailureCauseEntry();
  if (entry == nullptr) return;
  char text[512];
  if (entry(text, sizeof text) > 0) Cause() = text;
}

const std::string& LastFailureCause() { return Cause(); }

}  // namespace repoint
