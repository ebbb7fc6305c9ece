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
    ASSERT_EQ(CreateFile(path_, Definition(4, {{{0, 4, kKeyTypeUnsigned}}})), kStatusSuccess);
    ASSERT_EQ(block_.Open(path_), kStatusSuccess);
    ASSERT_EQ(block_.Insert(Le32(1)), kStatusSuccess);
    ASSERT_EQ(block_.Close(), kStatusSuccess);
    ASSERT_EQ(block_.Open(path_), kStatusSuccess);
  }

  // The file as it stands on disk: its record count, or -1 when it is not
  // sound.
  int RecordsOnDisk() {
    char report[256];
    if (wbtrv32_check_file(path_.c_str(), report, sizeof report) != kStatusSuccess) return -1;
    Block reader;
    if (reader.Open(path_, kOpenReadOnly) != kStatusSuccess) return -1;
    reader.length = kStatBufferSize;
    if (reader.Call(kOpStat, -1) != kStatusSuccess) return -1;
    return reader.data[6];
  }

  ScratchDir dir_;
  const std::string path_ = dir_.File("lost-writes.dat");
  Block block_;
};

TEST_F(LostWritesTest, ACloseWhoseCommitFailsReturnsTheFailureAndTheFileKeepsItsLastCommit) {
  ASSERT_EQ(block_.Insert(Le32(2)), kStatusSuccess);
  {
    const FailingSyncs failing("lost-writes.dat");
    EXPECT_EQ(block_.Close(), kStatusIoError);
  }
  EXPECT_EQ(RecordsOnDisk(), 1);
}

TEST_F(LostWritesTest, AfterAFailedCommitEveryRequestOnTheFileReportsTheLossUntilItIsClosed) {
  ASSERT_EQ(block_.Insert(Le32(2)), kStatusSuccess);
  ScratchDir other_dir;
  const std::string other = other_dir.File("other.dat");
  ASSERT_EQ(CreateFile(other, Definition(4, {{{0, 4, kKeyTypeUnsigned}}})), kStatusSuccess);
  Block bystander;
  ASSERT_EQ(bystander.Open(other), kStatusSuccess);
  {
    const FailingSyncs failing("lost-writes.dat");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));  // a commit is due
    // The periodic commit fails on a request to another file, which it does
    // not concern.
    EXPECT_EQ(bystander.Insert(Le32(7)), kStatusSuccess);
  }
  // The cause is gone, the loss stays: reads, writes and Stat all say it.
  EXPECT_EQ(block_.Get(kOpStepFirst), kStatusIoError);
  EXPECT_EQ(block_.GetDirect(4096), kStatusIoError);
  EXPECT_EQ(block_.Insert(Le32(3)), kStatusIoError);
  block_.length = kStatBufferSize;
  EXPECT_EQ(block_.Call(kOpStat, -1), kStatusIoError);
  EXPECT_EQ(block_.Close(), kStatusIoError);
  EXPECT_EQ(bystander.Close(), kStatusSuccess);

  EXPECT_EQ(RecordsOnDisk(), 1);
  // Closed, the file is usable again.
  ASSERT_EQ(block_.Open(path_), kStatusSuccess);
  EXPECT_EQ(block_.Insert(Le32(3)), kStatusSuccess);
  EXPECT_EQ(block_.Close(), kStatusSuccess);
  EXPECT_EQ(RecordsOnDisk(), 2);
}

}  // namespace
}  // namespace wbtrv32_test
