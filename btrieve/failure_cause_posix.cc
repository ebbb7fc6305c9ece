#include <dlfcn.h>

#include "btrieve/failure_cause.h"

namespace repoint {

FailureCauseEntry FindFailureCauseEntry() {
  // Wherever the call entry came from (libwbtrv32.so, or a library put in
  // its place); the program itself does not link the name.
  return reinterpret_cast<FailureCauseEntry>(dlsym(RTLD_DEFAULT, "wbtrv32_failure_cause"));
}

}  // namespace repoint
