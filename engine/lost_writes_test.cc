// Writes that were acknowledged but could not be kept: real I/O errors,
// made by the fault library (tests/faults/io_fault_shim.c) that this test
// runs under, switched on for one file at a time through its settings.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/test_support.h"
#include "engine/wbtrv32.h"

namespace wbtrv32_test {
namespace {

// Every fdatasync of files whose path holds `name` fails with EIO while it
// lives.
class FailingSyncs {
 public:
  explicit FailingSyncs(const std::string& name) {
    setenv("REPOINT_FAULT_CALLS", "fdatasync", 1);
    setenv("REPOINT_FAULT_PATH", name.c_str(), 1);
  }
  ~FailingSyncs() { unsetenv("REPOINT_FAULT_PATH"), unsetenv("REPOINT_FAULT_CALLS"); }
};

class LostWritesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (getenv("REPOINT_FAULT_SHIM_LOADED") == nullptr) {
      GTEST_SKIP() << "runs only under the fault library (LD_PRELOAD)";
    }
    ASSERT_EQ(CreateFile(path_, Definition(4, {{{0, 4, WBT_KEY_TYPE_UNSIGNED}}})),
              WBT_STATUS_SUCCESS);
    ASSERT_EQ(block_.Open(path_), WBT_STATUS_SUCCESS);
    ASSERT_EQ(block_.Insert(Le32(1)), WBT_STATUS_SUCCESS);
    ASSERT_EQ(block_.Close(), WBT_STATUS_SUCCESS);
    ASSERT_EQ(block_.Open(path_), WBT_STATUS_SUCCESS);
  }

  // The file as it stands on disk: its record count, or -1 when it is not
  // sound.
  int RecordsOnDisk() {
    char report[256];
    if (wbtrv32_check_file(path_.c_str(), report, sizeof report) != WBT_STATUS_SUCCESS) return -1;
    Block reader;
    if (reader.Open(path_, WBT_OPEN_READ_ONLY) != WBT_STATUS_SUCCESS) return -1;
    reader.length = WBT_STAT_BUFFER_SIZE;
    if (reader.Call(WBT_OP_STAT, -1) != WBT_STATUS_SUCCESS) return -1;
    return reader.data[6];
  }

  ScratchDir dir_;
  const std::string path_ = dir_.File("lost-writes.dat");
  Block block_;
};

TEST_F(LostWritesTest, ACloseWhoseCommitFailsReturnsTheFailureAndTheFileKeepsItsLastCommit) {
  ASSERT_EQ(block_.Insert(Le32(2)), WBT_STATUS_SUCCESS);
  {
    const FailingSyncs failing("lost-writes.dat");
    EXPECT_EQ(block_.Close(), WBT_STATUS_IO_ERROR);
  }
  EXPECT_EQ(RecordsOnDisk(), 1);
}

TEST_F(LostWritesTest, AfterAFailedCommitEveryRequestOnTheFileReportsTheLossUntilItIsClosed) {
  ASSERT_EQ(block_.Insert(Le32(2)), WBT_STATUS_SUCCESS);
  ScratchDir other_dir;
  const std::string other = other_dir.File("other.dat");
  ASSERT_EQ(CreateFile(other, Definition(4, {{{0, 4, WBT_KEY_TYPE_UNSIGNED}}})),
            WBT_STATUS_SUCCESS);
  Block bystander;
  ASSERT_EQ(bystander.Open(other), WBT_STATUS_SUCCESS);
  {
    const FailingSyncs failing("lost-writes.dat");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));  // a commit is due
    // The periodic commit fails on a request to another file, which it does
    // not concern.
    EXPECT_EQ(bystander.Insert(Le32(7)), WBT_STATUS_SUCCESS);
  }
  // The cause is gone, the loss stays: reads, writes and Stat all say it,
  // and why.
  EXPECT_EQ(block_.Get(WBT_OP_STEP_FIRST), WBT_STATUS_IO_ERROR);
  char cause[256] = {};
  wbtrv32_failure_cause(cause, sizeof cause);
  EXPECT_NE(std::string(cause).find("were lost"), std::string::npos) << cause;
  EXPECT_EQ(block_.GetDirect(4096), WBT_STATUS_IO_ERROR);
  EXPECT_EQ(block_.Insert(Le32(3)), WBT_STATUS_IO_ERROR);
  block_.length = WBT_STAT_BUFFER_SIZE;
  EXPECT_EQ(block_.Call(WBT_OP_STAT, -1), WBT_STATUS_IO_ERROR);
  EXPECT_EQ(block_.Close(), WBT_STATUS_IO_ERROR);
  EXPECT_EQ(bystander.Close(), WBT_STATUS_SUCCESS);

  EXPECT_EQ(RecordsOnDisk(), 1);
  // Closed, the file is usable again.
  ASSERT_EQ(block_.Open(path_), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block_.Insert(Le32(3)), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block_.Close(), WBT_STATUS_SUCCESS);
  EXPECT_EQ(RecordsOnDisk(), 2);
}

}  // namespace
}  // namespace wbtrv32_test
