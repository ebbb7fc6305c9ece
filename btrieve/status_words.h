// The record manager's statuses in words, for the messages of Repoint and
// of recmgr alike, so that both say the same status the same way.
#ifndef REPOINT_BTRIEVE_STATUS_WORDS_H_
#define REPOINT_BTRIEVE_STATUS_WORDS_H_

#include <cstdint>
#include <string>

namespace repoint {

// Statuses of the platform's record manager that the embedded one never
// returns, but a run on Windows may meet.
inline constexpr std::int32_t kStatusRecordConflict = 80;
inline constexpr std::int32_t kStatusRecordLocked = 84;
inline constexpr std::int32_t kStatusIncompatibleMode = 88;

// The words for `status`, e.g. "file not found"; null for a status without
// a known meaning.
const char* StatusMeaning(std::int32_t status);

// Returns e.g. "status 12 (file not found)"; a status without a known
// meaning reads "status N (unknown status)".
std::string DescribeStatus(std::int32_t status);

}  // namespace repoint

#endif  // REPOINT_BTRIEVE_STATUS_WORDS_H_
