// The record cache: room for a whole file read ahead, and keys told apart
// by all of their 64 bits.
#include "engine/record_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace wbtrv32 {
namespace {

// The caches' own sizes (read_cache.h) and the note file of a repair of
// 4,000,000 memos: 400,000 records of 64 bytes, at positions that follow
// one another four bytes apart within pages.
TEST(RecordCache, ReadAheadFindsRoomForEveryRecordOfALargeNoteFile) {
  RecordCache cache(40 << 20, 1 << 20);
  std::uint8_t record[64] = {};
  for (std::uint32_t n = 0; n < 400'000; ++n) {
    const std::uint64_t position = 4096 + std::uint64_t{n / 60} * 4096 + (n % 60) * 68;
    std::memcpy(record, &n, 4);
    ASSERT_TRUE(cache.PutIfRoom(position, record, sizeof record)) << "record " << n;
  }
  for (std::uint32_t n = 0; n < 400'000; n += 997) {
    const std::uint64_t position = 4096 + std::uint64_t{n / 60} * 4096 + (n % 60) * 68;
    std::uint32_t length = 0;
    const std::uint8_t* found = cache.Find(position, &length);
    ASSERT_NE(found, nullptr) << "record " << n;
    EXPECT_EQ(length, sizeof record);
    EXPECT_EQ(std::memcmp(found, &n, 4), 0);
  }
  std::uint32_t length = 0;
  EXPECT_EQ(cache.Find(4096 + 12, &length), nullptr);  // between two records
}

TEST(RecordCache, KeysThatDifferOnlyInTheirHighBitsAreKeptApart) {
  RecordCache cache(1 << 20, 1 << 10);
  const std::uint8_t low[] = {'l'};
  const std::uint8_t high[] = {'h'};
  cache.Put(0x1234, low, 1);
  cache.Put(0x1234 | (std::uint64_t{1} << 40), high, 1);
  std::uint32_t length = 0;
  ASSERT_NE(cache.Find(0x1234, &length), nullptr);
  EXPECT_EQ(*cache.Find(0x1234, &length), 'l');
  EXPECT_EQ(*cache.Find(0x1234 | (std::uint64_t{1} << 40), &length), 'h');
}

TEST(RecordCache, ClearForgetsEveryEntry) {
  RecordCache cache(1 << 20, 1 << 10);
  const std::uint8_t value[] = {1, 2, 3};
  for (std::uint64_t key = 0; key < 500; ++key) cache.Put(key, value, 3);
  cache.Clear();
  std::uint32_t length = 0;
  for (std::uint64_t key = 0; key < 500; ++key) ASSERT_EQ(cache.Find(key, &length), nullptr);
  cache.Put(7, value, 3);
  EXPECT_NE(cache.Find(7, &length), nullptr);
}

// The lap counter starting again never brings back an entry of an earlier
// round: with a counter of a few laps, an entry put before many clears and
// new laps is gone, whatever lap the counter has come back to.
TEST(RecordCache, ALapCounterThatStartsAgainFindsNoStaleEntry) {
  const std::uint8_t value[] = {1, 2, 3};
  for (int clears = 1; clears <= 6; ++clears) {
    RecordCache cache(1 << 20, 1 << 10, 6);
    cache.Put(42, value, 3);
    for (int n = 0; n < clears; ++n) {
      cache.Clear();
      cache.Put(1000 + n, value, 3);  // a Clear forgets only a cache in use
    }
    std::uint32_t length = 0;
    EXPECT_EQ(cache.Find(42, &length), nullptr) << clears << " clears";
    EXPECT_NE(cache.Find(1000 + clears - 1, &length), nullptr) << clears << " clears";
  }
}

}  // namespace
}  // namespace wbtrv32
