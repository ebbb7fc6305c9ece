/*
 * Windows versions of the durable-file calls: a runtime flush and commit, a write-through
 * replacing move, and a size read from file attributes.
 */
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "platform/durable_file.h"

namespace repoint {

bool SyncToDisk(std::FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

bool RenameDurably(const char* from, const char* to) {
  // Write-through: the call returns once the move is on the disk.
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  // MoveFileExA sets no errno, so failures report EIO.
  errno = EIO;
  return false;
}

std::int64_t FileSize(const char* name) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(name, GetFileExInfoStandard, &data)) return -1;
  return static_cast<std::int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

}  // namespace repoint
