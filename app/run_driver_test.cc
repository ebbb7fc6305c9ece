/*
 * Drives RunRepoint end to end against a scripted record manager and checks both the exact
 * transcript and the list of requests sent. Each test builds the manager from the two-memo-file
 * script, sometimes with a fault line appended, runs in place with /I, and sends out and err to
 * one MemoryStream so the order of lines across both streams is checked. TypedKeys supplies the
 * keys the run reads at each record's turn. The tests cover a full run, a failed update, a failed
 * Close, Esc before and after a change, a failed Open and Stat, the progress interval, usage and
 * an overlong name, and a record manager that is not loaded.
 */
#include "app/run_driver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/usage_text.h"
#include "engine/wbtrv32.h"
#include "tests/scripted/in_process_entry.h"
#include "tests/support/memory_stream.h"
#include "tests/support/two_memo_files.h"
#include "tests/support/typed_keys.h"

namespace repoint {
namespace {

using scripted::ScriptedRecordManager;
using testing::MemoryStream;
using testing::TypedKeys;

using testing::kStartLines;
constexpr const char* kFiles = testing::kTwoMemoFiles;

class RunDriverTest : public ::testing::Test {
 protected:
  // Uninstalling after each test means a later run without its own manager finds none.
  void TearDown() override { scripted::InstallRecordManager(nullptr); }

  // Runs with both streams in one, so the test sees their interleaving.
  // The exit status of the run.
  int Run(const std::string& script, std::vector<const char*> options, std::deque<int> keys = {}) {
    // Each call replaces the manager, so requests() and memo_records() describe only the latest
    // run. Tests that call Run twice check the first result before the second call.
    manager_ = std::make_unique<ScriptedRecordManager>(script);
    scripted::InstallRecordManager(manager_.get());
    // In place: the transcript of the pass itself, without a journal.
    std::vector<const char*> arguments = {"repoint", "notes.old", "notes.new", "memo.dat", "/I"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    both_ = std::make_unique<MemoryStream>();
    RunEnvironment env;
    env.out = both_->file();
    env.err = both_->file();
    // The keys are captured by value, so every keyboard opened for this run gets the same
    // sequence.
    env.open_keyboard = [keys] { return std::make_unique<TypedKeys>(keys); };
    return ExitStatus(RunRepoint(static_cast<int>(arguments.size()), arguments.data(), env));
  }

  // Only operation codes are kept, in the order the requests were sent.
  std::vector<std::uint16_t> Operations() const {
    std::vector<std::uint16_t> operations;
    for (const auto& request : manager_->requests()) operations.push_back(request.operation);
    return operations;
  }

  std::unique_ptr<ScriptedRecordManager> manager_;
  std::unique_ptr<MemoryStream> both_;
};

// The summary comes after the memo file is closed: it counts what the
// disk holds.
TEST_F(RunDriverTest, ARunToTheEndWritesTheSummaryBetweenTheStreamsInOrder) {
  // /D adds "Debug Enabled!" and the Opening and Closing lines. The two records give one update
  // and one skip, and the walk ends on status 9, the end-of-file status, which is also the exit
  // status.
  EXPECT_EQ(Run(kFiles, {"/D"}), 9);
  EXPECT_EQ(both_->Text(), std::string("Debug Enabled!\n") + kStartLines +
                               "Opening Files\n"
                               "Data Files Opened: 0\n"
                               "Indicated Record Count = 2\n"
                               "Updating...100%\n"
                               "Closing Files\n"
                               "Data Files Closed\n"
                               "Repoint Run Completed!\n"
                               "Terminating Status: 9\n"
                               "(This is a normal EndOfFile condition.)\n"
                               "Records Scanned: 2\n"
                               "Records Updated: 1\n"
                               "Records Skipped: 1\n"
                               "Orphans Purged : 0\n");
  EXPECT_EQ(Operations().back(), WBT_OP_STOP);
}

TEST_F(RunDriverTest, APassEndedByAFailedUpdateReportsItsStatusWithoutTheEndOfFileLine) {
  // With /P given, the appended fault fails the first Update with 54. The pass stops after one
  // scanned record with nothing counted as changed, so there is no partial-repair warning and the
  // exit status is 54.
  EXPECT_EQ(Run(std::string(kFiles) + "fail 3 1 54\n", {"/P"}), 54);
  EXPECT_EQ(
      both_->Text(),
      std::string(kStartLines) +
          "Indicated Record Count = 2\n"
          "Updating...Btrieve Error 54: Operation=3, File=memo.dat\n"
          "repoint: cannot update a record of memo.dat: status 54 (record changed by another "
          "process)\n"
          "\nMemo Update Failed with Status 54\n"
          "\nThe memo file memo.dat cannot be changed (status 54: another process changed the "
          "file), and every further memo "
          "record would fail alike, so the run stops at this record and leaves the rest of the "
          "file as it was.\n"
          "\nChanges Failed : 1 memo records, each left as it was (counted as scanned only).\n"
          "\nRepoint Run Completed!\n"
          "Terminating Status: 54\n"
          "Records Scanned: 1\n"
          "Records Updated: 0\n"
          "Records Skipped: 0\n"
          "Orphans Purged : 0\n");
  // Even after the failed update, all three files are closed before Reset and Stop, so these are
  // the last five requests.
  const std::vector<std::uint16_t> release = {WBT_OP_CLOSE, WBT_OP_CLOSE, WBT_OP_CLOSE,
                                              WBT_OP_RESET, WBT_OP_STOP};
  const std::vector<std::uint16_t> operations = Operations();
  EXPECT_EQ(std::vector<std::uint16_t>(operations.end() - 5, operations.end()), release);
}

// The memo file's Close is where the record manager keeps the run's last
// writes: when it fails, the Close's status is the terminating one, and a
// sentence says what the file holds and what to do.
TEST_F(RunDriverTest, AFailedCloseOfTheMemoFileSaysWhatTheFileHoldsAndIsTheResult) {
  // The appended fault fails memo.dat's Close with 18. The summary still counts the one update,
  // but the closing sentence says how many of the changes the file holds cannot be told without a
  // journal.
  EXPECT_EQ(Run(std::string(kFiles) + "fail 1 3 18\n", {}), 18);
  EXPECT_EQ(both_->Text(),
            std::string(kStartLines) +
                "Indicated Record Count = 2\n"
                "Updating...100%\n"
                "Btrieve Error 18: Operation=1, File=memo.dat\n"
                "repoint: cannot close memo.dat: status 18 (disk full)\n"
                "Repoint Run Completed!\n"
                "Terminating Status: 18\n"
                "Records Scanned: 2\n"
                "Records Updated: 1\n"
                "Records Skipped: 1\n"
                "Orphans Purged : 0\n"
                "Closing the memo file memo.dat failed with status 18: the record manager takes "
                "it back to its last commit, at once or, when that fails too, when the file is "
                "next opened. It holds those of the 1 changes counted above made "
                "before that commit, and without a journal how many cannot be told; their "
                "pointers lead into the new note file, which a run again would misread. The disk "
                "is full: free space on the memo file's disk, restore the copy of the memo file "
                "and repair it without /I.\n");
  EXPECT_EQ(Operations().back(), WBT_OP_STOP);
  // A note file is only read: its failed Close loses nothing.
  EXPECT_EQ(Run(std::string(kFiles) + "fail 1 1 18\n", {}), 9);
}

TEST_F(RunDriverTest, EscWritesTheCountsWithoutCompletionLinesAndStillClosesEverything) {
  // 27 is Esc. Read at the first record's turn, it stops the pass before any record is scanned, so
  // the exit status is 255 and the completion lines are left out.
  EXPECT_EQ(Run(kFiles, {}, {27}), 255);
  EXPECT_EQ(both_->Text(), std::string(kStartLines) +
                               "Indicated Record Count = 2\n"
                               "Updating...\n"
                               "Repoint Terminated by the User.\n"
                               "Records Scanned: 0\n"
                               "Records Updated: 0\n"
                               "Records Skipped: 0\n"
                               "Orphans Purged : 0\n");
  // The first memo record is still as the script made it, since nothing was written.
  EXPECT_EQ(manager_->memo_records()[0], scripted::MemoRecord(100, "owned"));
  const std::vector<std::uint16_t> release = {WBT_OP_CLOSE, WBT_OP_CLOSE, WBT_OP_CLOSE,
                                              WBT_OP_RESET, WBT_OP_STOP};
  const std::vector<std::uint16_t> operations = Operations();
  EXPECT_EQ(std::vector<std::uint16_t>(operations.end() - 5, operations.end()), release);
}

TEST_F(RunDriverTest, EscAfterAChangeWarnsThatARunAgainWouldMisreadTheRepairedRecords) {
  // 'a' at the first turn does not stop the pass, so the first record is repaired. Esc at the
  // second turn then stops it with one update, and that change brings the warning.
  EXPECT_EQ(Run(kFiles, {}, {'a', 27}), 255);
  EXPECT_EQ(both_->Text(), std::string(kStartLines) +
                               "Indicated Record Count = 2\n"
                               "Updating...\n"
                               "Repoint Terminated by the User.\n"
                               "Records Scanned: 1\n"
                               "Records Updated: 1\n"
                               "Records Skipped: 0\n"
                               "Orphans Purged : 0\n"
                               "The memo records up to this point were repaired; running Repoint "
                               "again on this file would misread their new pointers as old ones. "
                               "Restore the copy of the memo file and repair it without /I: a "
                               "journaled repair can be finished after a stop.\n");
}

TEST_F(RunDriverTest, AFailedOpenOrStatIsReportedAndReleasedWithoutClosingAnyFile) {
  // Each case gives the fault line, the expected exit status, the output after the start lines,
  // and the full list of requests.
  const struct {
    const char* fault;
    std::int32_t result;
    const char* output;
    std::vector<std::uint16_t> operations;
  } cases[] = {
      {"fail 0 2 12\n",
       12,
       "Unable to Open Files - Status 12\n"
       "repoint: cannot open notes.new: status 12 (file not found)\n",
       {WBT_OP_OPEN, WBT_OP_OPEN, WBT_OP_OPEN, WBT_OP_RESET, WBT_OP_STOP}},
      {"fail 15 1 80\n",
       80,
       "Btrieve Error 80: Operation=15, File=memo.dat\n"
       "repoint: cannot read the definitions of memo.dat: status 80 (record changed by another "
       "process since it was read)\n"
       "Unable to Obtain STAT Information - Status 80\n",
       {WBT_OP_OPEN, WBT_OP_OPEN, WBT_OP_OPEN, WBT_OP_STAT, WBT_OP_RESET, WBT_OP_STOP}},
  };
  // A failed Open is followed directly by Reset and Stop, and a failed Stat adds only the Stat.
  // Neither case sends a Close, and "Indicated Record Count" is never reached.
  for (const auto& c : cases) {
    EXPECT_EQ(Run(std::string(kFiles) + c.fault, {}), c.result);
    EXPECT_EQ(both_->Text(), kStartLines + std::string(c.output));
    EXPECT_EQ(Operations(), c.operations);
  }
}

TEST_F(RunDriverTest, TheProgressIntervalFollowsTheIndicatedRecordCountAndStatusReporting) {
  // The script's records line changes the indicated count to 10. The progress line then steps by
  // 010%, each value backed over with four backspaces, and ends at 100%; with /S only the final
  // 100% appears.
  const std::string files = std::string(kFiles) + "records 10\n";
  EXPECT_EQ(Run(files, {}), 9);
  EXPECT_NE(both_->Text().find("Updating...010%\b\b\b\b020%\b\b\b\b100%\n"), std::string::npos);
  EXPECT_EQ(Run(files, {"/S"}), 9);
  EXPECT_NE(both_->Text().find("Updating...100%\n"), std::string::npos);
}

TEST_F(RunDriverTest, UsageAndAnOverlongNameMakeNoRequest) {
  std::vector<const char*> usage = {"repoint", "/?"};
  manager_ = std::make_unique<ScriptedRecordManager>(kFiles);
  scripted::InstallRecordManager(manager_.get());
  MemoryStream out, err;
  RunEnvironment env;
  env.out = out.file();
  env.err = err.file();
  // The usage text goes to out with exit status 0.
  EXPECT_EQ(ExitStatus(RunRepoint(static_cast<int>(usage.size()), usage.data(), env)), 0);
  EXPECT_EQ(out.Text(),
            "\nUsage:  REPOINT OldNoteFile NewNoteFile MemoFile [/D]\n\n"
            "    This program scans the MemoFile and fixes up pointers to the Note tables,\n"
            "    using the position in the table to look up the old record, then finding\n"
            "    this record in the new file and updating the table with the new position.\n"
            "    Use the /K# option to specify the Key Number (Default=0).\n"
            "    Use the /P option to purge orphaned Memo records.\n"
            "    Use the /S option to disable Status reporting.\n"
            "    Use the /D option to enable DEBUG mode.\n\n" +
                std::string(kUsageTextOptions));

  // A 256-character memo name is one over the 255 limit named in the message. It ends with exit
  // status 11 and writes nothing to err, not even the start lines, and neither run here sends any
  // request.
  const std::string too_long(256, 'm');
  std::vector<const char*> overlong = {"repoint", "old", "new", too_long.c_str(), "/DD"};
  MemoryStream refusal_out, refusal_err;
  env.out = refusal_out.file();
  env.err = refusal_err.file();
  EXPECT_EQ(ExitStatus(RunRepoint(static_cast<int>(overlong.size()), overlong.data(), env)), 11);
  EXPECT_EQ(refusal_out.Text(),
            "The MemoFile name is longer than 255 characters; no file was opened.\n");
  EXPECT_EQ(err.Text() + refusal_err.Text(), "");
  EXPECT_TRUE(manager_->requests().empty());
}

// Outside the fixture no manager is installed. The start lines are written, then the first Open's
// answer ends the process with status 1 and the load message.
TEST(RunDriverDeathTest, ARecordManagerThatIsNotLoadedEndsTheProcessAtTheFirstOpen) {
  std::vector<const char*> arguments = {"repoint", "notes.old", "notes.new", "memo.dat"};
  // No record manager installed: every request answers 20.
  EXPECT_EXIT(RunRepoint(static_cast<int>(arguments.size()), arguments.data()),
              ::testing::ExitedWithCode(1),
              "Press <Esc> to Abort...\nPlease load the Btrieve Record Manager\n$");
}

}  // namespace
}  // namespace repoint
