// What a failed open of the three files means, where the status alone would
// leave the user guessing: the statuses of a file that a stopped writer left
// unfinished, or that stands beside a journal not its own.
#ifndef REPOINT_APP_OPEN_FAILURE_H_
#define REPOINT_APP_OPEN_FAILURE_H_

#include <cstdint>
#include <cstdio>

namespace repoint {

// Writes, after "Unable to Open Files", what happened and what to do for
// statuses 14, 15 and 56; nothing for the others, whose report stands above.
void ExplainOpenFailure(std::int32_t status, std::FILE* out);

}  // namespace repoint

#endif  // REPOINT_APP_OPEN_FAILURE_H_
