// The real repoint on real files of the embedded record manager, made and
// inspected with the real recmgr.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_process.h"
#include "tools/escape.h"

namespace repoint {
namespace {

using testing::ProcessResult;
using testing::RunProcess;
using testing::Streams;

constexpr char kStartLines[] = "Updating Data File memo.dat...\nPress <Esc> to Abort...\n";
// Each message with a status, and the line that says it in words.
constexpr char kSkippedMessage[] =
    "\nNew Primary Record Lookup Failed with Status 4 -- Ignoring Memo Record.\n"
    "repoint: cannot look up a key value in notes.new: status 4 (key value not found)\n";
constexpr char kPurgedMessage[] =
    "\nOld Primary Record Lookup Failed with Status 43 -- Deleting Orphaned Memo Record\n"
    "repoint: cannot read the record at a position of notes.old: status 43 (no record at that "
    "position)\n";

// One line of `recmgr owners`: the memo record's position, and its owner's
// key value, or none.
struct Owner {
  std::string line;
  std::string position;
  bool found;
  std::string key;  // the note id, as owners shows an integer: its number
};

// One record of `recmgr dump`.
struct Record {
  std::string position;
  std::string bytes;  // decoded
};

enum class Fate { kUpdated, kOrphan, kOwnerDropped };

// Bytes 0-3, little-endian, as a decimal: a note's id as owners shows it,
// a memo's pointer as dump shows a position.
std::string First4(const std::string& bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return std::to_string(value);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Decoded(const std::string& text) {
  std::string bytes, error;
  EXPECT_TRUE(recmgr::Unescape(text, &bytes, &error)) << error;
  return bytes;
}

std::string Summary(std::size_t scanned, std::size_t updated, std::size_t skipped,
                    std::size_t purged) {
  return "Indicated Record Count = " + std::to_string(scanned) +
         "\nUpdating...\nRepoint Run Completed!\nTerminating Status: 9\n"
         "(This is a normal EndOfFile condition.)\nRecords Scanned: " +
         std::to_string(scanned) + "\nRecords Updated: " + std::to_string(updated) +
         "\nRecords Skipped: " + std::to_string(skipped) +
         "\nOrphans Purged : " + std::to_string(purged) + "\n";
}

// What a journaled run adds on the error stream behind the messages of its
// plan: the journal's line between the plan's walk and the changes' walk.
std::string JournaledEnd(std::size_t memos) {
  return "100%\nJournal memo.dat.repoint written with " + std::to_string(memos) +
         " memo records; changing the memo file.\n100%";
}

class RepairEndToEndTest : public ::testing::Test {
 protected:
  struct SampleSize {
    int notes, memos;
  };
  virtual SampleSize Sample() const { return {200, 1000}; }

  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "repoint-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    const ProcessResult sample =
        Recmgr({"sample", directory_, "--notes", std::to_string(Sample().notes), "--memos",
                std::to_string(Sample().memos)});
    ASSERT_EQ(sample.exit_status, 0) << sample.err;
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  ProcessResult Recmgr(const std::vector<std::string>& arguments) {
    return RunProcess(RECMGR_BINARY, arguments, {}, Streams::kSeparate, directory_);
  }
  ProcessResult Repoint(const std::vector<std::string>& arguments) {
    return RunProcess(REPOINT_BINARY, arguments, {}, Streams::kSeparate, directory_);
  }

  // Each memo record's owner in `note_file`, shown by its value on key 0,
  // the note id.
  std::vector<Owner> Owners(const std::string& note_file) {
    const ProcessResult run = Recmgr({"owners", "memo.dat", note_file, "--key", "0"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    std::vector<Owner> owners;
    for (const std::string& line : Lines(run.out)) {
      const std::size_t tab = line.find('\t');
      const std::string rest = line.substr(tab + 1);
      const bool found = rest.find('\t') == std::string::npos;
      owners.push_back({line, line.substr(0, tab), found, found ? rest : ""});
    }
    return owners;
  }

  std::vector<Record> Dump(const std::string& file) {
    const ProcessResult run = Recmgr({"dump", file});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    std::vector<Record> records;
    for (const std::string& line : Lines(run.out)) {
      const std::size_t tab = line.find('\t');
      records.push_back({line.substr(0, tab), Decoded(line.substr(tab + 1))});
    }
    return records;
  }

  // What the repair must do with each memo record, in physical order, found
  // from the files themselves: the note id is key 0, bytes 0-3 of a note.
  std::vector<Fate> ExpectedFates() {
    std::set<std::string> new_ids;
    for (const Record& note : Dump("notes.new")) new_ids.insert(First4(note.bytes));
    std::vector<Fate> fates;
    for (const Owner& owner : Owners("notes.old")) {
      fates.push_back(!owner.found               ? Fate::kOrphan
                      : new_ids.count(owner.key) ? Fate::kUpdated
                                                 : Fate::kOwnerDropped);
    }
    return fates;
  }

  // The line after the summary of a journaled run: of the memo records
  // that it skips (`fates` that `purge` does not delete), those whose
  // pointer is a position in the new note file, on a line of its own;
  // empty when there are none.
  std::string SkipsIntoNewNotesLine(const std::vector<Fate>& fates,
                                    const std::vector<Record>& memos, bool purge) {
    std::set<std::string> new_positions;
    for (const Record& note : Dump("notes.new")) new_positions.insert(note.position);
    std::size_t skipped = 0, misleading = 0;
    for (std::size_t i = 0; i < fates.size(); ++i) {
      if (fates[i] == Fate::kUpdated || (purge && fates[i] == Fate::kOrphan)) continue;
      ++skipped;
      misleading += new_positions.count(First4(memos[i].bytes));
    }
    if (misleading == 0) return "";
    // Built by appending: GCC 12 at -O3 warns (-Wrestrict) on a literal
    // added in front of a temporary string.
    std::string line = "\n";
    line += std::to_string(misleading);
    return line + " of the " + std::to_string(skipped) +
           " skipped memo records keep a pointer that is also the position of a note in the new "
           "note file notes.new, so they now read as that note's memos; no pointer was changed. "
           "\"recmgr owners memo.dat notes.new --skipped memo.dat.repoint\" lists them; the "
           "README's \"Skipped memos that point at other notes\" says what to do.\n";
  }

  std::string Bytes(const std::string& file) {
    std::ifstream in(directory_ + "/" + file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  void ExpectAllFilesSound() {
    for (const char* file : {"notes.old", "notes.new", "memo.dat"}) {
      const ProcessResult check = Recmgr({"check", file});
      EXPECT_EQ(check.exit_status, 0) << file << ": " << check.out << check.err;
    }
  }

  // A plain run: every memo whose owner is in both note files points at it
  // in the new one, and every other memo is left as it was. `misleading`,
  // when given, receives how many of those left now lead to a note of the
  // new note file.
  void ExpectEveryMemoRepointedThatCanBe(std::size_t* misleading = nullptr) {
    const std::vector<Fate> fates = ExpectedFates();
    const std::vector<Owner> before = Owners("notes.old");
    const std::vector<Record> memos_before = Dump("memo.dat");
    std::size_t updated = 0, orphans = 0;
    std::string messages;
    for (const Fate fate : fates) {
      updated += fate == Fate::kUpdated;
      orphans += fate == Fate::kOrphan;
      if (fate == Fate::kOwnerDropped) messages += kSkippedMessage;
    }
    ASSERT_GT(updated, 0u);
    ASSERT_GT(orphans, 0u);
    ASSERT_LT(updated + orphans, fates.size());  // some owners were dropped

    const ProcessResult run = Repoint({"notes.old", "notes.new", "memo.dat", "/S"});

    EXPECT_EQ(run.exit_status, 9);
    EXPECT_EQ(run.out, Summary(fates.size(), updated, fates.size() - updated, 0));
    EXPECT_EQ(run.err, kStartLines + messages + JournaledEnd(fates.size()) +
                           SkipsIntoNewNotesLine(fates, memos_before, false));
    const std::vector<Owner> after = Owners("notes.new");
    const std::vector<Record> memos_after = Dump("memo.dat");
    ASSERT_EQ(after.size(), before.size());
    ASSERT_EQ(memos_after.size(), memos_before.size());
    for (std::size_t i = 0; i < fates.size(); ++i) {
      SCOPED_TRACE("memo record at " + memos_before[i].position);
      EXPECT_EQ(memos_after[i].position, memos_before[i].position);
      EXPECT_EQ(memos_after[i].bytes.size(), memos_before[i].bytes.size());
      EXPECT_EQ(memos_after[i].bytes.substr(4), memos_before[i].bytes.substr(4));
      if (fates[i] == Fate::kUpdated) {
        EXPECT_EQ(after[i].line, before[i].line);
      } else {
        EXPECT_EQ(memos_after[i].bytes, memos_before[i].bytes);
      }
    }

    // The skipped memo records, as the journal has them; with the new note
    // file, those with an owner there are the ones that now mislead.
    const ProcessResult skipped =
        Recmgr({"owners", "memo.dat", "notes.new", "--key", "0", "--skipped", "memo.dat.repoint"});
    EXPECT_EQ(skipped.exit_status, 0) << skipped.err;
    std::string expected_lines;
    std::size_t with_owner = 0;
    for (std::size_t i = 0; i < fates.size(); ++i) {
      if (fates[i] == Fate::kUpdated) continue;
      expected_lines += after[i].line + "\n";
      with_owner += after[i].found;
    }
    EXPECT_EQ(skipped.out, expected_lines);
    EXPECT_NE(skipped.err.find(std::to_string(fates.size() - updated) + " memo records: " +
                               std::to_string(with_owner) + " with an owner in notes.new"),
              std::string::npos)
        << skipped.err;
    ExpectAllFilesSound();
    if (misleading != nullptr) *misleading = with_owner;
  }

  std::string directory_;
};

TEST_F(RepairEndToEndTest, RepointsEveryMemoWhoseOwnerIsInBothNoteFilesAndLeavesTheRestAlone) {
  ExpectEveryMemoRepointedThatCanBe();
}

// Large enough that the record manager reads the note files ahead (its caches
// have missed 1,024 lookups) and sets the memo file's index aside (4,096
// writes): the run must come out the same.
class LargeSampleRepairTest : public RepairEndToEndTest {
 protected:
  SampleSize Sample() const override { return {3000, 12000}; }
};

TEST_F(LargeSampleRepairTest, RepointsEveryMemoWhoseOwnerIsInBothNoteFilesAndLeavesTheRestAlone) {
  // Enough skipped memo records that some keep a pointer into the new note
  // file.
  std::size_t misleading = 0;
  ExpectEveryMemoRepointedThatCanBe(&misleading);
  EXPECT_GT(misleading, 0u);
}

// The default run reads both note files whole and finds most owners in
// memory; what it finds must be what the in-place run's requests find, one
// memo record at a time: on the sample's integer key, and on a
// case-insensitive name whose case the new note file changed, so that no
// note there has the same bytes, while Get Equal finds it all the same.
TEST_F(RepairEndToEndTest, OwnersFoundInMemoryAreTheOwnersThatTheRequestsFind) {
  const std::string names = directory_ + "/names";
  std::filesystem::create_directory(names);
  const auto in_names = [&](const std::vector<std::string>& arguments) {
    const ProcessResult run = RunProcess(RECMGR_BINARY, arguments, {}, Streams::kSeparate, names);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    return run.out;
  };
  const auto load = [&](const std::string& file, const std::string& lines) {
    std::ofstream(names + "/" + file + ".lines") << lines;
    in_names({"load", file, file + ".lines"});
  };
  for (const char* file : {"notes.old", "notes.new"}) {
    in_names({"create", file, "--key", "0:8:string:nocase", "--record-length", "12"});
  }
  in_names({"create", "memo.dat", "--key", "0:4:unsigned:dup,mod"});
  load("notes.old", "Alpha   note\nBeta    note\nGamma   note\nDelta   note\nEpsilon note\n");
  // Another order, so other positions; Beta's and Gamma's case changed,
  // Delta gone.
  load("notes.new", "Epsilon note\nGAMMA   note\nbeta    note\nAlpha   note\n");
  std::vector<std::uint32_t> pointers;
  for (const std::string& line : Lines(in_names({"dump", "notes.old"}))) {
    pointers.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(0, line.find('\t')))));
  }
  ASSERT_EQ(pointers.size(), 5u);
  pointers.push_back(1);  // no note there
  std::string memos;
  for (std::size_t i = 0; i < 3 * pointers.size(); ++i) {
    const std::uint32_t pointer = pointers[i % pointers.size()];
    char escaped[20];
    std::snprintf(escaped, sizeof escaped, "\\x%02x\\x%02x\\x%02x\\x%02x", pointer & 0xff,
                  pointer >> 8 & 0xff, pointer >> 16 & 0xff, pointer >> 24);
    memos += std::string(escaped) + "memo " + std::to_string(i) + "\n";
  }
  load("memo.dat", memos);

  for (const std::string& set : {directory_, names}) {
    SCOPED_TRACE(set);
    std::filesystem::create_directory(set + "/in-place");
    for (const char* file : {"notes.old", "notes.new", "memo.dat"}) {
      std::filesystem::copy_file(set + "/" + file, set + "/in-place/" + file);
    }
    const ProcessResult in_place =
        RunProcess(REPOINT_BINARY, {"notes.old", "notes.new", "memo.dat", "/I", "/S"}, {},
                   Streams::kSeparate, set + "/in-place");
    const ProcessResult run = RunProcess(
        REPOINT_BINARY, {"notes.old", "notes.new", "memo.dat", "/S"}, {}, Streams::kSeparate, set);

    EXPECT_EQ(run.exit_status, 9) << run.err;
    EXPECT_EQ(run.out, in_place.out);
    EXPECT_EQ(Recmgr({"dump", set + "/memo.dat"}).out,
              Recmgr({"dump", set + "/in-place/memo.dat"}).out);
    if (set == names) {
      // Alpha, Beta, Gamma and Epsilon, three memo records each.
      EXPECT_NE(run.out.find("Records Updated: 12\n"), std::string::npos) << run.out;
    }
  }
}

TEST_F(RepairEndToEndTest, PurgingDeletesExactlyTheOrphans) {
  const std::vector<Fate> fates = ExpectedFates();
  const std::vector<Record> memos_before = Dump("memo.dat");
  std::size_t updated = 0, orphans = 0;
  std::string messages;
  std::vector<std::string> kept_positions;
  for (std::size_t i = 0; i < fates.size(); ++i) {
    updated += fates[i] == Fate::kUpdated;
    orphans += fates[i] == Fate::kOrphan;
    if (fates[i] == Fate::kOrphan) messages += kPurgedMessage;
    if (fates[i] == Fate::kOwnerDropped) messages += kSkippedMessage;
    if (fates[i] != Fate::kOrphan) kept_positions.push_back(memos_before[i].position);
  }

  const ProcessResult run = Repoint({"notes.old", "notes.new", "memo.dat", "-s", "/p"});

  EXPECT_EQ(run.exit_status, 9);
  EXPECT_EQ(run.out, Summary(fates.size(), updated, fates.size() - updated - orphans, orphans));
  EXPECT_EQ(run.err, kStartLines + messages + JournaledEnd(fates.size()) +
                         SkipsIntoNewNotesLine(fates, memos_before, true));
  std::vector<std::string> positions_after;
  for (const Record& memo : Dump("memo.dat")) positions_after.push_back(memo.position);
  EXPECT_EQ(positions_after, kept_positions);
  ExpectAllFilesSound();
}

TEST_F(RepairEndToEndTest, SuperDebugTracesOneLineForEveryRequest) {
  const std::vector<Fate> fates = ExpectedFates();
  std::size_t updated = 0, orphans = 0;
  for (const Fate fate : fates) {
    updated += fate == Fate::kUpdated;
    orphans += fate == Fate::kOrphan;
  }
  const std::size_t memos = fates.size();
  // Opens, the memo file's Stat and the note files' Stats (their keys must
  // match); a step per memo and the last; Get Direct per memo, Get Equal per
  // owner found, Get Position and Update per repaired memo, Get Direct in
  // the new note file per skipped memo; Closes, Reset and Stop.
  const std::size_t requests =
      3 + 1 + 2 + (memos + 1) + memos + (memos - orphans) + 2 * updated + (memos - updated) + 3 + 2;

  const ProcessResult run = Repoint({"notes.old", "notes.new", "memo.dat", "/I", "/S", "/DD"});

  EXPECT_EQ(run.exit_status, 9);
  // "Updating..." leaves the first trace of the pass on its line.
  std::size_t traces = 0;
  for (std::size_t at = run.out.find("Op: "); at != std::string::npos;
       at = run.out.find("Op: ", at + 1)) {
    unsigned operation = 0, length = 0;
    int key_number = 0, status = 0, end = 0;
    const int fields =
        std::sscanf(run.out.c_str() + at, "Op: %u, Buflen: %u, KeyNum: %d Status: %d%n", &operation,
                    &length, &key_number, &status, &end);
    EXPECT_EQ(fields, 4) << run.out.substr(at, 60);
    EXPECT_EQ(run.out[at + static_cast<std::size_t>(end)], '\n');
    ++traces;
  }
  EXPECT_EQ(traces, requests);
  EXPECT_NE(run.out.find("Op: 15, Buflen: 33236, KeyNum: -1 Status: 0\n"), std::string::npos);
}

// Each mistake is refused before the first change, with a sentence naming
// the file or option, and every file stays as it was.
TEST_F(RepairEndToEndTest, MistakesOnTheCommandLineAreRefusedBeforeTheFirstChange) {
  ASSERT_EQ(link((directory_ + "/notes.new").c_str(), (directory_ + "/alias.dat").c_str()), 0);
  ASSERT_EQ(symlink("notes.old", (directory_ + "/old.link").c_str()), 0);
  // Key 1 a string of 20 bytes rather than 24.
  ASSERT_EQ(Recmgr({"create", "other.new", "--record-length", "28", "--key", "0:4:unsigned",
                    "--key", "4:20:string:dup"})
                .exit_status,
            0);
  const struct {
    std::vector<std::string> arguments;
    int exit_status;
    const char* out;
  } cases[] = {
      {{"notes.old", "notes.new", "notes.old", "/P"},
       1,
       "The memo file notes.old is the same file as the old note file notes.old: repairing it "
       "would overwrite the notes it is repaired from; no file was opened.\n"},
      {{"notes.old", "notes.new", "alias.dat"},
       1,
       "The memo file alias.dat is the same file as the new note file notes.new: repairing it "
       "would overwrite the notes it is repaired from; no file was opened.\n"},
      {{"notes.old", "notes.old", "memo.dat", "/P"},
       1,
       "The old note file notes.old and the new note file notes.old are the same file: a repair "
       "reads each owner's old position in the note table as it was before the rebuild and its "
       "new position in the rebuilt one, so it needs both; no file was opened. Give the copy "
       "from before the rebuild as the old note file.\n"},
      {{"old.link", ".//notes.old", "memo.dat", "/I"},
       1,
       "The old note file old.link and the new note file .//notes.old are the same file: a "
       "repair reads each owner's old position in the note table as it was before the rebuild "
       "and its new position in the rebuilt one, so it needs both; no file was opened. Give the "
       "copy from before the rebuild as the old note file.\n"},
      {{"notes.old", "notes.new", "memo.dat", "/K5"},
       6,
       "Key number 5 is not defined in the old note file notes.old, so owners cannot be matched "
       "on it; no memo record was changed.\n"},
      {{"notes.old", "notes.new", "memo.dat", "/K257"},
       1,
       "The key number 257 given with /K is outside -128 to 127, the key numbers that a request "
       "to the record manager can carry; no file was opened.\n"},
      {{"notes.old", "other.new", "memo.dat", "/K1", "/P"},
       1,
       "Key number 1 is defined differently in the old note file notes.old and the new note file "
       "other.new (the position, length or type of its segments differ), so owners cannot be "
       "matched on it; no memo record was changed.\n"},
  };
  std::vector<std::vector<Record>> before;
  for (const char* file : {"notes.old", "notes.new", "memo.dat"}) before.push_back(Dump(file));
  for (const auto& c : cases) {
    const ProcessResult run = Repoint(c.arguments);
    EXPECT_EQ(run.exit_status, c.exit_status) << c.arguments[2] << c.arguments.back();
    EXPECT_EQ(run.out, c.out);
  }
  std::size_t i = 0;
  for (const char* file : {"notes.old", "notes.new", "memo.dat"}) {
    const std::vector<Record> after = Dump(file);
    ASSERT_EQ(after.size(), before[i].size()) << file;
    for (std::size_t r = 0; r < after.size(); ++r) {
      EXPECT_EQ(after[r].position + after[r].bytes, before[i][r].position + before[i][r].bytes);
    }
    ++i;
  }
}

TEST_F(RepairEndToEndTest, AnArgumentThatIsNoOptionIsRefusedBeforeAnyFileIsOpened) {
  const std::string memo_before = Bytes("memo.dat");
  for (const char* argument : {"/preview", "/K", "/K1x", "--key=1", "/P/S", "N", "/M"}) {
    const ProcessResult run = Repoint({"notes.old", "notes.new", "memo.dat", "/S", argument});
    EXPECT_EQ(run.exit_status, 1) << argument;
    EXPECT_EQ(run.out.rfind(std::string("The argument \"") + argument + "\" ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("; no file was opened.\n\nUsage:  REPOINT"), std::string::npos);
    EXPECT_EQ(run.err, "") << argument;
  }
  const ProcessResult fourth =
      Repoint({"notes.old", "notes.new", "memo.dat", "/K0", "/P", "/S", "/D", "/J"});
  EXPECT_EQ(fourth.exit_status, 1);
  EXPECT_EQ(fourth.out.rfind("The argument \"/D\" is a fourth of the options", 0), 0u);
  EXPECT_EQ(Bytes("memo.dat"), memo_before);

  for (const char* help : {"--help", "-h", "/?"}) {
    const ProcessResult run = Repoint({"notes.old", "notes.new", "memo.dat", "/P", help});
    EXPECT_EQ(run.exit_status, 0) << help;
    EXPECT_EQ(run.out.rfind("\nUsage:  REPOINT OldNoteFile", 0), 0u) << help;
    EXPECT_NE(run.out.find("Use the /N option"), std::string::npos);
    EXPECT_EQ(run.err, "");
  }
  const ProcessResult version = Repoint({"notes.old", "notes.new", "memo.dat", "--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, "repoint " REPOINT_VERSION "\n");
  EXPECT_EQ(Bytes("memo.dat"), memo_before);

  // /J, /N and the like come on top of three counted options.
  const ProcessResult preview =
      Repoint({"notes.old", "notes.new", "memo.dat", "/K0", "/P", "/S", "/N", "/J"});
  EXPECT_EQ(preview.exit_status, 9) << preview.out << preview.err;
  EXPECT_EQ(Bytes("memo.dat"), memo_before);
}

TEST_F(RepairEndToEndTest, OnAKeyWithDuplicatesNoMemoIsAttachedToANoteOtherThanItsOwner) {
  const std::vector<Owner> before = Owners("notes.old");
  const std::vector<Record> memos_before = Dump("memo.dat");

  // Key 1, the name, is shared by many notes.
  const ProcessResult run = Repoint({"notes.old", "notes.new", "memo.dat", "/K1", "/S"});

  EXPECT_EQ(run.exit_status, 9);
  std::size_t ambiguous = 0;
  for (const char* file : {"Old", "New"}) {
    const std::string not_unique =
        std::string("\nKey Value Not Unique in ") + file + " Note File -- Ignoring Memo Record.\n";
    for (std::size_t at = run.err.find(not_unique); at != std::string::npos;
         at = run.err.find(not_unique, at + 1)) {
      ++ambiguous;
    }
  }
  const std::vector<Owner> after = Owners("notes.new");
  const std::vector<Record> memos_after = Dump("memo.dat");
  ASSERT_EQ(memos_after.size(), memos_before.size());
  std::size_t changed = 0;
  for (std::size_t i = 0; i < memos_after.size(); ++i) {
    if (memos_after[i].bytes == memos_before[i].bytes) continue;
    ++changed;
    EXPECT_EQ(after[i].line, before[i].line) << "memo record at " + memos_before[i].position;
  }
  EXPECT_GT(ambiguous, memos_before.size() / 2);
  EXPECT_GT(changed, 0u);
  EXPECT_NE(run.out.find("Records Updated: " + std::to_string(changed) + "\n"), std::string::npos)
      << run.out;
  ExpectAllFilesSound();
}

TEST_F(RepairEndToEndTest, APreviewChangesNoByteAndCountsWhatTheRunThenDoes) {
  const std::vector<Fate> fates = ExpectedFates();
  std::size_t dropped = 0;
  for (const Fate fate : fates) dropped += fate == Fate::kOwnerDropped;
  const std::vector<std::string> files = {"notes.old", "notes.new", "memo.dat"};
  std::vector<std::string> bytes_before;
  for (const std::string& file : files) bytes_before.push_back(Bytes(file));

  const ProcessResult preview = Repoint({"notes.old", "notes.new", "memo.dat", "/N", "/P", "/S"});

  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_TRUE(Bytes(files[i]) == bytes_before[i]) << files[i] << " changed";
  }
  const ProcessResult run = Repoint({"notes.old", "notes.new", "memo.dat", "/I", "/P", "/S"});
  EXPECT_EQ(preview.exit_status, run.exit_status);
  EXPECT_EQ(preview.out, run.out + "Skipped by cause: 0 owner missing in the old note file, " +
                             std::to_string(dropped) +
                             " key value missing in the new note file, 0 key value not unique, 0 "
                             "other status\n");
  EXPECT_EQ(
      preview.err,
      "Preview (/N): nothing will be changed; all three files are opened read-only.\n" + run.err);
  EXPECT_NE(Bytes("memo.dat"), bytes_before[2]);
}

TEST_F(RepairEndToEndTest, FilesThatCannotBeOpenedEndTheRunWithTheirStatus) {
  std::ofstream(directory_ + "/plain.txt") << "not a record manager file\n";
  const struct {
    std::vector<std::string> arguments;
    int exit_status;
    const char* out;
    const char* err;
  } cases[] = {
      {{"notes.old", "notes.new", "missing.dat"},
       12,
       "Unable to Open Files - Status 12\n",
       "Updating Data File missing.dat...\nPress <Esc> to Abort...\n"
       "repoint: cannot open missing.dat: status 12 (file not found)\n"},
      {{"plain.txt", "notes.new", "memo.dat"},
       30,
       "Unable to Open Files - Status 30\n",
       "Updating Data File memo.dat...\nPress <Esc> to Abort...\nplain.txt: Not a Btrieve File\n"
       "repoint: cannot open plain.txt: status 30 (not a file of this record manager)\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult run = Repoint(c.arguments);
    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
  ExpectAllFilesSound();
}

}  // namespace
}  // namespace repoint
