#include "engine/cache_budget.h"

namespace wbtrv32 {

CacheBudget& CacheBudget::Process() {
  // Never destroyed: a file closed while the process exits gives its
  // caches' memory back to it.
  static CacheBudget* const budget =
      new CacheBudget(std::size_t{sizeof(void*) == 4 ? 64 : 176} << 20);
  return *budget;
}

}  // namespace wbtrv32
