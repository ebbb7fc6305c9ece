/*
 * Tests GuardedCall, which wraps one record manager request described by a FileControlBlock. Each
 * test installs a ScriptedRecordManager so the request meets a chosen status, captures the output
 * and error streams in MemoryStreams, and checks both the text written and the status returned.
 * Covered are which statuses are reported and how, the sign of the returned status, the words that
 * name what the request did, the debug trace and its order, how the key number is narrowed, and
 * the exit on status 20. Each test installs null at its end so no later test reaches a manager
 * that no longer exists.
 */
#include "btrieve/guarded_call.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/wbtrv32.h"
#include "tests/scripted/in_process_entry.h"
#include "tests/support/memory_stream.h"

namespace repoint {
namespace {

using scripted::ScriptedRecordManager;
using testing::MemoryStream;

// Builds a block for `operation` on file `name`, the name every report quotes; strcpy needs `name`
// and its NUL to fit in file_name.
FileControlBlock NamedBlock(std::uint16_t operation, const char* name) {
  FileControlBlock block;
  block.operation = operation;
  std::strcpy(block.file_name, name);
  return block;
}

// One row of the status table: `status` is the signed value GuardedCall must return, and `report`
// is the exact error-stream text, empty for a status the guarded call leaves silent.
struct PolicyCase {
  int answered;  // what the call entry returns, 0 to 65535
  std::int32_t status;
  std::string report;
};

// Names each parameterized case by its raw status in gtest's output, instead of a dump of the
// struct's bytes.
void PrintTo(const PolicyCase& c, std::ostream* os) { *os << "status " << c.answered; }

class StatusPolicyTest : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(StatusPolicyTest, ReportsOnTheErrorStreamAndReturnsTheSignedStatus) {
  const PolicyCase& c = GetParam();
  // The scripted manager answers the request with c.answered; only the returned status and the two
  // streams are checked.
  ScriptedRecordManager manager("fail 23 0 " + std::to_string(c.answered));
  scripted::InstallRecordManager(&manager);
  MemoryStream out, err;
  FileControlBlock block = NamedBlock(WBT_OP_GET_DIRECT, "notes.old");

  EXPECT_EQ(GuardedCall(0, out.file(), err.file())(block), c.status);
  EXPECT_EQ(err.Text(), c.report);
  // At debug level 0 nothing reaches the output stream, whatever the status.
  EXPECT_EQ(out.Text(), "");
  scripted::InstallRecordManager(nullptr);
}

// Every report is followed by the line that names the file and says the
// status in words; the silent statuses are left to the caller's message.
constexpr char kLine[] = "repoint: cannot read the record at a position of notes.old: status ";

// Statuses 0, 3, 4, 5, 9, 12, 22 and 43 print nothing. Statuses 2 and 30 have their own first
// line, and every other status gets the generic Btrieve Error line. The last two rows show the raw
// 16-bit status read as signed: 32768 returns -32768 and 65535 returns -1, and the reports quote
// the signed number.
INSTANTIATE_TEST_SUITE_P(
    Statuses, StatusPolicyTest,
    ::testing::Values(
        PolicyCase{0, 0, ""}, PolicyCase{3, 3, ""}, PolicyCase{4, 4, ""}, PolicyCase{5, 5, ""},
        PolicyCase{9, 9, ""}, PolicyCase{12, 12, ""}, PolicyCase{22, 22, ""},
        PolicyCase{43, 43, ""},
        PolicyCase{2, 2,
                   std::string("Data File Corruption (Status 2) Detected!\n") + kLine +
                       "2 (I/O error or damaged file)\n"},
        PolicyCase{30, 30,
                   std::string("notes.old: Not a Btrieve File\n") + kLine +
                       "30 (not a file of this record manager)\n"},
        PolicyCase{6, 6,
                   std::string("Btrieve Error 6: Operation=23, File=notes.old\n") + kLine +
                       "6 (invalid key number)\n"},
        PolicyCase{54, 54,
                   std::string("Btrieve Error 54: Operation=23, File=notes.old\n") + kLine +
                       "54 (record changed by another process)\n"},
        PolicyCase{32767, 32767,
                   std::string("Btrieve Error 32767: Operation=23, File=notes.old\n") + kLine +
                       "32767 (unknown status)\n"},
        PolicyCase{32768, -32768,
                   std::string("Btrieve Error -32768: Operation=23, File=notes.old\n") + kLine +
                       "-32768 (unknown status)\n"},
        PolicyCase{65535, -1,
                   std::string("Btrieve Error -1: Operation=23, File=notes.old\n") + kLine +
                       "-1 (unknown status)\n"}));

// The words after "cannot" depend on the operation and, for Open, on the key number: Open with key
// -2 reads "open for reading" where key 0 reads "open". Status 46 falls in the generic report, so
// each message has both lines.
TEST(GuardedCallTest, TheLineInWordsNamesWhatTheRequestDid) {
  const struct {
    std::uint16_t operation;
    std::int16_t key_number;
    const char* words;
  } cases[] = {{WBT_OP_OPEN, 0, "open"},
               {WBT_OP_OPEN, -2, "open for reading"},
               {WBT_OP_UPDATE, 0, "update a record of"},
               {WBT_OP_DELETE, 0, "delete a record of"},
               {WBT_OP_STAT, -1, "read the definitions of"},
               {WBT_OP_GET_EQUAL, 1, "look up a key value in"},
               {WBT_OP_CLOSE, 0, "close"}};
  for (const auto& c : cases) {
    ScriptedRecordManager manager("fail " + std::to_string(c.operation) + " 0 46");
    scripted::InstallRecordManager(&manager);
    MemoryStream out, err;
    FileControlBlock block = NamedBlock(c.operation, "memo.dat");
    block.key_number = c.key_number;
    GuardedCall(0, out.file(), err.file())(block);
    EXPECT_EQ(err.Text(), "Btrieve Error 46: Operation=" + std::to_string(c.operation) +
                              ", File=memo.dat\nrepoint: cannot " + c.words +
                              " memo.dat: status 46 (file is read-only)\n");
  }
  scripted::InstallRecordManager(nullptr);
}

// Output and error are one stream here, so the expected text proves the trace line comes before
// the report; the trace shows the block's own data length and key number, 63000 and -3.
TEST(GuardedCallTest, SuperDebugTracesOneLineOnTheOutputStreamBeforeAnyReport) {
  ScriptedRecordManager manager("fail 23 1 2");
  scripted::InstallRecordManager(&manager);
  MemoryStream both;
  FileControlBlock block = NamedBlock(WBT_OP_GET_DIRECT, "notes.old");
  block.data_length = 63000;
  block.key_number = -3;

  GuardedCall(2, both.file(), both.file())(block);
  EXPECT_EQ(both.Text(),
            "Op: 23, Buflen: 63000, KeyNum: -3 Status: 2\n"
            "Data File Corruption (Status 2) Detected!\n" +
                std::string(kLine) + "2 (I/O error or damaged file)\n");
  scripted::InstallRecordManager(nullptr);
}

// Level 1 writes no trace line, and with an empty script Reset returns 0.
TEST(GuardedCallTest, DebugLevelOneWritesNoTrace) {
  ScriptedRecordManager manager("");
  scripted::InstallRecordManager(&manager);
  MemoryStream out, err;
  FileControlBlock block = NamedBlock(WBT_OP_RESET, "notes.old");

  EXPECT_EQ(GuardedCall(1, out.file(), err.file())(block), 0);
  EXPECT_EQ(out.Text(), "");
  scripted::InstallRecordManager(nullptr);
}

// The block's 16-bit key number is cut to its low 8 bits for the entry: 128 arrives as -128, 256
// as 0 and -129 as 127. The trace still prints the 16-bit value, and each request carries key
// length 255.
TEST(GuardedCallTest, KeyNumberReachesTheRecordManagerAsItsLowEightBitsWhileTheTraceShowsSixteen) {
  const struct {
    std::int16_t key_number;
    std::int8_t received;
  } cases[] = {{0, 0}, {127, 127}, {128, -128}, {256, 0}, {-1, -1}, {-129, 127}};
  for (const auto& c : cases) {
    ScriptedRecordManager manager("");
    scripted::InstallRecordManager(&manager);
    MemoryStream out;
    FileControlBlock block = NamedBlock(WBT_OP_RESET, "notes.old");
    block.key_number = c.key_number;

    GuardedCall(2, out.file(), out.file())(block);
    // One call makes exactly one request, so index 0 is that call.
    ASSERT_EQ(manager.requests().size(), 1u);
    EXPECT_EQ(manager.requests()[0].key_number, c.received) << c.key_number;
    EXPECT_EQ(manager.requests()[0].key_length, 255);
    EXPECT_EQ(out.Text(),
              "Op: 28, Buflen: 0, KeyNum: " + std::to_string(c.key_number) + " Status: 0\n");
  }
  scripted::InstallRecordManager(nullptr);
}

// Status 20 is not returned. The process ends with exit code 1 after writing only the load request
// line to the error stream, which the anchored pattern checks in full.
TEST(GuardedCallDeathTest, StatusTwentyEndsTheProcessWithExitStatusOne) {
  ScriptedRecordManager manager("fail 0 1 20");
  scripted::InstallRecordManager(&manager);
  FileControlBlock block = NamedBlock(WBT_OP_OPEN, "notes.old");

  EXPECT_EXIT(GuardedCall(0, stdout, stderr)(block), ::testing::ExitedWithCode(1),
              "^Please load the Btrieve Record Manager\n$");
  scripted::InstallRecordManager(nullptr);
}

}  // namespace
}  // namespace repoint
