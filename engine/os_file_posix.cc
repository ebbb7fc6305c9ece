/*
 * The POSIX layer beneath the record manager opens and creates files, takes advisory whole-file
 * locks with flock, syncs, tells files apart by device and inode, and turns errno values into
 * record-manager statuses. Each failure goes through StatusFromErrno, which notes the system's own
 * text as the failure cause before it picks a status. An OsFile owns its descriptor in native_
 * from the moment open succeeds, and the destructor closes it, so a check that fails after the
 * open still releases the descriptor.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/failure_cause.h"
#include "engine/os_file.h"
#include "engine/wbtrv32.h"

namespace wbtrv32 {
namespace {

std::uint16_t StatusFromErrno(int error) {
  NoteFailureCause(std::strerror(error));
  // StatusOfSystemError claims resource and device errors first (EMFILE gives FILE_TABLE_FULL, for
  // example). Only a zero from it falls through to this table, and any errno not listed here gives
  // IO_ERROR.
  if (const std::uint16_t status = StatusOfSystemError(error); status != 0) return status;
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return WBT_STATUS_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return WBT_STATUS_PERMISSION_DENIED;
    case ENAMETOOLONG:
    case ELOOP:
      return WBT_STATUS_INVALID_FILE_NAME;
    case EEXIST:
      return WBT_STATUS_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT:
      return WBT_STATUS_DISK_FULL;
    case EROFS:
      return WBT_STATUS_READ_ONLY;
    // A non-blocking flock fails with EWOULDBLOCK when another open file holds a conflicting lock,
    // so Lock reports FILE_LOCKED.
    case EWOULDBLOCK:
      return WBT_STATUS_FILE_LOCKED;
    default:
      return WBT_STATUS_IO_ERROR;
  }
}

// The same file under two names, such as a hard link or a path through "./", gives the same pair.
FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

OsFile::~OsFile() {
  if (native_ >= 0) close(static_cast<int>(native_));
}

std::uint16_t OsFile::OpenExisting(const char* path) {
  // O_NONBLOCK: a FIFO of that name must not hang the open.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return StatusFromErrno(errno);
  // Stored before fstat, so the destructor closes the descriptor even when the checks below fail.
  native_ = fd;
  struct stat info;
  if (fstat(fd, &info) != 0) return StatusFromErrno(errno);
  // A directory opens read-only without error, so only this type check after fstat rejects it.
  if (!S_ISREG(info.st_mode)) return WBT_STATUS_NOT_A_RECORD_MANAGER_FILE;
  identity_ = IdentityOf(info);
  // The descriptor is read-only, so writability comes from an access check against the effective
  // ids, not from the open mode.
  may_write_ = faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
  return WBT_STATUS_SUCCESS;
}

std::uint16_t OsFile::CreateNew(const char* path) {
  // With O_EXCL, an existing name fails with EEXIST, which gives FILE_EXISTS. identity_ is not set
  // here.
  const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return StatusFromErrno(errno);
  native_ = fd;
  may_write_ = true;
  return WBT_STATUS_SUCCESS;
}

std::uint16_t OsFile::Lock(bool exclusive) {
  const int fd = static_cast<int>(native_);
  if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
    locked_ = true;
    return WBT_STATUS_SUCCESS;
  }
  // Saved because strerror, NoteFailureCause and the retaking flock may change errno, and it is
  // restored below for LastOsErrorText.
  const int error = errno;
  const std::uint16_t status = StatusFromErrno(error);
  // A conversion lets the shared lock go before it tries for the exclusive
  // one: taken back at once, unless another process took the file in
  // between.
  if (locked_ && flock(fd, LOCK_SH | LOCK_NB) != 0) {
    locked_ = false;
    NoteFailureCause("another process took the file for writing while this one held it to read");
  }
  errno = error;
  return status;
}

std::uint16_t OsFile::Sync() {
  // Every fsync failure gives IO_ERROR, without the errno table.
  if (fsync(static_cast<int>(native_)) == 0) return WBT_STATUS_SUCCESS;
  const int error = errno;
  NoteFailureCause(
      ("the file could not be synced to the disk: " + std::string(std::strerror(error))).c_str());
  // Whatever the reason, what was written may not be on the disk.
  return WBT_STATUS_IO_ERROR;
}

bool IdentifyFile(const char* path, FileIdentity* identity) {
  struct stat info;
  if (stat(path, &info) != 0) return false;
  *identity = IdentityOf(info);
  return true;
}

void RemoveFile(const char* path) { unlink(path); }

// On POSIX the name reaches SQLite unchanged.
std::string SqliteFileName(const char* path) { return path; }

std::string LastOsErrorText() { return std::strerror(errno); }

std::string SystemErrorText(int error) { return std::strerror(error); }

std::uint16_t StatusOfSystemError(int error) {
  switch (error) {
    case EMFILE:
    case ENFILE:
      return WBT_STATUS_FILE_TABLE_FULL;
    case ENOMEM:
      return WBT_STATUS_OUT_OF_MEMORY;
    case ENXIO:
    case ENODEV:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ETIMEDOUT:
    case ESTALE:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
#ifdef ENOLINK
    case ENOLINK:
#endif
      return WBT_STATUS_DEVICE_UNAVAILABLE;
    default:
      // Zero means this table does not claim the error, and the caller maps it itself.
      return 0;
  }
}

std::int64_t MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  // For example, 2 s and 500 ns give 2000000500.
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

void* AllocateTable(std::size_t bytes) {
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // A failed mapping gives nullptr rather than MAP_FAILED, which is what FreeTable tests for.
  if (memory == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  // Only advice: refused on systems without transparent huge pages.
  madvise(memory, bytes, MADV_HUGEPAGE);
#endif
  return memory;
}

void FreeTable(void* memory, std::size_t bytes) {
  // munmap needs the same byte count that AllocateTable mapped.
  if (memory != nullptr) munmap(memory, bytes);
}

}  // namespace wbtrv32
