// The real repoint on a memo file that may not be written: the first failed
// change stops the run with one sentence, the failed record is counted, and
// the run does not end as complete.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/sample_files.h"

namespace repoint {
namespace {

using testing::ProcessResult;
using testing::RunProcess;
using testing::Streams;

namespace fs = std::filesystem;

// The id the setpriv arguments below switch to, so files handed to it belong to the user repoint
// runs as.
constexpr uid_t kNobody = 65534;

// Returns the number after the first "label : number" in the text, with any spaces around the
// colon; for example "Changes Failed : 1 memo records" gives 1. A label that is absent reads as 0.
unsigned long Count(const std::string& text, const std::string& label) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(label + " *: *([0-9]+)"))) return 0;
  return std::stoul(match[1]);
}

// Matches may overlap, because each search resumes one character after the last match: "aaa" holds
// "aa" twice.
std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

class FailedChangeTest : public testing::SampleFiles {
 protected:
  // Runs repoint in `directory` as a user who is not root: root may write
  // any file, and a file's mode would not stop it.
  ProcessResult RepointAsUser(const std::vector<std::string>& arguments,
                              const std::string& directory) {
    // A user who is not root is already bound by the file modes, so repoint runs directly.
    if (geteuid() != 0) {
      return RunProcess(REPOINT_BINARY, arguments, {}, Streams::kSeparate, directory);
    }
    // setpriv sets the real and effective user and group ids and drops the supplementary groups,
    // so no group membership grants write access.
    std::vector<std::string> as_nobody = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                          REPOINT_BINARY};
    as_nobody.insert(as_nobody.end(), arguments.begin(), arguments.end());
    return RunProcess("/usr/bin/setpriv", as_nobody, {}, Streams::kSeparate, directory);
  }
};

TEST_F(FailedChangeTest, AMemoFileThatMayNotBeWrittenStopsTheRunAtItsFirstChange) {
  // As root, every file and the directory go to that user, so only the modes set by each case
  // decide what may be written.
  if (geteuid() == 0) {
    for (const auto& entry : fs::recursive_directory_iterator(directory_)) {
      ASSERT_EQ(chown(entry.path().c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(chown(directory_.c_str(), kNobody, kNobody), 0);
  }
  // The modes are saved once before the cases run; the cases share one directory in turn, and each
  // restore puts its mode back for the next case.
  const fs::perms file_mode = fs::status(Path("memo.dat")).permissions();
  const fs::perms directory_mode = fs::status(directory_).permissions();
  const std::string read_only_mount = Path("read-only");
  const struct {
    const char* name;
    std::function<bool()> make_unwritable;  // false: not possible here
    std::function<void()> restore;
    std::vector<std::string> arguments;
    std::string directory;
  } cases[] = {
      {"memo file read-only",
       [&] {
         fs::permissions(Path("memo.dat"),
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         return true;
       },
       [&] { fs::permissions(Path("memo.dat"), file_mode); },
       {"notes.old", "notes.new", "memo.dat", "/I", "/P", "/S"},
       directory_},
      {"directory read-only",
       [&] {
         fs::permissions(directory_, fs::perms::owner_read | fs::perms::owner_exec |
                                         fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
         return true;
       },
       [&] { fs::permissions(directory_, directory_mode); },
       {"notes.old", "notes.new", "memo.dat", "/I", "/P", "/S"},
       directory_},
      {"read-only bind mount",
       [&] {
         // Returning false makes the loop restore and skip this case.
         if (geteuid() != 0) return false;
         fs::create_directory(read_only_mount);
         // A bind mount cannot be made read-only in the same call, hence the remount with
         // MS_RDONLY. If the first mount fails, the remount is not tried.
         return mount(directory_.c_str(), read_only_mount.c_str(), nullptr, MS_BIND, nullptr) ==
                    0 &&
                mount(nullptr, read_only_mount.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                      nullptr) == 0;
       },
       [&] {
         umount(read_only_mount.c_str());
         fs::remove(read_only_mount);
       },
       {"notes.old", "notes.new", "memo.dat", "/I", "/P", "/S"},
       read_only_mount},
      {"memo file read-only, journaled",
       [&] {
         fs::permissions(Path("memo.dat"),
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         return true;
       },
       [&] { fs::permissions(Path("memo.dat"), file_mode); },
       {"notes.old", "notes.new", "memo.dat", "/J", "/P", "/S"},
       directory_},
  };
  // Taken once before any case: after each run, memo.dat must still match it byte for byte.
  const std::string memos = Dump("memo.dat");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The names taken before the run show afterwards that the run left no new file besides the
    // journal.
    const std::set<std::string> names = Names();
    // Restoring here undoes partial steps, such as the created mount directory.
    if (!c.make_unwritable()) {
      c.restore();
      continue;  // a read-only mount needs root
    }
    const ProcessResult run = RepointAsUser(c.arguments, c.directory);
    // Restoring right after the run, before any check, leaves the files writable for the next
    // case.
    c.restore();

    EXPECT_EQ(run.exit_status, 46) << run.out << run.err;
    EXPECT_EQ(Occurrences(run.err, "Memo Update Failed with Status 46"), 1u) << run.err;
    EXPECT_NE(run.err.find("The memo file memo.dat cannot be changed (status 46: the file, its "
                           "directory or its file system may not be written)"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Count(run.err, "Changes Failed"), 1u);
    EXPECT_EQ(Count(run.out, "Records Updated"), 0u);
    // With nothing updated, scanned = skipped + purged + the one failed change, as run_counters.h
    // requires.
    EXPECT_EQ(Count(run.out, "Records Scanned"),
              Count(run.out, "Records Skipped") + Count(run.out, "Orphans Purged") + 1)
        << run.out;
    EXPECT_EQ(Dump("memo.dat"), memos);
    std::set<std::string> now = Names();
    // The journal is left out of the comparison here and deleted below, so the next case's names
    // start without it.
    now.erase("memo.dat.repoint");  // the journal of the journaled run
    EXPECT_EQ(now, names);
    fs::remove(Path("memo.dat.repoint"));
  }
}

}  // namespace
}  // namespace repoint
