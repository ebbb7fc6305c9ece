#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/trusted_file.h"

namespace repoint {
namespace {

// Closes `descriptor` keeping errno.
void CloseQuietly(int descriptor) {
  const int saved = errno;
  close(descriptor);
  errno = saved;
}

}  // namespace

TrustedOpen OpenTrusted(const char* name, bool for_update, std::FILE** file) {
  // O_NONBLOCK: opening a FIFO or a device would otherwise wait for a
  // writer, for ever.
  const int descriptor =
      open(name, (for_update ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    // ENAMETOOLONG: no file can stand under the name.
    if (errno == ENOENT || errno == ENAMETOOLONG) return TrustedOpen::kMissing;
    if (errno == ELOOP) return TrustedOpen::kLink;
    // A directory cannot be opened for writing; it is no journal either.
    if (errno == EISDIR) return TrustedOpen::kNotRegular;
    return TrustedOpen::kFailed;
  }
  struct stat info;
  TrustedOpen verdict = TrustedOpen::kOpened;
  if (fstat(descriptor, &info) != 0) {
    verdict = TrustedOpen::kFailed;
  } else if (!S_ISREG(info.st_mode)) {
    verdict = TrustedOpen::kNotRegular;
  } else if (info.st_uid != geteuid()) {
    verdict = TrustedOpen::kOtherOwner;
  } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    verdict = TrustedOpen::kWritableByOthers;
  } else if (fcntl(descriptor, F_SETFL, 0) != 0) {
    verdict = TrustedOpen::kFailed;
  }
  if (verdict == TrustedOpen::kOpened) {
    *file = fdopen(descriptor, for_update ? "r+b" : "rb");
    if (*file != nullptr) return verdict;
    verdict = TrustedOpen::kFailed;
  }
  CloseQuietly(descriptor);
  return verdict;
}

std::FILE* CreateExclusive(const char* name) {
  const int descriptor =
      open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (descriptor < 0) return nullptr;
  std::FILE* file = fdopen(descriptor, "wb");
  if (file == nullptr) CloseQuietly(descriptor);
  return file;
}

}  // namespace repoint
