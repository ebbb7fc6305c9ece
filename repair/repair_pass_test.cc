#include "repair/repair_pass.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "btrieve/file_set.h"
#include "engine/wbtrv32.h"
#include "tests/scripted/in_process_entry.h"
#include "tests/support/memory_stream.h"
#include "tests/support/typed_keys.h"

namespace repoint {
namespace {

using scripted::MemoRecord;
using scripted::ScriptedRecordManager;
using testing::MemoryStream;
using testing::TypedKeys;
using namespace std::string_literals;

// Owners alpha and beta stand at 100 and 200 in the old note file and at 7
// and 8 in the new one; position 300 has no owner.
constexpr char kNotes[] =
    "old 100 alpha\n"
    "old 200 beta\n"
    "new 7 alpha\n"
    "new 8 beta\n";

struct Outcome {
  std::int32_t result;
  std::string err;
  RunCounters counters;
  std::vector<std::string> memos;
};

class RepairPassTest : public ::testing::Test {
 protected:
  void TearDown() override { scripted::InstallRecordManager(nullptr); }

  Outcome Run(const std::string& script, RepairPassSettings settings = {},
              std::deque<int> keys = {}, MemoChanges* changes = nullptr) {
    manager_ = std::make_unique<ScriptedRecordManager>(kNotes + script);
    scripted::InstallRecordManager(manager_.get());
    MemoryStream err;
    const GuardedCall call(0, err.file(), err.file());
    FileSet files(table_, call, data_record_);
    EXPECT_EQ(files.OpenFiles({"notes.old", "notes.new", "memo.dat"}), 0);
    TypedKeys keyboard(std::move(keys));
    RecordTurn turn(keyboard, err.file(), 0, 0);
    RunCounters counters;
    const std::int32_t result =
        RepairPass(table_, call, {data_record_, memo_record_}, settings, err.file(), changes)
            .Run(turn, counters);
    return {result, err.Text(), counters, manager_->memo_records()};
  }

  // Requests of one operation code, as the record manager received them.
  std::vector<scripted::Request> RequestsOf(std::uint16_t operation) const {
    std::vector<scripted::Request> found;
    for (const auto& request : manager_->requests()) {
      if (request.operation == operation) found.push_back(request);
    }
    return found;
  }

  std::unique_ptr<ScriptedRecordManager> manager_;
  FileTable table_;
  unsigned char data_record_[kRecordBufferSize] = {};
  unsigned char memo_record_[kRecordBufferSize] = {};
};

void ExpectCounters(const RunCounters& actual, const RunCounters& expected) {
  EXPECT_EQ(actual.records_scanned, expected.records_scanned);
  EXPECT_EQ(actual.records_updated, expected.records_updated);
  EXPECT_EQ(actual.records_skipped, expected.records_skipped);
  EXPECT_EQ(actual.orphans_purged, expected.orphans_purged);
  EXPECT_EQ(actual.changes_failed, expected.changes_failed);
}

struct PassCase {
  const char* name;
  const char* script;
  bool purge;
  Outcome expected;
};

void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class RepairPassOutcomeTest : public RepairPassTest,
                              public ::testing::WithParamInterface<PassCase> {};

TEST_P(RepairPassOutcomeTest, CountsWritesAndReportsEachMemoRecordAsItsOutcomeAsks) {
  const PassCase& c = GetParam();
  const Outcome outcome = Run(c.script, {0, c.purge});

  EXPECT_EQ(outcome.result, c.expected.result);
  EXPECT_EQ(outcome.err, c.expected.err);
  ExpectCounters(outcome.counters, c.expected.counters);
  EXPECT_EQ(outcome.memos, c.expected.memos);
}

const PassCase kOutcomes[] = {
    {"UpdateSucceedsKeepingLengthAndContents",
     "memo 100 first memo\nmemo 200 second\nmemo 100 shares the first pointer\n",
     false,
     {9,
      "100%",
      {3, 3, 0, 0},
      {MemoRecord(7, "first memo"), MemoRecord(8, "second"),
       MemoRecord(7, "shares the first pointer")}}},
    {"EmptyMemoFile", "", false, {9, "100%", {0, 0, 0, 0}, {}}},
    {"OwnerMissingWithoutPurgeIsSkippedSilently",
     "memo 300 orphan\nmemo 100 kept\n",
     false,
     {9, "100%", {2, 1, 1, 0}, {MemoRecord(300, "orphan"), MemoRecord(7, "kept")}}},
    {"OwnerLookupFailureWithoutPurgeIsSkipped",
     "memo 100 a\nfail 23 1 2\n",
     false,
     {9,
      "Data File Corruption (Status 2) Detected!\n"
      "repoint: cannot read the record at a position of notes.old: status 2 (I/O error or "
      "damaged file)\n100%",
      {1, 0, 1, 0},
      {MemoRecord(100, "a")}}},
    {"OwnerMissingWithPurgeIsDeleted",
     "memo 300 orphan\nmemo 100 kept\n",
     true,
     {9,
      "\nOld Primary Record Lookup Failed with Status 43 -- Deleting Orphaned Memo Record\n"
      "repoint: cannot read the record at a position of notes.old: status 43 (no record at "
      "that position)\n100%",
      {2, 1, 0, 1},
      {MemoRecord(7, "kept")}}},
    {"OwnerMissingWithPurgeAndADeleteFailedForThatRecordGoesOnAndDoesNotEndAsComplete",
     "memo 300 orphan\nmemo 100 kept\nfail 4 1 8\n",
     true,
     {8,
      "\nOld Primary Record Lookup Failed with Status 43 -- Deleting Orphaned Memo Record\n"
      "repoint: cannot read the record at a position of notes.old: status 43 (no record at "
      "that position)\n"
      "Btrieve Error 8: Operation=4, File=memo.dat\n"
      "repoint: cannot delete a record of memo.dat: status 8 (no current record)\n"
      "\nDelete Memo Failed with Status 8.\n100%"
      "\nChanges Failed : 1 memo records, each left as it was (counted as scanned only).\n",
      {2, 1, 0, 0, 1},
      {MemoRecord(300, "orphan"), MemoRecord(7, "kept")}}},
    {"OwnerLookupFailureOtherThanNoRecordWithPurgeIsSkippedNotDeleted",
     "memo 100 a\nfail 23 1 2\n",
     true,
     {9,
      "Data File Corruption (Status 2) Detected!\n"
      "repoint: cannot read the record at a position of notes.old: status 2 (I/O error or "
      "damaged file)\n"
      "\nOld Primary Record Lookup Failed with Status 2 -- Ignoring Memo Record.\n100%",
      {1, 0, 1, 0},
      {MemoRecord(100, "a")}}},
    {"OwnerKeyMissingFromTheNewNoteFileIsSkipped",
     "old 400 gamma\nmemo 400 a\n",
     false,
     {9,
      "\nNew Primary Record Lookup Failed with Status 4 -- Ignoring Memo Record.\n"
      "repoint: cannot look up a key value in notes.new: status 4 (key value not found)\n100%",
      {1, 0, 1, 0},
      {MemoRecord(400, "a")}}},
    {"FailedPositionLookupIsSkippedAndNotWritten",
     "memo 100 a\nmemo 200 b\nfail 22 1 8\n",
     false,
     {9,
      "Btrieve Error 8: Operation=22, File=notes.new\n"
      "repoint: cannot get the position of a record of notes.new: status 8 (no current "
      "record)\n"
      "\nNew Record Position Lookup Failed with Status 8 -- Ignoring Memo Record.\n100%",
      {2, 1, 1, 0},
      {MemoRecord(100, "a"), MemoRecord(8, "b")}}},
    {"UpdateFailedForThatRecordGoesOnAndDoesNotEndAsComplete",
     "memo 100 a\nmemo 200 b\nfail 3 1 5\n",
     false,
     {5,
      "\nMemo Update Failed with Status 5\n"
      "repoint: cannot update a record of memo.dat: status 5 (duplicate key value)\n100%"
      "\nChanges Failed : 1 memo records, each left as it was (counted as scanned only).\n",
      {2, 1, 0, 0, 1},
      {MemoRecord(100, "a"), MemoRecord(8, "b")}}},
    {"StepFailureEndsTheWalkWithItsStatus",
     "memo 100 a\nmemo 200 b\nfail 24 1 80\n",
     false,
     {80,
      "Btrieve Error 80: Operation=24, File=memo.dat\n"
      "repoint: cannot read the next record of memo.dat: status 80 (record changed by another "
      "process since it was read)\n100%",
      {1, 1, 0, 0},
      {MemoRecord(7, "a"), MemoRecord(200, "b")}}},
    {"FirstStepFailureEndsTheWalkAtOnce",
     "memo 100 a\nfail 33 1 2\n",
     false,
     {2,
      "Data File Corruption (Status 2) Detected!\n"
      "repoint: cannot read the first record of memo.dat: status 2 (I/O error or damaged "
      "file)\n100%",
      {0, 0, 0, 0},
      {MemoRecord(100, "a")}}},
};

INSTANTIATE_TEST_SUITE_P(Outcomes, RepairPassOutcomeTest, ::testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });

// A failure that every further record would meet stops the pass at the
// record with one sentence naming the file and the cause.
TEST_F(RepairPassTest, ChangeFailuresThatWouldRepeatStopThePassAtOnceWithOneSentence) {
  const struct {
    const char* script;
    int status;
    const char* request_lines;
    const char* cause;
  } cases[] = {
      {"memo 100 a\nmemo 200 b\nfail 3 1 46\n", 46,
       "Btrieve Error 46: Operation=3, File=memo.dat\n"
       "repoint: cannot update a record of memo.dat: status 46 (file is read-only)\n"
       "\nMemo Update Failed with Status 46\n",
       "the file, its directory or its file system may not be written"},
      {"memo 100 a\nmemo 200 b\nfail 3 1 2\n", 2,
       "Data File Corruption (Status 2) Detected!\n"
       "repoint: cannot update a record of memo.dat: status 2 (I/O error or damaged file)\n"
       "\nMemo Update Failed with Status 2\n",
       "an I/O error, or the file is damaged"},
      {"memo 100 a\nmemo 200 b\nfail 3 1 18\n", 18,
       "Btrieve Error 18: Operation=3, File=memo.dat\n"
       "repoint: cannot update a record of memo.dat: status 18 (disk full)\n"
       "\nMemo Update Failed with Status 18\n",
       "the disk is full"},
      {"memo 100 a\nmemo 200 b\nfail 3 1 85\n", 85,
       "Btrieve Error 85: Operation=3, File=memo.dat\n"
       "repoint: cannot update a record of memo.dat: status 85 (file locked by another process)\n"
       "\nMemo Update Failed with Status 85\n",
       "another process holds the file locked"},
      {"memo 300 orphan\nmemo 200 b\nfail 4 1 84\n", 84,
       "\nOld Primary Record Lookup Failed with Status 43 -- Deleting Orphaned Memo Record\n"
       "repoint: cannot read the record at a position of notes.old: status 43 (no record at that "
       "position)\n"
       "Btrieve Error 84: Operation=4, File=memo.dat\n"
       "repoint: cannot delete a record of memo.dat: status 84 (record or page locked by another "
       "process)\n"
       "\nDelete Memo Failed with Status 84.\n",
       "another process holds records or pages of the file locked"},
      {"memo 100 a\nmemo 200 b\nfail 3 1 77\n", 77,
       "Btrieve Error 77: Operation=3, File=memo.dat\n"
       "repoint: cannot update a record of memo.dat: status 77 (unknown status)\n"
       "\nMemo Update Failed with Status 77\n",
       "a failure that does not concern this record alone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    table_ = FileTable{};
    const Outcome outcome = Run(c.script, {0, true});

    EXPECT_EQ(outcome.result, c.status);
    EXPECT_EQ(outcome.err,
              std::string(c.request_lines) + "\nThe memo file memo.dat cannot be changed (status " +
                  std::to_string(c.status) + ": " + c.cause +
                  "), and every further memo record would fail alike, so the run stops at this "
                  "record and leaves the rest of the file as it was.\n"
                  "\nChanges Failed : 1 memo records, each left as it was (counted as scanned "
                  "only).\n");
    ExpectCounters(outcome.counters, {1, 0, 0, 0, 1});
    EXPECT_EQ(RequestsOf(WBT_OP_STEP_NEXT).size(), 0u);
  }
}

// A skipped record keeps its pointer; where a note of the new file stands
// at it, the record now reads as that note's. Counted, never changed.
TEST_F(RepairPassTest, SkippedRecordsWhosePointerLeadsToANoteOfTheNewFileAreCounted) {
  const Outcome outcome =
      Run("old 400 gamma\nnew 400 delta\n"
          "memo 400 key value gone\nmemo 7 owner gone\nmemo 300 nowhere\nmemo 100 owned\n");

  EXPECT_EQ(outcome.result, 9);
  ExpectCounters(outcome.counters, {4, 1, 3, 0});
  EXPECT_EQ(outcome.counters.skipped_leading_to_new_notes, 2u);
  EXPECT_EQ(outcome.memos, (std::vector<std::string>{
                               MemoRecord(400, "key value gone"), MemoRecord(7, "owner gone"),
                               MemoRecord(300, "nowhere"), MemoRecord(7, "owned")}));
  // One look in the new note file for each skipped record, none for the
  // updated one.
  std::size_t new_note_lookups = 0;
  for (const auto& request : RequestsOf(WBT_OP_GET_DIRECT)) {
    new_note_lookups += request.file == kNewNoteSlot;
  }
  EXPECT_EQ(new_note_lookups, 3u);
}

TEST_F(RepairPassTest, EscStopsThePassBeforeTheRecordIsCountedOrChanged) {
  // Two other codes are read, one per record, before the Esc.
  const Outcome outcome = Run("memos 5 100 a\n", {}, {'x', 0, 27});

  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(outcome.err, "\nRepoint Terminated by the User.\n");
  ExpectCounters(outcome.counters, {2, 2, 0, 0});
  EXPECT_EQ(outcome.memos[2], MemoRecord(100, "a"));
}

TEST_F(RepairPassTest, RequestsCarryTheRunKeyOnTheNoteFilesAndTheStepsLengthIntoTheUpdate) {
  const Outcome outcome = Run("memo 100 twelve bytes\n", {300, false});

  // The model's note records have key 0 alone: the lookup fails with 6.
  EXPECT_EQ(outcome.result, 9);
  ExpectCounters(outcome.counters, {1, 0, 1, 0});
  // The owner's lookup, then the skipped record's look at the new note
  // file: both on the run's key.
  const auto lookups = RequestsOf(WBT_OP_GET_DIRECT);
  ASSERT_EQ(lookups.size(), 2u);
  for (const scripted::Request& lookup : lookups) {
    EXPECT_EQ(lookup.key_number, 44);  // 300's low 8 bits
    EXPECT_EQ(lookup.data_length, kRecordBufferSize);
  }
  EXPECT_EQ(lookups[0].file, kOldNoteSlot);
  EXPECT_EQ(lookups[1].file, kNewNoteSlot);
  EXPECT_EQ(RequestsOf(WBT_OP_STEP_FIRST)[0].key_number, 0);

  table_ = FileTable{};
  Run("memo 100 twelve bytes\n");
  const auto updates = RequestsOf(WBT_OP_UPDATE);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].data_length, 4 + std::string("twelve bytes").size());
  EXPECT_EQ(updates[0].key_number, 0);
  EXPECT_EQ(RequestsOf(WBT_OP_GET_POSITION)[0].data_length, 4u);
  EXPECT_EQ(RequestsOf(WBT_OP_STEP_NEXT)[0].data_length, kRecordBufferSize);
}

// The changes handed on, one line each, with what the decision knew of its
// memo record.
class RecordedChanges final : public MemoChanges {
 public:
  explicit RecordedChanges(const unsigned char* memo_record) : memo_record_(memo_record) {}
  std::int32_t Update(const unsigned char* old_pointer) override {
    log_ += "update " + Bytes(old_pointer, 4) + " to " + Bytes(memo_record_, 4) + "\n";
    return WBT_STATUS_SUCCESS;
  }
  std::int32_t Delete() override {
    // A purge journals the whole record: the batch must have kept it.
    log_ += "delete " + Bytes(memo_record_, 12) + "\n";
    return WBT_STATUS_SUCCESS;
  }
  void Skip(SkipCause cause, bool leads_to_new_note) override {
    log_ += "skip " + std::to_string(static_cast<int>(cause)) + " " +
            std::to_string(leads_to_new_note) + "\n";
  }
  const std::string& log() const { return log_; }

 private:
  static std::string Bytes(const unsigned char* bytes, std::size_t length) {
    return std::string(reinterpret_cast<const char*>(bytes), length);
  }
  const unsigned char* memo_record_;
  std::string log_;
};

// Owners looked up in batches, by the note files' order, make the same
// decisions in the same order with the same messages as one by one: each
// record whose lookups failed is decided again in its turn. Batches of one,
// two and three records cross every kind of record; and one batch of all.
TEST_F(RepairPassTest, BatchedLookupsDecideEveryRecordAsOneByOneDoes) {
  // Owners in the reverse of the memo file's order; orphans at 300 and 9,
  // an owner whose value the new file lacks at 400, a position the new file
  // holds (7), records longer than the batch keeps pointers of.
  const std::string memos =
      "old 400 gamma\nmemo 200 second owner\nmemo 300 orphan one\nmemo 100 first owner\n"
      "memo 400 gamma's memo\nmemo 9 orphan two\nmemo 200 again\nmemo 7 misleading\n";
  const struct {
    const char* name;
    std::string script;
    bool purge;
    bool batched;  // whether any lookup is made ahead of its turn
  } cases[] = {
      {"mixed", memos, false, true},
      {"mixed, purging", memos, true, true},
      // Every Get Position fails, the memo file's too: without its record's
      // position no batch is filled, and the walk goes on one by one.
      {"positions failing", memos + "fail 22 0 8\n", false, false},
  };
  const std::vector<KeySegment> key = {{0, 8, WBT_KEY_TYPE_STRING}};
  for (const auto& c : cases) {
    RecordedChanges one_by_one_changes(memo_record_);
    table_ = FileTable{};
    const Outcome one_by_one = Run(c.script, {0, c.purge}, {}, &one_by_one_changes);
    ASSERT_GT(one_by_one.counters.records_scanned, 0u) << c.name;
    for (const std::size_t records : {1, 2, 3, 1000}) {
      SCOPED_TRACE(std::string(c.name) + ", batches of " + std::to_string(records));
      const RepairPassSettings batched = {0, c.purge, false, false, key, true, records};
      RecordedChanges batched_changes(memo_record_);
      table_ = FileTable{};
      const Outcome outcome = Run(c.script, batched, {}, &batched_changes);

      EXPECT_EQ(outcome.result, one_by_one.result);
      EXPECT_EQ(outcome.err, one_by_one.err);
      ExpectCounters(outcome.counters, one_by_one.counters);
      EXPECT_EQ(batched_changes.log(), one_by_one_changes.log());
      // In one batch, every owner is read from the old note file before
      // the new one is asked for any.
      if (records == 1000 && c.batched) {
        std::size_t owners_read_first = 0;
        for (const scripted::Request& request : manager_->requests()) {
          if (request.operation == WBT_OP_GET_EQUAL) break;
          owners_read_first += request.operation == WBT_OP_GET_DIRECT;
        }
        EXPECT_EQ(owners_read_first, outcome.counters.records_scanned);
      }
    }
  }
}

// Reading both note files whole takes a while on large files: the abort key
// is answered while they are read, before the first memo record is counted.
// For an empty memo file they are not read at all.
TEST_F(RepairPassTest, EscWhileTheNoteFilesAreReadStopsBeforeTheFirstRecord) {
  std::string notes;
  for (int note = 0; note < 5000; ++note) {
    notes += "old " + std::to_string(1000 + note) + " n" + std::to_string(10000 + note) + "\n";
  }
  RepairPassSettings settings = {0, false, false, false, {{0, 4, WBT_KEY_TYPE_STRING}}, true};
  settings.owner_map_bytes = OwnerMap::kMaxBytes;
  RecordedChanges no_changes(memo_record_);
  EXPECT_EQ(Run(notes, settings, {27}, &no_changes).result, 9);
  EXPECT_EQ(RequestsOf(WBT_OP_STEP_FIRST).size(), 1u);  // the memo file's

  RecordedChanges changes(memo_record_);
  table_ = FileTable{};
  const Outcome outcome = Run(notes + "memos 3 100 a\n", settings, {27}, &changes);

  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(outcome.err, "\nRepoint Terminated by the User.\n");
  ExpectCounters(outcome.counters, {0, 0, 0, 0});
  EXPECT_EQ(changes.log(), "");
  EXPECT_TRUE(RequestsOf(WBT_OP_GET_DIRECT).empty());
  EXPECT_FALSE(RequestsOf(WBT_OP_STEP_NEXT).empty());
}

// A batch is read and its owners looked up for seconds on a large file
// before its first record is counted: a key pressed meanwhile cuts that
// short, and is read in the turn it would have been one by one.
TEST_F(RepairPassTest, AKeyWaitingEndsABatchEarlyAndIsReadInItsRecordsTurn) {
  const RepairPassSettings batched = {0, false, false, false, {{0, 8, WBT_KEY_TYPE_STRING}}, true};
  RecordedChanges changes(memo_record_);
  const Outcome outcome = Run("memos 5000 100 a\n", batched, {'x', 27}, &changes);

  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(outcome.err, "\nRepoint Terminated by the User.\n");
  ExpectCounters(outcome.counters, {1, 1, 0, 0});
  EXPECT_EQ(changes.log(), "update d\0\0\0 to \a\0\0\0\n"s);
  EXPECT_LE(RequestsOf(WBT_OP_STEP_NEXT).size(), LookupBatch::kKeyPollRecords);
  EXPECT_LE(RequestsOf(WBT_OP_GET_DIRECT).size(), LookupBatch::kKeyPollRecords);
}

}  // namespace
}  // namespace repoint
