/*
 * Tests the owner map with two-byte keys: lookups by old position over a table of cases, a
 * duplicated old position, and the entry budget.
 */
#include "repair/owner_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace repoint {
namespace {

using Notes = std::vector<std::pair<std::uint32_t, std::string>>;  // position, 2-byte value

// Turns the bool and out-parameter answer into an optional, so a missing answer compares equal to
// std::nullopt.
std::optional<std::uint32_t> NewPositionOf(const OwnerMap& map, std::uint32_t old_position) {
  std::uint32_t position = 0;
  if (!map.NewPosition(old_position, &position)) return std::nullopt;
  return position;
}

TEST(OwnerMapTest, AnswersWithTheOneNoteOfTheNewFileThatHasTheOwnersValue) {
  // kLast on both sides makes the one pair equal to the table's empty marker, so the answer comes
  // from the flag kept beside the table.
  constexpr std::uint32_t kLast = 0xFFFFFFFF;
  // In the second case, 10's value is held by new notes 7 and 9, so 10 has no answer. In the third
  // case, 30 and 20 share a value and both get 2, and their unsorted positions go through the
  // sorted copy.
  const struct {
    const char* name;
    Notes old_notes, new_notes;
    // old position, and the new position expected, or none
    std::vector<std::pair<std::uint32_t, std::optional<std::uint32_t>>> asked;
  } cases[] = {
      {"matched by value, whatever the order",
       {{10, "aa"}, {20, "bb"}, {30, "cc"}},
       {{7, "cc"}, {8, "aa"}},
       {{10, 8}, {30, 7}, {20, std::nullopt}, {25, std::nullopt}, {0, std::nullopt}}},
      {"a value two notes of the new file share",
       {{10, "aa"}, {20, "bb"}},
       {{7, "aa"}, {8, "bb"}, {9, "aa"}},
       {{10, std::nullopt}, {20, 8}}},
      {"old notes out of position order, two with one value",
       {{30, "aa"}, {10, "bb"}, {20, "aa"}},
       {{1, "bb"}, {2, "aa"}},
       {{30, 2}, {10, 1}, {20, 2}}},
      {"the highest position, in both files",
       {{kLast, "aa"}, {5, "bb"}},
       {{kLast, "aa"}, {3, "cc"}},
       {{kLast, kLast}, {5, std::nullopt}}},
      {"empty files", {}, {}, {{1, std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each value string gives its first two bytes as the key.
    OwnerMap map(2);
    for (const auto& [position, value] : c.old_notes) {
      ASSERT_TRUE(map.AddOld(position, reinterpret_cast<const unsigned char*>(value.data())));
    }
    for (const auto& [position, value] : c.new_notes) {
      ASSERT_TRUE(map.AddNew(position, reinterpret_cast<const unsigned char*>(value.data())));
    }
    ASSERT_TRUE(map.Seal());
    for (const auto& [old_position, expected] : c.asked) {
      EXPECT_EQ(NewPositionOf(map, old_position), expected) << old_position;
    }
  }
}

TEST(OwnerMapTest, APositionOfTheOldFileTwiceMakesTheMapUnusable) {
  // One-byte keys; the second note at position 10 makes Seal fail before any matching is done.
  OwnerMap map(1);
  const unsigned char a = 'a', b = 'b';
  ASSERT_TRUE(map.AddOld(10, &a));
  ASSERT_TRUE(map.AddOld(10, &b));
  ASSERT_TRUE(map.AddNew(3, &a));
  EXPECT_FALSE(map.Seal());
}

TEST(OwnerMapTest, NotesPastTheBudgetAreRefused) {
  // Three notes of a 4-byte key, 8 bytes each, in either file.
  OwnerMap map(4, 3 * 8 + 7);
  const unsigned char key[4] = {1, 2, 3, 4};
  EXPECT_TRUE(map.AddOld(1, key));
  EXPECT_TRUE(map.AddNew(1, key));
  EXPECT_TRUE(map.AddOld(2, key));
  EXPECT_FALSE(map.AddNew(2, key));
}

}  // namespace
}  // namespace repoint
