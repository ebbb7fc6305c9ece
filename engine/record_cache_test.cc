// The record cache: room for a whole file read ahead, keys told apart by all
// of their 64 bits, and memory held within its budgets.
#include "engine/record_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace wbtrv32 {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The note file of a repair of 10,000,000 memos: 1,000,000 records of 64
// bytes, at positions that follow one another 68 bytes apart within pages.
std::uint64_t PositionOf(std::uint32_t n) {
  return 4096 + std::uint64_t{n / 60} * 4096 + (n % 60) * 68;
}

TEST(RecordCache, ReadAheadFindsRoomForEveryRecordOfALargeNoteFile) {
  CacheBudget budget(192 * kMiB);
  RecordCache cache(128 * kMiB, budget);
  constexpr std::uint32_t kRecords = 1'000'000;
  cache.Reserve(kRecords);
  std::uint8_t record[64] = {};
  for (std::uint32_t n = 0; n < kRecords; ++n) {
    std::memcpy(record, &n, 4);
    ASSERT_TRUE(cache.PutIfRoom(PositionOf(n), record, sizeof record)) << "record " << n;
  }
  for (std::uint32_t n = 0; n < kRecords; n += 997) {
    std::uint32_t length = 0;
    const std::uint8_t* found = cache.Find(PositionOf(n), &length);
    ASSERT_NE(found, nullptr) << "record " << n;
    EXPECT_EQ(length, sizeof record);
    EXPECT_EQ(std::memcmp(found, &n, 4), 0);
  }
  std::uint32_t length = 0;
  EXPECT_EQ(cache.Find(4096 + 12, &length), nullptr);  // between two records
  // Some 80 bytes a record, slots included.
  EXPECT_LT(cache.bytes_held(), 100 * kMiB);
}

// Without a read-ahead the table starts small and grows as entries come;
// every entry stays findable across the growth, and a key put again keeps
// its newer value.
TEST(RecordCache, EntriesOutliveTheGrowthOfTheTable) {
  CacheBudget budget(64 * kMiB);
  RecordCache cache(64 * kMiB, budget);
  const auto put = [&cache](std::uint64_t key, std::uint64_t value) {
    std::uint8_t bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    cache.Put(key, bytes, sizeof bytes);
  };
  for (std::uint64_t key = 0; key < 100'000; ++key) put(key * 4, key);
  const std::uint64_t newer = 7;
  put(40, newer);
  for (std::uint64_t key = 0; key < 100'000; ++key) {
    std::uint32_t length = 0;
    const std::uint8_t* found = cache.Find(key * 4, &length);
    ASSERT_NE(found, nullptr) << key;
    std::uint64_t value = 0;
    std::memcpy(&value, found, sizeof value);
    EXPECT_EQ(value, key == 10 ? newer : key) << key;
  }
}

TEST(RecordCache, KeysThatDifferOnlyInTheirHighBitsAreKeptApart) {
  CacheBudget budget(8 * kMiB);
  RecordCache cache(8 * kMiB, budget);
  const std::uint8_t low[] = {'l'};
  const std::uint8_t high[] = {'h'};
  cache.Put(0x1234, low, 1);
  cache.Put(0x1234 | (std::uint64_t{1} << 40), high, 1);
  std::uint32_t length = 0;
  ASSERT_NE(cache.Find(0x1234, &length), nullptr);
  EXPECT_EQ(*cache.Find(0x1234, &length), 'l');
  EXPECT_EQ(*cache.Find(0x1234 | (std::uint64_t{1} << 40), &length), 'h');
  EXPECT_EQ(cache.Find(0x1234 | (std::uint64_t{1} << 41), &length), nullptr);
}

// Cleared with few entries in a large table (one by one) and with many (the
// whole table at once): nothing is found again either way.
TEST(RecordCache, ClearForgetsEveryEntry) {
  for (const std::uint64_t entries : {50, 50'000}) {
    CacheBudget budget(64 * kMiB);
    RecordCache cache(64 * kMiB, budget);
    cache.Reserve(100'000);
    const std::uint8_t value[] = {1, 2, 3};
    for (std::uint64_t key = 0; key < entries; ++key) cache.Put(key, value, 3);
    cache.Clear();
    std::uint32_t length = 0;
    for (std::uint64_t key = 0; key < entries; ++key) {
      ASSERT_EQ(cache.Find(key, &length), nullptr) << entries << " entries, key " << key;
    }
    cache.Put(7, value, 3);
    EXPECT_NE(cache.Find(7, &length), nullptr);
  }
}

// A cache whose budget is spent: a read-ahead is told so and keeps what it
// has; a plain Put starts the cache again with the newest entry.
TEST(RecordCache, ASpentBudgetRefusesAReadAheadAndStartsAPutAgain) {
  CacheBudget budget(64 * kMiB);
  RecordCache cache(2 * kMiB, budget);
  std::uint8_t record[100] = {};
  std::uint64_t kept = 0;
  while (cache.PutIfRoom(kept, record, sizeof record)) ++kept;
  ASSERT_GT(kept, 5'000u);
  EXPECT_LE(cache.bytes_held(), 2 * kMiB);
  std::uint32_t length = 0;
  EXPECT_NE(cache.Find(0, &length), nullptr);
  cache.Put(kept, record, sizeof record);
  EXPECT_NE(cache.Find(kept, &length), nullptr);
  EXPECT_EQ(cache.Find(0, &length), nullptr);
  EXPECT_LE(cache.bytes_held(), 2 * kMiB);
}

// Two caches draw on one budget: what the first holds the second cannot
// have, and a cache destroyed gives its memory back.
TEST(RecordCache, CachesShareTheProcessBudget) {
  CacheBudget budget(4 * kMiB);
  std::uint8_t record[100] = {};
  std::uint64_t first_kept = 0;
  {
    RecordCache first(8 * kMiB, budget);
    while (first.PutIfRoom(first_kept, record, sizeof record)) ++first_kept;
    EXPECT_LE(first.bytes_held(), 4 * kMiB);
    RecordCache second(8 * kMiB, budget);
    EXPECT_FALSE(second.PutIfRoom(1, record, sizeof record));
  }
  EXPECT_EQ(budget.left(), 4 * kMiB);
  RecordCache third(8 * kMiB, budget);
  EXPECT_TRUE(third.PutIfRoom(1, record, sizeof record));
}

}  // namespace
}  // namespace wbtrv32
