// Get Direct and Get Equal answer repeated requests from the records they
// read: every write to the file must show in the next read, and a file read
// over and over, more than the cache holds, must still read right.
#include <gtest/gtest.h>

#include <vector>

#include "engine/test_support.h"
#include "engine/wbtrv32.h"

namespace wbtrv32_test {
namespace {

TEST(CachedReads, EveryWriteShowsInTheNextRead) {
  ScratchDir dir;
  const std::string path = dir.File("notes.dat");
  ASSERT_EQ(CreateFile(path, Definition(8, {{{0, 4, WBT_KEY_TYPE_UNSIGNED}},
                                            {{4, 4, WBT_KEY_TYPE_BINARY,
                                              WBT_KEY_DUPLICATES | WBT_KEY_MODIFIABLE}}})),
            WBT_STATUS_SUCCESS);
  Block writer, reader;
  ASSERT_EQ(writer.Open(path), WBT_STATUS_SUCCESS);
  ASSERT_EQ(reader.Open(path), WBT_STATUS_SUCCESS);
  ASSERT_EQ(writer.Insert(Le32(1) + "aaaa first"), WBT_STATUS_SUCCESS);
  const std::uint32_t position = writer.Position();

  for (int round = 0; round < 2; ++round) {  // the second round reads from the cache
    ASSERT_EQ(reader.GetDirect(position), WBT_STATUS_SUCCESS);
    EXPECT_EQ(reader.Record(), Le32(1) + "aaaa first");
    ASSERT_EQ(reader.GetEqual(Le32(1), 0), WBT_STATUS_SUCCESS);
    EXPECT_EQ(reader.Record(), Le32(1) + "aaaa first");
    ASSERT_EQ(reader.GetEqual("aaaa", 1), WBT_STATUS_SUCCESS);
  }
  ASSERT_EQ(writer.Update(Le32(1) + "bbbb second, longer"), WBT_STATUS_SUCCESS);
  ASSERT_EQ(reader.GetDirect(position), WBT_STATUS_SUCCESS);
  EXPECT_EQ(reader.Record(), Le32(1) + "bbbb second, longer");
  ASSERT_EQ(reader.GetEqual(Le32(1), 0), WBT_STATUS_SUCCESS);
  EXPECT_EQ(reader.Record(), Le32(1) + "bbbb second, longer");
  EXPECT_EQ(reader.GetEqual("aaaa", 1), WBT_STATUS_KEY_NOT_FOUND);

  // An earlier duplicate inserted later does not come first: positions rise.
  ASSERT_EQ(writer.Insert(Le32(2) + "bbbb third"), WBT_STATUS_SUCCESS);
  ASSERT_EQ(reader.GetEqual("bbbb", 1), WBT_STATUS_SUCCESS);
  EXPECT_EQ(reader.Position(), position);

  ASSERT_EQ(writer.GetDirect(position), WBT_STATUS_SUCCESS);
  ASSERT_EQ(writer.Call(WBT_OP_DELETE), WBT_STATUS_SUCCESS);
  EXPECT_EQ(reader.GetDirect(position), WBT_STATUS_INVALID_POSITION);
  EXPECT_EQ(reader.GetEqual(Le32(1), 0), WBT_STATUS_KEY_NOT_FOUND);
  ASSERT_EQ(reader.GetEqual("bbbb", 1), WBT_STATUS_SUCCESS);
  EXPECT_EQ(reader.Record(), Le32(2) + "bbbb third");
}

TEST(CachedReads, AFileLargerThanTheCacheReadsRightAgainAndAgain) {
  ScratchDir dir;
  const std::string path = dir.File("large.dat");
  ASSERT_EQ(CreateFile(path, Definition(4, {{{0, 4, WBT_KEY_TYPE_UNSIGNED}}})), WBT_STATUS_SUCCESS);
  Block block;
  ASSERT_EQ(block.Open(path), WBT_STATUS_SUCCESS);
  std::vector<std::uint32_t> positions;
  constexpr std::uint32_t kRecords = 1200;  // 48 MiB of records in all
  for (std::uint32_t id = 0; id < kRecords; ++id) {
    ASSERT_EQ(block.Insert(RecordOf(Le32(id), 40000 + id)), WBT_STATUS_SUCCESS);
    positions.push_back(block.Position());
  }
  for (int pass = 0; pass < 3; ++pass) {
    for (std::uint32_t i = 0; i < kRecords; ++i) {
      const std::uint32_t id = (i * 7 + pass) % kRecords;
      ASSERT_EQ(block.GetDirect(positions[id]), WBT_STATUS_SUCCESS);
      ASSERT_EQ(block.Record(), RecordOf(Le32(id), 40000 + id)) << "pass " << pass;
      ASSERT_EQ(block.GetEqual(Le32(id), 0), WBT_STATUS_SUCCESS);
      ASSERT_EQ(block.Record(), RecordOf(Le32(id), 40000 + id)) << "pass " << pass;
      ASSERT_EQ(block.Position(), positions[id]);
    }
  }
}

// A reader that asks for records at random, more than a thousand times, has
// the whole file read into the caches: what they answer, found or not, must
// be what the file holds, and a write must still show at once.
TEST(CachedReads, AFileReadAheadAnswersAsTheFileDoes) {
  ScratchDir dir;
  const std::string path = dir.File("notes.dat");
  ASSERT_EQ(CreateFile(path, Definition(8, {{{0, 4, WBT_KEY_TYPE_UNSIGNED}},
                                            {{4, 4, WBT_KEY_TYPE_UNSIGNED, WBT_KEY_DUPLICATES}}})),
            WBT_STATUS_SUCCESS);
  constexpr std::uint32_t kRecords = 3000;
  std::vector<std::uint32_t> positions;
  {
    Block writer;
    ASSERT_EQ(writer.Open(path), WBT_STATUS_SUCCESS);
    for (std::uint32_t id = 0; id < kRecords; ++id) {
      ASSERT_EQ(writer.Insert(Le32(id * 2) + Le32(id % 7) + "note"), WBT_STATUS_SUCCESS);
      positions.push_back(writer.Position());
    }
  }
  Block reader, writer;
  ASSERT_EQ(reader.Open(path), WBT_STATUS_SUCCESS);
  ASSERT_EQ(writer.Open(path), WBT_STATUS_SUCCESS);
  // The lookup that fills a cache is one that finds its record.
  for (std::uint32_t i = 0; i < kRecords; ++i) {
    const std::uint32_t id = (i * 1237) % kRecords;
    ASSERT_EQ(reader.GetDirect(positions[id]), WBT_STATUS_SUCCESS) << "lookup " << i;
    ASSERT_EQ(reader.Record(), Le32(id * 2) + Le32(id % 7) + "note");
    ASSERT_EQ(reader.GetEqual(Le32(id * 2), 0), WBT_STATUS_SUCCESS) << "lookup " << i;
    ASSERT_EQ(reader.Position(), positions[id]);
  }
  for (std::uint32_t id = 0; id < kRecords; ++id) {
    // No record between two, and no odd value of key 0.
    ASSERT_EQ(reader.GetDirect(positions[id] + 4), WBT_STATUS_INVALID_POSITION);
    ASSERT_EQ(reader.GetEqual(Le32(id * 2 + 1), 0), WBT_STATUS_KEY_NOT_FOUND);
  }
  // Key 1 allows duplicates: its first record of a value is still SQLite's.
  ASSERT_EQ(reader.GetEqual(Le32(3), 1), WBT_STATUS_SUCCESS);
  EXPECT_EQ(reader.Position(), positions[3]);

  ASSERT_EQ(writer.Insert(Le32(1) + Le32(0) + "new note"), WBT_STATUS_SUCCESS);
  const std::uint32_t inserted = writer.Position();
  ASSERT_EQ(reader.GetEqual(Le32(1), 0), WBT_STATUS_SUCCESS);
  EXPECT_EQ(reader.Position(), inserted);
  ASSERT_EQ(reader.GetDirect(inserted), WBT_STATUS_SUCCESS);
  EXPECT_EQ(reader.Record(), Le32(1) + Le32(0) + "new note");
}

}  // namespace
}  // namespace wbtrv32_test
