// recmgr end to end: the real binary (its path comes from the build as
// RECMGR_BINARY) on real files of the record manager.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/wbtrv32.h"
#include "tools/escape.h"

// Passed to posix_spawn so the child runs with the test's environment.
extern char** environ;

namespace recmgr {
namespace {

namespace fs = std::filesystem;

// exit_status stays -1 when the spawn fails or when the child does not exit normally.
struct RunResult {
  int exit_status = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary ofstream is flushed and closed at the end of the full expression, so the file is
// complete when the function returns.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class RecmgrTest : public testing::Test {
 protected:
  // Makes one temporary directory for the whole suite and builds a sample there once, with a fixed
  // seed. Many tests read sample/ and the counts it printed.
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/recmgr_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // Freed in TearDownTestSuite after the directory tree is removed.
    suite_dir_ = new fs::path(pattern);
    const RunResult sample =
        Recmgr({"sample", Path("sample"), "--notes", "300", "--memos", "3000", "--gaps", "30",
                "--dropped", "12", "--orphans", "25", "--seed", "5"});
    ASSERT_EQ(sample.exit_status, 0) << sample.err;
    *sample_output_ = sample.out;
  }

  static void TearDownTestSuite() {
    fs::remove_all(*suite_dir_);
    delete suite_dir_;
  }

  static std::string Path(const std::string& name) { return (*suite_dir_ / name).string(); }

  // Runs recmgr with `args`, `input` on its standard input.
  static RunResult Recmgr(const std::vector<std::string>& args, const std::string& input = "") {
    // Each run gets fresh file names from the runs_ counter. The child's standard input, output
    // and error go through files rather than pipes, so its output cannot fill a pipe and block it.
    const std::string base = Path("run" + std::to_string(runs_++));
    WriteFile(base + ".in", input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, descriptors 0, 1 and 2 are redirected to the three files. The output files are
    // created or truncated with mode 0600.
    posix_spawn_file_actions_addopen(&actions, 0, (base + ".in").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (base + ".out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (base + ".err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> words = {RECMGR_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // posix_spawn takes mutable char pointers. words owns the strings and outlives the call.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    RunResult run;
    pid_t pid = 0;
    // If the spawn fails, there is no wait and exit_status stays -1, but the output files are
    // still read.
    if (posix_spawn(&pid, RECMGR_BINARY, &actions, nullptr, argv.data(), environ) == 0) {
      int wait_status = 0;
      waitpid(pid, &wait_status, 0);
      // A child killed by a signal also yields -1.
      run.exit_status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = ReadFile(base + ".out");
    run.err = ReadFile(base + ".err");
    // Removing the run's files keeps repeated runs from piling up in the suite directory.
    for (const char* suffix : {".in", ".out", ".err"}) fs::remove(base + suffix);
    return run;
  }

  struct DumpLine {
    uint32_t position;
    std::string record;
  };

  // Dumps `file` (in the order of `key` when given) and decodes every line.
  static std::vector<DumpLine> Dump(const std::string& file, const char* key = nullptr) {
    // Each dump line is a decimal position, a tab and the escaped record. Splitting at the first
    // tab works because escaping turns any tab inside a record into \t.
    std::vector<std::string> args = {"dump", file};
    if (key != nullptr) args.insert(args.end(), {"--key", key});
    const RunResult run = Recmgr(args);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    std::vector<DumpLine> lines;
    std::istringstream text(run.out);
    for (std::string line; std::getline(text, line);) {
      const size_t tab = line.find('\t');
      // stoul throws when a line does not begin with a number, and that fails the test.
      DumpLine decoded{static_cast<uint32_t>(std::stoul(line.substr(0, tab))), ""};
      std::string error;
      EXPECT_TRUE(Unescape(line.substr(tab + 1), &decoded.record, &error)) << error;
      lines.push_back(decoded);
    }
    return lines;
  }

  // The count that the sample printed before `words` on the line of `file`.
  static unsigned long SampleCount(const std::string& file, const std::string& words) {
    // Picks the line that begins with the file's full path and a colon. The number is the text
    // between the nearest space or '(' before " words" and that phrase. For example, "(25 orphans"
    // with words "orphans" yields 25.
    std::istringstream text(*sample_output_);
    for (std::string line; std::getline(text, line);) {
      // rfind starting at position 0 can only match at the start, so this is a prefix test.
      if (line.rfind(Path("sample/" + file) + ":", 0) != 0) continue;
      const size_t at = line.find(" " + words);
      EXPECT_NE(at, std::string::npos) << line;
      const size_t start = line.find_last_of(" (", at - 1) + 1;
      return std::stoul(line.substr(start, at - start));
    }
    ADD_FAILURE() << "no line for " << file << " in " << *sample_output_;
    return 0;
  }

  // These static members are shared by every test in the suite.
  static inline fs::path* suite_dir_ = nullptr;
  static inline std::string* sample_output_ = new std::string;
  // Numbers every spawned run, so the run files of different runs never share a name.
  static inline int runs_ = 0;
};

// The records cover all 256 byte values, a 63000-byte record, tab, newline and backslash, embedded
// zeros, and a plain record. Each must come back from dump byte for byte.
TEST_F(RecmgrTest, DumpThenLoadRoundTripsEveryByte) {
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte.push_back(static_cast<char>(byte));
  std::string longest(63000, '\0');
  // i * 7 % 251 varies the bytes, so a wrong offset inside the long record shows. For example, i =
  // 40 gives 280 % 251 = 29.
  for (size_t i = 0; i < longest.size(); ++i) longest[i] = static_cast<char>(i * 7 % 251);
  const std::vector<std::string> records = {
      every_byte, longest, "zzzz tab\there, newline\nthere, backslash \\ at the end\\",
      std::string("aaaa\0\0\0", 7), "mmmm"};
  std::string input;
  for (const std::string& record : records) input += Escape(record) + "\n";

  const std::string first = Path("round1.dat");
  // Key 0 is bytes 0-3, binary, with duplicates allowed. Every record below has at least four
  // bytes.
  ASSERT_EQ(
      Recmgr({"create", first, "--key", "0:4:binary:dup", "--record-length", "4"}).exit_status, 0);
  const RunResult load = Recmgr({"load", first}, input);
  ASSERT_EQ(load.exit_status, 0) << load.err;
  EXPECT_NE(load.out.find("loaded 5 records"), std::string::npos) << load.out;

  const std::vector<DumpLine> dumped = Dump(first);
  ASSERT_EQ(dumped.size(), records.size());
  // Dump without a key must return the records in the order they were loaded, each at a distinct
  // position.
  std::set<uint32_t> positions;
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(dumped[i].record, records[i]) << "record " << i;
    positions.insert(dumped[i].position);
  }
  EXPECT_EQ(positions.size(), records.size());

  // The dump itself, positions and all, loads into a second file.
  const std::string second = Path("round2.dat");
  ASSERT_EQ(Recmgr({"create", second, "--key", "0:4:binary:dup"}).exit_status, 0);
  // Loading the dump output checks that load ignores the leading position and tab.
  ASSERT_EQ(Recmgr({"load", second, "-"}, Recmgr({"dump", first}).out).exit_status, 0);
  const std::vector<DumpLine> again = Dump(second);
  ASSERT_EQ(again.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(again[i].record, records[i]);

  // Key order: binary order of bytes 0-3.
  std::vector<std::string> sorted = records;
  // std::string compares characters as unsigned, so this is binary order. Here it gives every_byte
  // (00 01 02 03), then longest (00 07 0E 15), then aaaa, mmmm and zzzz.
  std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return a.substr(0, 4) < b.substr(0, 4);
  });
  const std::vector<DumpLine> by_key = Dump(first, "0");
  ASSERT_EQ(by_key.size(), sorted.size());
  for (size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(by_key[i].record, sorted[i]);
}

// The sample's printed counts must match the files. owners must then print one line per memo and
// list exactly the 25 orphans as status 43.
TEST_F(RecmgrTest, SampleCountsMatchWhatOwnersFinds) {
  EXPECT_EQ(SampleCount("notes.old", "notes"), 300u);
  EXPECT_EQ(SampleCount("notes.new", "notes"), 288u);
  EXPECT_EQ(SampleCount("memo.dat", "memos"), 3000u);
  EXPECT_EQ(SampleCount("memo.dat", "orphans"), 25u);
  EXPECT_EQ(Dump(Path("sample/notes.old")).size(), 300u);
  EXPECT_EQ(Dump(Path("sample/notes.new")).size(), 288u);

  const RunResult owners = Recmgr({"owners", Path("sample/memo.dat"), Path("sample/notes.old")});
  ASSERT_EQ(owners.exit_status, 0) << owners.err;
  size_t lines = 0;
  size_t orphans = 0;
  std::set<std::string> memo_positions;
  std::istringstream text(owners.out);
  for (std::string line; std::getline(text, line); ++lines) {
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    memo_positions.insert(line.substr(0, tab));
    // Compared from the tab: an orphan line is the position, two tabs, and the status in words.
    if (line.compare(tab, std::string::npos,
                     "\t\tno owner: status 43 (no record at that position)") == 0) {
      ++orphans;
    } else {
      // The owner's note id, key 0, an unsigned integer: its number.
      const std::string key = line.substr(tab + 1);
      ASSERT_FALSE(key.empty()) << line;
      EXPECT_EQ(key.find_first_not_of("0123456789"), std::string::npos) << line;
      EXPECT_LT(std::stoul(key), 1000000u) << line;
    }
  }
  // 3000 lines with 3000 distinct positions means every memo appears exactly once.
  EXPECT_EQ(lines, 3000u);
  EXPECT_EQ(memo_positions.size(), 3000u);
  EXPECT_EQ(orphans, 25u);
  // 2975 is the 3000 memos minus the 25 orphans.
  EXPECT_NE(owners.err.find("3000 memo records: 2975 with an owner"), std::string::npos)
      << owners.err;
}

// Repairs the memo pointers of `memo` as the repair pass does, through the
// call entry: owner by position in `old_notes`, the same note id (key 0) in
// `new_notes`, its position written over the memo's pointer. Returns the
// positions of the memos updated, as owners prints them.
std::set<std::string> RepairMemoPointers(const std::string& old_notes, const std::string& new_notes,
                                         const std::string& memo) {
  // One position block per file: index 0 is the old notes, 1 the new notes, 2 the memo. Only the
  // memo is opened for writing.
  char blocks[3][WBT_POSITION_BLOCK_SIZE] = {};
  std::string names[3] = {old_notes, new_notes, memo};
  const int8_t modes[3] = {WBT_OPEN_READ_ONLY, WBT_OPEN_READ_ONLY, WBT_OPEN_NORMAL};
  std::vector<char> memo_record(WBT_MAX_RECORD_LENGTH);
  std::vector<char> note_record(WBT_MAX_RECORD_LENGTH);
  char key[256] = {};
  uint32_t length = 0;
  for (int i = 0; i < 3; ++i) {
    // The open call takes the file name in the key buffer and the open mode in the last argument.
    EXPECT_EQ(BTRCALL(WBT_OP_OPEN, blocks[i], note_record.data(), &length, names[i].data(), 255,
                      modes[i]),
              0)
        << names[i];
  }
  std::set<std::string> updated;
  uint32_t memo_length = WBT_MAX_RECORD_LENGTH;
  uint16_t step =
      BTRCALL(WBT_OP_STEP_FIRST, blocks[2], memo_record.data(), &memo_length, key, 255, 0);
  while (step == WBT_STATUS_SUCCESS) {
    unsigned char memo_position[4] = {};
    uint32_t position_length = 4;
    EXPECT_EQ(BTRCALL(WBT_OP_GET_POSITION, blocks[2], memo_position, &position_length, key, 255, 0),
              0);
    // Copies the memo's pointer into the front of the data buffer, which the direct get reads its
    // position from.
    std::memcpy(note_record.data(), memo_record.data(), 4);
    length = WBT_MAX_RECORD_LENGTH;
    // The first call gets the old note by position, which leaves its key-0 value in key. GET_EQUAL
    // then finds the note with that value in the new file. The comma expression resets length
    // between the two calls. A memo whose note is missing from either file is left unchanged.
    if (BTRCALL(WBT_OP_GET_DIRECT, blocks[0], note_record.data(), &length, key, 255, 0) == 0 &&
        (length = WBT_MAX_RECORD_LENGTH,
         BTRCALL(WBT_OP_GET_EQUAL, blocks[1], note_record.data(), &length, key, 255, 0) == 0)) {
      position_length = 4;
      // Writes the new note's 4-byte position straight over the front of the memo record,
      // replacing its pointer before the update.
      EXPECT_EQ(BTRCALL(WBT_OP_GET_POSITION, blocks[1], memo_record.data(), &position_length, key,
                        255, 0),
                0);
      uint32_t update_length = memo_length;
      EXPECT_EQ(BTRCALL(WBT_OP_UPDATE, blocks[2], memo_record.data(), &update_length, key, 255, 0),
                0);
      // Assembles the memo position little-endian, as owners prints it. Byte 3 is widened first,
      // so shifting it by 24 cannot overflow int.
      updated.insert(std::to_string(memo_position[0] | memo_position[1] << 8 |
                                    memo_position[2] << 16 |
                                    static_cast<uint32_t>(memo_position[3]) << 24));
    }
    memo_length = WBT_MAX_RECORD_LENGTH;
    step = BTRCALL(WBT_OP_STEP_NEXT, blocks[2], memo_record.data(), &memo_length, key, 255, 0);
  }
  EXPECT_EQ(step, WBT_STATUS_END_OF_FILE);
  for (char* block : blocks) BTRCALL(WBT_OP_CLOSE, block, nullptr, &length, nullptr, 0, 0);
  return updated;
}

// owners' lines by memo position.
std::map<std::string, std::string> OwnerLines(const std::string& owners_output) {
  std::map<std::string, std::string> lines;
  std::istringstream text(owners_output);
  // The key is the text before the first tab. A repeated position would keep only its last line.
  for (std::string line; std::getline(text, line);) lines[line.substr(0, line.find('\t'))] = line;
  return lines;
}

// Lines of repaired memos must read the same with notes.new as they did with notes.old, while some
// unrepaired lines must change.
TEST_F(RecmgrTest, OwnersReadsTheSameBeforeAndAfterARepair) {
  const std::string dir = Path("repair/");
  ASSERT_EQ(Recmgr({"sample", dir, "--notes", "200", "--memos", "1500", "--seed", "9"}).exit_status,
            0);
  const std::map<std::string, std::string> before =
      OwnerLines(Recmgr({"owners", dir + "memo.dat", dir + "notes.old"}).out);
  const std::set<std::string> updated =
      RepairMemoPointers(dir + "notes.old", dir + "notes.new", dir + "memo.dat");
  const std::map<std::string, std::string> after =
      OwnerLines(Recmgr({"owners", dir + "memo.dat", dir + "notes.new"}).out);
  ASSERT_EQ(before.size(), 1500u);
  ASSERT_EQ(after.size(), 1500u);
  // More than 1400 of the 1500 memos must have been repaired.
  EXPECT_GT(updated.size(), 1400u);
  size_t different = 0;
  for (const auto& [position, line] : before) {
    if (updated.count(position)) {
      EXPECT_EQ(after.at(position), line);
    } else {
      // The bool adds as 0 or 1, so this counts the changed lines.
      different += after.at(position) != line;
    }
  }
  // Lines of memos the repair left alone do change: the equality above
  // follows from the repair, not from the listing.
  EXPECT_GT(different, 0u);
}

// The 3-byte record "abc", on a 1-byte key, is too short to hold a pointer. owners must list it
// with an empty key field and the reason.
TEST_F(RecmgrTest, OwnersMarksAMemoTooShortToHoldAPointer) {
  const std::string memo = Path("short_memo.dat");
  ASSERT_EQ(Recmgr({"create", memo, "--key", "0:1:binary:dup"}).exit_status, 0);
  ASSERT_EQ(Recmgr({"load", memo}, "abc\n").exit_status, 0);
  const RunResult owners = Recmgr({"owners", memo, Path("sample/notes.old")});
  EXPECT_EQ(owners.exit_status, 0) << owners.err;
  EXPECT_NE(owners.out.find("\t\tno owner: the record is shorter than its 4-byte pointer\n"),
            std::string::npos)
      << owners.out;
}

// A missing journal and a file that is not a journal must both fail with exit status 1 and nothing
// on standard output.
TEST_F(RecmgrTest, OwnersOfTheSkippedRefusesAJournalItCannotRead) {
  const std::string memo = Path("sample/memo.dat");
  const std::string notes = Path("sample/notes.new");
  const RunResult missing = Recmgr({"owners", memo, notes, "--skipped", Path("no.repoint")});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "recmgr: there is no journal " + Path("no.repoint") + "\n");

  // Not a journal: a file of the record manager.
  const RunResult other = Recmgr({"owners", memo, notes, "--skipped", notes});
  EXPECT_EQ(other.exit_status, 1);
  EXPECT_EQ(other.out, "");
  EXPECT_EQ(other.err.rfind("recmgr: cannot read the journal " + notes + ": ", 0), 0u) << other.err;
}

// Every record of notes.new must also be in notes.old, and most must sit at another position. The
// same seed must then give identical dumps.
TEST_F(RecmgrTest, SampleMovesMostNotesAndRepeatsForASeed) {
  std::map<std::string, uint32_t> old_positions;
  for (const DumpLine& line : Dump(Path("sample/notes.old"))) {
    old_positions[line.record] = line.position;
  }
  size_t moved = 0;
  const std::vector<DumpLine> rebuilt = Dump(Path("sample/notes.new"));
  for (const DumpLine& line : rebuilt) {
    ASSERT_EQ(old_positions.count(line.record), 1u) << Escape(line.record);
    moved += old_positions[line.record] != line.position;
  }
  // Three quarters of 288 is 216, so at least 217 records must have moved.
  EXPECT_GT(moved, rebuilt.size() * 3 / 4);

  const RunResult again =
      Recmgr({"sample", Path("sample_again"), "--notes", "300", "--memos", "3000", "--gaps", "30",
              "--dropped", "12", "--orphans", "25", "--seed", "5"});
  ASSERT_EQ(again.exit_status, 0) << again.err;
  for (const char* file : {"notes.old", "notes.new", "memo.dat"}) {
    EXPECT_EQ(Recmgr({"dump", Path("sample_again/") + file}).out,
              Recmgr({"dump", Path("sample/") + file}).out)
        << file;
  }
}

// Rebuilding in key-1 order must keep the same 300 records, move more than 200 of them, and lay
// them out in name order.
TEST_F(RecmgrTest, RebuildGivesNewPositionsToTheSameRecords) {
  const std::string old_file = Path("sample/notes.old");
  const std::string new_file = Path("rebuilt.dat");
  const RunResult rebuild = Recmgr({"rebuild", old_file, new_file, "--order", "key", "1"});
  ASSERT_EQ(rebuild.exit_status, 0) << rebuild.err;
  EXPECT_NE(rebuild.out.find(": 300 records"), std::string::npos) << rebuild.out;

  std::multiset<std::string> old_records;
  std::map<std::string, uint32_t> old_positions;
  for (const DumpLine& line : Dump(old_file)) {
    old_records.insert(line.record);
    old_positions[line.record] = line.position;
  }
  std::multiset<std::string> new_records;
  size_t moved = 0;
  std::string previous_name;
  for (const DumpLine& line : Dump(new_file)) {
    new_records.insert(line.record);
    moved += old_positions[line.record] != line.position;
    // Physical order of the copy is name order (bytes 4-27).
    EXPECT_LE(previous_name, line.record.substr(4, 24));
    previous_name = line.record.substr(4, 24);
  }
  EXPECT_EQ(new_records, old_records);
  EXPECT_GT(moved, 200u);

  // Same definitions: stat differs only in the file's name.
  const auto definitions = [](const std::string& stat) { return stat.substr(stat.find('\n')); };
  EXPECT_EQ(definitions(Recmgr({"stat", new_file}).out),
            definitions(Recmgr({"stat", old_file}).out));
  EXPECT_NE(Recmgr({"stat", old_file}).out.find("key 1: 4:24:string:dup"), std::string::npos);
}

TEST_F(RecmgrTest, CheckPassesSoundFilesAndNamesDamage) {
  for (const char* file : {"notes.old", "notes.new", "memo.dat"}) {
    const RunResult check = Recmgr({"check", Path("sample/") + file});
    EXPECT_EQ(check.exit_status, 0) << file << ": " << check.err;
    EXPECT_NE(check.out.find("is sound"), std::string::npos);
  }
  const std::string sound = ReadFile(Path("sample/memo.dat"));
  ASSERT_GT(sound.size(), 8192u);
  std::string flipped = sound;
  // Corrupts 512 bytes starting at the middle of a file larger than 8192 bytes.
  for (size_t i = sound.size() / 2; i < sound.size() / 2 + 512; ++i) flipped[i] ^= 0x5a;
  struct Case {
    const char* name;
    std::string bytes;
    const char* status_words;
  };
  const Case cases[] = {
      {"flipped.dat", flipped, "(I/O error or damaged file)"},
      {"truncated.dat", sound.substr(0, sound.size() / 2), "(I/O error or damaged file)"},
      {"text.dat", "just some text, not a file of records\n",
       "(not a file of this record manager)"},
  };
  for (const Case& c : cases) {
    WriteFile(Path(c.name), c.bytes);
    const RunResult check = Recmgr({"check", Path(c.name)});
    EXPECT_NE(check.exit_status, 0) << c.name;
    EXPECT_NE(check.err.find(c.status_words), std::string::npos) << c.name << ": " << check.err;
  }
}

// Runs each reading command, with rebuild reading notes as its source, and then compares both
// sample files byte for byte.
TEST_F(RecmgrTest, ReadingCommandsLeaveTheFilesUntouched) {
  const std::string memos = Path("sample/memo.dat");
  const std::string notes = Path("sample/notes.old");
  const std::string memo_bytes = ReadFile(memos);
  const std::string note_bytes = ReadFile(notes);
  const std::vector<std::vector<std::string>> commands = {
      {"dump", memos},  {"dump", notes, "--key", "1"}, {"stat", memos},
      {"check", memos}, {"owners", memos, notes},      {"rebuild", notes, Path("copy.dat")},
  };
  for (const std::vector<std::string>& command : commands) {
    EXPECT_EQ(Recmgr(command).exit_status, 0) << command[0];
  }
  EXPECT_EQ(ReadFile(memos), memo_bytes);
  EXPECT_EQ(ReadFile(notes), note_bytes);
}

TEST_F(RecmgrTest, FailuresExitNonzeroWithTheStatusInWords) {
  const std::string missing = Path("missing.dat");
  const std::string notes = Path("sample/notes.old");
  const std::string bad_lines = Path("bad_lines.dat");
  // Key 0 is bytes 0-1 as a string without dup, so the second "ab" line below is a duplicate key.
  ASSERT_EQ(Recmgr({"create", bad_lines, "--key", "0:2:string"}).exit_status, 0);
  const std::string text_file = Path("text.dat");
  std::ofstream(text_file) << std::string(20000, 'x');
  struct Case {
    std::vector<std::string> args;
    std::string input;
    const char* message_part;
  };
  // Each case needs a nonzero exit and its fragment somewhere in standard error.
  const Case cases[] = {
      {{"dump", missing}, "", "status 12 (file not found)"},
      {{"stat", missing}, "", "status 12 (file not found)"},
      {{"check", missing}, "", "status 12 (file not found)"},
      {{"owners", missing, notes}, "", "status 12 (file not found)"},
      {{"rebuild", missing, Path("never.dat")}, "", "status 12 (file not found)"},
      {{"load", missing}, "abc\n", "status 12 (file not found)"},
      {{"create", notes, "--key", "0:4:unsigned"}, "", "status 59 (file already exists)"},
      {{"rebuild", notes, notes}, "", "status 59 (file already exists)"},
      {{"create", Path("never.dat"), "--key", "0:4:int"}, "", "unknown type \"int\""},
      {{"dump", notes, "--key", "7"}, "", "status 6 (invalid key number)"},
      {{"owners", Path("sample/memo.dat"), notes, "--key", "2"}, "", "has no key 2"},
      {{"rebuild", notes, Path("never.dat"), "--order", "size"}, "", "--order takes"},
      {{"rebuild", notes, Path("never.dat"), "--order", "key", "2"}, "", "has no key 2"},
      {{"load", bad_lines}, "ok\nbad\\q\n", "line 2: column 4: unknown escape \\q"},
      {{"load", bad_lines}, "ab\nab\n", "status 5 (duplicate key value); the 1 records before"},
      {{"sample", Path("sample")}, "", "exists already; the sample never replaces a file"},
      // The underlying cause, in the operating system's or SQLite's words.
      {{"create", Path("no_dir/never.dat"), "--key", "0:4:unsigned"},
       "",
       "status 12 (file not found): No such file or directory"},
      {{"dump", text_file}, "", "status 30 (not a file of this record manager): file is not a"},
      {{"check", text_file}, "", "status 30 (not a file of this record manager): file is not a"},
  };
  for (const Case& c : cases) {
    const RunResult run = Recmgr(c.args, c.input);
    EXPECT_NE(run.exit_status, 0) << c.args[0] << " " << c.message_part;
    EXPECT_NE(run.err.find(c.message_part), std::string::npos) << c.args[0] << ": " << run.err;
  }
  // None of the cases above may leave never.dat behind, including the rebuilds whose order is
  // rejected.
  EXPECT_FALSE(fs::exists(Path("never.dat")));
  // Each load kept the lines before its fault: "ok", then "ab".
  EXPECT_EQ(Dump(bad_lines).size(), 2u);
}

TEST_F(RecmgrTest, HelpShowsTheKeySyntax) {
  const RunResult help = Recmgr({"create", "--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_NE(help.out.find("OFFSET:LENGTH:TYPE[+OFFSET:LENGTH:TYPE...][:FLAGS]"), std::string::npos)
      << help.out;
}

TEST_F(RecmgrTest, HelpCommandShowsWhatDashDashHelpShows) {
  // "help CMD" must print exactly what "CMD --help" prints.
  for (const std::string command : {"create", "sample"}) {
    const RunResult help = Recmgr({"help", command});
    EXPECT_EQ(help.exit_status, 0) << help.err;
    EXPECT_EQ(help.out, Recmgr({command, "--help"}).out) << command;
  }
  const RunResult overview = Recmgr({"help"});
  EXPECT_EQ(overview.exit_status, 0);
  EXPECT_EQ(overview.out, Recmgr({"--help"}).out);

  const RunResult unknown = Recmgr({"help", "frobnicate"});
  EXPECT_NE(unknown.exit_status, 0);
  EXPECT_NE(unknown.err.find("no command named 'frobnicate'; the commands are create, load"),
            std::string::npos)
      << unknown.err;
}

TEST_F(RecmgrTest, VersionNamesTheProgramAndItsVersion) {
  const RunResult version = Recmgr({"--version"});
  EXPECT_EQ(version.exit_status, 0) << version.err;
  // The expected text uses the same RECMGR_VERSION that main passes to set_version_flag.
  EXPECT_EQ(version.out, std::string("recmgr ") + RECMGR_VERSION + "\n");
}

}  // namespace
}  // namespace recmgr
