// The file format as file_format.h documents it for SQL users: the repair
// of memo pointers written there as one UPDATE keeps every file sound, and
// the record manager reads what it wrote.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/test_support.h"
#include "engine/wbtrv32.h"

namespace wbtrv32_test {
namespace {

// Builds a blob literal of 256 bytes in which the byte at index b has the value b. substr(table, v
// + 1, 1) then gives the single byte v.
std::string ByteTable() {
  static const char kHex[] = "0123456789ABCDEF";
  std::string table = "X'";
  for (int b = 0; b < 256; ++b) {
    table += kHex[b >> 4];
    table += kHex[b & 15];
  }
  return table + "'";
}

// The UPDATE of file_format.h, with B written out.
std::string RepairSql(const std::string& old_notes, const std::string& new_notes) {
  // The four substr pieces write n.pos low byte first over bytes 0-3 of data, and k0 gets the same
  // n.pos. The memo's key column therefore matches its stored bytes.
  const std::string b = ByteTable();
  return "ATTACH '" + old_notes + "' AS old; ATTACH '" + new_notes +
         "' AS new; BEGIN;"
         "UPDATE main.records AS m SET k0 = n.pos, data = CAST(substr(" +
         b + ", (n.pos & 255) + 1, 1) || substr(" + b +
         ", ((n.pos >> 8) & 255) + 1, 1) || substr(" + b +
         ", ((n.pos >> 16) & 255) + 1, 1) || substr(" + b +
         ", ((n.pos >> 24) & 255) + 1, 1) || substr(m.data, 5) AS BLOB) "
         "FROM old.records AS o JOIN new.records AS n ON n.k0 = o.k0 WHERE o.pos = m.k0;"
         "COMMIT;";
}

TEST(FileFormat, TheDocumentedRepairKeepsTheFilesSound) {
  ScratchDir dir;
  const std::string old_path = dir.File("notes.old");
  const std::string new_path = dir.File("notes.new");
  const std::string memo_path = dir.File("memo.dat");
  const auto notes = Definition(8, {{{0, 4, WBT_KEY_TYPE_UNSIGNED}}});
  ASSERT_EQ(CreateFile(old_path, notes), WBT_STATUS_SUCCESS);
  ASSERT_EQ(CreateFile(new_path, notes), WBT_STATUS_SUCCESS);
  // Duplicates are allowed because three memos share each note. Modifiable is set because the
  // UPDATE rewrites k0.
  ASSERT_EQ(CreateFile(memo_path, Definition(4, {{{0, 4, WBT_KEY_TYPE_UNSIGNED,
                                                   WBT_KEY_DUPLICATES | WBT_KEY_MODIFIABLE}}})),
            WBT_STATUS_SUCCESS);
  std::vector<std::uint32_t> old_positions, new_positions;
  {
    Block old_notes, new_notes, memos;
    ASSERT_EQ(old_notes.Open(old_path), WBT_STATUS_SUCCESS);
    ASSERT_EQ(new_notes.Open(new_path), WBT_STATUS_SUCCESS);
    ASSERT_EQ(memos.Open(memo_path), WBT_STATUS_SUCCESS);
    // The new file holds the notes in the reverse order, one of them gone.
    for (std::uint32_t id = 0; id < 300; ++id) {
      // Record lengths vary with id, so the positions are spaced unevenly and cannot be guessed
      // from the id.
      ASSERT_EQ(old_notes.Insert(RecordOf(Le32(id), 8 + id % 50)), WBT_STATUS_SUCCESS);
      old_positions.push_back(old_notes.Position());
    }
    new_positions.resize(300);
    // `id-- > 0` counts from 299 down to 0.
    for (std::uint32_t id = 300; id-- > 0;) {
      if (id == 150) continue;
      ASSERT_EQ(new_notes.Insert(RecordOf(Le32(id), 8 + id % 50)), WBT_STATUS_SUCCESS);
      new_positions[id] = new_notes.Position();
    }
    for (std::uint32_t memo = 0; memo < 900; ++memo) {
      // Memo m points at note m % 300 by that note's old position.
      ASSERT_EQ(memos.Insert(RecordOf(Le32(old_positions[memo % 300]) + "memo", 20 + memo % 7)),
                WBT_STATUS_SUCCESS);
    }
  }
  ASSERT_EQ(RunSql(memo_path, RepairSql(old_path, new_path)), 0);

  char report[256] = {};
  EXPECT_EQ(wbtrv32_check_file(memo_path.c_str(), report, sizeof report), WBT_STATUS_SUCCESS)
      << report;
  Block memos;
  ASSERT_EQ(memos.Open(memo_path), WBT_STATUS_SUCCESS);
  std::uint32_t memo = 0;
  // Step order is pos order, and the memos were inserted in order, so the counter is each memo's
  // number.
  for (std::uint16_t status = memos.Get(WBT_OP_STEP_FIRST); status == WBT_STATUS_SUCCESS;
       status = memos.Get(WBT_OP_STEP_NEXT), ++memo) {
    const std::uint32_t owner = memo % 300;
    // Note 150 is not in the new file, so the join leaves its memos alone and they keep the old
    // position.
    const std::uint32_t expected = owner == 150 ? old_positions[owner] : new_positions[owner];
    EXPECT_EQ(memos.Record(), RecordOf(Le32(expected) + "memo", 20 + memo % 7)) << memo;
  }
  EXPECT_EQ(memo, 900u);
  // A lookup by the new value finds the memo, which shows that the index follows the rewritten k0.
  ASSERT_EQ(memos.GetEqual(Le32(new_positions[7]), 0), WBT_STATUS_SUCCESS);  // the key follows
  EXPECT_EQ(memos.Record().substr(0, 4), Le32(new_positions[7]));
}

// An SQL user reading the file holds off its commits: writes go on, and are
// committed once the reader has gone.
TEST(FileFormat, ASqlReaderDelaysCommitsAndLosesNothing) {
  ScratchDir dir;
  const std::string path = dir.File("read_by_sql.dat");
  ASSERT_EQ(CreateFile(path, Definition(4, {{{0, 4, WBT_KEY_TYPE_UNSIGNED}}})), WBT_STATUS_SUCCESS);
  Block block;
  ASSERT_EQ(block.Open(path), WBT_STATUS_SUCCESS);
  ASSERT_EQ(block.Insert(Le32(1)), WBT_STATUS_SUCCESS);

  sqlite3* reader = nullptr;
  // BEGIN with a SELECT holds a read transaction open on the file while the record manager goes on
  // writing.
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM records", nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));  // a commit is due
  // Inserts still succeed while the reader blocks the commit.
  EXPECT_EQ(block.Insert(Le32(2)), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block.Insert(Le32(3)), WBT_STATUS_SUCCESS);
  // Ending the reader's transaction lets the pending writes be committed.
  sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(reader);

  EXPECT_EQ(block.Insert(Le32(4)), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block.Close(), WBT_STATUS_SUCCESS);
  ASSERT_EQ(block.Open(path, WBT_OPEN_READ_ONLY), WBT_STATUS_SUCCESS);
  block.length = WBT_STAT_BUFFER_SIZE;
  ASSERT_EQ(block.Call(WBT_OP_STAT, -1), WBT_STATUS_SUCCESS);
  // The record count starts at Stat byte 6, low byte first; 4 means every insert, including those
  // made during the read, was kept.
  EXPECT_EQ(block.data[6], 4);
}

}  // namespace
}  // namespace wbtrv32_test
