// The currency rules a repair pass relies on, and key order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/test_support.h"
#include "engine/wbtrv32.h"

namespace wbtrv32_test {
namespace {

// A memo file's layout: key 0, the pointer in bytes 0-3, unsigned,
// duplicates, modifiable.
std::vector<std::uint8_t> MemoDefinition() {
  return Definition(4, {{{0, 4, WBT_KEY_TYPE_UNSIGNED, WBT_KEY_DUPLICATES | WBT_KEY_MODIFIABLE}}});
}

// The pointer leads the record, so key 0 (bytes 0-3) orders memos by it; the Update test reads
// back exactly `length` bytes.
std::string Memo(std::uint32_t pointer, std::size_t length) {
  return RecordOf(Le32(pointer) + "memo " + std::to_string(pointer), length);
}

// Each test starts from six memos inserted with pointers 100 down to 95 and lengths 20 to 25, so
// positions_[k] holds pointer 100 - k. Step operations walk them in that order, positions_[0] to
// positions_[5]. Key 0 runs the other way, from positions_[5] (95) to positions_[0] (100).
class CurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("memo.dat");
    ASSERT_EQ(CreateFile(path_, MemoDefinition()), WBT_STATUS_SUCCESS);
    ASSERT_EQ(block_.Open(path_), WBT_STATUS_SUCCESS);
    for (std::uint32_t i = 0; i < 6; ++i) {
      ASSERT_EQ(block_.Insert(Memo(100 - i, 20 + i)), WBT_STATUS_SUCCESS);
      positions_.push_back(block_.Position());
    }
  }

  ScratchDir dir_;
  std::string path_;
  Block block_;
  std::vector<std::uint32_t> positions_;
};

// Every read and the insert move the current record. GetEqual 97 lands on positions_[3] and Get
// First on the lowest key, 95 (positions_[5]). Step Next after GetDirect of positions_[1] follows
// insertion order to positions_[2], not key order. A new record lies past the last inserted one.
TEST_F(CurrencyTest, ReadsAndInsertMakeTheirRecordCurrent) {
  ASSERT_EQ(block_.Get(WBT_OP_STEP_FIRST), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block_.Position(), positions_[0]);
  ASSERT_EQ(block_.GetEqual(Le32(97), 0), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block_.Position(), positions_[3]);
  ASSERT_EQ(block_.Get(WBT_OP_GET_NEXT, 0), WBT_STATUS_SUCCESS);  // key order: 98 next
  EXPECT_EQ(block_.Position(), positions_[2]);
  ASSERT_EQ(block_.Get(WBT_OP_GET_FIRST, 0), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block_.Position(), positions_[5]);
  ASSERT_EQ(block_.GetDirect(positions_[1]), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block_.Position(), positions_[1]);
  ASSERT_EQ(block_.Get(WBT_OP_STEP_NEXT), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block_.Position(), positions_[2]);
  ASSERT_EQ(block_.Insert(Memo(7, 9)), WBT_STATUS_SUCCESS);
  const std::uint32_t inserted = block_.Position();
  EXPECT_GT(inserted, positions_[5]);
  ASSERT_EQ(block_.GetDirect(inserted), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block_.Record(), Memo(7, 9));
}

TEST_F(CurrencyTest, GetDirectLeavesTheKeyValueOnTheGivenKey) {
  const std::string notes = dir_.File("notes.dat");
  ASSERT_EQ(CreateFile(notes, Definition(16, {{{0, 4, WBT_KEY_TYPE_UNSIGNED}},
                                              {{8, 4, WBT_KEY_TYPE_BINARY, WBT_KEY_DUPLICATES},
                                               {4, 2, WBT_KEY_TYPE_STRING, WBT_KEY_DUPLICATES}}})),
            WBT_STATUS_SUCCESS);
  Block note;
  ASSERT_EQ(note.Open(notes), WBT_STATUS_SUCCESS);
  // Bytes 0-3 are key 0; bytes 4-5 "AB" and bytes 8-11 "WXYZ" are key 1's two segments.
  ASSERT_EQ(note.Insert("\x01\x02\x03\x04"
                        "AB__WXYZ tail"),
            WBT_STATUS_SUCCESS);
  const std::uint32_t position = note.Position();
  // The key buffer is cleared first so that each value checked below can only have come from
  // GetDirect.
  std::memset(note.key, 0, sizeof note.key);
  ASSERT_EQ(note.GetDirect(position, 0), WBT_STATUS_SUCCESS);
  EXPECT_EQ(note.Key(4), "\x01\x02\x03\x04");
  ASSERT_EQ(note.GetDirect(position, 1), WBT_STATUS_SUCCESS);
  EXPECT_EQ(note.Key(6), "WXYZAB");  // segments in the key's order
  // With one record in the file, Get Next on key 1 ends at once, which shows GetDirect left the
  // currency on the key it was given.
  ASSERT_EQ(note.Get(WBT_OP_GET_NEXT, 1), WBT_STATUS_END_OF_FILE);
}

TEST_F(CurrencyTest, UpdateRewritesAtExactlyTheGivenLength) {
  // The lengths go from shorter than the record's original 22 bytes up to 1000 and back, and each
  // time the record keeps its position.
  for (std::size_t length : {4u, 23u, 1000u, 61u}) {
    ASSERT_EQ(block_.GetDirect(positions_[2]), WBT_STATUS_SUCCESS);
    ASSERT_EQ(block_.Update(Memo(55, length)), WBT_STATUS_SUCCESS);
    ASSERT_EQ(block_.GetDirect(positions_[2]), WBT_STATUS_SUCCESS);
    EXPECT_EQ(block_.length, length);
    EXPECT_EQ(block_.Record(), Memo(55, length));
    EXPECT_EQ(block_.Position(), positions_[2]);  // positions are stable
  }
}

// Even steps update the current record to pointer 1000 + i at its own length, and odd steps delete
// it, so positions_[1], [3] and [5] go. Step Next from a deleted record still reaches the next
// one, so all six are visited. The file then starts with Memo(1000, 20) and goes on with
// Memo(1002, 22), the first survivor after the deleted positions_[1].
TEST_F(CurrencyTest, StepNextGoesOnAfterUpdateAndDelete) {
  ASSERT_EQ(block_.Get(WBT_OP_STEP_FIRST), WBT_STATUS_SUCCESS);
  std::vector<std::uint32_t> visited = {block_.Position()};
  for (int i = 0;; ++i) {
    if (i % 2 == 0) {
      ASSERT_EQ(block_.Update(Memo(1000 + i, block_.length)), WBT_STATUS_SUCCESS);
    } else {
      ASSERT_EQ(block_.Call(WBT_OP_DELETE), WBT_STATUS_SUCCESS);
      std::uint16_t status = WBT_STATUS_SUCCESS;
      block_.Position(&status);
      EXPECT_EQ(status, WBT_STATUS_NO_CURRENT_RECORD);
      EXPECT_EQ(block_.Update(Memo(1, 8)), WBT_STATUS_NO_CURRENT_RECORD);
    }
    const std::uint16_t status = block_.Get(WBT_OP_STEP_NEXT);
    if (status == WBT_STATUS_END_OF_FILE) break;
    ASSERT_EQ(status, WBT_STATUS_SUCCESS);
    visited.push_back(block_.Position());
  }
  EXPECT_EQ(visited, positions_);
  ASSERT_EQ(block_.Get(WBT_OP_STEP_FIRST), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block_.Record(), Memo(1000, 20));
  ASSERT_EQ(block_.Get(WBT_OP_STEP_NEXT), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block_.Record(), Memo(1002, 22));
}

// 306 records are walked, and each one is rewritten longer as the walk goes, the last to 200 + 306
// * 37 = 11522 bytes. The walk must still visit each position once, in insertion order.
TEST_F(CurrencyTest, AWalkThatGrowsEveryRecordVisitsEachOnce) {
  for (std::uint32_t i = 0; i < 300; ++i) {
    ASSERT_EQ(block_.Insert(Memo(i, 30)), WBT_STATUS_SUCCESS);
    positions_.push_back(block_.Position());
  }
  std::vector<std::uint32_t> visited;
  for (std::uint16_t status = block_.Get(WBT_OP_STEP_FIRST); status == WBT_STATUS_SUCCESS;
       status = block_.Get(WBT_OP_STEP_NEXT)) {
    visited.push_back(block_.Position());
    // Longer records split pages, and some go to overflow pages.
    ASSERT_EQ(block_.Update(Memo(7, 200 + visited.size() * 37)), WBT_STATUS_SUCCESS);
  }
  EXPECT_EQ(visited, positions_);
}

TEST_F(CurrencyTest, StepNextFindsARecordInsertedAfterTheLast) {
  Block other;
  ASSERT_EQ(other.Open(path_), WBT_STATUS_SUCCESS);
  // GetDirect of positions_[4] followed by Step Next puts block on positions_[5], the last record
  // at this point.
  ASSERT_EQ(block_.GetDirect(positions_[4]), WBT_STATUS_SUCCESS);
  ASSERT_EQ(block_.Get(WBT_OP_STEP_NEXT), WBT_STATUS_SUCCESS);  // the last record
  ASSERT_EQ(other.Insert(Memo(1, 10)), WBT_STATUS_SUCCESS);
  // The record that other inserted after it is found, so Step Next does not stop at the end that
  // was there when the walk reached the last record.
  ASSERT_EQ(block_.Get(WBT_OP_STEP_NEXT), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block_.Record(), Memo(1, 10));
  EXPECT_EQ(block_.Get(WBT_OP_STEP_NEXT), WBT_STATUS_END_OF_FILE);
  ASSERT_EQ(block_.Insert(Memo(2, 10)), WBT_STATUS_SUCCESS);  // at the end, and current
  EXPECT_EQ(block_.Get(WBT_OP_STEP_NEXT), WBT_STATUS_END_OF_FILE);
}

TEST_F(CurrencyTest, GetNextGoesOnAfterDeleteInKeyOrder) {
  ASSERT_EQ(block_.Insert(Memo(97, 30)), WBT_STATUS_SUCCESS);  // a duplicate, after the first 97
  const std::uint32_t duplicate = block_.Position();
  ASSERT_EQ(block_.GetEqual(Le32(97), 0), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block_.Position(), positions_[3]);
  ASSERT_EQ(block_.Call(WBT_OP_DELETE), WBT_STATUS_SUCCESS);
  // After the first 97 is deleted, Get Next carries on from where it stood in key order: the
  // duplicate 97 comes next, then 98 at positions_[2].
  ASSERT_EQ(block_.Get(WBT_OP_GET_NEXT, 0), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block_.Position(), duplicate);
  ASSERT_EQ(block_.Get(WBT_OP_GET_NEXT, 0), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block_.Position(), positions_[2]);
}

// The two blocks hold separate currencies: three steps through other leave it on positions_[2],
// while block, stepped twice, sits on positions_[1].
TEST_F(CurrencyTest, BlocksOnOneFileNeverDisturbEachOther) {
  Block other;
  ASSERT_EQ(other.Open(path_), WBT_STATUS_SUCCESS);
  ASSERT_EQ(block_.Get(WBT_OP_STEP_FIRST), WBT_STATUS_SUCCESS);
  ASSERT_EQ(other.Get(WBT_OP_STEP_FIRST), WBT_STATUS_SUCCESS);
  ASSERT_EQ(other.Get(WBT_OP_STEP_NEXT), WBT_STATUS_SUCCESS);
  ASSERT_EQ(other.Get(WBT_OP_STEP_NEXT), WBT_STATUS_SUCCESS);
  ASSERT_EQ(block_.Get(WBT_OP_STEP_NEXT), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block_.Position(), positions_[1]);
  EXPECT_EQ(other.Position(), positions_[2]);

  // A write through one is seen through the other at once.
  ASSERT_EQ(other.Insert(Memo(5, 12)), WBT_STATUS_SUCCESS);
  // The insert moved only other's currency, onto the new record; block's stays put.
  ASSERT_EQ(block_.Position(), positions_[1]);
  ASSERT_EQ(block_.GetEqual(Le32(5), 0), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block_.Record(), Memo(5, 12));
  // Both blocks are now on the new record: other rewrites it, block deletes it, and other's next
  // update finds it gone.
  ASSERT_EQ(other.Update(Memo(6, 12)), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block_.Call(WBT_OP_DELETE), WBT_STATUS_SUCCESS);
  EXPECT_EQ(other.Update(Memo(7, 12)), WBT_STATUS_NO_CURRENT_RECORD);  // deleted through the other
}

TEST_F(CurrencyTest, TheSameFileUnderTwoNamesIsOneFile) {
  // alias.dat names the file at path_, so a record inserted through block is found through alias
  // at the same position.
  ASSERT_TRUE(MakeSecondName(path_, dir_.File("alias.dat")));
  Block alias;
  ASSERT_EQ(alias.Open(dir_.File("alias.dat")), WBT_STATUS_SUCCESS);
  ASSERT_EQ(block_.Insert(Memo(42, 10)), WBT_STATUS_SUCCESS);
  ASSERT_EQ(alias.GetEqual(Le32(42), 0), WBT_STATUS_SUCCESS);
  EXPECT_EQ(alias.Position(), block_.Position());
}

// Key order: for each type a set of values, inserted shuffled; Get First and
// Get Next must give them back in the order listed.
struct OrderCase {
  const char* name;
  SegmentSpec segment;
  std::vector<std::string> ascending;
};

class KeyOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(KeyOrderTest, GetNextFollowsTheKeyOrder) {
  const OrderCase& order = GetParam();
  ScratchDir dir;
  const std::string path = dir.File("k.dat");
  SegmentSpec segment = order.segment;
  segment.offset = 2;
  segment.flags |= WBT_KEY_DUPLICATES;
  ASSERT_EQ(CreateFile(path, Definition(2 + segment.length, {{segment}})), WBT_STATUS_SUCCESS);
  Block block;
  ASSERT_EQ(block.Open(path), WBT_STATUS_SUCCESS);
  // Each record is the value's index in ascending, then a '-', then the value at offset 2, where
  // the key lies; substr(2) takes the value back out. The fixed seed 7 gives the same insert order
  // on every run.
  std::vector<std::size_t> shuffled(order.ascending.size());
  for (std::size_t i = 0; i < shuffled.size(); ++i) shuffled[i] = i;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  for (std::size_t i : shuffled) {
    ASSERT_EQ(block.Insert(std::string(1, static_cast<char>(i)) + "-" + order.ascending[i]),
              WBT_STATUS_SUCCESS);
  }
  std::vector<std::string> read;
  for (std::uint16_t status = block.Get(WBT_OP_GET_FIRST, 0); status == WBT_STATUS_SUCCESS;
       status = block.Get(WBT_OP_GET_NEXT, 0)) {
    read.push_back(block.Record().substr(2));
  }
  EXPECT_EQ(read, order.ascending);
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// Each list is in the order Get Next must give. Strings compare by byte, with a byte above the
// letters last, and case counts unless the key is case-insensitive. Unsigned keys read the first
// byte as the lowest: {1,0,0,0} is 1 and {0,1,0,0} is 256, and a top byte of 0x80 lies above 0x7F.
// Signed keys put {0,0x80}, the most negative, before {0xFF,0xFF}, which is -1. Binary compares
// byte by byte from the first.
INSTANTIATE_TEST_SUITE_P(
    Types, KeyOrderTest,
    ::testing::Values(
        OrderCase{"string", {0, 3, WBT_KEY_TYPE_STRING}, {"ABC", "ABD", "Abc", "abc", "\xE9xx"}},
        OrderCase{"string_nocase",
                  {0, 3, WBT_KEY_TYPE_STRING, WBT_KEY_CASE_INSENSITIVE},
                  {"abc", "ABD", "abe", "XYZ", "\xE9xx"}},
        OrderCase{"unsigned4",
                  {0, 4, WBT_KEY_TYPE_UNSIGNED},
                  {Bytes({0, 0, 0, 0}), Bytes({1, 0, 0, 0}), Bytes({0, 1, 0, 0}),
                   Bytes({0xFF, 0xFF, 0xFF, 0x7F}), Bytes({0, 0, 0, 0x80}),
                   Bytes({0xFF, 0xFF, 0xFF, 0xFF})}},
        OrderCase{"unsigned8",
                  {0, 8, WBT_KEY_TYPE_UNSIGNED},
                  {Bytes({1, 0, 0, 0, 0, 0, 0, 0}), Bytes({0, 0, 0, 0, 0, 0, 0, 0x7F}),
                   Bytes({0, 0, 0, 0, 0, 0, 0, 0x80}),
                   Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}},
        OrderCase{"signed2",
                  {0, 2, WBT_KEY_TYPE_SIGNED},
                  {Bytes({0, 0x80}), Bytes({0xFF, 0xFF}), Bytes({0, 0}), Bytes({1, 0}),
                   Bytes({0xFF, 0x7F})}},
        OrderCase{"signed8",
                  {0, 8, WBT_KEY_TYPE_SIGNED},
                  {Bytes({0, 0, 0, 0, 0, 0, 0, 0x80}),
                   Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
                   Bytes({0, 0, 0, 0, 0, 0, 0, 0}),
                   Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})}},
        OrderCase{"binary",
                  {0, 2, WBT_KEY_TYPE_BINARY},
                  {Bytes({0, 0}), Bytes({0, 0xFF}), Bytes({1, 0}), Bytes({0x80, 0}),
                   Bytes({0xFF, 0xFF})}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// The signed byte decides first: 0xFF is -1 and sorts before 0 and 1. Among the three records with
// 1, "AA" sorts before "ab" and "Ab". Those two are equal without case, so they keep their
// insertion order.
TEST(KeyOrder, SegmentsCompareInTheKeysOrderEachByItsType) {
  ScratchDir dir;
  const std::string path = dir.File("k.dat");
  // Key 0: a signed byte at 2 first, then a case-insensitive string at 0
  // (all of a key's segments carry its flags; only strings heed the case).
  ASSERT_EQ(
      CreateFile(
          path,
          Definition(
              3, {{{2, 1, WBT_KEY_TYPE_SIGNED, WBT_KEY_DUPLICATES | WBT_KEY_CASE_INSENSITIVE},
                   {0, 2, WBT_KEY_TYPE_STRING, WBT_KEY_DUPLICATES | WBT_KEY_CASE_INSENSITIVE}}})),
      WBT_STATUS_SUCCESS);
  Block block;
  ASSERT_EQ(block.Open(path), WBT_STATUS_SUCCESS);
  for (const char* record : {"ab\x01", "AA\x01", "zz\xFF", "Ab\x01", "aa\x00"}) {
    ASSERT_EQ(block.Insert(std::string(record, 3)), WBT_STATUS_SUCCESS);
  }
  std::vector<std::string> read;
  for (std::uint16_t status = block.Get(WBT_OP_GET_FIRST, 0); status == WBT_STATUS_SUCCESS;
       status = block.Get(WBT_OP_GET_NEXT, 0)) {
    read.push_back(block.Record());
  }
  const std::vector<std::string> expected = {std::string("zz\xFF", 3), std::string("aa\x00", 3),
                                             std::string("AA\x01", 3), std::string("ab\x01", 3),
                                             std::string("Ab\x01", 3)};
  EXPECT_EQ(read, expected);
  // The key sought is 1 then "aB", in the key's segment order. Without case it matches both
  // "ab\x01" and "Ab\x01".
  ASSERT_EQ(block.GetEqual(std::string("\x01"
                                       "aB",
                                       3),
                           0),
            WBT_STATUS_SUCCESS);
  EXPECT_EQ(block.Record(), std::string("ab\x01", 3));  // the first of the equal values
}

}  // namespace
}  // namespace wbtrv32_test
