/*
 * Names match when stat gives both one device and inode; failed stat matches nothing.
 */
#include <sys/stat.h>

#include "platform/same_file.h"

namespace repoint {

bool SameFile(const char* first, const char* second) {
  struct stat a, b;
  if (stat(first, &a) != 0 || stat(second, &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace repoint
