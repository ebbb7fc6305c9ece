/*
 * Reads the commit window's settings from the environment and decides when a running transaction
 * is due. A setting replaces a default only when NumberSetting accepts its text.
 */
#include "engine/commit_window.h"

#include <cstdlib>

namespace wbtrv32 {
namespace {

// The number in the environment variable `name` when it lies in [low, high].
bool NumberSetting(const char* name, double low, double high, double* value) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  const double number = std::strtod(text, &end);
  // Text after the number, as in "2s", leaves end short of the terminator. A NaN fails both
  // comparisons, so it is refused too.
  if (*end != '\0' || !(number >= low && number <= high)) return false;
  *value = number;
  return true;
}

}  // namespace

CommitWindow CommitWindow::FromEnvironment() {
  CommitWindow window;
  double number = 0;
  if (NumberSetting("WBTRV32_COMMIT_SECONDS", 0.2, 3600, &number)) {
    window.max_age_ns = static_cast<std::int64_t>(number * 1e9);
  }
  if (NumberSetting("WBTRV32_WRITE_CACHE_MIB", 1, 4096, &number)) {
    window.write_cache_bytes = static_cast<std::int64_t>(number * (1 << 20));
  }
  return window;
}

bool CommitWindow::Due(std::int64_t age, std::int64_t journal_bytes,
                       std::int64_t record_bytes) const {
  // The latest age is checked first, so it overrides the journal tests. Below age_ns nothing else
  // is weighed.
  if (age >= max_age_ns) return true;
  if (age < age_ns) return false;
  return journal_bytes <= cheap_journal_bytes ||
         static_cast<double>(journal_bytes) <= journal_per_record_byte * record_bytes;
}

}  // namespace wbtrv32
