// The record manager's own words for why a request failed, where it has
// them: the embedded one answers wbtrv32_failure_cause, the platform's has
// no such entry, so it is looked up when the program runs rather than
// linked, and a record manager without it gives no words.
#ifndef REPOINT_BTRIEVE_FAILURE_CAUSE_H_
#define REPOINT_BTRIEVE_FAILURE_CAUSE_H_

#include <cstdint>
#include <string>

#include "engine/wbtrv32.h"

namespace repoint {

using FailureCauseEntry = std::uint32_t(WBTRV32_CALL*)(char* text, std::uint32_t text_size);

// The record manager's failure-cause entry, or null when it has none.
// Looked up once.
FailureCauseEntry FindFailureCauseEntry();

// Called by the raw call right after each request, while the record
// manager still knows the cause: keeps it when `status` is not 0.
void KeepFailureCause(std::uint16_t status);

// The cause of the last request, when it failed and the record manager
// gave one; otherwise empty.
const std::string& LastFailureCause();

}  // namespace repoint

#endif  // REPOINT_BTRIEVE_FAILURE_CAUSE_H_
