// Opening the journal, a file that decides what is written into the memo
// file and may lie in a directory that others share: it is read only when
// it is what it claims to be, and made so that nothing else is written in
// its place.
//
// trusted_file_posix.cc and trusted_file_windows.cc hold the two
// platforms' versions.
#ifndef REPOINT_PLATFORM_TRUSTED_FILE_H_
#define REPOINT_PLATFORM_TRUSTED_FILE_H_

#include <cstdio>

namespace repoint {

enum class TrustedOpen {
  kOpened,
  kMissing,           // nothing stands under the name, or no file could
  kFailed,            // errno tells why
  kLink,              // a symbolic link, not followed
  kNotRegular,        // a directory, a pipe, a device
  kOtherOwner,        // owned by another user than the one who runs the tool
  kWritableByOthers,  // other users may write it
};

// Opens the existing file `name` for reading (with `for_update`, for
// reading and writing) without following a symbolic link and without
// waiting on a pipe or a device, and only when it is a regular file owned
// by the user who runs the tool that no other user may write. Sets `*file`
// on kOpened alone.
TrustedOpen OpenTrusted(const char* name, bool for_update, std::FILE** file);

// Makes the file `name` new for writing, readable and writable by its owner
// alone; fails when anything, a symbolic link included, stands under the
// name. nullptr, with errno, when it cannot.
std::FILE* CreateExclusive(const char* name);

}  // namespace repoint

#endif  // REPOINT_PLATFORM_TRUSTED_FILE_H_
