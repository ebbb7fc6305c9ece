/*
 * Runs FileSet against a scripted record manager installed in the process, and checks the requests
 * made, the statuses returned, and the text on the output and error streams. Each test installs a
 * script, builds a GuardedCall at a debug level over memory streams, and runs FileSet operations.
 * The expected error text shows the policy's report followed by the worded line. The cases cover
 * the output at each debug level, the first-failure result of OpenFiles, stopping on a lock, long
 * names, and going on past failed Close and Reset requests.
 */
#include "btrieve/file_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/wbtrv32.h"
#include "tests/scripted/in_process_entry.h"
#include "tests/support/memory_stream.h"

namespace repoint {
namespace {

using scripted::ScriptedRecordManager;
using testing::MemoryStream;

constexpr FileNames kNames = {"notes.old", "notes.new", "memo.dat"};

class FileSetTest : public ::testing::Test {
 protected:
  void Install(const std::string& script) {
    manager_ = std::make_unique<ScriptedRecordManager>(script);
    scripted::InstallRecordManager(manager_.get());
  }
  // Uninstalling makes sure the next test starts with no script in place.
  void TearDown() override { scripted::InstallRecordManager(nullptr); }

  std::vector<std::uint16_t> Operations() const {
    std::vector<std::uint16_t> operations;
    for (const auto& request : manager_->requests()) operations.push_back(request.operation);
    return operations;
  }

  std::unique_ptr<ScriptedRecordManager> manager_;
  FileTable table_;
  unsigned char data_record_buffer_[kRecordBufferSize] = {};
};

struct DebugCase {
  int level;
  const char* output;
};

// Names each parameter case by its level in the test output.
void PrintTo(const DebugCase& c, std::ostream* os) { *os << "debug level " << c.level; }

class FileSetDebugTest : public FileSetTest, public ::testing::WithParamInterface<DebugCase> {};

TEST_P(FileSetDebugTest, AWholeRunOfFileSetOperationsWritesWhatItsDebugLevelAsks) {
  // The script's records line sets the count that the Stat returns, which is read back at the end.
  Install("memo 1 a\nrecords 1234");
  MemoryStream out, err;
  const GuardedCall call(GetParam().level, out.file(), err.file());
  FileSet files(table_, call, data_record_buffer_);

  ASSERT_EQ(files.OpenFiles(kNames), 0);
  ASSERT_EQ(files.StatMemoFile(kMemoSlot), 0);
  files.CloseAllFiles();
  files.ResetAndStop();

  EXPECT_EQ(out.Text(), GetParam().output);
  EXPECT_EQ(err.Text(), "");
  EXPECT_EQ(files.IndicatedRecordCount(), 1234u);
}

// At level 2, the Close of slot 3 shows Buflen 16 and KeyNum -1 because the Stat left them in that
// block, including the data length it returned. Slots 1 and 2 still hold the Open's 0 and 0. Ops
// 28 and 25 are the Reset and the Stop on slot 1.
INSTANTIATE_TEST_SUITE_P(Levels, FileSetDebugTest,
                         ::testing::Values(DebugCase{0, ""},
                                           DebugCase{1,
                                                     "Opening Files\n"
                                                     "Data Files Opened: 0\n"
                                                     "Closing Files\n"
                                                     "Data Files Closed\n"},
                                           DebugCase{2,
                                                     "Opening Files\n"
                                                     "Op: 0, Buflen: 0, KeyNum: 0 Status: 0\n"
                                                     "Op: 0, Buflen: 0, KeyNum: 0 Status: 0\n"
                                                     "Op: 0, Buflen: 0, KeyNum: 0 Status: 0\n"
                                                     "Data Files Opened: 0\n"
                                                     "Op: 15, Buflen: 33236, KeyNum: -1 Status: 0\n"
                                                     "Closing Files\n"
                                                     "Op: 1, Buflen: 0, KeyNum: 0 Status: 0\n"
                                                     "Op: 1, Buflen: 0, KeyNum: 0 Status: 0\n"
                                                     "Op: 1, Buflen: 16, KeyNum: -1 Status: 0\n"
                                                     "Data Files Closed\n"
                                                     "Op: 28, Buflen: 0, KeyNum: 0 Status: 0\n"
                                                     "Op: 25, Buflen: 0, KeyNum: 0 Status: 0\n"}));

TEST_F(FileSetTest, AllThreeOpensAreMadeAndTheFirstFailureInSlotOrderIsTheResult) {
  // Judging by the expectations below, each fail line gives an operation, a slot and a status.
  // Slot 1's Open gives 12, which the policy leaves silent, and slot 3's gives 30, which the
  // policy reports.
  Install("fail 0 1 12\nfail 0 3 30");
  MemoryStream out, err;
  const GuardedCall call(1, out.file(), err.file());
  FileSet files(table_, call, data_record_buffer_);

  EXPECT_EQ(files.OpenFiles(kNames), 12);
  EXPECT_EQ(Operations(), (std::vector<std::uint16_t>{WBT_OP_OPEN, WBT_OP_OPEN, WBT_OP_OPEN}));
  EXPECT_EQ(out.Text(), "Opening Files\nData Files Opened: 12\n");
  // Only slot 3's failure reaches the error stream, and 12 is left for the caller to explain.
  EXPECT_EQ(err.Text(),
            "memo.dat: Not a Btrieve File\n"
            "repoint: cannot open memo.dat: status 30 (not a file of this record manager)\n");

  // The file of the result, although another Open failed after it.
  MemoryStream explained;
  files.ExplainOpenFailure(explained.file());
  EXPECT_EQ(explained.Text(), "repoint: cannot open notes.old: status 12 (file not found)\n");
}

TEST_F(FileSetTest, AnOpenFailureThatThePolicyReportedIsNotExplainedTwice) {
  Install("fail 0 2 85");
  MemoryStream out, err;
  const GuardedCall call(0, out.file(), err.file());
  FileSet files(table_, call, data_record_buffer_);

  EXPECT_EQ(files.OpenFiles(kNames, WBT_OPEN_READ_ONLY), 85);
  // The policy reports 85, so its worded line is already on the error stream and this adds
  // nothing. The read-only mode shows as "open for reading".
  files.ExplainOpenFailure(err.file());
  EXPECT_EQ(err.Text(),
            "Btrieve Error 85: Operation=0, File=notes.new\n"
            "repoint: cannot open for reading notes.new: status 85 (file locked by another "
            "process)\n");
}

// Two runs started together on the same files: the one that finds a file
// locked must not go on to lock one that the other still needs.
TEST_F(FileSetTest, AFileLockedByAnotherProcessEndsTheOpeningAtOnce) {
  // Install replaces the script on each pass, so Operations counts only that pass: 85 on slot 1
  // leaves one Open, and 85 on slot 2 leaves two.
  for (const int locked : {1, 2}) {
    Install("fail 0 " + std::to_string(locked) + " 85");
    MemoryStream out;
    const GuardedCall call(0, out.file(), out.file());
    FileSet files(table_, call, data_record_buffer_);

    EXPECT_EQ(files.OpenFiles(kNames), 85);
    EXPECT_EQ(Operations(), std::vector<std::uint16_t>(locked, WBT_OP_OPEN));
  }
}

TEST_F(FileSetTest, OpenNamesTheFileInTheKeyBufferAndCarriesALongNameWhole) {
  Install("fail 0 1 30");
  MemoryStream out, err;
  const GuardedCall call(0, out.file(), err.file());
  FileSet files(table_, call, data_record_buffer_);
  // This is the longest name carried whole, 255 characters, which is the case where strncpy writes
  // no terminator.
  const std::string name(kMaxFileNameLength, 'n');

  EXPECT_EQ(files.OpenOneFile(kOldNoteSlot, name.c_str()), 30);
  EXPECT_EQ(err.Text(), name + ": Not a Btrieve File\nrepoint: cannot open " + name +
                            ": status 30 (not a file of this record manager)\n");
  EXPECT_EQ(table_[kOldNoteSlot].file_name, name);
  EXPECT_EQ(table_[kOldNoteSlot].data_buffer, data_record_buffer_);
}

TEST_F(FileSetTest, CloseAllFilesAndResetAndStopGoOnPastFailures) {
  // The Close of slot 1 and the Reset both fail with 7. The later requests are still made, and
  // CloseAllFiles still gives 0, the status of the memo file's Close.
  Install("fail 1 1 7\nfail 28 1 7");
  MemoryStream out, err;
  const GuardedCall call(0, out.file(), err.file());
  FileSet files(table_, call, data_record_buffer_);
  files.OpenFiles(kNames);

  EXPECT_EQ(files.CloseAllFiles(), 0);
  files.ResetAndStop();

  EXPECT_EQ(Operations(),
            (std::vector<std::uint16_t>{WBT_OP_OPEN, WBT_OP_OPEN, WBT_OP_OPEN, WBT_OP_CLOSE,
                                        WBT_OP_CLOSE, WBT_OP_CLOSE, WBT_OP_RESET, WBT_OP_STOP}));
  EXPECT_EQ(err.Text(),
            "Btrieve Error 7: Operation=1, File=notes.old\n"
            "repoint: cannot close notes.old: status 7 (unknown status)\n"
            "Btrieve Error 7: Operation=28, File=notes.old\n"
            "repoint: cannot reset the record manager's hold on the files it held: status 7 "
            "(unknown status)\n");
  // The block keeps the null key buffer that ResetAndStop set for both its requests.
  EXPECT_EQ(table_[kOldNoteSlot].key_buffer, nullptr);
}

TEST_F(FileSetTest, CloseAllFilesReturnsTheStatusOfTheMemoFilesClose) {
  // Only slot 3's Close fails, with 18, and that is the status returned.
  Install("fail 1 3 18");
  MemoryStream out;
  const GuardedCall call(0, out.file(), out.file());
  FileSet files(table_, call, data_record_buffer_);
  files.OpenFiles(kNames);

  EXPECT_EQ(files.CloseAllFiles(), 18);
}

TEST_F(FileSetTest, IndicatedRecordCountIsUnsignedThirtyTwoBits) {
  // This is the largest unsigned 32-bit count; read as signed, it would be -1.
  Install("records 4294967295");
  MemoryStream out;
  const GuardedCall call(0, out.file(), out.file());
  FileSet files(table_, call, data_record_buffer_);
  files.OpenFiles(kNames);

  ASSERT_EQ(files.StatMemoFile(kMemoSlot), 0);
  EXPECT_EQ(files.IndicatedRecordCount(), 4294967295u);
}

}  // namespace
}  // namespace repoint
