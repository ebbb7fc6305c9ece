// The commit window's verdicts, and its settings from the environment.
#include "engine/commit_window.h"

#include <gtest/gtest.h>

#include "engine/test_support.h"

namespace wbtrv32 {
namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kMiB = 1 << 20;

// With the defaults, 30 MiB of journal against 20 MiB of records is exactly 1.5 times, so it is
// due. Against 19 MiB the limit is 28.5 MiB, so it is not due, even at 59999 ms, one millisecond
// short of the latest age.
TEST(CommitWindow, DueWhenCheapOrPaidForAndAlwaysAtTheLatestAge) {
  struct Case {
    const char* what;
    std::int64_t age, journal_bytes, record_bytes;
    bool due;
  };
  const Case cases[] = {
      {"younger than 200 ms", 199 * kMs, 0, 0, false},
      {"a small journal at 200 ms", 200 * kMs, kMiB, 0, true},
      {"a large journal that the records written pay for", 200 * kMs, 30 * kMiB, 20 * kMiB, true},
      {"a large journal that they do not pay for", 59999 * kMs, 30 * kMiB, 19 * kMiB, false},
      {"any journal at the latest age", 60000 * kMs, 300 * kMiB, 0, true},
  };
  const CommitWindow window;
  for (const Case& c : cases) {
    EXPECT_EQ(window.Due(c.age, c.journal_bytes, c.record_bytes), c.due) << c.what;
  }
}

TEST(CommitWindow, DueAtOnceWhenTheDirtiedPagesFillTheBudget) {
  const CommitWindow window;
  // Full compares with >=, so the 80 MiB default is due at exactly 80 MiB.
  EXPECT_FALSE(window.Full(79 * kMiB));
  EXPECT_TRUE(window.Full(80 * kMiB));
}

TEST(CommitWindow, TakesItsSettingsInRangeFromTheEnvironment) {
  struct Case {
    const char* seconds;
    const char* mib;
    std::int64_t max_age_ns, write_cache_bytes;
  };
  const CommitWindow defaults;
  // "0.5" seconds gives 500 ms and "8" gives 8 MiB. The other rows keep the defaults because a
  // value is out of range, has text after the number, has no number, or is empty.
  const Case cases[] = {
      {"0.5", "8", 500 * kMs, 8 * kMiB},
      {"0.1", "0", defaults.max_age_ns, defaults.write_cache_bytes},  // below the range
      {"2s", "lots", defaults.max_age_ns, defaults.write_cache_bytes},
      {"", "4097", defaults.max_age_ns, defaults.write_cache_bytes},
  };
  for (const Case& c : cases) {
    wbtrv32_test::SetEnvironment("WBTRV32_COMMIT_SECONDS", c.seconds);
    wbtrv32_test::SetEnvironment("WBTRV32_WRITE_CACHE_MIB", c.mib);
    const CommitWindow window = CommitWindow::FromEnvironment();
    EXPECT_EQ(window.max_age_ns, c.max_age_ns) << c.seconds;
    EXPECT_EQ(window.write_cache_bytes, c.write_cache_bytes) << c.mib;
  }
  // Unset afterwards so that later tests read the defaults.
  wbtrv32_test::SetEnvironment("WBTRV32_COMMIT_SECONDS", nullptr);
  wbtrv32_test::SetEnvironment("WBTRV32_WRITE_CACHE_MIB", nullptr);
}

}  // namespace
}  // namespace wbtrv32
