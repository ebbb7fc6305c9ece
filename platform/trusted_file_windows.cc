#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>

#include "platform/trusted_file.h"

namespace repoint {
namespace {

// The errno that the C runtime gives for a Windows error, for the messages.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

// A standard stream over `handle`, which it then owns; nullptr, with errno,
// when it cannot be had (the handle is closed).
std::FILE* StreamOf(HANDLE handle, int flags, const char* mode) {
  const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), flags);
  if (descriptor < 0) {
    CloseHandle(handle);
    errno = EMFILE;
    return nullptr;
  }
  std::FILE* file = _fdopen(descriptor, mode);
  if (file == nullptr) _close(descriptor);
  return file;
}

}  // namespace

// Who may write a file is told by its access list on Windows, not by an
// owner and mode bits: the journal is taken as any file the user may open.
TrustedOpen OpenTrusted(const char* name, bool for_update, std::FILE** file) {
  // A symbolic link or junction is opened itself, not followed; a directory
  // opens too, to be told apart below.
  const HANDLE handle = CreateFileA(
      name, GENERIC_READ | (for_update ? GENERIC_WRITE : 0), FILE_SHARE_READ, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A name Windows cannot represent (a `?`, a character outside the
    // code page, one too long): no file can stand under it, as under a name
    // that is not there.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_INVALID_NAME || error == ERROR_BAD_PATHNAME ||
        error == ERROR_FILENAME_EXCED_RANGE) {
      return TrustedOpen::kMissing;
    }
    errno = ErrnoOf(error);
    return TrustedOpen::kFailed;
  }
  BY_HANDLE_FILE_INFORMATION info;
  TrustedOpen verdict = TrustedOpen::kOpened;
  // NUL, CON and the like open as character devices, pipes as pipes.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    verdict = TrustedOpen::kNotRegular;
  } else if (!GetFileInformationByHandle(handle, &info)) {
    errno = ErrnoOf(GetLastError());
    verdict = TrustedOpen::kFailed;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    verdict = TrustedOpen::kLink;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    verdict = TrustedOpen::kNotRegular;
  }
  if (verdict != TrustedOpen::kOpened) {
    CloseHandle(handle);
    return verdict;
  }
  *file = StreamOf(handle, for_update ? _O_RDWR : _O_RDONLY, for_update ? "r+b" : "rb");
  return *file != nullptr ? TrustedOpen::kOpened : TrustedOpen::kFailed;
}

std::FILE* CreateExclusive(const char* name) {
  // CREATE_NEW fails on any name that stands, a link included; the file
  // takes the access list of its directory.
  const HANDLE handle = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = ErrnoOf(GetLastError());
    return nullptr;
  }
  return StreamOf(handle, _O_WRONLY, "wb");
}

}  // namespace repoint
