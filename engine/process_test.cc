// The record manager against other processes: a writer killed at random
// moments, a second process opening a file held by a first, and a user who
// may only read the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/test_records.h"
#include "engine/test_support.h"
#include "engine/wbtrv32.h"

namespace wbtrv32_test {
namespace {

// A running engine_test_process, its standard input and output on pipes.
class Child {
 public:
  // Runs the helper with `args`; as user and group `run_as` when not -1.
  explicit Child(const std::vector<std::string>& args, int run_as = -1) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      if (run_as != -1 && (setgid(run_as) != 0 || setuid(run_as) != 0)) _exit(3);
      std::vector<char*> argv = {const_cast<char*>(ENGINE_TEST_PROCESS)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(4);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Child() {
    if (stdin_ >= 0) close(stdin_);
    if (stdout_ >= 0) close(stdout_);
    if (pid_ > 0) Wait();
  }

  // One line of its output, without the newline.
  std::string ReadLine() {
    std::string line;
    char c;
    while (read(stdout_, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }
  void CloseInput() {
    close(stdin_);
    stdin_ = -1;
  }
  void Kill() { kill(pid_, SIGKILL); }
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

std::string CheckFile(const std::string& path, std::uint16_t* status) {
  char report[512] = {};
  *status = wbtrv32_check_file(path.c_str(), report, sizeof report);
  return report;
}

// The bytes of `path`, or "(none)" when there is no such file.
std::string BytesOf(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return "(none)";
  std::string bytes;
  char chunk[1 << 16];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    bytes.append(chunk, got);
  }
  std::fclose(file);
  return bytes;
}

// Whatever a stopped writer left, the read-only requests (the check, an open
// with -2 and a walk) leave every byte of the file and its journal as they
// were; each answers 0, or the status that names the writer's open it waits
// for (15: a journal to roll back, 56: indexes to build), the same for all.
// Returns that status.
std::uint16_t ExpectReadOnlyLeavesEveryByte(const std::string& path) {
  const std::string file_before = BytesOf(path), journal_before = BytesOf(path + "-journal");
  std::uint16_t checked = WBT_STATUS_SUCCESS;
  const std::string report = CheckFile(path, &checked);
  Block reader;
  const std::uint16_t opened = reader.Open(path, WBT_OPEN_READ_ONLY);
  if (opened == WBT_STATUS_SUCCESS) {
    for (std::uint16_t status = reader.Get(WBT_OP_STEP_FIRST); status == WBT_STATUS_SUCCESS;
         status = reader.Get(WBT_OP_STEP_NEXT)) {
    }
    EXPECT_EQ(reader.Close(), WBT_STATUS_SUCCESS);
  }
  EXPECT_TRUE(checked == WBT_STATUS_SUCCESS || checked == WBT_STATUS_ROLLBACK_PENDING ||
              checked == WBT_STATUS_INDEXES_PENDING)
      << report;
  EXPECT_EQ(opened, checked) << report;
  EXPECT_TRUE(BytesOf(path) == file_before) << "a read-only request changed the file";
  EXPECT_TRUE(BytesOf(path + "-journal") == journal_before)
      << "a read-only request changed the journal";
  return checked;
}

// What a user who may write does about that: opens the file once for
// writing (rolling the journal back, building the indexes) and closes it.
void OpenOnceForWriting(const std::string& path) {
  Block writer;
  ASSERT_EQ(writer.Open(path), WBT_STATUS_SUCCESS);
  ASSERT_EQ(writer.Close(), WBT_STATUS_SUCCESS);
}

// A writer killed at random moments, 20 times: after each kill the file is
// sound and holds a prefix of the writes, every record whole. The kills are
// timed from what the writer says it has done, not from its start, so that
// a loaded machine, which starts it late and runs it slowly, moves them
// with it: every other kill falls within 300 ms of its first write, the
// others within 300 ms of its first commit, so that commits are kept.
TEST(KillLoop, EveryKillLeavesASoundPrefix) {
  ScratchDir dir;
  const std::string path = dir.File("killed.dat");
  ASSERT_EQ(CreateFile(path, WrittenDefinition()), WBT_STATUS_SUCCESS);
  std::mt19937 random(11);
  std::uint32_t previous_count = 0;
  for (int round = 0; round < 20; ++round) {
    {
      Child writer({"write", path});
      ASSERT_TRUE(writer.started());
      ASSERT_EQ(writer.ReadLine(), "writing") << "round " << round;
      if (round % 2 == 1) {
        ASSERT_EQ(writer.ReadLine(), "committed") << "round " << round;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 300));
      writer.Kill();
      const int status = writer.Wait();
      ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, round " << round;
    }
    ExpectReadOnlyLeavesEveryByte(path);
    OpenOnceForWriting(path);
    std::uint16_t check = WBT_STATUS_SUCCESS;
    const std::string report = CheckFile(path, &check);
    ASSERT_EQ(check, WBT_STATUS_SUCCESS) << report << ", round " << round;

    Block block;
    ASSERT_EQ(block.Open(path, WBT_OPEN_READ_ONLY), WBT_STATUS_SUCCESS);
    std::uint32_t count = 0;
    std::uint16_t status = block.Get(WBT_OP_STEP_FIRST);
    for (; status == WBT_STATUS_SUCCESS; status = block.Get(WBT_OP_STEP_NEXT), ++count) {
      const std::string record = block.Record();
      if (record != WrittenRecord(count, true)) {
        // Only the last record may be as inserted, not yet rewritten.
        ASSERT_EQ(record, WrittenRecord(count, false)) << "record " << count << ", round " << round;
        ASSERT_EQ(block.Get(WBT_OP_STEP_NEXT), WBT_STATUS_END_OF_FILE) << "round " << round;
        ++count;
        status = WBT_STATUS_END_OF_FILE;
        break;
      }
    }
    ASSERT_EQ(status, WBT_STATUS_END_OF_FILE);
    EXPECT_GE(count, previous_count) << "committed records lost, round " << round;
    previous_count = count;
  }
  EXPECT_GT(previous_count, 0u) << "no write was ever committed";
}

// Reads `block`'s file in the order of key 0, the pointer: every record
// once, as `pointers` (by record number) says, in the order of (pointer,
// position), and positions follow the record numbers.
void ExpectPointerOrder(Block& block, const std::vector<std::uint32_t>& pointers) {
  std::uint32_t walked = 0;
  std::pair<std::uint32_t, std::uint32_t> last;
  std::uint16_t status = block.Get(WBT_OP_GET_FIRST, 0);
  for (; status == WBT_STATUS_SUCCESS; status = block.Get(WBT_OP_GET_NEXT, 0), ++walked) {
    std::uint32_t id = 0;
    std::memcpy(&id, block.data.data() + 4, 4);
    ASSERT_LT(id, pointers.size());
    ASSERT_EQ(block.Record(), RepairedRecord(id, pointers[id])) << "record " << id;
    const std::pair<std::uint32_t, std::uint32_t> here{pointers[id], id};
    if (walked > 0) {
      ASSERT_LT(last, here) << "record " << id;
    }
    last = here;
  }
  ASSERT_EQ(status, WBT_STATUS_END_OF_FILE);
  EXPECT_EQ(walked, pointers.size());
}

// A memo repair killed at random moments, 12 times, each run rewriting every
// pointer to a new generation: after each kill the file is sound, every
// record whole, the records hold the new generation up to some record in
// physical order and what they held before from there on, and the pointer's
// index leads to each of them in order. The writer sets the index aside
// after 4,096 writes and builds it anew in its commit at the end: the first
// run, not killed, tells how long a run takes here (sanitizers slow it
// tenfold), and the kills fall at random within 1.2 times that, before, in
// and after the commit. Each run pauses `pause_ms` after every 1,000
// records, so that commits at a short longest age fall within it. In every
// state a kill leaves, the read-only requests change no byte of the file or
// its journal. Odd runs are then opened once for writing, checked, and read
// read-only; even ones are read by a writer, which rolls the journal back
// on opening and builds the index when a read goes through it, before the
// check.
void KillRepairsAtRandom(int pause_ms) {
  ScratchDir dir;
  const std::string path = dir.File("repaired.dat");
  ASSERT_EQ(CreateFile(path, RepairedDefinition()), WBT_STATUS_SUCCESS);
  constexpr std::uint32_t kRecords = 60000;  // 12 MB
  std::vector<std::uint32_t> pointers(kRecords);
  {
    Block block;
    ASSERT_EQ(block.Open(path), WBT_STATUS_SUCCESS);
    for (std::uint32_t id = 0; id < kRecords; ++id) {
      pointers[id] = RepairedPointer(id, 0);
      ASSERT_EQ(block.Insert(RepairedRecord(id, pointers[id])), WBT_STATUS_SUCCESS);
    }
  }
  std::mt19937 random(5);
  std::int64_t run_ms = 0;
  int runs_killed = 0;
  for (std::uint32_t generation = 1; generation <= 13; ++generation) {
    {
      const auto start = std::chrono::steady_clock::now();
      Child writer({"repair", path, std::to_string(generation), std::to_string(pause_ms)});
      ASSERT_TRUE(writer.started());
      if (generation == 1) {
        ASSERT_EQ(writer.Wait(), 0);
        run_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count();
      } else {
        const std::int64_t delay_ms = random() % (run_ms * 6 / 5 + 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        writer.Kill();
        if (WIFSIGNALED(writer.Wait())) {
          ++runs_killed;
        } else {
          // The first run was timed on a machine busier than now: later
          // kills aim within the run just seen to end sooner.
          run_ms = std::min(run_ms, delay_ms);
        }
      }
    }
    ExpectReadOnlyLeavesEveryByte(path);
    if (::testing::Test::HasFailure()) return;
    const bool writer_reads = generation % 2 == 0;
    std::uint16_t check = WBT_STATUS_SUCCESS;
    std::string report;
    if (!writer_reads) {
      OpenOnceForWriting(path);
      report = CheckFile(path, &check);
      ASSERT_EQ(check, WBT_STATUS_SUCCESS) << report << ", generation " << generation;
    }

    Block block;
    ASSERT_EQ(block.Open(path, writer_reads ? WBT_OPEN_NORMAL : WBT_OPEN_READ_ONLY),
              WBT_STATUS_SUCCESS);
    bool repaired = true;  // so far in physical order
    std::uint32_t id = 0;
    for (std::uint16_t status = block.Get(WBT_OP_STEP_FIRST); status != WBT_STATUS_END_OF_FILE;
         status = block.Get(WBT_OP_STEP_NEXT), ++id) {
      ASSERT_EQ(status, WBT_STATUS_SUCCESS);
      ASSERT_LT(id, kRecords);
      const std::uint32_t fresh = RepairedPointer(id, generation);
      if (repaired && block.Record() == RepairedRecord(id, fresh)) {
        pointers[id] = fresh;
        continue;
      }
      repaired = false;
      ASSERT_EQ(block.Record(), RepairedRecord(id, pointers[id]))
          << "record " << id << ", generation " << generation;
    }
    ASSERT_EQ(id, kRecords);
    if (generation == 1) {
      ASSERT_TRUE(repaired) << "the run that was not killed left old pointers";
    }
    ExpectPointerOrder(block, pointers);
    if (::testing::Test::HasFatalFailure()) return;
    if (writer_reads) {
      ASSERT_EQ(block.Close(), WBT_STATUS_SUCCESS);
      report = CheckFile(path, &check);
      ASSERT_EQ(check, WBT_STATUS_SUCCESS) << report << ", generation " << generation;
    }
  }
  EXPECT_GT(runs_killed, 0) << "every run ended before its kill";
}

TEST(KillLoop, ARepairKilledAnyMomentLeavesEveryPointerOldOrNewInOrder) { KillRepairsAtRandom(0); }

// The same with transactions committed at 200 ms, in runs of some 60 pauses
// of 10 ms: the writer's commits leave the index set aside, to be built at
// its end or by whoever opens the file next, and the kills fall among those
// too.
TEST(KillLoop, ARepairCommittedEvery200msAndKilledAnyMomentLeavesEveryPointerOldOrNew) {
  setenv("WBTRV32_COMMIT_SECONDS", "0.2", 1);
  KillRepairsAtRandom(10);
  unsetenv("WBTRV32_COMMIT_SECONDS");
}

// A writer stopped after a commit that left its index set aside: the file is
// sound without it. A read-only open, or a user who may not write the file,
// leaves it so and is told so (56); the next open for writing builds it.
TEST(KillLoop, AnIndexLeftAsideIsBuiltByTheNextOpen) {
  ScratchDir dir;
  const std::string path = dir.File("stopped.dat");
  ASSERT_EQ(CreateFile(path, RepairedDefinition()), WBT_STATUS_SUCCESS);
  constexpr std::uint32_t kRecords = 6000;  // past the 4,096 writes that set it aside
  std::vector<std::uint32_t> pointers(kRecords);
  {
    Block block;
    ASSERT_EQ(block.Open(path), WBT_STATUS_SUCCESS);
    for (std::uint32_t id = 0; id < kRecords; ++id) {
      ASSERT_EQ(block.Insert(RepairedRecord(id, RepairedPointer(id, 0))), WBT_STATUS_SUCCESS);
      pointers[id] = RepairedPointer(id, 1);
    }
  }
  setenv("WBTRV32_COMMIT_SECONDS", "0.2", 1);
  {
    Child writer({"stop-repaired", path, "1"});
    const std::string line = writer.ReadLine();
    writer.Kill();
    ASSERT_EQ(line, "committed");
  }
  unsetenv("WBTRV32_COMMIT_SECONDS");
  const auto index_count = [&path] {
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_exec(
          db, "SELECT count(*) FROM sqlite_master WHERE type = 'index'",
          [](void* out, int, char** values, char**) {
            *static_cast<int*>(out) = std::atoi(values[0]);
            return 0;
          },
          &count, nullptr);
    }
    sqlite3_close(db);
    return count;
  };
  ASSERT_EQ(index_count(), 0) << "the commit built the index";

  if (geteuid() == 0) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    Child reader({"read", path}, 65534);
    EXPECT_EQ(reader.ReadLine().substr(0, 7), "open 56");
  }
  EXPECT_EQ(ExpectReadOnlyLeavesEveryByte(path), WBT_STATUS_INDEXES_PENDING);
  EXPECT_EQ(index_count(), 0);
  {
    Block writer;
    ASSERT_EQ(writer.Open(path), WBT_STATUS_SUCCESS);
    ExpectPointerOrder(writer, pointers);
  }
  EXPECT_EQ(index_count(), 1);
  {
    Block reader;
    ASSERT_EQ(reader.Open(path, WBT_OPEN_READ_ONLY), WBT_STATUS_SUCCESS);
    ExpectPointerOrder(reader, pointers);
    Child other({"hold", path, "-2"});
    EXPECT_EQ(other.ReadLine(), "open 0");
  }
  std::uint16_t check = WBT_STATUS_SUCCESS;
  const std::string report = CheckFile(path, &check);
  EXPECT_EQ(check, WBT_STATUS_SUCCESS) << report;
}

TEST(TwoProcesses, AWriterLocksOutOthersAtOnce) {
  ScratchDir dir;
  const std::string path = dir.File("held.dat");
  ASSERT_EQ(CreateFile(path, WrittenDefinition()), WBT_STATUS_SUCCESS);
  {
    Child holder({"hold", path, "0"});
    ASSERT_EQ(holder.ReadLine(), "open 0");
    Block block;
    EXPECT_EQ(block.Open(path), WBT_STATUS_FILE_LOCKED);
    EXPECT_EQ(block.Open(path, WBT_OPEN_READ_ONLY), WBT_STATUS_FILE_LOCKED);
    std::uint16_t check = WBT_STATUS_SUCCESS;
    CheckFile(path, &check);
    EXPECT_EQ(check, WBT_STATUS_FILE_LOCKED);
    holder.CloseInput();
    EXPECT_EQ(holder.Wait(), 0);
  }
  {
    Child reader({"hold", path, "-2"});
    ASSERT_EQ(reader.ReadLine(), "open 0");
    Block block;
    EXPECT_EQ(block.Open(path, WBT_OPEN_READ_ONLY), WBT_STATUS_SUCCESS);  // readers share
    Block writer;
    EXPECT_EQ(writer.Open(path), WBT_STATUS_FILE_LOCKED);
  }
  Block block;
  EXPECT_EQ(block.Open(path), WBT_STATUS_SUCCESS);
}

TEST(TwoProcesses, AUserWhoMayOnlyReadReadsEverything) {
  ScratchDir dir;
  const std::string path = dir.File("shared.dat");
  ASSERT_EQ(CreateFile(path, WrittenDefinition()), WBT_STATUS_SUCCESS);
  {
    Block block;
    ASSERT_EQ(block.Open(path), WBT_STATUS_SUCCESS);
    for (std::uint32_t id = 0; id < 50; ++id) {
      ASSERT_EQ(block.Insert(WrittenRecord(id, true)), WBT_STATUS_SUCCESS);
    }
  }
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  // root may write any file: the reader runs as nobody then.
  Child reader({"read", path}, geteuid() == 0 ? 65534 : -1);
  EXPECT_EQ(reader.ReadLine(), "open 0 records 50 read 9 insert 46");
  EXPECT_EQ(reader.Wait(), 0);
}

std::uint32_t RecordCount(const std::string& path) {
  Block block;
  EXPECT_EQ(block.Open(path, WBT_OPEN_READ_ONLY), WBT_STATUS_SUCCESS);
  block.length = WBT_STAT_BUFFER_SIZE;
  EXPECT_EQ(block.Call(WBT_OP_STAT, -1), WBT_STATUS_SUCCESS);
  std::uint32_t count = 0;
  std::memcpy(&count, block.data.data() + 6, 4);
  return count;
}

TEST(TwoProcesses, AnInterruptedWriteWaitsForAUserWhoMayWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to read as another user";
  ScratchDir dir;
  const std::string path = dir.File("interrupted.dat");
  ASSERT_EQ(CreateFile(path, WrittenDefinition()), WBT_STATUS_SUCCESS);
  {
    Child writer({"interrupt", path});
    ASSERT_EQ(writer.ReadLine(), "interrupted");
    writer.Kill();
  }
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  {
    Child reader({"read", path}, 65534);
    EXPECT_EQ(reader.ReadLine().substr(0, 7), "open 15");  // it cannot undo the write
  }
  {
    Block owner;  // who may write undoes it on opening
    ASSERT_EQ(owner.Open(path), WBT_STATUS_SUCCESS);
  }
  // What the writer committed before its journal went hot stays: on a slow
  // machine (or under the sanitizers) its transaction comes due at 200 ms,
  // long before its pages spill, and only the next one is undone.
  const std::uint32_t kept = RecordCount(path);
  Child reader({"read", path}, 65534);
  EXPECT_EQ(reader.ReadLine(), "open 0 records " + std::to_string(kept) + " read 9 insert 46");
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  ASSERT_EQ(std::fclose(file), 0);
}

// Inserts the WrittenRecords `from` to `to` - 1 into `path` and closes it:
// each such session is a committed transaction of its own.
void InsertWritten(const std::string& path, std::uint32_t from, std::uint32_t to) {
  Block block;
  ASSERT_EQ(block.Open(path), WBT_STATUS_SUCCESS);
  for (std::uint32_t id = from; id < to; ++id) {
    ASSERT_EQ(block.Insert(WrittenRecord(id, false)), WBT_STATUS_SUCCESS);
  }
  ASSERT_EQ(block.Close(), WBT_STATUS_SUCCESS);
}

// A writer killed inside a transaction leaves its journal. Beside another
// file of the same shape, or beside a copy of its own file from before its
// last commit, the journal is never applied: every open answers 14, and the
// file and the journal keep every byte. Beside its own file it is rolled
// back by the first open for writing, and read-only opens wait for that
// (15).
TEST(ForeignJournal, IsNeverAppliedAndItsOwnFileRollsItBack) {
  ScratchDir dir;
  const std::string path = dir.File("killed.dat"), journal = path + "-journal";
  const std::string other = dir.File("other.dat");
  for (const std::string& file : {path, other}) {
    ASSERT_EQ(CreateFile(file, WrittenDefinition()), WBT_STATUS_SUCCESS);
    InsertWritten(file, 0, 50);
  }
  const std::string before_last_commit = BytesOf(path);
  InsertWritten(path, 50, 60);
  {
    Child writer({"interrupt", path});
    ASSERT_EQ(writer.ReadLine(), "interrupted");
    writer.Kill();
  }
  const std::string killed = BytesOf(path), left_journal = BytesOf(journal);
  ASSERT_GT(left_journal.size(), 512u) << "the writer left no journal";

  const struct {
    const char* put_back;
    std::string bytes;
  } kForeign[] = {{"another file of the same shape", BytesOf(other)},
                  {"its own copy from before its last commit", before_last_commit}};
  for (const auto& foreign : kForeign) {
    SCOPED_TRACE(foreign.put_back);
    WriteBytes(path, foreign.bytes);
    std::uint16_t checked = WBT_STATUS_SUCCESS;
    const std::string report = CheckFile(path, &checked);
    EXPECT_EQ(checked, WBT_STATUS_FOREIGN_JOURNAL) << report;
    EXPECT_NE(report.find("not this file's"), std::string::npos) << report;
    Block block;
    EXPECT_EQ(block.Open(path), WBT_STATUS_FOREIGN_JOURNAL);
    EXPECT_EQ(block.Open(path, WBT_OPEN_READ_ONLY), WBT_STATUS_FOREIGN_JOURNAL);
    EXPECT_TRUE(BytesOf(path) == foreign.bytes) << "the file was changed";
    EXPECT_TRUE(BytesOf(journal) == left_journal) << "the journal was changed";
  }

  WriteBytes(path, killed);
  EXPECT_EQ(ExpectReadOnlyLeavesEveryByte(path), WBT_STATUS_ROLLBACK_PENDING);
  OpenOnceForWriting(path);
  std::uint16_t checked = WBT_STATUS_SUCCESS;
  const std::string report = CheckFile(path, &checked);
  EXPECT_EQ(checked, WBT_STATUS_SUCCESS) << report;
  // Back at the writer's last commit: its own transactions before the one
  // killed, if any, are kept.
  EXPECT_GE(RecordCount(path), 60u);
  const std::string journal_after = BytesOf(journal);
  EXPECT_TRUE(journal_after.empty() || journal_after == "(none)") << "the journal is still there";
}

// A journal an SQL program left carries no mark: nothing tells whose it is,
// so the record manager leaves it to that program (SQLite rolls it back on
// opening the file) and refuses the file meanwhile.
TEST(ForeignJournal, OneWithoutAMarkIsLeftToTheProgramThatWroteIt) {
  ScratchDir dir;
  const std::string path = dir.File("sql.dat");
  ASSERT_EQ(CreateFile(path, WrittenDefinition()), WBT_STATUS_SUCCESS);
  InsertWritten(path, 0, 20);
  {
    Child writer({"interrupt-sql", path});
    ASSERT_EQ(writer.ReadLine(), "interrupted");
    writer.Kill();
  }
  const std::string file_before = BytesOf(path), journal_before = BytesOf(path + "-journal");
  Block block;
  EXPECT_EQ(block.Open(path), WBT_STATUS_FOREIGN_JOURNAL);
  EXPECT_TRUE(BytesOf(path) == file_before && BytesOf(path + "-journal") == journal_before);
  ASSERT_EQ(RunSql(path, "SELECT count(*) FROM records"), 0);
  EXPECT_EQ(RecordCount(path), 20u);
}

}  // namespace
}  // namespace wbtrv32_test
