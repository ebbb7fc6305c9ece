// Every operation's success and status paths, through the call entry.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "engine/test_support.h"
#include "engine/wbtrv32.h"

namespace wbtrv32_test {
namespace {

// Key 0: a unique id, bytes 0-3, unsigned. Key 1: a name, bytes 4-11,
// duplicates, modifiable, case-insensitive. Records of at least 12 bytes.
std::vector<std::uint8_t> NoteDefinition() {
  // The two keys give the tests a unique, non-modifiable key to collide on and a duplicate,
  // case-insensitive key to search by name; 12 is the minimum that the record length statuses test
  // against.
  return Definition(12, {{{0, 4, WBT_KEY_TYPE_UNSIGNED}},
                         {{4, 8, WBT_KEY_TYPE_STRING,
                           WBT_KEY_DUPLICATES | WBT_KEY_MODIFIABLE | WBT_KEY_CASE_INSENSITIVE}}});
}

// The name is padded with spaces to byte 12 so it fills key 1's eight bytes, then RecordOf extends
// the head to `length`, which the position arithmetic below relies on.
std::string Note(std::uint32_t id, const std::string& name, std::size_t length = 20) {
  std::string head = Le32(id) + name;
  head.resize(12, ' ');
  return RecordOf(head, length);
}

// Each test starts with a fresh notes.dat in its own scratch directory, already open through
// block_, so every status depends only on what the test itself does.
class CallEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("notes.dat");
    ASSERT_EQ(CreateFile(path_, NoteDefinition()), WBT_STATUS_SUCCESS);
    ASSERT_EQ(block_.Open(path_), WBT_STATUS_SUCCESS);
  }

  ScratchDir dir_;
  std::string path_;
  Block block_;
};

TEST_F(CallEntryTest, InsertThenReadBackEveryWay) {
  // Step operations follow insertion order and Get operations follow a key's order, so the two
  // walks visit ids 7 and 3 in opposite orders.
  ASSERT_EQ(block_.Insert(Note(7, "Smith", 30)), WBT_STATUS_SUCCESS);
  const std::uint32_t position = block_.Position();
  ASSERT_EQ(block_.Insert(Note(3, "jones", 25)), WBT_STATUS_SUCCESS);

  ASSERT_EQ(block_.Get(WBT_OP_STEP_FIRST), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block_.Record(), Note(7, "Smith", 30));
  ASSERT_EQ(block_.Get(WBT_OP_STEP_NEXT), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block_.Record(), Note(3, "jones", 25));
  EXPECT_EQ(block_.Get(WBT_OP_STEP_NEXT), WBT_STATUS_END_OF_FILE);

  ASSERT_EQ(block_.Get(WBT_OP_GET_FIRST, 0), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block_.Record(), Note(3, "jones", 25));
  // The key buffer is filled with the found record's key 0 value.
  EXPECT_EQ(block_.Key(4), Le32(3));
  ASSERT_EQ(block_.Get(WBT_OP_GET_NEXT, 0), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block_.Record(), Note(7, "Smith", 30));
  EXPECT_EQ(block_.Get(WBT_OP_GET_NEXT, 0), WBT_STATUS_END_OF_FILE);

  // Key 1 is case-insensitive, so "SMITH   " finds "Smith"; GetDirect with key number 1 then loads
  // that key's stored value, "Smith   ".
  ASSERT_EQ(block_.GetEqual("SMITH   ", 1), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block_.Record(), Note(7, "Smith", 30));
  ASSERT_EQ(block_.GetDirect(position, 1), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block_.Record(), Note(7, "Smith", 30));
  EXPECT_EQ(block_.Key(8), "Smith   ");
}

TEST_F(CallEntryTest, PositionsEmulateByteOffsets) {
  // The first record at the page size; each next one further by the
  // record's length rounded up to 4, plus 8.
  ASSERT_EQ(block_.Insert(Note(1, "a", 13)), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block_.Position(), 4096u);
  ASSERT_EQ(block_.Insert(Note(2, "b", 20)), WBT_STATUS_SUCCESS);
  // Record 1 is 13 bytes, rounded up to 16, plus 8: 24 past 4096.
  EXPECT_EQ(block_.Position(), 4096u + 16 + 8);
  ASSERT_EQ(block_.Insert(Note(3, "c", 12)), WBT_STATUS_SUCCESS);
  // Record 2 is 20 bytes, already a multiple of 4, plus 8: 28 more.
  EXPECT_EQ(block_.Position(), 4096u + 24 + 28);

  // Deleting the last record does not give its position to the next one.
  ASSERT_EQ(block_.Call(WBT_OP_DELETE), WBT_STATUS_SUCCESS);
  ASSERT_EQ(block_.Insert(Note(4, "d", 12)), WBT_STATUS_SUCCESS);
  // The deleted record 3 of 12 bytes still takes 12 + 8 = 20, so a position is never handed out
  // twice.
  EXPECT_EQ(block_.Position(), 4096u + 24 + 28 + 20);
}

// Positions keep rising across a close and reopen, and the first record is still found at its old
// position, so a saved position stays valid.
TEST_F(CallEntryTest, PositionsSurviveReopening) {
  ASSERT_EQ(block_.Insert(Note(1, "a")), WBT_STATUS_SUCCESS);
  const std::uint32_t first = block_.Position();
  ASSERT_EQ(block_.Close(), WBT_STATUS_SUCCESS);
  ASSERT_EQ(block_.Open(path_), WBT_STATUS_SUCCESS);
  ASSERT_EQ(block_.Insert(Note(2, "b")), WBT_STATUS_SUCCESS);
  EXPECT_GT(block_.Position(), first);
  ASSERT_EQ(block_.GetDirect(first), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block_.Record(), Note(1, "a"));
}

TEST_F(CallEntryTest, StatReportsDefinitionAndCount) {
  for (std::uint32_t id = 0; id < 3; ++id)
    ASSERT_EQ(block_.Insert(Note(id, "x")), WBT_STATUS_SUCCESS);
  // The length goes in and comes back: on success it is the Stat header plus 8 bytes per segment,
  // here two segments.
  std::vector<std::uint8_t> stat(WBT_STAT_BUFFER_SIZE);
  std::uint32_t length = WBT_STAT_BUFFER_SIZE;
  std::uint8_t scratch[256];
  ASSERT_EQ(BTRCALL(WBT_OP_STAT, block_.position_block, stat.data(), &length, scratch, 255, -1),
            WBT_STATUS_SUCCESS);
  const std::vector<std::uint8_t> definition = NoteDefinition();
  ASSERT_EQ(length, WBT_STAT_HEADER_SIZE + 16);
  EXPECT_EQ(stat[0] | stat[1] << 8, 12);                                 // minimum record length
  EXPECT_EQ(stat[2] | stat[3] << 8, 4096);                               // page size
  EXPECT_EQ(stat[4] | stat[5] << 8, 2);                                  // keys
  EXPECT_EQ(stat[6] | stat[7] << 8 | stat[8] << 16 | stat[9] << 24, 3);  // records
  EXPECT_EQ(stat[12] | stat[13] << 8, 2);                                // segments
  // The segment bytes given at creation come back unchanged after the Stat header.
  EXPECT_TRUE(std::equal(definition.begin() + WBT_FILE_DEF_HEADER_SIZE, definition.end(),
                         stat.begin() + WBT_STAT_HEADER_SIZE));

  // One byte less than needed is refused whole with the data-buffer-too-short status rather than
  // cut.
  length = WBT_STAT_HEADER_SIZE + 15;
  EXPECT_EQ(BTRCALL(WBT_OP_STAT, block_.position_block, stat.data(), &length, scratch, 255, -1),
            WBT_STATUS_DATA_BUFFER_TOO_SHORT);
}

TEST_F(CallEntryTest, InsertStatuses) {
  ASSERT_EQ(block_.Insert(Note(1, "a")), WBT_STATUS_SUCCESS);
  // Same id 1 on key 0, which allows no duplicates.
  EXPECT_EQ(block_.Insert(Note(1, "b")), WBT_STATUS_DUPLICATE_KEY);
  // 11 bytes is one under the minimum of 12.
  EXPECT_EQ(block_.Insert(Note(2, "a").substr(0, 11)), WBT_STATUS_INVALID_RECORD_LENGTH);
  // One byte over the largest record length is refused, while exactly that length succeeds below.
  block_.length = WBT_MAX_RECORD_LENGTH + 1;
  EXPECT_EQ(block_.Call(WBT_OP_INSERT), WBT_STATUS_INVALID_RECORD_LENGTH);
  EXPECT_EQ(block_.Insert(Note(2, "a", WBT_MAX_RECORD_LENGTH)), WBT_STATUS_SUCCESS);

  Block reader;
  // A read-only open refuses every write with the read-only status, including Update and Delete on
  // a current record.
  ASSERT_EQ(reader.Open(path_, WBT_OPEN_READ_ONLY), WBT_STATUS_SUCCESS);
  EXPECT_EQ(reader.Insert(Note(3, "c")), WBT_STATUS_READ_ONLY);
  ASSERT_EQ(reader.Get(WBT_OP_STEP_FIRST), WBT_STATUS_SUCCESS);
  EXPECT_EQ(reader.Update(Note(1, "z")), WBT_STATUS_READ_ONLY);
  EXPECT_EQ(reader.Call(WBT_OP_DELETE), WBT_STATUS_READ_ONLY);
}

TEST_F(CallEntryTest, UpdateStatuses) {
  // Nothing has been read or inserted yet, so there is no current record.
  EXPECT_EQ(block_.Update(Note(1, "a")), WBT_STATUS_NO_CURRENT_RECORD);
  ASSERT_EQ(block_.Insert(Note(1, "a")), WBT_STATUS_SUCCESS);
  ASSERT_EQ(block_.Insert(Note(2, "b")), WBT_STATUS_SUCCESS);
  // The current record is the last one inserted, id 2, and changing its key 0 to 3 fails because
  // key 0 is not modifiable.
  EXPECT_EQ(block_.Update(Note(3, "b")), WBT_STATUS_KEY_FIELD_MODIFIED);  // key 0 is not modifiable
  EXPECT_EQ(block_.Update(Note(2, "b").substr(0, 8)), WBT_STATUS_INVALID_RECORD_LENGTH);
  // Update accepts a longer record, and key 1 is modifiable, so the rename succeeds.
  ASSERT_EQ(block_.Update(Note(2, "renamed", 40)), WBT_STATUS_SUCCESS);
  ASSERT_EQ(block_.GetEqual(Le32(2), 0), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block_.Record(), Note(2, "renamed", 40));

  // A unique key of another file's layout: a change to an existing value.
  const std::string other = dir_.File("unique.dat");
  ASSERT_EQ(CreateFile(other, Definition(4, {{{0, 4, WBT_KEY_TYPE_UNSIGNED, WBT_KEY_MODIFIABLE}}})),
            WBT_STATUS_SUCCESS);
  Block unique;
  ASSERT_EQ(unique.Open(other), WBT_STATUS_SUCCESS);
  ASSERT_EQ(unique.Insert(Le32(1)), WBT_STATUS_SUCCESS);
  ASSERT_EQ(unique.Insert(Le32(2)), WBT_STATUS_SUCCESS);
  // Record 2 is current after the inserts; moving its modifiable unique key onto the existing
  // value 1 collides, while the free value 5 succeeds.
  EXPECT_EQ(unique.Update(Le32(1)), WBT_STATUS_DUPLICATE_KEY);
  EXPECT_EQ(unique.Update(Le32(5)), WBT_STATUS_SUCCESS);
}

TEST_F(CallEntryTest, ReadStatuses) {
  // On an empty file a first-record read reports end of file, whereas a next read, a delete or Get
  // Position with no earlier read reports no current record.
  EXPECT_EQ(block_.Get(WBT_OP_STEP_FIRST), WBT_STATUS_END_OF_FILE);
  EXPECT_EQ(block_.Get(WBT_OP_GET_FIRST, 1), WBT_STATUS_END_OF_FILE);
  EXPECT_EQ(block_.Get(WBT_OP_STEP_NEXT), WBT_STATUS_NO_CURRENT_RECORD);
  EXPECT_EQ(block_.Get(WBT_OP_GET_NEXT, 0), WBT_STATUS_NO_CURRENT_RECORD);
  EXPECT_EQ(block_.Call(WBT_OP_DELETE), WBT_STATUS_NO_CURRENT_RECORD);
  std::uint16_t status = WBT_STATUS_SUCCESS;
  block_.Position(&status);
  EXPECT_EQ(status, WBT_STATUS_NO_CURRENT_RECORD);

  ASSERT_EQ(block_.Insert(Note(1, "a", 100)), WBT_STATUS_SUCCESS);
  const std::uint32_t position = block_.Position();
  EXPECT_EQ(block_.GetEqual(Le32(9), 0), WBT_STATUS_KEY_NOT_FOUND);
  // The file has only keys 0 and 1, so 2 and -1 are invalid, for GetDirect as for GetFirst.
  EXPECT_EQ(block_.Get(WBT_OP_GET_FIRST, 2), WBT_STATUS_INVALID_KEY_NUMBER);
  EXPECT_EQ(block_.Get(WBT_OP_GET_FIRST, -1), WBT_STATUS_INVALID_KEY_NUMBER);
  EXPECT_EQ(block_.GetDirect(position, 5), WBT_STATUS_INVALID_KEY_NUMBER);
  std::uint32_t length = WBT_MAX_RECORD_LENGTH;
  // A key length of 3 is shorter than key 0's 4 bytes.
  EXPECT_EQ(BTRCALL(WBT_OP_GET_EQUAL, block_.position_block, block_.data.data(), &length,
                    block_.key, 3, 0),
            WBT_STATUS_KEY_BUFFER_TOO_SHORT);

  // No record starts at 0, 4 bytes before or after the inserted one, or at the largest 32-bit
  // value.
  for (std::uint32_t missing : {0u, position - 4, position + 4, 0xFFFFFFFFu}) {
    EXPECT_EQ(block_.GetDirect(missing), WBT_STATUS_INVALID_POSITION) << missing;
  }
  // Get Direct reads its 4-byte position from the data buffer, so a length of 3 is too short; Get
  // Position likewise needs 4 bytes to write into.
  block_.length = 3;
  EXPECT_EQ(block_.Call(WBT_OP_GET_DIRECT), WBT_STATUS_DATA_BUFFER_TOO_SHORT);
  std::uint32_t area = 0;
  length = 3;
  EXPECT_EQ(BTRCALL(WBT_OP_GET_POSITION, block_.position_block, &area, &length, block_.key, 255, 0),
            WBT_STATUS_DATA_BUFFER_TOO_SHORT);
}

// Record 1 is 100 bytes and the buffer is 99. Every way of reaching record 1 fails with the
// too-short status, leaves the buffer untouched and keeps the second record, current before the
// call, as current.
TEST_F(CallEntryTest, ShortDataBufferReturnsNothingAndKeepsCurrency) {
  ASSERT_EQ(block_.Insert(Note(1, "a", 100)), WBT_STATUS_SUCCESS);
  ASSERT_EQ(block_.Insert(Note(2, "b", 20)), WBT_STATUS_SUCCESS);
  const std::uint32_t second = block_.Position();
  struct Case {
    std::uint16_t operation;
    std::int8_t key_number;
  };
  for (const Case& c :
       {Case{WBT_OP_STEP_FIRST, 0}, Case{WBT_OP_GET_FIRST, 0}, Case{WBT_OP_GET_EQUAL, 0}}) {
    // Key value 1 serves Get Equal; Step First and Get First reach record 1 as first in both
    // insertion and key order.
    std::memcpy(block_.key, Le32(1).data(), 4);
    std::fill(block_.data.begin(), block_.data.end(), 0xEE);
    block_.length = 99;
    EXPECT_EQ(block_.Call(c.operation, c.key_number), WBT_STATUS_DATA_BUFFER_TOO_SHORT)
        << c.operation;
    EXPECT_EQ(block_.data[0], 0xEE) << c.operation;
    EXPECT_EQ(block_.Position(), second) << c.operation;
  }
  // Position 4096 is record 1's; the buffer still holds it after the refused read.
  std::memcpy(block_.data.data(), Le32(4096).data(), 4);
  block_.length = 99;
  EXPECT_EQ(block_.Call(WBT_OP_GET_DIRECT), WBT_STATUS_DATA_BUFFER_TOO_SHORT);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block_.data.data()), 4), Le32(4096));
  EXPECT_EQ(block_.Position(), second);
}

// A position block that no open produced, or whose file has since been closed, gives status 3 for
// every operation that needs an open file.
TEST(PositionBlock, ZerosGarbageAndClosedBlocksGiveStatus3) {
  ScratchDir dir;
  const std::string path = dir.File("f.dat");
  ASSERT_EQ(CreateFile(path, Definition(4, {{{0, 4, WBT_KEY_TYPE_UNSIGNED}}})), WBT_STATUS_SUCCESS);
  Block closed;
  ASSERT_EQ(closed.Open(path), WBT_STATUS_SUCCESS);
  ASSERT_EQ(closed.Close(), WBT_STATUS_SUCCESS);
  Block stale;  // open, then its block copied aside and the file closed
  ASSERT_EQ(stale.Open(path), WBT_STATUS_SUCCESS);
  std::uint8_t copy[WBT_POSITION_BLOCK_SIZE];
  std::memcpy(copy, stale.position_block, sizeof copy);
  ASSERT_EQ(stale.Close(), WBT_STATUS_SUCCESS);

  std::uint8_t zeros[WBT_POSITION_BLOCK_SIZE] = {};
  std::uint8_t garbage[WBT_POSITION_BLOCK_SIZE];
  // A fixed non-zero pattern, so each run tests the same bytes.
  for (std::size_t i = 0; i < sizeof garbage; ++i) garbage[i] = static_cast<std::uint8_t>(i * 37);
  std::uint8_t mark_only[WBT_POSITION_BLOCK_SIZE] = {};
  std::memcpy(mark_only, copy, 4);  // the mark, with an index that was never handed out
  mark_only[4] = 0xFF;
  // copy matches byte for byte a block that was valid until its close, so a block is not accepted
  // on its bytes alone.
  for (std::uint8_t* block : {zeros, garbage, closed.position_block, copy, mark_only}) {
    for (std::uint16_t operation :
         {WBT_OP_CLOSE, WBT_OP_INSERT, WBT_OP_UPDATE, WBT_OP_DELETE, WBT_OP_GET_EQUAL,
          WBT_OP_GET_NEXT, WBT_OP_GET_FIRST, WBT_OP_STAT, WBT_OP_GET_POSITION, WBT_OP_GET_DIRECT,
          WBT_OP_STEP_NEXT, WBT_OP_STEP_FIRST}) {
      std::uint8_t data[64] = {};
      std::uint8_t key[256] = {};
      std::uint32_t length = sizeof data;
      EXPECT_EQ(BTRCALL(operation, block, data, &length, key, 255, 0), WBT_STATUS_FILE_NOT_OPEN)
          << operation;
    }
  }
  std::uint32_t length = 0;
  // Close with a null position block also gives status 3.
  EXPECT_EQ(BTRCALL(WBT_OP_CLOSE, nullptr, nullptr, &length, nullptr, 0, 0),
            WBT_STATUS_FILE_NOT_OPEN);
  // An unknown operation is rejected even with a block that is not open, so the operation is
  // checked before the block.
  EXPECT_EQ(BTRCALL(99, zeros, nullptr, &length, nullptr, 0, 0), WBT_STATUS_INVALID_OPERATION);
}

TEST(Open, Statuses) {
  ScratchDir dir;
  const std::string path = dir.File("f.dat");
  // A file with no keys is still a record manager file that opens.
  ASSERT_EQ(CreateFile(path, Definition(0, {})), WBT_STATUS_SUCCESS);
  std::ofstream(dir.File("text.txt")) << "just some text, not a database\n";
  std::ofstream(dir.File("empty.dat"));
  const std::string plain = dir.File("plain.db");
  // A real SQLite database that is not a record manager file is refused all the same.
  ASSERT_EQ(RunSql(plain, "CREATE TABLE t(x)"), 0);

  struct Case {
    std::string name;
    std::int8_t mode;
    std::uint16_t status;
  };
  // Mode 5 is an invalid operation; a missing file and a file in a missing directory both give
  // file not found; a directory, a text file, an empty file and a plain database all give the
  // not-a-record-manager-file status.
  const Case cases[] = {
      {path, WBT_OPEN_NORMAL, WBT_STATUS_SUCCESS},
      {path, WBT_OPEN_READ_ONLY, WBT_STATUS_SUCCESS},
      {path, 5, WBT_STATUS_INVALID_OPERATION},
      {"", WBT_OPEN_NORMAL, WBT_STATUS_INVALID_FILE_NAME},
      {dir.File("missing.dat"), WBT_OPEN_NORMAL, WBT_STATUS_FILE_NOT_FOUND},
      {dir.File("missing/f.dat"), WBT_OPEN_NORMAL, WBT_STATUS_FILE_NOT_FOUND},
      {dir.path(), WBT_OPEN_NORMAL, WBT_STATUS_NOT_A_RECORD_MANAGER_FILE},
      {dir.File("text.txt"), WBT_OPEN_NORMAL, WBT_STATUS_NOT_A_RECORD_MANAGER_FILE},
      {dir.File("empty.dat"), WBT_OPEN_NORMAL, WBT_STATUS_NOT_A_RECORD_MANAGER_FILE},
      {plain, WBT_OPEN_NORMAL, WBT_STATUS_NOT_A_RECORD_MANAGER_FILE},
  };
  for (const Case& c : cases) {
    Block block;
    EXPECT_EQ(block.Open(c.name, c.mode), c.status) << c.name << " mode " << int{c.mode};
  }

  // A name that fills the key buffer without its NUL.
  std::uint8_t block[WBT_POSITION_BLOCK_SIZE] = {};
  // 256 bytes of 'x' have no NUL within the 255-byte key length, so the name has no end and is
  // refused.
  char name[256];
  std::memset(name, 'x', sizeof name);
  std::uint32_t length = 0;
  EXPECT_EQ(BTRCALL(WBT_OP_OPEN, block, nullptr, &length, name, 255, 0),
            WBT_STATUS_INVALID_FILE_NAME);
}

TEST(FailureCause, NamesTheUnderlyingFailureOfTheLastRequest) {
  ScratchDir dir;
  const std::string path = dir.File("f.dat");
  ASSERT_EQ(CreateFile(path, Definition(0, {})), WBT_STATUS_SUCCESS);
  std::ofstream(dir.File("text.txt")) << "just some text, not a database\n";
  char cause[64];
  // Reads the cause only when the returned length is positive, so a cleared cause reads as empty.
  const auto cause_after_open = [&](const std::string& name, std::uint16_t status) {
    Block block;
    EXPECT_EQ(block.Open(name), status) << name;
    return std::string(cause,
                       wbtrv32_failure_cause(cause, sizeof cause) > 0 ? std::strlen(cause) : 0);
  };
  const std::string no_such_file =
      cause_after_open(dir.File("missing.dat"), WBT_STATUS_FILE_NOT_FOUND);
#ifdef _WIN32
  // The system's own words, in the system's language.
  EXPECT_FALSE(no_such_file.empty());
#else
  // Off Windows the cause is the C library's message for a missing file.
  EXPECT_EQ(no_such_file, "No such file or directory");
#endif
  // For a file that is not a database, the cause is SQLite's own message.
  EXPECT_EQ(cause_after_open(dir.File("text.txt"), WBT_STATUS_NOT_A_RECORD_MANAGER_FILE),
            "file is not a database");
  // A successful open leaves no cause, since each call clears it first.
  EXPECT_EQ(cause_after_open(path, WBT_STATUS_SUCCESS), "");

  // Truncated to the buffer, NUL-terminated, and the full length returned.
  Block block;
  ASSERT_EQ(block.Open(dir.File("missing.dat")), WBT_STATUS_FILE_NOT_FOUND);
  char small[4];
  // The return is the full length, and the 4-byte buffer holds the first 3 characters and a NUL.
  EXPECT_EQ(wbtrv32_failure_cause(small, sizeof small), no_such_file.size());
  EXPECT_EQ(std::string(small), no_such_file.substr(0, 3));
}

TEST(Create, Statuses) {
  ScratchDir dir;
  const std::string path = dir.File("f.dat");
  const KeySpec id = {{0, 4, WBT_KEY_TYPE_UNSIGNED}};
  ASSERT_EQ(CreateFile(path, Definition(4, {id})), WBT_STATUS_SUCCESS);

  // Dropping the last byte leaves the definition shorter than its header and segments declare.
  std::vector<std::uint8_t> short_buffer = Definition(4, {id});
  short_buffer.pop_back();
  struct Case {
    const char* what;
    std::vector<std::uint8_t> definition;
    std::uint16_t status;
  };
  // Each case breaks one rule. Page sizes 100 and 4608 are refused, and 120 keys are too many. A
  // 4-byte segment at 62998 ends past the longest record. A zero-length segment, a 3-byte signed
  // integer, the unknown type 9, a key of 200 + 56 = 256 bytes, and segments of one key with
  // different flags all give the key length status.
  const Case cases[] = {
      {"page size 100", Definition(4, {id}, 100), WBT_STATUS_INVALID_PAGE_SIZE},
      {"page size 4608", Definition(4, {id}, 4608), WBT_STATUS_INVALID_PAGE_SIZE},
      {"120 keys", Definition(4, std::vector<KeySpec>(120, id)), WBT_STATUS_INVALID_KEY_COUNT},
      {"segment past the longest record", Definition(4, {{{62998, 4, WBT_KEY_TYPE_BINARY}}}),
       WBT_STATUS_INVALID_KEY_POSITION},
      {"empty segment", Definition(4, {{{0, 0, WBT_KEY_TYPE_BINARY}}}),
       WBT_STATUS_INVALID_KEY_LENGTH},
      {"3-byte integer", Definition(4, {{{0, 3, WBT_KEY_TYPE_SIGNED}}}),
       WBT_STATUS_INVALID_KEY_LENGTH},
      {"unknown type", Definition(4, {{{0, 4, 9}}}), WBT_STATUS_INVALID_KEY_LENGTH},
      {"key over 255 bytes",
       Definition(4, {{{0, 200, WBT_KEY_TYPE_BINARY}, {200, 56, WBT_KEY_TYPE_BINARY}}}),
       WBT_STATUS_INVALID_KEY_LENGTH},
      {"flags differing between segments",
       Definition(4,
                  {{{0, 2, WBT_KEY_TYPE_BINARY, WBT_KEY_DUPLICATES}, {2, 2, WBT_KEY_TYPE_BINARY}}}),
       WBT_STATUS_INVALID_KEY_LENGTH},
      {"minimum past the longest record", Definition(63001, {}), WBT_STATUS_INVALID_RECORD_LENGTH},
      {"buffer cut short", short_buffer, WBT_STATUS_DATA_BUFFER_TOO_SHORT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CreateFile(dir.File("bad.dat"), c.definition), c.status) << c.what;
  }
  // An existing file is not overwritten, and page size 0 is accepted.
  EXPECT_EQ(CreateFile(path, Definition(4, {id})), WBT_STATUS_FILE_EXISTS);
  EXPECT_EQ(CreateFile(dir.File("missing/f.dat"), Definition(4, {id})), WBT_STATUS_FILE_NOT_FOUND);
  EXPECT_EQ(CreateFile("", Definition(4, {id})), WBT_STATUS_INVALID_FILE_NAME);
  EXPECT_EQ(CreateFile(dir.File("zero page size.dat"), Definition(4, {id}, 0)), WBT_STATUS_SUCCESS);
}

// Reset or Stop sent through the first block closes both blocks' files, not only its own, and the
// record inserted before it is still there after reopening.
TEST(ResetAndStop, CloseEveryFile) {
  ScratchDir dir;
  const std::string path = dir.File("f.dat");
  ASSERT_EQ(CreateFile(path, Definition(4, {{{0, 4, WBT_KEY_TYPE_UNSIGNED}}})), WBT_STATUS_SUCCESS);
  for (std::uint16_t operation : {WBT_OP_RESET, WBT_OP_STOP}) {
    Block first;
    Block second;
    ASSERT_EQ(first.Open(path), WBT_STATUS_SUCCESS);
    ASSERT_EQ(second.Open(path), WBT_STATUS_SUCCESS);
    ASSERT_EQ(first.Insert(Le32(operation)), WBT_STATUS_SUCCESS);
    std::uint32_t length = 0;
    // Neither operation uses a data or key buffer, so both are passed as null with zero lengths.
    EXPECT_EQ(BTRCALL(operation, first.position_block, nullptr, &length, nullptr, 0, 0),
              WBT_STATUS_SUCCESS);
    EXPECT_EQ(first.Get(WBT_OP_STEP_FIRST), WBT_STATUS_FILE_NOT_OPEN);
    EXPECT_EQ(second.Get(WBT_OP_STEP_FIRST), WBT_STATUS_FILE_NOT_OPEN);
  }
  Block reopened;
  ASSERT_EQ(reopened.Open(path), WBT_STATUS_SUCCESS);
  EXPECT_EQ(reopened.GetEqual(Le32(WBT_OP_STOP), 0),
            WBT_STATUS_SUCCESS);  // written before the Stop
}

}  // namespace
}  // namespace wbtrv32_test
