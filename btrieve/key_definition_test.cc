/*
 * Checks KeySegmentsOf against Stat buffers built by StatData: keys of one and of two segments,
 * key numbers outside the file, the duplicates flag, and buffers cut short.
 */
#include "btrieve/key_definition.h"

#include <gtest/gtest.h>

#include <vector>

namespace repoint {
namespace {

// Stat data: `keys` keys made of `segments`, each {position, length, type,
// flags}, laid out as the record manager returns them.
std::vector<unsigned char> StatData(int keys, const std::vector<std::vector<int>>& segments) {
  // Only the low bytes of the counts and of each length are written, so the helper serves fewer
  // than 256 keys and segments, and lengths below 256. The high bytes stay zero from the vector's
  // construction.
  std::vector<unsigned char> stat(16 + 8 * segments.size());
  stat[4] = static_cast<unsigned char>(keys);
  stat[12] = static_cast<unsigned char>(segments.size());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    unsigned char* segment = stat.data() + 16 + 8 * i;
    segment[0] = static_cast<unsigned char>(segments[i][0]);
    segment[1] = static_cast<unsigned char>(segments[i][0] >> 8);
    segment[2] = static_cast<unsigned char>(segments[i][1]);
    segment[4] = static_cast<unsigned char>(segments[i][2]);
    segment[5] = static_cast<unsigned char>(segments[i][3]);
  }
  return stat;
}

// Key 1's first segment carries 0x08, so key 1 spans two segments and key 2 is the fourth segment.
// Key numbers -1 and 257 lie outside the three keys and leave the segments empty.
TEST(KeyDefinitionTest, FindsEachKeysSegmentsBehindTheSegmentsOfTheKeysBeforeIt) {
  // Key 0: 0:4 unsigned; key 1: 300:24 string + 0:4 unsigned; key 2: 8:2.
  const std::vector<unsigned char> stat =
      StatData(3, {{0, 4, 2, 0}, {300, 24, 0, 0x08 | 0x01}, {0, 4, 2, 0x01}, {8, 2, 1, 0}});
  const struct {
    int key;
    bool defined;
    std::vector<KeySegment> segments;
  } cases[] = {
      {0, true, {{0, 4, 2}}}, {1, true, {{300, 24, 0}, {0, 4, 2}}},
      {2, true, {{8, 2, 1}}}, {3, false, {}},
      {-1, false, {}},        {257, false, {}},
  };
  for (const auto& c : cases) {
    std::vector<KeySegment> segments;
    EXPECT_EQ(KeySegmentsOf(stat.data(), stat.size(), c.key, &segments), c.defined) << c.key;
    EXPECT_EQ(segments, c.segments) << c.key;
  }
}

TEST(KeyDefinitionTest, TellsWhetherTheKeyAllowsDuplicates) {
  const std::vector<unsigned char> stat =
      StatData(2, {{0, 4, 2, 0}, {300, 24, 0, 0x08 | 0x01}, {0, 4, 2, 0x01}});
  std::vector<KeySegment> segments;
  // Starts true so the first check shows the call clearing it for key 0, whose only segment lacks
  // 0x01.
  bool duplicates = true;
  ASSERT_TRUE(KeySegmentsOf(stat.data(), stat.size(), 0, &segments, &duplicates));
  EXPECT_FALSE(duplicates);
  ASSERT_TRUE(KeySegmentsOf(stat.data(), stat.size(), 1, &segments, &duplicates));
  EXPECT_TRUE(duplicates);
}

TEST(KeyDefinitionTest, DataTooShortToShowTheKeyDefinesNothing) {
  const std::vector<unsigned char> stat = StatData(2, {{0, 4, 2, 0}, {4, 24, 0, 0}});
  std::vector<KeySegment> segments;
  // Cutting 8 bytes drops key 1's segment, so key 1 is undefined; 15 bytes is shorter than the
  // 16-byte header.
  EXPECT_FALSE(KeySegmentsOf(stat.data(), stat.size() - 8, 1, &segments));
  EXPECT_FALSE(KeySegmentsOf(stat.data(), 15, 0, &segments));
  // Key 0's segment ends at byte 24 and still fits in the shortened buffer, so key 0 stays
  // readable.
  EXPECT_TRUE(KeySegmentsOf(stat.data(), stat.size() - 8, 0, &segments));
}

}  // namespace
}  // namespace repoint
