#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/durable_file.h"

namespace repoint {

bool SyncToDisk(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

bool RenameDurably(const char* from, const char* to) {
  if (std::rename(from, to) != 0) return false;
  // The rename lives in the directory: sync it too, or a power loss may
  // bring back the name's old file.
  std::string directory = to;
  const std::size_t slash = directory.rfind('/');
  directory = slash == std::string::npos ? "." : slash == 0 ? "/" : directory.substr(0, slash);
  const int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (descriptor < 0) return false;
  const bool synced = fsync(descriptor) == 0;
  const int saved = errno;
  close(descriptor);
  errno = saved;
  return synced;
}

std::int64_t FileSize(const char* name) {
  struct stat info;
  return stat(name, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

}  // namespace repoint
