// The memory that the record caches of a process may hold together: each
// cache takes from it as it grows and gives back when it is emptied of its
// memory or destroyed. A repair reads two large note files at once; without
// a shared budget each file's caches would be sized as if it were the only
// one.
#ifndef REPOINT_ENGINE_CACHE_BUDGET_H_
#define REPOINT_ENGINE_CACHE_BUDGET_H_

#include <atomic>
#include <cstddef>

namespace wbtrv32 {

class CacheBudget {
 public:
  explicit CacheBudget(std::size_t bytes) : left_(bytes) {}
  CacheBudget(const CacheBudget&) = delete;
  CacheBudget& operator=(const CacheBudget&) = delete;

  // The budget of every cache of the process unless a test gives its own:
  // 176 MiB, which with a writer's page cache (commit_window.h) keeps a
  // repair within 256 MiB whatever the size of its files (64 MiB in a
  // 32-bit process, whose address space is small).
  static CacheBudget& Process();

  // Takes `bytes` if that many are left; false, and nothing taken, if not.
  bool Take(std::size_t bytes) {
    std::size_t left = left_.load(std::memory_order_relaxed);
    do {
      if (left < bytes) return false;
    } while (!left_.compare_exchange_weak(left, left - bytes, std::memory_order_relaxed));
    return true;
  }
  void Give(std::size_t bytes) { left_.fetch_add(bytes, std::memory_order_relaxed); }
  std::size_t left() const { return left_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::size_t> left_;
};

}  // namespace wbtrv32

#endif  // REPOINT_ENGINE_CACHE_BUDGET_H_
