/*
 * Compares two names by volume serial number and file index, read through a handle opened without
 * access rights.
 */
#include <windows.h>

#include "platform/same_file.h"

namespace repoint {
namespace {

// The volume and file index of `name`, without opening it for access.
bool IdentityOf(const char* name, BY_HANDLE_FILE_INFORMATION* info) {
  // Access 0 with every share mode keeps clear of others' handles; backup semantics lets
  // directories open too.
  const HANDLE file = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(file, info) != 0;
  // The handle is closed whether or not the query succeeded.
  CloseHandle(file);
  return known;
}

}  // namespace

bool SameFile(const char* first, const char* second) {
  BY_HANDLE_FILE_INFORMATION a, b;
  if (!IdentityOf(first, &a) || !IdentityOf(second, &b)) return false;
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace repoint
