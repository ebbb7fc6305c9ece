#include <windows.h>

#include "btrieve/failure_cause.h"

namespace repoint {

FailureCauseEntry FindFailureCauseEntry() {
  // The wbtrv32.dll that the program was started with; only the embedded
  // record manager exports the entry, under its decorated name on 32-bit.
  const HMODULE library = GetModuleHandleA("wbtrv32.dll");
  if (library == nullptr) return nullptr;
  return reinterpret_cast<FailureCauseEntry>(
      reinterpret_cast<void*>(GetProcAddress(library, REPOINT_FAILURE_CAUSE_NAME)));
}

}  // namespace repoint
