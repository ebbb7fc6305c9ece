// What the journal needs of the file system beyond standard streams: its
// writes on the disk before the memo file changes, and a finished journal
// put in place whole or not at all.
//
// durable_file_posix.cc and durable_file_windows.cc hold the two
// platforms' versions.
#ifndef REPOINT_PLATFORM_DURABLE_FILE_H_
#define REPOINT_PLATFORM_DURABLE_FILE_H_

#include <cstdint>
#include <cstdio>

namespace repoint {

// Flushes `file` and has the system write it to the disk. False, with errno
// set, when either fails.
bool SyncToDisk(std::FILE* file);

// Renames `from` to `to`, replacing `to`, and has the rename itself reach
// the disk. False, with errno set, when it fails; `to` is then untouched.
bool RenameDurably(const char* from, const char* to);

// The size of the named file in bytes, or -1 when it cannot be had.
std::int64_t FileSize(const char* name);

}  // namespace repoint

#endif  // REPOINT_PLATFORM_DURABLE_FILE_H_
