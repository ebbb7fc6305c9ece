// The real repoint's journaled runs (the default, and /J) and undo (/U) on
// real files of the embedded record manager, made and inspected with the
// real recmgr.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/run_process.h"

namespace repoint {
namespace {

using testing::ProcessResult;
using testing::RunProcess;
using testing::Streams;

namespace fs = std::filesystem;

const std::vector<std::string> kUndo = {"notes.old", "notes.new", "memo.dat", "/U"};
// The default run is journaled; /J, which asked for it before, still means
// the same (the cases below give it too).
const std::vector<std::string> kJournaled = {"notes.old", "notes.new", "memo.dat", "/P", "/S"};
constexpr char kJournal[] = "memo.dat.repoint";

class JournalEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "repoint-journal-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    ASSERT_EQ(Recmgr({"sample", directory_, "--notes", "200", "--memos", "2000"}).exit_status, 0);
  }
  void TearDown() override { fs::remove_all(directory_); }

  ProcessResult Recmgr(const std::vector<std::string>& arguments) {
    return RunProcess(RECMGR_BINARY, arguments, {}, Streams::kSeparate, directory_);
  }
  ProcessResult Repoint(const std::vector<std::string>& arguments) {
    return RunProcess(REPOINT_BINARY, arguments, {}, Streams::kSeparate, directory_);
  }
  std::string Path(const std::string& file) const { return directory_ + "/" + file; }
  std::string Bytes(const std::string& file) const {
    std::ifstream in(Path(file), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The records of `file`, position and escaped bytes, in physical order.
  std::string Dump(const std::string& file) {
    const ProcessResult dump = Recmgr({"dump", file});
    EXPECT_EQ(dump.exit_status, 0) << dump.err;
    return dump.out;
  }
  // A copy of the three files, untouched by the test's runs.
  void CopySample(const std::string& to) {
    fs::create_directory(Path(to));
    for (const char* file : {"notes.old", "notes.new", "memo.dat"}) {
      fs::copy_file(Path(file), Path(to + "/" + file));
    }
  }
  // What an uninterrupted journaled run leaves in the memo file, made on a
  // copy.
  std::string UninterruptedResult() {
    CopySample("uninterrupted");
    const ProcessResult run =
        RunProcess(REPOINT_BINARY, kJournaled, {}, Streams::kSeparate, Path("uninterrupted"));
    EXPECT_EQ(run.exit_status, 9) << run.out << run.err;
    return Dump("uninterrupted/memo.dat");
  }

  // The memo file holds again what `before` (a dump) showed. Records that
  // stayed keep their positions; purged ones come back, with their bytes,
  // at new positions: compare the bytes of all, and the positions of those
  // never purged.
  void ExpectUndone(const std::string& before) {
    std::multiset<std::string> bytes_before, bytes_after;
    std::map<std::string, std::string> kept_before;
    auto split = [](const std::string& dump, std::multiset<std::string>* bytes,
                    std::map<std::string, std::string>* by_position) {
      std::istringstream lines(dump);
      for (std::string line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        bytes->insert(line.substr(tab + 1));
        (*by_position)[line.substr(0, tab)] = line.substr(tab + 1);
      }
    };
    std::map<std::string, std::string> after_by_position;
    split(before, &bytes_before, &kept_before);
    split(Dump("memo.dat"), &bytes_after, &after_by_position);
    EXPECT_EQ(bytes_after, bytes_before);
    std::size_t kept = 0;
    for (const auto& [position, bytes] : after_by_position) {
      if (kept_before.count(position) == 0) continue;
      EXPECT_EQ(bytes, kept_before[position]) << position;
      ++kept;
    }
    EXPECT_LT(kept, bytes_before.size());
  }

  // Runs repoint with `arguments` once in the copy "timed", which the caller
  // made, to learn how long a whole run takes here; then starts `kills` runs
  // in the test's directory and kills each at an instant within that, drawn
  // from `seed`.
  void KillAtRandomInstants(const std::vector<std::string>& arguments, int kills, unsigned seed);

  // The reading commands, repoint /N and recmgr dump, check, stat and
  // owners, leave every byte of the three files and of the record manager's
  // journal beside each as they found them, whatever state a killed run
  // left.
  void ExpectReadingCommandsLeaveEveryByte();

  std::string directory_;
};

// In a child just forked: runs repoint with `arguments` in `directory`, its
// output thrown away.
[[noreturn]] void ExecQuietRepoint(const std::string& directory,
                                   const std::vector<std::string>& arguments) {
  if (chdir(directory.c_str()) != 0) _exit(127);
  std::freopen("/dev/null", "w", stdout);
  std::freopen("/dev/null", "w", stderr);
  std::vector<char*> argv = {const_cast<char*>(REPOINT_BINARY)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(REPOINT_BINARY, argv.data());
  _exit(127);
}

// Starts repoint with `arguments` and kills it with SIGKILL after `delay`.
void KillRunAfter(const std::string& directory, const std::vector<std::string>& arguments,
                  std::chrono::microseconds delay) {
  const pid_t child = fork();
  if (child == 0) ExecQuietRepoint(directory, arguments);
  ASSERT_GT(child, 0);
  std::this_thread::sleep_for(delay);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
}

void JournalEndToEndTest::KillAtRandomInstants(const std::vector<std::string>& arguments, int kills,
                                               unsigned seed) {
  const auto start = std::chrono::steady_clock::now();
  RunProcess(REPOINT_BINARY, arguments, {}, Streams::kSeparate, Path("timed"));
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> instant(0, whole.count());
  for (int kill = 0; kill < kills; ++kill) {
    KillRunAfter(directory_, arguments, std::chrono::microseconds(instant(random)));
    ExpectReadingCommandsLeaveEveryByte();
  }
}

void JournalEndToEndTest::ExpectReadingCommandsLeaveEveryByte() {
  const auto snapshot = [this] {
    std::vector<std::string> bytes;
    for (const char* file : {"notes.old", "notes.new", "memo.dat"}) {
      bytes.push_back(Bytes(file));
      bytes.push_back(fs::exists(Path(file) + "-journal") ? Bytes(std::string(file) + "-journal")
                                                          : "(none)");
    }
    return bytes;
  };
  const std::vector<std::string> before = snapshot();
  Repoint({"notes.old", "notes.new", "memo.dat", "/P", "/N"});
  for (const std::vector<std::string>& command : {std::vector<std::string>{"dump", "memo.dat"},
                                                  {"check", "memo.dat"},
                                                  {"stat", "memo.dat"},
                                                  {"owners", "memo.dat", "notes.old"}}) {
    Recmgr(command);
  }
  EXPECT_TRUE(snapshot() == before) << "a reading command changed a file or a journal";
}

// True when `journal` is one SQLite would roll back (its first byte set when
// it is synced) holding at least `bytes`.
bool JournalIsHot(const std::string& journal, std::uintmax_t bytes) {
  std::ifstream in(journal, std::ios::binary);
  std::error_code error;
  return in && in.get() > 0 && fs::file_size(journal, error) >= bytes && !error;
}

// Starts repoint with `arguments` in `directory`, with a page cache of 1 MiB
// so that its transaction writes pages of the memo file behind the record
// manager's journal, and kills it with SIGKILL once that journal is hot and
// holds at least `journal_bytes`. The journal is hot for a few tens of
// milliseconds of a run this small, and a loaded machine may not let the
// watcher look in that time, or may let the run commit between the look and
// the kill; so a try that did not leave a hot journal behind puts the
// directory back as it was and starts again.
void KillRunWhenJournalIsHot(const std::string& directory,
                             const std::vector<std::string>& arguments,
                             std::uintmax_t journal_bytes = 0) {
  const std::string journal = directory + "/memo.dat-journal";
  const std::string pristine = directory + ".before-the-kill";
  fs::copy(directory, pristine, fs::copy_options::recursive);
  bool hot = false;
  for (int attempt = 0; attempt < 40 && !hot; ++attempt) {
    if (attempt > 0) {
      fs::remove_all(directory);
      fs::copy(pristine, directory, fs::copy_options::recursive);
    }
    const pid_t child = fork();
    if (child == 0) {
      setenv("WBTRV32_WRITE_CACHE_MIB", "1", 1);
      ExecQuietRepoint(directory, arguments);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    bool ended = false;
    while (!ended && !JournalIsHot(journal, journal_bytes)) {
      ended = waitpid(child, &status, WNOHANG) == child;
      if (!ended) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!ended) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    hot = JournalIsHot(journal, journal_bytes);
  }
  fs::remove_all(pristine);
  ASSERT_TRUE(hot) << "no run was killed with the memo file written behind its journal";
}

// A run of 20,000 memos killed while the record manager's journal
// (memo.dat-journal) holds the originals of pages it overwrote. Another
// sample's memo file put back beside that journal, a smaller one, or the
// memo file's own copy from before the run: the journal is never rolled onto
// one that is not the state it was written for. repoint refuses with 14 and
// changes nothing; recmgr journal says whose it is and sets it aside; then
// the file put back is sound and every memo keeps its owner.
TEST_F(JournalEndToEndTest, ARecordManagerJournalIsRolledOnlyOntoTheStateItWasWrittenFor) {
  for (const auto& [sample, seed] :
       {std::pair<const char*, const char*>{"run", "1"}, {"other", "2"}}) {
    ASSERT_EQ(
        Recmgr({"sample", Path(sample), "--notes", "2000", "--memos", "20000", "--seed", seed})
            .exit_status,
        0);
  }
  fs::copy_file(Path("run/memo.dat"), Path("memo-before-the-run.dat"));
  KillRunWhenJournalIsHot(Path("run"), {"notes.old", "notes.new", "memo.dat", "/P", "/S", "/J"});
  if (HasFatalFailure()) return;
  const std::string journal = Bytes("run/memo.dat-journal");

  const struct {
    const char* put_back;
    const char* memo;
    const char* notes;
    bool surely_foreign;  // the copy from before the run may be the state the
                          // journal's transaction found, if that was the run's
                          // first: rolling it back onto it changes nothing then
  } kPutBack[] = {{"another sample's memo.dat", "other/memo.dat", "other/notes.old", true},
                  {"a smaller sample's memo.dat", "memo.dat", "notes.old", true},
                  {"the memo file's copy from before the run", "memo-before-the-run.dat",
                   "run/notes.old", false}};
  for (const auto& put_back : kPutBack) {
    SCOPED_TRACE(put_back.put_back);
    const ProcessResult owners_before = Recmgr({"owners", put_back.memo, put_back.notes});
    ASSERT_EQ(owners_before.exit_status, 0) << owners_before.err;
    fs::copy_file(Path(put_back.memo), Path("run/memo.dat"), fs::copy_options::overwrite_existing);
    {
      std::ofstream out(Path("run/memo.dat-journal"), std::ios::binary | std::ios::trunc);
      out << journal;
    }
    const std::string memo = Bytes(put_back.memo);

    const ProcessResult whose = Recmgr({"journal", "run/memo.dat"});
    if (put_back.surely_foreign || whose.exit_status != 0) {
      EXPECT_EQ(whose.exit_status, 1) << whose.out << whose.err;
      EXPECT_NE(whose.err.find("is not run/memo.dat's"), std::string::npos) << whose.err;
      const ProcessResult run = RunProcess(REPOINT_BINARY, {"notes.old", "notes.new", "memo.dat"},
                                           {}, Streams::kSeparate, Path("run"));
      EXPECT_EQ(run.exit_status, 14) << run.out << run.err;
      EXPECT_NE(run.out.find("it was not applied"), std::string::npos) << run.out;
      EXPECT_TRUE(Bytes("run/memo.dat") == memo) << "the memo file was changed";
      EXPECT_TRUE(Bytes("run/memo.dat-journal") == journal) << "the journal was changed";
      const ProcessResult aside = Recmgr({"journal", "--set-aside", "run/memo.dat"});
      EXPECT_EQ(aside.exit_status, 0) << aside.err;
      EXPECT_FALSE(fs::exists(Path("run/memo.dat-journal")));
      EXPECT_TRUE(Bytes("run/memo.dat-journal.set-aside") == journal);
      fs::remove(Path("run/memo.dat-journal.set-aside"));
      // The repair's own journal, memo.dat.repoint, is not this file's
      // either: it is refused with what to do, the file unchanged.
      const ProcessResult refused =
          RunProcess(REPOINT_BINARY, {"notes.old", "notes.new", "memo.dat", "/P", "/S", "/J"}, {},
                     Streams::kSeparate, Path("run"));
      EXPECT_EQ(refused.exit_status, 1) << refused.out << refused.err;
      EXPECT_NE(refused.out.find("memo records or journal entries do not match"), std::string::npos)
          << refused.out;
      EXPECT_NE(refused.out.find("Put back the memo file that journal was written for"),
                std::string::npos)
          << refused.out;
    } else {
      EXPECT_EQ(Recmgr({"check", "--repair", "run/memo.dat"}).exit_status, 0);
    }
    EXPECT_TRUE(Bytes("run/memo.dat") == memo) << "the memo file was changed";
    EXPECT_EQ(Recmgr({"check", "run/memo.dat"}).exit_status, 0);
    const ProcessResult owners_after = Recmgr({"owners", "run/memo.dat", put_back.notes});
    EXPECT_EQ(owners_after.exit_status, 0) << owners_after.err;
    EXPECT_TRUE(owners_after.out == owners_before.out) << "a memo lost its owner";
  }
}

// A plain run of 20,000 memos killed once the record manager's journal
// (memo.dat-journal) holds the originals of 1.5 MB of pages it overwrote,
// and that journal then deleted: the memo file keeps part of the unfinished
// transaction, pages torn from its b-trees, and nothing can take them back.
// No reader takes what it can still walk for the whole file; repoint says
// what to do without blaming a sound file, and doing it (the copy from
// before the run put back, the same command) ends as an uninterrupted run.
TEST_F(JournalEndToEndTest, ADeletedRecordManagerJournalIsReportedWithTheWayBack) {
  const std::vector<std::string> plain = {"notes.old", "notes.new", "memo.dat"};
  for (const char* sample : {"run", "uninterrupted"}) {
    ASSERT_EQ(Recmgr({"sample", Path(sample), "--notes", "2000", "--memos", "20000"}).exit_status,
              0);
  }
  ASSERT_EQ(
      RunProcess(REPOINT_BINARY, plain, {}, Streams::kSeparate, Path("uninterrupted")).exit_status,
      9);
  const std::string expected = Dump("uninterrupted/memo.dat");
  fs::copy_file(Path("run/memo.dat"), Path("memo-before-the-run.dat"));
  KillRunWhenJournalIsHot(Path("run"), plain, 1'900'000);
  if (HasFatalFailure()) return;
  fs::remove(Path("run/memo.dat-journal"));
  const ProcessResult check = Recmgr({"check", "run/memo.dat"});
  ASSERT_NE(check.exit_status, 0) << "the kill tore no page";
  EXPECT_NE(check.err.find("put back a copy of it taken before the damage"), std::string::npos)
      << check.err;

  for (const std::vector<std::string>& command : {std::vector<std::string>{"dump", "run/memo.dat"},
                                                  {"owners", "run/memo.dat", "run/notes.old"}}) {
    const ProcessResult read = Recmgr(command);
    EXPECT_EQ(read.exit_status, 1) << command[0];
    EXPECT_NE(read.err.find("the file failed its check"), std::string::npos) << read.err;
  }
  const ProcessResult run = RunProcess(REPOINT_BINARY, plain, {}, Streams::kSeparate, Path("run"));
  EXPECT_EQ(run.exit_status, 2) << run.out << run.err;
  EXPECT_NE(run.out.find("The memo file memo.dat is damaged"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Put back the copy of memo.dat taken before the run; leave "
                         "memo.dat.repoint where it is and run the same command"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.err.find("notes.old"), std::string::npos) << "a sound note file was blamed";

  fs::copy_file(Path("memo-before-the-run.dat"), Path("run/memo.dat"),
                fs::copy_options::overwrite_existing);
  const ProcessResult finish =
      RunProcess(REPOINT_BINARY, plain, {}, Streams::kSeparate, Path("run"));
  EXPECT_EQ(finish.exit_status, 9) << finish.out << finish.err;
  EXPECT_EQ(Dump("run/memo.dat"), expected);
}

TEST_F(JournalEndToEndTest, KilledAtRandomInstantsThenFinishedEqualsAnUninterruptedRun) {
  const std::string expected = UninterruptedResult();
  CopySample("timed");
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  KillAtRandomInstants(kJournaled, 25, seed);
  const ProcessResult finish = Repoint(kJournaled);

  EXPECT_EQ(finish.exit_status, 9) << finish.out << finish.err;
  EXPECT_EQ(Dump("memo.dat"), expected);
  EXPECT_EQ(Recmgr({"check", "memo.dat"}).exit_status, 0);
}

// Fills the file system of `directory` but for `room` bytes.
void FillAllBut(const std::string& directory, std::uintmax_t room) {
  {
    std::ofstream filler(directory + "/filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size())) {
    }
  }
  const std::uintmax_t full = fs::file_size(directory + "/filler");
  fs::resize_file(directory + "/filler", full > room ? full - room : 0);
}

TEST_F(JournalEndToEndTest, AFullDiskStopsTheRepairAndTheSameCommandFinishesIt) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const std::string expected = UninterruptedResult();
  // The files go onto a 4 MiB tmpfs.
  CopySample("files");
  const std::string disk = Path("disk");
  fs::create_directory(disk);
  ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m"), 0) << std::strerror(errno);
  for (const char* file : {"notes.old", "notes.new", "memo.dat"}) {
    fs::copy_file(Path(std::string("files/") + file), disk + "/" + file);
  }
  // Room for the journal (some 50 KB) but not for the memo file's commits.
  FillAllBut(disk, 96 * 1024);

  const ProcessResult stopped =
      RunProcess(REPOINT_BINARY, kJournaled, {}, Streams::kSeparate, disk);
  // Stopped changing the memo file, not refused before it.
  const bool journal_written = fs::exists(disk + "/" + kJournal);
  fs::remove(disk + "/filler");
  const ProcessResult finished =
      RunProcess(REPOINT_BINARY, kJournaled, {}, Streams::kSeparate, disk);
  const std::string result = Dump("disk/memo.dat");
  umount(disk.c_str());

  EXPECT_TRUE(journal_written);
  EXPECT_NE(stopped.exit_status, 9) << stopped.out << stopped.err;
  EXPECT_NE(stopped.exit_status, 1) << stopped.out << stopped.err;
  EXPECT_EQ(finished.exit_status, 9) << finished.out << finished.err;
  EXPECT_EQ(result, expected);
}

TEST_F(JournalEndToEndTest, ARepeatAfterCompletionChangesNothingAndSaysSo) {
  ASSERT_EQ(Repoint(kJournaled).exit_status, 9);
  const std::string memo = Bytes("memo.dat");
  const std::string journal = Bytes(kJournal);

  const ProcessResult repeat = Repoint(kJournaled);

  EXPECT_EQ(repeat.exit_status, 9);
  EXPECT_NE(repeat.out.find("The repair recorded in memo.dat.repoint was complete already; "
                            "nothing was changed.\n"),
            std::string::npos)
      << repeat.out;
  EXPECT_NE(repeat.out.find("Records Updated: 0\n"), std::string::npos);
  EXPECT_TRUE(Bytes("memo.dat") == memo);
  EXPECT_TRUE(Bytes(kJournal) == journal);
}

TEST_F(JournalEndToEndTest, UndoAfterAPurgingRunRestoresEveryPointerAndEveryPurgedRecord) {
  const std::string before = Dump("memo.dat");
  const ProcessResult run = Repoint(kJournaled);
  ASSERT_EQ(run.exit_status, 9);
  ASSERT_EQ(run.out.find("Orphans Purged : 0\n"), std::string::npos) << "nothing purged";

  const ProcessResult undo = Repoint(kUndo);

  EXPECT_EQ(undo.exit_status, 9) << undo.out << undo.err;
  EXPECT_NE(undo.err.find("Inserted Again at New Position"), std::string::npos);
  ExpectUndone(before);
  // Undone: a plain run may go again, and a second undo has nothing to do,
  // which it says, ending as a repeated complete repair does.
  const ProcessResult again = Repoint(kUndo);
  EXPECT_EQ(again.exit_status, 9);
  EXPECT_NE(again.out.find("The repair recorded in memo.dat.repoint was undone already; nothing "
                           "was changed.\n"),
            std::string::npos)
      << again.out;
  EXPECT_EQ(Repoint({"notes.old", "notes.new", "memo.dat", "/P", "/S"}).exit_status, 9);
}

TEST_F(JournalEndToEndTest, AnUndoKilledAtRandomInstantsThenFinishedPutsEachPurgedRecordBackOnce) {
  const std::string before = Dump("memo.dat");
  ASSERT_EQ(Repoint(kJournaled).exit_status, 9);
  CopySample("timed");
  fs::copy_file(Path(kJournal), Path(std::string("timed/") + kJournal));
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  KillAtRandomInstants(kUndo, 20, seed);
  const ProcessResult finish = Repoint(kUndo);

  // Finished now, or by one of the runs that was killed too late.
  EXPECT_TRUE(finish.exit_status == 9 || finish.out.find("was undone already") != std::string::npos)
      << finish.out << finish.err;
  ExpectUndone(before);
}

// Each case spoils what the journal of a complete repair was written for;
// the run is refused, saying how to start a new repair, and no file
// changes.
TEST_F(JournalEndToEndTest, AJournalThatDoesNotMatchTheFilesOrIsDamagedIsRefused) {
  CopySample("pristine");
  ASSERT_EQ(Repoint(kJournaled).exit_status, 9);
  ASSERT_EQ(Recmgr({"sample", Path("other"), "--notes", "200", "--memos", "2000", "--seed", "7"})
                .exit_status,
            0);
  constexpr char kNewRepair[] =
      "The journal memo.dat.repoint records a repair of this memo file that is complete, made "
      "with /K0 /P from the note file notes.old to notes.new";
  const struct {
    const char* name;
    std::function<void()> spoil;
    std::vector<std::string> arguments;
    const char* refusal;
  } cases[] = {
      {"another new note file",
       [&] {
         fs::copy_file(Path("other/notes.new"), Path("notes.new"),
                       fs::copy_options::overwrite_existing);
       },
       kJournaled, kNewRepair},
      {"another memo file",
       [&] {
         fs::copy_file(Path("pristine/notes.new"), Path("notes.new"),
                       fs::copy_options::overwrite_existing);
         fs::copy_file(Path("other/memo.dat"), Path("memo.dat"),
                       fs::copy_options::overwrite_existing);
       },
       kJournaled, kNewRepair},
      {"other options", [] {}, {"notes.old", "notes.new", "memo.dat", "/J", "/K1"}, kNewRepair},
      {"a damaged journal",
       [&] {
         std::fstream journal(Path(kJournal), std::ios::in | std::ios::out | std::ios::binary);
         journal.seekp(static_cast<std::streamoff>(fs::file_size(Path(kJournal)) / 2));
         journal.put('\x5a');
       },
       kJournaled, "The journal memo.dat.repoint is damaged"},
      {"a damaged journal and a run in place",
       [] {},
       {"notes.old", "notes.new", "memo.dat", "/I"},
       "has a journal beside it, memo.dat.repoint, of a repair that was not undone"},
      {"a damaged journal and an undo",
       [] {},
       {"notes.old", "notes.new", "memo.dat", "/U"},
       "The journal memo.dat.repoint is damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil();
    std::vector<std::string> before;
    for (const char* file : {"notes.old", "notes.new", "memo.dat", kJournal}) {
      before.push_back(Bytes(file));
    }
    const ProcessResult run = Repoint(c.arguments);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.out.find(c.refusal), std::string::npos) << run.out;
    std::size_t i = 0;
    for (const char* file : {"notes.old", "notes.new", "memo.dat", kJournal}) {
      EXPECT_TRUE(Bytes(file) == before[i++]) << file << " changed";
    }
  }
}

}  // namespace
}  // namespace repoint
