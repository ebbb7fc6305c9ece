// The real repoint binary with the scripted record manager put in the
// engine's place through LD_LIBRARY_PATH: statuses that real files cannot
// give.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/two_memo_files.h"

namespace repoint {
namespace {

using testing::ProcessResult;
using testing::RunProcess;
using testing::Streams;

using testing::kStartLines;
// Every script in this file begins with this text, and each test appends its own lines directly
// after it.
constexpr const char* kFiles = testing::kTwoMemoFiles;

// Writes the script to a temporary file and runs the real binary with LD_LIBRARY_PATH pointing at
// the scripted library and REPOINT_SCRIPT naming that file. `options` are appended after the fixed
// arguments.
ProcessResult RunWithScript(const std::string& script, std::vector<std::string> options,
                            Streams streams = Streams::kSeparate) {
  // ctest runs tests side by side, each in a process of its own.
  const std::string script_path =
      ::testing::TempDir() + "repoint_script_" + std::to_string(getpid()) + ".txt";
  // The temporary stream is flushed and closed at the end of this statement, so the whole script
  // is on disk before the child process reads it.
  std::ofstream(script_path) << script;
  // The pass alone, in place (/I), and without the sample of the first
  // records that it makes before its first change (/F), which would take
  // the scripted faults' turns.
  std::vector<std::string> arguments = {"notes.old", "notes.new", "memo.dat", "/I", "/F"};
  // Extra options go after the fixed ones. For example, {"/DD"} yields notes.old notes.new
  // memo.dat /I /F /DD.
  arguments.insert(arguments.end(), options.begin(), options.end());
  return RunProcess(REPOINT_BINARY, arguments,
                    {{"LD_LIBRARY_PATH", SCRIPTED_LIBRARY_DIR}, {"REPOINT_SCRIPT", script_path}},
                    streams);
}

// Builds the four summary lines that close stdout. For example, Counts(1, 0, 0, 0) gives "Records
// Scanned: 1", "Records Updated: 0", "Records Skipped: 0" and "Orphans Purged : 0", each ending in
// a newline.
std::string Counts(int scanned, int updated, int skipped, int purged) {
  return "Records Scanned: " + std::to_string(scanned) +
         "\nRecords Updated: " + std::to_string(updated) +
         "\nRecords Skipped: " + std::to_string(skipped) +
         "\nOrphans Purged : " + std::to_string(purged) + "\n";
}

// Each case makes the first request with operation code 3 answer the given status. The expected
// output has one record scanned and none updated, and the process exits with that same status.
TEST(RepointScriptedTest, AnUpdateFailingWith2Or10Or54StopsThePassAndIsTheExitStatus) {
  const struct {
    int status;
    const char* report;
    const char* cause;
  } cases[] = {
      {2,
       "Data File Corruption (Status 2) Detected!\n"
       "repoint: cannot update a record of memo.dat: status 2 (I/O error or damaged file)\n",
       "an I/O error, or the file is damaged"},
      {10,
       "Btrieve Error 10: Operation=3, File=memo.dat\n"
       "repoint: cannot update a record of memo.dat: status 10 (a non-modifiable key's value "
       "changed)\n",
       "the memo pointer lies in a key of the memo file whose values may not change"},
      {54,
       "Btrieve Error 54: Operation=3, File=memo.dat\n"
       "repoint: cannot update a record of memo.dat: status 54 (record changed by another "
       "process)\n",
       "another process changed the file"}};
  for (const auto& c : cases) {
    const std::string status = std::to_string(c.status);
    // "fail 3 1 <status>" selects the first request whose operation is 3; every later Update is
    // answered normally.
    const ProcessResult run = RunWithScript(std::string(kFiles) + "fail 3 1 " + status, {});

    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(run.out,
              "Indicated Record Count = 2\nUpdating...\nRepoint Run Completed!\n"
              "Terminating Status: " +
                  status + "\n" + Counts(1, 0, 0, 0));
    // Stderr holds the start lines, then the case's own report, then the explanation shared by all
    // three cases, with the case's status and cause filled in.
    EXPECT_EQ(run.err, kStartLines + std::string(c.report) + "\nMemo Update Failed with Status " +
                           status + "\n\nThe memo file memo.dat cannot be changed (status " +
                           status + ": " + c.cause +
                           "), and every further memo record would fail alike, so the run stops "
                           "at this record and leaves the rest of the file as it was.\n"
                           "\nChanges Failed : 1 memo records, each left as it was (counted as "
                           "scanned only).\n");
  }
}

// "fail 0 1 20" makes the first Open answer 20. /DD turns on the debug trace, and merging the
// streams lets the test check the order of trace and message lines together.
TEST(RepointScriptedTest, ARecordManagerThatIsNotLoadedEndsTheRunAtTheFirstOpenWithStatusOne) {
  const ProcessResult run =
      RunWithScript(std::string(kFiles) + "fail 0 1 20", {"/DD"}, Streams::kMerged);

  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, std::string("Super Debug Enabled!\n") + kStartLines +
                         "Opening Files\n"
                         "Op: 0, Buflen: 0, KeyNum: 0 Status: 20\n"
                         "Please load the Btrieve Record Manager\n");
}

// One parameterised case: `name` names the test, `fault` is the script line appended to kFiles,
// and the remaining fields are the expected exit status and the two streams.
struct StatusCase {
  const char* name;
  const char* fault;
  int exit_status;
  const char* out;
  const char* err;
};

// Makes gtest print a failing case by its name instead of as raw bytes.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class RepointStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(RepointStatusTest, IsReportedSignedAndNeverExitsAsSuccess) {
  const StatusCase& c = GetParam();
  const ProcessResult run = RunWithScript(std::string(kFiles) + c.fault, {});

  EXPECT_EQ(run.exit_status, c.exit_status);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, kStartLines + std::string(c.err));
}

// Statuses above 32767 appear as signed 16-bit values. For example, 40000 is shown as 40000 -
// 65536 = -25536, and 65535 as -1, while 512 is shown as is. All four cases exit 255. In the Step
// Next case one record is updated before the failing read, which is why stderr warns against
// running again in place.
const StatusCase kStatuses[] = {
    {"OpenAnswering32768", "fail 0 1 32768", 255, "Unable to Open Files - Status -32768\n",
     "Btrieve Error -32768: Operation=0, File=notes.old\n"
     "repoint: cannot open notes.old: status -32768 (unknown status)\n"},
    {"StatAnswering65535", "fail 15 1 65535", 255,
     "Unable to Obtain STAT Information - Status -1\n",
     "Btrieve Error -1: Operation=15, File=memo.dat\n"
     "repoint: cannot read the definitions of memo.dat: status -1 (unknown status)\n"},
    {"UpdateAnswering40000", "fail 3 1 40000", 255,
     "Indicated Record Count = 2\nUpdating...\nRepoint Run Completed!\n"
     "Terminating Status: -25536\nRecords Scanned: 1\nRecords Updated: 0\n"
     "Records Skipped: 0\nOrphans Purged : 0\n",
     "Btrieve Error -25536: Operation=3, File=memo.dat\n"
     "repoint: cannot update a record of memo.dat: status -25536 (unknown status)\n"
     "\nMemo Update Failed with Status -25536\n"
     "\nThe memo file memo.dat cannot be changed (status -25536: a failure that does not concern "
     "this record alone), and every further memo "
     "record would fail alike, so the run stops at this record and leaves the rest of the "
     "file as it was.\n"
     "\nChanges Failed : 1 memo records, each left as it was (counted as scanned only).\n"},
    {"StepNextAnswering512", "fail 24 1 512", 255,
     "Indicated Record Count = 2\nUpdating...\nRepoint Run Completed!\nTerminating Status: 512\n"
     "Records Scanned: 1\nRecords Updated: 1\nRecords Skipped: 0\nOrphans Purged : 0\n",
     "Btrieve Error 512: Operation=24, File=memo.dat\n"
     "repoint: cannot read the next record of memo.dat: status 512 (unknown status)\n"
     "100%The memo records up to this point were "
     "repaired; running Repoint again on this file would misread their new pointers as old ones. "
     "Restore the copy of the memo file and repair it without /I: a journaled repair can be "
     "finished after a stop.\n"},
};

// The lambda names each instance after its case, for example
// Statuses/RepointStatusTest.IsReportedSignedAndNeverExitsAsSuccess/OpenAnswering32768.
INSTANTIATE_TEST_SUITE_P(Statuses, RepointStatusTest, ::testing::ValuesIn(kStatuses),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace repoint
