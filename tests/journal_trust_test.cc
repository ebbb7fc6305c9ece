// The journal as the real repoint meets it when it is hostile: planted by
// another user, a link, a pipe, edited with its digest recomputed, or under
// a name that cannot be. Nothing of the memo file may be lost or attached to
// another note, no file but the memo file and its journal written, and no
// run may hang.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "repair/journal_file.h"
#include "tests/support/sample_files.h"

namespace repoint {
namespace {

using testing::ProcessResult;
using testing::RunProcess;
using testing::Streams;

namespace fs = std::filesystem;

const std::vector<std::string> kJournaled = {"notes.old", "notes.new", "memo.dat",
                                             "/J",        "/P",        "/S"};
const std::vector<std::string> kUndo = {"notes.old", "notes.new", "memo.dat", "/U", "/S"};
// The run without a journal.
const std::vector<std::string> kInPlace = {"notes.old", "notes.new", "memo.dat", "/P", "/S"};
constexpr char kJournal[] = "memo.dat.repoint";

// A dump's lines by position.
std::map<std::string, std::string> ByPosition(const std::string& dump) {
  std::map<std::string, std::string> lines;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    lines[line.substr(0, line.find('\t'))] = line;
  }
  return lines;
}

class JournalTrustTest : public testing::SampleFiles {
 protected:
  // Rewrites the journal with `edit` made to it and its digest made to
  // match, as one who knows the format would; its state stays.
  void EditJournal(const std::function<void(std::vector<JournalEntry>&)>& edit) {
    JournalReader reader;
    ASSERT_EQ(reader.Open(Path(kJournal)), JournalCheck::kSound);
    const JournalHeader header = reader.header();
    const JournalState state = reader.state();
    std::vector<JournalEntry> entries;
    for (JournalEntry entry; reader.Next(&entry);) entries.push_back(entry);
    ASSERT_FALSE(reader.damaged());
    edit(entries);
    JournalWriter writer;
    ASSERT_TRUE(writer.Begin(Path(kJournal), header));
    for (const JournalEntry& entry : entries) ASSERT_TRUE(writer.Add(entry));
    ASSERT_TRUE(writer.Finish());
    ASSERT_TRUE(WriteJournalState(Path(kJournal), state));
  }
  // A run that does not end within a minute is taken for one that hangs.
  ProcessResult RepointWithin(const std::vector<std::string>& arguments) {
    std::vector<std::string> limited = {"60", REPOINT_BINARY};
    limited.insert(limited.end(), arguments.begin(), arguments.end());
    return RunProcess("/usr/bin/timeout", limited, {}, Streams::kSeparate, directory_);
  }
};

// Each case puts something under the journal's name (or its temporary
// name); every run is refused, or goes on without trusting it, and no file
// but the memo file and its journal changes.
TEST_F(JournalTrustTest, WhatStandsUnderTheJournalsNameIsTrustedOnlyWhenItIsAJournalOfThisUser) {
  ASSERT_EQ(Repoint(kJournaled).exit_status, 9);
  const std::string journal = Bytes(kJournal);
  fs::rename(Path(kJournal), Path("journal.sound"));
  std::ofstream(Path("other")) << "another file of the user's";
  const struct {
    const char* name;
    std::function<bool()> plant;  // false: not possible for this user
    std::vector<std::vector<std::string>> runs;
    const char* refusal;
  } cases[] = {
      {"a journal of another user",
       [&] {
         fs::copy_file(Path("journal.sound"), Path(kJournal));
         return geteuid() == 0 && chown(Path(kJournal).c_str(), 65534, 65534) == 0;
       },
       {kJournaled, kUndo, kInPlace},
       "since it belongs to another user"},
      {"a journal that others may write",
       [&] {
         fs::copy_file(Path("journal.sound"), Path(kJournal));
         return chmod(Path(kJournal).c_str(), 0666) == 0;
       },
       {kJournaled, kUndo, kInPlace},
       "since users other than its owner may write it"},
      {"a link to a journal",
       [&] {
         fs::create_symlink("journal.sound", Path(kJournal));
         return true;
       },
       {kJournaled, kUndo, kInPlace},
       "since it is a symbolic link"},
      {"a FIFO",
       [&] { return mkfifo(Path(kJournal).c_str(), 0600) == 0; },
       {kJournaled, kUndo, kInPlace},
       "since it is no regular file but a directory, a pipe or a device"},
      {"a directory",
       [&] { return fs::create_directory(Path(kJournal)); },
       {kJournaled, kUndo, kInPlace},
       "since it is no regular file but a directory, a pipe or a device"},
  };
  const std::string memos = Bytes("memo.dat");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Path(kJournal));
    if (!c.plant()) continue;
    const std::set<std::string> names = Names();
    for (const auto& arguments : c.runs) {
      SCOPED_TRACE(arguments[3]);
      const ProcessResult run = RepointWithin(arguments);

      EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
      EXPECT_NE(run.out.find(c.refusal), std::string::npos) << run.out;
      EXPECT_TRUE(Bytes("memo.dat") == memos);
      EXPECT_EQ(Names(), names);
      EXPECT_EQ(Bytes("other"), "another file of the user's");
    }
  }
  EXPECT_TRUE(Bytes("journal.sound") == journal);
}

TEST_F(JournalTrustTest, ALinkUnderTheTemporaryNameIsReplacedAndTheFileItLeadsToUntouched) {
  std::ofstream(Path("other")) << "another file of the user's";
  fs::create_symlink(Path("other"), Path("memo.dat.repoint.partial"));

  const ProcessResult run = Repoint(kJournaled);

  EXPECT_EQ(run.exit_status, 9) << run.out << run.err;
  EXPECT_EQ(Bytes("other"), "another file of the user's");
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("memo.dat.repoint.partial"))));
  EXPECT_EQ(fs::status(Path(kJournal)).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

JournalEntry& EntryAt(std::vector<JournalEntry>& entries, std::uint32_t position) {
  for (JournalEntry& entry : entries) {
    if (entry.position == position) return entry;
  }
  ADD_FAILURE() << "no entry at " << position;
  return entries.front();
}

// An editor who knows the format and recomputes the digest: each edit makes
// one entry claim what the memo file never held. The run leaves that
// record alone and does the rest.
TEST_F(JournalTrustTest, AnEditedJournalWithItsDigestRecomputedWritesNothingTheRepairWouldNot) {
  const std::string original = Dump("memo.dat");
  fs::create_directory(Path("pristine"));
  fs::copy_file(Path("memo.dat"), Path("pristine/memo.dat"));
  ASSERT_EQ(Repoint(kJournaled).exit_status, 9);
  const std::string repaired = Dump("memo.dat");
  fs::copy_file(Path(kJournal), Path("pristine/journal"));
  // Two update entries whose records belong to different notes.
  std::uint32_t first = 0, second = 0;
  {
    JournalReader reader;
    ASSERT_EQ(reader.Open(Path(kJournal)), JournalCheck::kSound);
    unsigned char first_pointer[4] = {};
    for (JournalEntry entry; reader.Next(&entry) && second == 0;) {
      if (entry.kind != EntryKind::kUpdate) continue;
      if (first == 0) {
        first = entry.position;
        std::memcpy(first_pointer, entry.old_pointer, 4);
      } else if (std::memcmp(entry.old_pointer, first_pointer, 4) != 0) {
        second = entry.position;
      }
    }
  }
  ASSERT_NE(second, 0u);
  const std::string at_first = std::to_string(first);

  // An undo told that the first record held the second's old pointer.
  EditJournal([&](std::vector<JournalEntry>& entries) {
    std::memcpy(EntryAt(entries, first).old_pointer, EntryAt(entries, second).old_pointer, 4);
  });
  ProcessResult run = Repoint(kUndo);
  EXPECT_EQ(run.exit_status, 9) << run.out << run.err;
  EXPECT_NE(run.err.find("Would Get an Old Pointer That the Note Files Do Not Give -- Left Alone"),
            std::string::npos)
      << run.err;
  std::map<std::string, std::string> expected = ByPosition(original);
  expected[at_first] = ByPosition(repaired)[at_first];
  std::size_t compared = 0;
  for (const auto& [position, line] : ByPosition(Dump("memo.dat"))) {
    if (expected.count(position) == 0) continue;  // purged, put back at a new position
    EXPECT_EQ(line, expected[position]) << position;
    ++compared;
  }
  EXPECT_GT(compared, 1000u);

  // A repair told to give the first record the second's new pointer.
  fs::copy_file(Path("pristine/memo.dat"), Path("memo.dat"), fs::copy_options::overwrite_existing);
  fs::copy_file(Path("pristine/journal"), Path(kJournal), fs::copy_options::overwrite_existing);
  EditJournal([&](std::vector<JournalEntry>& entries) {
    std::memcpy(EntryAt(entries, first).new_pointer, EntryAt(entries, second).new_pointer, 4);
  });
  run = Repoint(kJournaled);
  EXPECT_NE(run.err.find("Would Get a Pointer That the Note Files Do Not Give -- Left Alone"),
            std::string::npos)
      << run.err;
  expected = ByPosition(repaired);
  expected[at_first] = ByPosition(original)[at_first];
  EXPECT_EQ(ByPosition(Dump("memo.dat")), expected);

  // An undo told of a purged record that never was, whose pointer leads to
  // a note of the old note file: no repair purges such a record.
  fs::copy_file(Path("pristine/journal"), Path(kJournal), fs::copy_options::overwrite_existing);
  EditJournal([&](std::vector<JournalEntry>& entries) {
    JournalEntry invented = EntryAt(entries, first);
    invented.kind = EntryKind::kPurge;
    invented.position = entries.back().position + 1;
    invented.record =
        std::string(reinterpret_cast<const char*>(invented.old_pointer), 4) + "never was";
    invented.length = static_cast<std::uint16_t>(invented.record.size());
    invented.tail_digest =
        TailDigest(reinterpret_cast<const unsigned char*>(invented.record.data()), invented.length);
    entries.push_back(invented);
  });
  run = Repoint(kUndo);
  EXPECT_NE(run.err.find("Has an Owner in the Old Note File, so the Repair Never Purged It -- Not "
                         "Inserted"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("Inserted Again at New Position"), std::string::npos) << run.err;
  EXPECT_EQ(Dump("memo.dat").find("never was"), std::string::npos);
}

// The checks of a journal read back from the disk hold every genuine entry,
// on a key whose values notes share too (the name, key 1): a resume ends
// as the uninterrupted run did, and an undo puts every record back.
TEST_F(JournalTrustTest, AGenuineJournalOnAKeyWithDuplicatesIsResumedAndUndoneWhole) {
  const std::vector<std::string> journaled = {"notes.old", "notes.new", "memo.dat",
                                              "/J",        "/K1",       "/P"};
  const std::string original = Dump("memo.dat");
  fs::copy_file(Path("memo.dat"), Path("memo.pristine"));
  ASSERT_EQ(Repoint(journaled).exit_status, 9);
  const std::string repaired = Dump("memo.dat");

  fs::copy_file(Path("memo.pristine"), Path("memo.dat"), fs::copy_options::overwrite_existing);
  const ProcessResult resumed = Repoint(journaled);
  EXPECT_EQ(resumed.exit_status, 9) << resumed.out << resumed.err;
  EXPECT_EQ(resumed.err.find("Left Alone"), std::string::npos) << resumed.err;
  EXPECT_EQ(Dump("memo.dat"), repaired);

  const ProcessResult undone = Repoint(kUndo);
  EXPECT_EQ(undone.exit_status, 9) << undone.out << undone.err;
  EXPECT_EQ(undone.err.find("Left Alone"), std::string::npos) << undone.err;
  EXPECT_EQ(undone.err.find("Not Inserted"), std::string::npos) << undone.err;
  const std::map<std::string, std::string> before = ByPosition(original);
  std::size_t compared = 0;
  for (const auto& [position, line] : ByPosition(Dump("memo.dat"))) {
    if (before.count(position) == 0) continue;  // purged, put back at a new position
    EXPECT_EQ(line, before.at(position)) << position;
    ++compared;
  }
  EXPECT_GT(compared, 1000u);
}

TEST_F(JournalTrustTest, APurgedRecordLongerThanTheRecordLimitIsRefusedBeforeAnyUse) {
  ASSERT_EQ(Repoint(kJournaled).exit_status, 9);
  EditJournal([](std::vector<JournalEntry>& entries) {
    for (JournalEntry& entry : entries) {
      if (entry.kind != EntryKind::kPurge) continue;
      entry.record.resize(65535, 'x');
      entry.length = 65535;
      entry.tail_digest =
          TailDigest(reinterpret_cast<const unsigned char*>(entry.record.data()), entry.length);
      return;
    }
    FAIL() << "nothing purged";
  });
  const std::string memos = Bytes("memo.dat");

  const ProcessResult run = Repoint(kUndo);

  EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("The journal memo.dat.repoint is damaged (a memo record in it is longer "
                         "than the record limit of 63000 bytes)"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(Bytes("memo.dat") == memos);
}

// A memo file whose journal's name no file can have: the journaled run
// says so; the run without a journal is not refused over a journal that
// cannot be there.
TEST_F(JournalTrustTest, AJournalNameThatCannotBeIsReportedAsWhatItIs) {
  const std::string memo(250, 'm');
  fs::rename(Path("memo.dat"), Path(memo));

  const ProcessResult journaled = Repoint({"notes.old", "notes.new", memo, "/J", "/S"});
  const ProcessResult in_place = Repoint({"notes.old", "notes.new", memo, "/I", "/S"});

  EXPECT_EQ(journaled.exit_status, 1) << journaled.out << journaled.err;
  EXPECT_NE(journaled.out.find("cannot be written beside the memo file (File name too long); "
                               "nothing was changed"),
            std::string::npos)
      << journaled.out;
  EXPECT_NE(in_place.exit_status, 1) << in_place.out << in_place.err;
  EXPECT_EQ(in_place.out.find("journal"), std::string::npos) << in_place.out;
}

}  // namespace
}  // namespace repoint
