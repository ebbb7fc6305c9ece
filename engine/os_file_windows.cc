#include <windows.h>

#include "engine/failure_cause.h"
#include "engine/os_file.h"
#include "engine/wbtrv32.h"

namespace wbtrv32 {
namespace {

// Windows locks are mandatory: a locked byte cannot be read or written
// through another handle. SQLite keeps its own lock bytes at 1 GiB and its
// data below the end of the file, so the lock sits far beyond any file's end.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

// The system's own words for `error`, without the line end it comes with.
std::string SystemMessage(DWORD error) {
  char text[512];
  const DWORD size = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                    nullptr, error, 0, text, sizeof text, nullptr);
  std::string message(text, size);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.pop_back();
  }
  return message;
}

std::uint16_t StatusFromError(DWORD error) {
  NoteFailureCause(SystemMessage(error).c_str());
  if (const std::uint16_t status = StatusOfSystemError(static_cast<int>(error)); status != 0) {
    return status;
  }
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NET_NAME:  // a server without that share
      return WBT_STATUS_FILE_NOT_FOUND;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
      return WBT_STATUS_PERMISSION_DENIED;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
      return WBT_STATUS_INVALID_FILE_NAME;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return WBT_STATUS_FILE_EXISTS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return WBT_STATUS_DISK_FULL;
    case ERROR_WRITE_PROTECT:
      return WBT_STATUS_READ_ONLY;
    case ERROR_LOCK_VIOLATION:
    case ERROR_SHARING_VIOLATION:
      return WBT_STATUS_FILE_LOCKED;
    default:
      return WBT_STATUS_IO_ERROR;
  }
}

std::uint16_t StatusFromLastError() { return StatusFromError(GetLastError()); }

// Every opener shares the file with SQLite's own handles and with a removal.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE HandleOf(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

OVERLAPPED LockRange() {
  OVERLAPPED range{};
  range.OffsetHigh = kLockOffsetHigh;
  return range;
}

bool IdentityOf(HANDLE handle, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  identity->volume = info.dwVolumeSerialNumber;
  identity->index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

}  // namespace

OsFile::~OsFile() {
  if (native_ != -1) CloseHandle(HandleOf(native_));
}

std::uint16_t OsFile::OpenExisting(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return StatusFromLastError();
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return WBT_STATUS_NOT_A_RECORD_MANAGER_FILE;
  // Whether the user may write the file is what opening it for writing says.
  HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  may_write_ = handle != INVALID_HANDLE_VALUE;
  if (!may_write_) {
    if (GetLastError() != ERROR_ACCESS_DENIED) return StatusFromLastError();
    handle = CreateFileA(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return StatusFromLastError();
  }
  native_ = reinterpret_cast<std::intptr_t>(handle);
  if (GetFileType(handle) != FILE_TYPE_DISK) return WBT_STATUS_NOT_A_RECORD_MANAGER_FILE;
  if (!IdentityOf(handle, &identity_)) return StatusFromLastError();
  return WBT_STATUS_SUCCESS;
}

std::uint16_t OsFile::CreateNew(const char* path) {
  HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return StatusFromLastError();
  native_ = reinterpret_cast<std::intptr_t>(handle);
  may_write_ = true;
  return WBT_STATUS_SUCCESS;
}

std::uint16_t OsFile::Lock(bool exclusive) {
  HANDLE handle = HandleOf(native_);
  OVERLAPPED range = LockRange();
  // A held lock cannot be converted in place: it is dropped first.
  if (locked_) UnlockFileEx(handle, 0, 1, 0, &range);
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  range = LockRange();
  if (LockFileEx(handle, flags, 0, 1, 0, &range)) {
    locked_ = true;
    return WBT_STATUS_SUCCESS;
  }
  const DWORD error = GetLastError();
  if (locked_) {
    range = LockRange();
    locked_ = LockFileEx(handle, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range);
  }
  SetLastError(error);
  return StatusFromError(error);
}

std::uint16_t OsFile::Sync() {
  if (FlushFileBuffers(HandleOf(native_))) return WBT_STATUS_SUCCESS;
  NoteFailureCause(
      ("the file could not be synced to the disk: " + SystemMessage(GetLastError())).c_str());
  // Whatever the reason, what was written may not be on the disk.
  return WBT_STATUS_IO_ERROR;
}

bool IdentifyFile(const char* path, FileIdentity* identity) {
  // No access asked for: enough to read the identity, and never refused by
  // another opener's sharing.
  HANDLE handle =
      CreateFileA(path, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = IdentityOf(handle, identity);
  CloseHandle(handle);
  return known;
}

void RemoveFile(const char* path) { DeleteFileA(path); }

std::string SqliteFileName(const char* path) {
  // Programs hand the record manager names in the ANSI code page, as the
  // platform's narrow calls take them.
  const int wide_size = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (wide_size <= 0) return path;
  std::wstring wide(wide_size, L'\0');
  MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), wide_size);
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return path;
  std::string utf8(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8.data(), size, nullptr, nullptr);
  utf8.resize(size - 1);  // the terminating NUL
  return utf8;
}

std::string LastOsErrorText() { return SystemMessage(GetLastError()); }

std::string SystemErrorText(int error) { return SystemMessage(static_cast<DWORD>(error)); }

std::uint16_t StatusOfSystemError(int error) {
  switch (static_cast<DWORD>(error)) {
    case ERROR_TOO_MANY_OPEN_FILES:
      return WBT_STATUS_FILE_TABLE_FULL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_COMMITMENT_LIMIT:
      return WBT_STATUS_OUT_OF_MEMORY;
    // The disk or share is known, and out of reach: a removable drive
    // without its medium, a connection that broke or cannot be made.
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_NETPATH:   // no such server, or none that answers
    case ERROR_BAD_DEV_TYPE:  // a network resource that is no disk share
    case ERROR_REM_NOT_LIST:
    case ERROR_NETNAME_DELETED:
    case ERROR_NETWORK_BUSY:
    case ERROR_BAD_NET_RESP:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_HOST_UNREACHABLE:
    case ERROR_CONNECTION_ABORTED:
    case ERROR_SEM_TIMEOUT:
    case ERROR_VC_DISCONNECTED:
      return WBT_STATUS_DEVICE_UNAVAILABLE;
    default:
      return 0;
  }
}

std::int64_t MonotonicNs() { return static_cast<std::int64_t>(GetTickCount64()) * 1000000; }

// Large pages need a privilege that a user's console rarely holds: plain
// pages, committed as they are touched.
void* AllocateTable(std::size_t bytes) {
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreeTable(void* memory, std::size_t /*bytes*/) {
  if (memory != nullptr) VirtualFree(memory, 0, MEM_RELEASE);
}

}  // namespace wbtrv32
