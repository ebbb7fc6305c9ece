#include "repair/journaled_repair.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/wbtrv32.h"
#include "repair/journal_file.h"
#include "tests/scripted/in_process_entry.h"
#include "tests/support/memory_stream.h"
#include "tests/support/typed_keys.h"

namespace repoint {
namespace {

using End = JournaledOutcome::End;
using scripted::MemoRecord;
using scripted::ScriptedRecordManager;
using testing::MemoryStream;
using testing::TypedKeys;

// One owner, at 100 in the old note file and at 7 in the new one; position
// 300 has no owner.
constexpr char kNotes[] = "old 100 alpha\nnew 7 alpha\n";
// The memo file before the repair: the owned memo at position 1, the orphan
// at position 2.
constexpr char kBefore[] = "memo 100 owned\nmemo 300 orphan\n";

struct RunEnd {
  JournaledOutcome outcome;
  std::vector<std::string> memos;
  std::string err;
};

class JournaledRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "repoint-journaled-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    old_note_ = directory_ + "/notes.old";
    new_note_ = directory_ + "/notes.new";
    memo_ = directory_ + "/memo.dat";
    journal_ = JournalName(memo_.c_str());
  }
  void TearDown() override {
    scripted::InstallRecordManager(nullptr);
    std::filesystem::remove_all(directory_);
  }

  // One run on a memo file as `memos` (script lines) shows it.
  RunEnd RunOn(const std::string& memos, bool purge, bool undo = false, std::deque<int> keys = {},
               const std::string& faults = "") {
    manager_ = std::make_unique<ScriptedRecordManager>(kNotes + memos + faults);
    scripted::InstallRecordManager(manager_.get());
    MemoryStream err;
    FileTable table;
    const GuardedCall call(0, err.file(), err.file());
    FileSet files(table, call, data_record_);
    EXPECT_EQ(files.OpenFiles({old_note_.c_str(), new_note_.c_str(), memo_.c_str()}), 0);
    TypedKeys keyboard(std::move(keys));
    JournaledOutcome outcome =
        RunJournaledRepair({{old_note_.c_str(), new_note_.c_str(), memo_.c_str()},
                            {0, purge, false, false},
                            undo,
                            false,
                            files,
                            table,
                            call,
                            {data_record_, memo_record_},
                            keyboard,
                            0,
                            2,
                            err.file(),
                            err.file()});
    return {std::move(outcome), manager_->memo_records(), err.Text()};
  }

  JournalState State() const {
    JournalHeader header;
    JournalState state = JournalState::kPlanned;
    EXPECT_EQ(CheckJournal(journal_, &header, &state), JournalCheck::kSound);
    return state;
  }
  // How many Closes the record manager was asked for.
  std::size_t Closes() const {
    std::size_t closes = 0;
    for (const auto& request : manager_->requests()) closes += request.operation == WBT_OP_CLOSE;
    return closes;
  }

  std::string directory_, old_note_, new_note_, memo_, journal_;
  std::unique_ptr<ScriptedRecordManager> manager_;
  unsigned char data_record_[kRecordBufferSize] = {};
  unsigned char memo_record_[kRecordBufferSize] = {};
};

TEST_F(JournaledRepairTest, PlansThenRepairsAndTheSameCommandAgainHasNothingToDo) {
  const RunEnd first = RunOn(kBefore, true);

  EXPECT_EQ(first.outcome.end, End::kWalked);
  EXPECT_EQ(first.outcome.status, WBT_STATUS_END_OF_FILE);
  EXPECT_EQ(first.outcome.counters.records_scanned, 2u);
  EXPECT_EQ(first.outcome.counters.records_updated, 1u);
  EXPECT_EQ(first.outcome.counters.orphans_purged, 1u);
  EXPECT_EQ(first.memos, std::vector<std::string>{MemoRecord(7, "owned")});
  EXPECT_NE(first.err.find("Journal " + journal_ + " written with 2 memo records"),
            std::string::npos)
      << first.err;
  EXPECT_EQ(State(), JournalState::kComplete);
  EXPECT_EQ(Closes(), 3u);

  // The memo file as the first run left it: the owned memo repaired at
  // position 1, the orphan gone.
  const RunEnd again = RunOn("memo 7 owned\n", true);

  EXPECT_EQ(again.outcome.end, End::kNothingToDo);
  EXPECT_EQ(again.outcome.message,
            "The repair recorded in " + journal_ + " was complete already; nothing was changed.\n");
  EXPECT_EQ(again.outcome.counters.records_updated + again.outcome.counters.orphans_purged, 0u);
  EXPECT_EQ(again.memos, std::vector<std::string>{MemoRecord(7, "owned")});
}

// Position 7, which no note holds in the old note file, is the new file's
// note: the orphan that points there reads as that note's memo. The plan
// marks it, and every run after counts it from the journal. (Owned memos
// make up most of the file, so that the plan does not look wrong.)
TEST_F(JournaledRepairTest, ASkipWhosePointerLeadsToANewNoteIsMarkedInTheJournalAndCounted) {
  const RunEnd first =
      RunOn("memo 100 a\nmemo 100 b\nmemo 100 c\nmemo 7 misleading\nmemo 300 orphan\n", false);

  EXPECT_EQ(first.outcome.status, WBT_STATUS_END_OF_FILE);
  EXPECT_EQ(first.outcome.counters.records_skipped, 2u);
  EXPECT_EQ(first.outcome.counters.skipped_leading_to_new_notes, 1u);
  EXPECT_EQ(first.memos[3], MemoRecord(7, "misleading"));
  JournalReader reader;
  ASSERT_EQ(reader.Open(journal_), JournalCheck::kSound);
  std::vector<std::uint32_t> marked;
  for (JournalEntry entry; reader.Next(&entry);) {
    if (entry.kind == EntryKind::kSkip && entry.leads_to_new_note) marked.push_back(entry.position);
  }
  EXPECT_EQ(marked, std::vector<std::uint32_t>{4});

  const RunEnd again =
      RunOn("memo 7 a\nmemo 7 b\nmemo 7 c\nmemo 7 misleading\nmemo 300 orphan\n", false);
  EXPECT_EQ(again.outcome.end, End::kNothingToDo);
  EXPECT_EQ(again.outcome.counters.skipped_leading_to_new_notes, 1u);
}

TEST_F(JournaledRepairTest, EscWhilePlanningChangesNothingAndKeepsNoJournal) {
  const RunEnd stopped = RunOn(kBefore, true, false, {27});

  EXPECT_EQ(stopped.outcome.end, End::kStopped);
  EXPECT_EQ(stopped.memos,
            (std::vector<std::string>{MemoRecord(100, "owned"), MemoRecord(300, "orphan")}));
  EXPECT_FALSE(std::filesystem::exists(journal_));
  EXPECT_FALSE(std::filesystem::exists(journal_ + ".partial"));
}

// The memo file's Close is where its changes reach the disk: until it
// succeeds the journal is not marked complete, so the same command again
// checks and finishes the work.
TEST_F(JournaledRepairTest, AFailedCloseIsTheOutcomeAndLeavesTheJournalUnfinished) {
  const RunEnd run = RunOn(kBefore, true, false, {}, "fail 1 3 18\n");

  EXPECT_EQ(run.outcome.end, End::kCloseFailed);
  EXPECT_EQ(run.outcome.status, 18);
  EXPECT_EQ(run.outcome.walk_status, WBT_STATUS_END_OF_FILE);
  EXPECT_EQ(State(), JournalState::kPlanned);
}

// Options other than the journal's: an unfinished repair is to be finished
// with its own; a complete one says how to begin a new repair.
TEST_F(JournaledRepairTest, AJournalOfOtherOptionsIsRefusedWithNothingChanged) {
  ASSERT_EQ(RunOn(kBefore, false, false, {}, "fail 1 3 18\n").outcome.end, End::kCloseFailed);
  const RunEnd unfinished = RunOn(kBefore, true);

  EXPECT_EQ(unfinished.outcome.end, End::kRefused);
  EXPECT_EQ(unfinished.outcome.message, "The journal " + journal_ +
                                            " was written for a run with /K0 without /P; give the "
                                            "same options to finish it. Nothing was changed.\n");
  EXPECT_EQ(unfinished.memos,
            (std::vector<std::string>{MemoRecord(100, "owned"), MemoRecord(300, "orphan")}));
  EXPECT_EQ(Closes(), 3u);

  ASSERT_EQ(RunOn(kBefore, false).outcome.end, End::kWalked);
  const RunEnd complete = RunOn("memo 7 owned\nmemo 300 orphan\n", true);

  EXPECT_EQ(complete.outcome.end, End::kRefused);
  EXPECT_NE(complete.outcome.message.find("records a repair of this memo file that is complete"),
            std::string::npos)
      << complete.outcome.message;
  EXPECT_NE(complete.outcome.message.find("To start a new repair, move the journal away first"),
            std::string::npos);
  EXPECT_EQ(complete.memos,
            (std::vector<std::string>{MemoRecord(7, "owned"), MemoRecord(300, "orphan")}));
}

TEST_F(JournaledRepairTest, AnUndoPutsPointersBackAndASecondUndoHasNothingToDo) {
  ASSERT_EQ(RunOn(kBefore, false).outcome.end, End::kWalked);
  const RunEnd undo = RunOn("memo 7 owned\nmemo 300 orphan\n", false, true);

  EXPECT_EQ(undo.outcome.end, End::kWalked);
  EXPECT_EQ(undo.outcome.status, WBT_STATUS_END_OF_FILE);
  EXPECT_EQ(undo.memos,
            (std::vector<std::string>{MemoRecord(100, "owned"), MemoRecord(300, "orphan")}));
  EXPECT_EQ(State(), JournalState::kUndone);

  const RunEnd again = RunOn(kBefore, false, true);
  EXPECT_EQ(again.outcome.end, End::kNothingToDo);
  EXPECT_EQ(again.outcome.message,
            "The repair recorded in " + journal_ + " was undone already; nothing was changed.\n");
}

}  // namespace
}  // namespace repoint
