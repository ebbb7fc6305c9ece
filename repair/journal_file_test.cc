/*
 * Tests the journal writer, reader, CheckJournal and WriteJournalState together on files in a
 * fresh temporary directory per test. The fixture's WriteJournal writes a three-entry journal (an
 * update, a skip and a purge) after an optional spoil hook changes its fields, and Bytes and
 * Overwrite let a test change the raw bytes afterwards. The cases cover reading back in order,
 * damage from any flipped, missing or added byte, the state word changing in place, reading
 * version 1 journals, fields out of bounds despite a matching digest, refusing links and
 * non-regular or foreign files, and the partial file being made anew.
 */
#include "repair/journal_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace repoint {
namespace {

class JournalFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place and returns null on failure; each test gets
    // its own directory, which TearDown removes.
    std::string pattern = ::testing::TempDir() + "repoint-journal-file-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    // Only the name of the memo file is needed; the memo file itself is never made.
    journal_ = JournalName((directory_ + "/memo.dat").c_str());
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  // A journal of an update, a skip and a purge, each of which `spoil` may
  // change first, as an editor who then recomputed the digest would.
  void WriteJournal(
      const std::function<void(JournalHeader&, std::vector<JournalEntry>&)>& spoil = nullptr) {
    JournalHeader header;
    header.key_number = 1;
    header.purge = true;
    // A digest with eight distinct bytes, so reading it back checks every byte's place.
    header.old_note = {"notes.old", 4096, 200, 0x1122334455667788ull};
    header.new_note = {"notes.new", 8192, 196, 42};
    header.memo = {"memo.dat", 65536, 3, 0};
    // entries[1] keeps the default kind kSkip, length 0 and tail digest 0. Positions 100, 200 and
    // 300 rise as the reader requires.
    std::vector<JournalEntry> entries(3);
    JournalEntry& update = entries[0];
    update.kind = EntryKind::kUpdate;
    update.position = 100;
    update.length = 30;
    update.tail_digest = 7;
    std::memcpy(update.old_pointer, "\x01\x02\x03\x04", 4);
    std::memcpy(update.new_pointer, "\x05\x06\x07\x08", 4);
    JournalEntry& skip = entries[1];
    skip.position = 200;
    skip.cause = SkipCause::kKeyValueNotUnique;
    JournalEntry& purge = entries[2];
    purge.kind = EntryKind::kPurge;
    purge.position = 300;
    // Ten bytes, a 4-byte pointer then "orphan", so the tail digest covers six bytes; the explicit
    // length keeps the zero bytes a plain C string would cut off.
    SetPurgedRecord(std::string("\x09\0\0\0orphan", 10), &purge);
    // The writer computes the digest itself, so any change made here still yields a journal whose
    // digest matches.
    if (spoil) spoil(header, entries);
    JournalWriter writer;
    ASSERT_TRUE(writer.Begin(journal_, header));
    for (const JournalEntry& entry : entries) ASSERT_TRUE(writer.Add(entry));
    ASSERT_TRUE(writer.Finish());
  }
  static void SetPurgedRecord(const std::string& record, JournalEntry* purge) {
    purge->record = record;
    purge->length = static_cast<std::uint16_t>(record.size());
    purge->tail_digest =
        TailDigest(reinterpret_cast<const unsigned char*>(record.data()), purge->length);
  }

  std::string Bytes() const {
    std::ifstream in(journal_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Overwrite(const std::string& bytes) const {
    std::ofstream(journal_, std::ios::binary | std::ios::trunc) << bytes;
  }

  std::string directory_;
  std::string journal_;
};

TEST_F(JournalFileTest, ReadsBackWhatWasWrittenInOrder) {
  WriteJournal();
  // Finish renamed the partial file, so none is left.
  EXPECT_FALSE(std::filesystem::exists(journal_ + ".partial"));
  JournalReader reader;
  ASSERT_EQ(reader.Open(journal_), JournalCheck::kSound);
  EXPECT_EQ(reader.state(), JournalState::kPlanned);
  EXPECT_EQ(reader.header().key_number, 1);
  EXPECT_TRUE(reader.header().purge);
  EXPECT_EQ(reader.header().old_note.digest, 0x1122334455667788ull);
  EXPECT_EQ(reader.header().new_note.name, "notes.new");
  EXPECT_EQ(reader.header().memo.records, 3u);
  JournalEntry entry;
  ASSERT_TRUE(reader.Next(&entry));
  EXPECT_EQ(entry.kind, EntryKind::kUpdate);
  EXPECT_EQ(entry.position, 100u);
  EXPECT_EQ(std::memcmp(entry.new_pointer, "\x05\x06\x07\x08", 4), 0);
  ASSERT_TRUE(reader.Next(&entry));
  EXPECT_EQ(entry.kind, EntryKind::kSkip);
  EXPECT_EQ(entry.cause, SkipCause::kKeyValueNotUnique);
  ASSERT_TRUE(reader.Next(&entry));
  EXPECT_EQ(entry.kind, EntryKind::kPurge);
  EXPECT_EQ(entry.record, std::string("\x09\0\0\0orphan", 10));
  // The fourth call meets the end record; damaged() being false shows that the count and the
  // digest matched.
  EXPECT_FALSE(reader.Next(&entry));
  EXPECT_FALSE(reader.damaged());
}

TEST_F(JournalFileTest, AnyChangedOrMissingByteIsDamage) {
  WriteJournal();
  const std::string sound = Bytes();
  JournalHeader header;
  JournalState state;
  ASSERT_EQ(CheckJournal(journal_, &header, &state), JournalCheck::kSound);
  // Every byte but the state word (8 to 15), which changes in place.
  for (std::size_t at = 0; at < sound.size(); ++at) {
    if (at >= 8 && at < 16) continue;
    std::string damaged = sound;
    // XOR with 0x20 always changes the byte, so each position is tested by one changed value.
    damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
    Overwrite(damaged);
    EXPECT_EQ(CheckJournal(journal_, &header, &state), JournalCheck::kDamaged) << at;
  }
  // One byte short leaves the stored digest incomplete, half cuts into the entries, and 12 ends
  // inside the state word.
  for (const std::size_t length : {sound.size() - 1, sound.size() / 2, std::size_t{12}}) {
    Overwrite(sound.substr(0, length));
    EXPECT_EQ(CheckJournal(journal_, &header, &state), JournalCheck::kDamaged) << length;
  }
  // One byte after the digest must be reported as bytes following the end.
  Overwrite(sound + "x");
  EXPECT_EQ(CheckJournal(journal_, &header, &state), JournalCheck::kDamaged);
  std::filesystem::remove(journal_);
  EXPECT_EQ(CheckJournal(journal_, &header, &state), JournalCheck::kMissing);
}

TEST_F(JournalFileTest, TheStateChangesInPlaceAndAnUnknownStateIsDamage) {
  WriteJournal();
  JournalHeader header;
  JournalState state;
  // The list ends with kPlanned, so each of the four words is written and read back. Each check
  // stays sound because the digest leaves the state out.
  for (const JournalState next : {JournalState::kComplete, JournalState::kUndoing,
                                  JournalState::kUndone, JournalState::kPlanned}) {
    ASSERT_TRUE(WriteJournalState(journal_, next));
    ASSERT_EQ(CheckJournal(journal_, &header, &state), JournalCheck::kSound);
    EXPECT_EQ(state, next);
  }
  std::string bytes = Bytes();
  // Byte 9 lies in the state word; one changed letter matches no known word.
  bytes[9] = 'X';
  Overwrite(bytes);
  EXPECT_EQ(CheckJournal(journal_, &header, &state), JournalCheck::kDamaged);
}

// `bytes` of a journal with its digest recomputed, as an editor would.
std::string WithDigestRecomputed(std::string bytes) {
  // Magic (8) and state (8) come before the digested bytes, and the last 8 bytes are the stored
  // digest itself, so both are left out; the new digest is stored low byte first.
  constexpr std::size_t kFromVersion = 16;
  const std::size_t digest_at = bytes.size() - 8;
  std::uint64_t digest = DigestOf(bytes.data() + kFromVersion, digest_at - kFromVersion);
  for (std::size_t i = 0; i < 8; ++i, digest >>= 8) {
    bytes[digest_at + i] = static_cast<char>(digest & 0xFF);
  }
  return bytes;
}

TEST_F(JournalFileTest, ASkipSaysWhetherItsPointerLeadsToANewNoteAndJournalsOfVersion1StillRead) {
  WriteJournal([](JournalHeader&, std::vector<JournalEntry>& entries) {
    entries[1].leads_to_new_note = true;
  });
  const std::string version2 = Bytes();
  JournalReader reader;
  JournalEntry entry;
  ASSERT_EQ(reader.Open(journal_), JournalCheck::kSound);
  ASSERT_TRUE(reader.Next(&entry) && reader.Next(&entry));
  EXPECT_EQ(entry.kind, EntryKind::kSkip);
  EXPECT_TRUE(entry.leads_to_new_note);

  // The skip's entry: kind 2, position 200, length 0, tail digest 0, cause,
  // then the mark that version 1 did not have.
  const std::size_t skip = version2.find(std::string("\x02\xc8\0\0\0", 5));
  ASSERT_NE(skip, std::string::npos);
  // The kind, position, length and tail digest (15 bytes) plus the cause byte put the mark 16
  // bytes after the entry's start.
  const std::size_t mark = skip + 1 + 4 + 2 + 8 + 1;
  ASSERT_EQ(version2[mark], '\x01');
  std::string version1 = version2;
  version1.erase(mark, 1);
  // Byte 16 is the lowest byte of the version; with the other three zero it makes version 1.
  version1[16] = '\x01';
  // Without the recomputed digest the reader would report a digest mismatch instead of testing how
  // version 1 reads.
  Overwrite(WithDigestRecomputed(version1));
  JournalReader old_reader;
  ASSERT_EQ(old_reader.Open(journal_), JournalCheck::kSound);
  std::vector<JournalEntry> entries(3);
  for (JournalEntry& read : entries) ASSERT_TRUE(old_reader.Next(&read));
  EXPECT_FALSE(old_reader.Next(&entry));
  EXPECT_FALSE(old_reader.damaged());
  EXPECT_EQ(entries[1].cause, SkipCause::kKeyValueNotUnique);
  EXPECT_FALSE(entries[1].leads_to_new_note);
  // The purge after the shortened skip still reads whole, showing the reader took no mark byte for
  // version 1.
  EXPECT_EQ(entries[2].record, std::string("\x09\0\0\0orphan", 10));

  std::string unknown_mark = version2;
  unknown_mark[mark] = '\x02';
  Overwrite(WithDigestRecomputed(unknown_mark));
  JournalHeader header;
  JournalState state;
  std::string problem;
  EXPECT_EQ(CheckJournal(journal_, &header, &state, &problem), JournalCheck::kDamaged);
  EXPECT_EQ(problem, "a skip in it says neither yes nor no on where its pointer leads");
  std::string version3 = version2;
  // A version above the one written is refused even though the digest matches.
  version3[16] = '\x03';
  Overwrite(WithDigestRecomputed(version3));
  EXPECT_EQ(CheckJournal(journal_, &header, &state, &problem), JournalCheck::kDamaged);
  EXPECT_EQ(problem, "it is of a version that this Repoint does not read");
}

// Fields that no journal of Repoint holds, in a journal whose digest
// matches: each is refused before anything uses it.
TEST_F(JournalFileTest, AFieldOutOfItsBoundsIsDamageWhateverTheDigest) {
  using Entries = std::vector<JournalEntry>;
  const struct {
    const char* name;
    std::function<void(JournalHeader&, Entries&)> spoil;
    const char* problem;
  } cases[] = {
      {"a purged record of 65535 bytes",
       [](JournalHeader&, Entries& entries) {
         // 65535 fits the 2-byte length, so the writer takes it; only the reader's record limit
         // refuses it.
         SetPurgedRecord(std::string(65535, 'x'), &entries[2]);
       },
       "a memo record in it is longer than the record limit of 63000 bytes"},
      {"an update longer than the record limit",
       [](JournalHeader&, Entries& entries) { entries[0].length = 63001; },
       "a memo record in it is longer than the record limit of 63000 bytes"},
      {"a purged record that does not match its digest",
       [](JournalHeader&, Entries& entries) { entries[2].tail_digest ^= 1; },
       "a purged memo record in it does not match its own digest"},
      {"a purge in a run without purging",
       [](JournalHeader& header, Entries&) { header.purge = false; },
       "it purges a memo record although its run was not to purge"},
      {"positions that do not rise",
       [](JournalHeader&, Entries& entries) { entries[1].position = 100; },
       "the positions of its entries do not rise"},
      {"an unknown kind",
       [](JournalHeader&, Entries& entries) { entries[1].kind = static_cast<EntryKind>(4); },
       "an entry in it is of no kind that Repoint writes"},
      {"an unknown skip cause",
       [](JournalHeader&, Entries& entries) { entries[1].cause = static_cast<SkipCause>(9); },
       "a skip in it has no cause that Repoint writes"},
      {"a key number out of range",
       [](JournalHeader& header, Entries&) { header.key_number = 300; },
       "its key number lies outside -128 to 127"},
      {"a file name too long",
       [](JournalHeader& header, Entries&) { header.old_note.name = std::string(256, 'n'); },
       "a file name in it is longer than 255 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteJournal(c.spoil);
    JournalHeader header;
    JournalState state;
    std::string problem;
    EXPECT_EQ(CheckJournal(journal_, &header, &state, &problem), JournalCheck::kDamaged);
    EXPECT_EQ(problem, c.problem);
  }
}

// Whatever stands under the journal's name is opened only when it is a
// regular file of this user that no other may write, and opening never
// waits.
TEST_F(JournalFileTest, OnlyARegularFileOfThisUserThatOthersMayNotWriteIsReadAsAJournal) {
  WriteJournal();
  const std::string sound = journal_ + ".sound";
  std::filesystem::rename(journal_, sound);
  const struct {
    const char* name;
    // A case whose make returns false is skipped, not failed.
    std::function<bool()> make;  // false: not possible for this user
    JournalCheck check;
    const char* problem;
  } cases[] = {
      {"a symbolic link to a sound journal",
       [&] {
         std::filesystem::create_symlink(sound, journal_);
         return true;
       },
       JournalCheck::kUntrusted, "it is a symbolic link"},
      {"a FIFO", [&] { return mkfifo(journal_.c_str(), 0600) == 0; }, JournalCheck::kUntrusted,
       "it is no regular file but a directory, a pipe or a device"},
      {"a directory", [&] { return std::filesystem::create_directory(journal_); },
       JournalCheck::kUntrusted, "it is no regular file but a directory, a pipe or a device"},
      {"writable by the group",
       [&] {
         std::filesystem::copy_file(sound, journal_);
         return chmod(journal_.c_str(), 0620) == 0;
       },
       JournalCheck::kUntrusted, "users other than its owner may write it"},
      {"another user's",
       [&] {
         std::filesystem::copy_file(sound, journal_);
         // Runs only when the effective user id is 0; otherwise make returns false and the case is
         // skipped.
         return geteuid() == 0 && chown(journal_.c_str(), 65534, 65534) == 0;
       },
       JournalCheck::kUntrusted, "it belongs to another user"},
      {"a name no file can have",
       [&] {
         // With ".repoint" the last name part has 258 characters. The expected kMissing with an
         // empty problem means OpenTrusted reports it as missing, not as failed.
         journal_ = JournalName((directory_ + "/" + std::string(250, 'm')).c_str());
         return true;
       },
       JournalCheck::kMissing, ""},
  };
  // The last case changes journal_, so each case restores it, and remove_all clears what the
  // previous case left (a link, a FIFO, a directory or a copy).
  const std::string name = journal_;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    journal_ = name;
    std::filesystem::remove_all(journal_);
    if (!c.make()) continue;
    JournalHeader header;
    JournalState state;
    std::string problem;
    EXPECT_EQ(CheckJournal(journal_, &header, &state, &problem), c.check);
    EXPECT_EQ(problem, c.problem);
    // WriteJournalState must refuse whatever the reader refuses, since it opens the journal the
    // same way.
    if (c.check != JournalCheck::kMissing) {
      EXPECT_FALSE(WriteJournalState(journal_, state));
    }
  }
}

// A journal is written into a file of its own making, never through a
// name that stands: a link left there leads nowhere.
TEST_F(JournalFileTest, TheTemporaryFileIsMadeAnewForItsOwnerAloneAndNeverWrittenThroughALink) {
  const std::string other = directory_ + "/other";
  std::ofstream(other) << "another file of the user's";
  // A link at the partial name leads to another file of the user's; Begin must remove the link,
  // not write through it.
  std::filesystem::create_symlink(other, journal_ + ".partial");

  WriteJournal();

  std::ifstream in(other);
  // The other file is unchanged, so the journal's bytes never went through the link.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "another file of the user's");
  EXPECT_FALSE(std::filesystem::exists(journal_ + ".partial"));
  struct stat info;
  // lstat reports a link at the journal name as a link, not as its target. A regular file with
  // mode 0600 shows the journal was made anew for its owner alone.
  ASSERT_EQ(lstat(journal_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace repoint
