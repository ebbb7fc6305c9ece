#include "repair/journal_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace repoint {
namespace {

class JournalFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "repoint-journal-file-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    journal_ = JournalName((directory_ + "/memo.dat").c_str());
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  // A journal of an update, a skip and a purge.
  void WriteJournal() {
    JournalHeader header;
    header.key_number = 1;
    header.purge = true;
    header.old_note = {"notes.old", 4096, 200, 0x1122334455667788ull};
    header.new_note = {"notes.new", 8192, 196, 42};
    header.memo = {"memo.dat", 65536, 3, 0};
    JournalWriter writer;
    ASSERT_TRUE(writer.Begin(journal_, header));
    JournalEntry update;
    update.kind = EntryKind::kUpdate;
    update.position = 100;
    update.length = 30;
    update.tail_digest = 7;
    std::memcpy(update.old_pointer, "\x01\x02\x03\x04", 4);
    std::memcpy(update.new_pointer, "\x05\x06\x07\x08", 4);
    JournalEntry skip;
    skip.position = 200;
    skip.cause = SkipCause::kKeyValueNotUnique;
    JournalEntry purge;
    purge.kind = EntryKind::kPurge;
    purge.position = 300;
    purge.record = std::string("\x09\0\0\0orphan", 10);
    purge.length = static_cast<std::uint16_t>(purge.record.size());
    for (const JournalEntry* entry : {&update, &skip, &purge}) ASSERT_TRUE(writer.Add(*entry));
    ASSERT_TRUE(writer.Finish());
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
    damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
    Overwrite(damaged);
    EXPECT_EQ(CheckJournal(journal_, &header, &state), JournalCheck::kDamaged) << at;
  }
  for (const std::size_t length : {sound.size() - 1, sound.size() / 2, std::size_t{12}}) {
    Overwrite(sound.substr(0, length));
    EXPECT_EQ(CheckJournal(journal_, &header, &state), JournalCheck::kDamaged) << length;
  }
  Overwrite(sound + "x");
  EXPECT_EQ(CheckJournal(journal_, &header, &state), JournalCheck::kDamaged);
  std::filesystem::remove(journal_);
  EXPECT_EQ(CheckJournal(journal_, &header, &state), JournalCheck::kMissing);
}

TEST_F(JournalFileTest, TheStateChangesInPlaceAndAnUnknownStateIsDamage) {
  WriteJournal();
  JournalHeader header;
  JournalState state;
  for (const JournalState next : {JournalState::kComplete, JournalState::kUndoing,
                                  JournalState::kUndone, JournalState::kPlanned}) {
    ASSERT_TRUE(WriteJournalState(journal_, next));
    ASSERT_EQ(CheckJournal(journal_, &header, &state), JournalCheck::kSound);
    EXPECT_EQ(state, next);
  }
  std::string bytes = Bytes();
  bytes[9] = 'X';
  Overwrite(bytes);
  EXPECT_EQ(CheckJournal(journal_, &header, &state), JournalCheck::kDamaged);
}

}  // namespace
}  // namespace repoint
