#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/failure_cause.h"
#include "engine/os_file.h"
#include "engine/wbtrv32.h"

namespace wbtrv32 {
namespace {

std::uint16_t StatusFromErrno(int error) {
  NoteFailureCause(std::strerror(error));
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return kStatusFileNotFound;
    case EACCES:
    case EPERM:
      return kStatusPermissionDenied;
    case ENAMETOOLONG:
    case ELOOP:
      return kStatusInvalidFileName;
    case EEXIST:
      return kStatusFileExists;
    case ENOSPC:
    case EDQUOT:
      return kStatusDiskFull;
    case EROFS:
      return kStatusReadOnly;
    case EWOULDBLOCK:
      return kStatusFileLocked;
    default:
      return kStatusIoError;
  }
}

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
  native_ = fd;
  struct stat info;
  if (fstat(fd, &info) != 0) return StatusFromErrno(errno);
  if (!S_ISREG(info.st_mode)) return kStatusNotARecordManagerFile;
  identity_ = IdentityOf(info);
  may_write_ = faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
  return kStatusSuccess;
}

std::uint16_t OsFile::CreateNew(const char* path) {
  const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return StatusFromErrno(errno);
  native_ = fd;
  may_write_ = true;
  return kStatusSuccess;
}

std::uint16_t OsFile::Lock(bool exclusive) {
  const int fd = static_cast<int>(native_);
  if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
    locked_ = true;
    return kStatusSuccess;
  }
  const int error = errno;
  // The conversion may have dropped the shared lock on its way.
  if (locked_) flock(fd, LOCK_SH | LOCK_NB);
  errno = error;
  return StatusFromErrno(error);
}

void OsFile::Sync() { fsync(static_cast<int>(native_)); }

bool IdentifyFile(const char* path, FileIdentity* identity) {
  struct stat info;
  if (stat(path, &info) != 0) return false;
  *identity = IdentityOf(info);
  return true;
}

void RemoveFile(const char* path) { unlink(path); }

std::string SqliteFileName(const char* path) { return path; }

std::string LastOsErrorText() { return std::strerror(errno); }

std::int64_t MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

}  // namespace wbtrv32
