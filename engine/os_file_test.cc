// The operating-system layer beneath the record manager, on its own: file
// identity and the lock that keeps other processes out. A second OsFile on
// the same file stands for another process: both systems' locks belong to the
// open file, not to the process.
#include "engine/os_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/test_support.h"
#include "engine/wbtrv32.h"

namespace wbtrv32_test {
namespace {

using wbtrv32::FileIdentity;
using wbtrv32::IdentifyFile;
using wbtrv32::OsFile;

// Writes the file's name as its content, so the file exists and is not empty.
std::string MakeFile(const ScratchDir& dir, const std::string& name) {
  const std::string path = dir.File(name);
  std::ofstream(path) << name;
  return path;
}

TEST(OsFile, OneFileHasOneIdentityWhateverItsNameAndTwoFilesTwo) {
  ScratchDir dir;
  const std::string first = MakeFile(dir, "first");
  const std::string second = MakeFile(dir, "second");
  FileIdentity by_name, by_other_name, of_second;
  ASSERT_TRUE(IdentifyFile(first.c_str(), &by_name));
  // A different spelling of the same path must still give the same identity.
  ASSERT_TRUE(IdentifyFile((dir.path() + "/./first").c_str(), &by_other_name));
  ASSERT_TRUE(IdentifyFile(second.c_str(), &of_second));
  EXPECT_EQ(by_name, by_other_name);
  EXPECT_FALSE(by_name == of_second);

  OsFile open;
  ASSERT_EQ(open.OpenExisting(first.c_str()), WBT_STATUS_SUCCESS);
  EXPECT_EQ(open.identity(), by_name);
  // OpenExisting opens the file read-only, so writability comes from its access check.
  EXPECT_TRUE(open.may_write());
}

TEST(OsFile, ExclusiveLockKeepsOutEveryOtherHolder) {
  ScratchDir dir;
  const std::string path = MakeFile(dir, "file");
  // Two OsFile objects are two open descriptions of the file, and their flock locks conflict just
  // as two processes' locks would.
  OsFile writer, other;
  ASSERT_EQ(writer.OpenExisting(path.c_str()), WBT_STATUS_SUCCESS);
  ASSERT_EQ(other.OpenExisting(path.c_str()), WBT_STATUS_SUCCESS);
  ASSERT_EQ(writer.Lock(true), WBT_STATUS_SUCCESS);
  // Under an exclusive holder, both lock kinds are refused at once rather than waited for.
  EXPECT_EQ(other.Lock(false), WBT_STATUS_FILE_LOCKED);
  EXPECT_EQ(other.Lock(true), WBT_STATUS_FILE_LOCKED);
}

TEST(OsFile, SharedLocksShareAndAFailedConversionKeepsTheSharedLock) {
  ScratchDir dir;
  const std::string path = MakeFile(dir, "file");
  OsFile reader, other, writer;
  for (OsFile* file : {&reader, &other, &writer}) {
    ASSERT_EQ(file->OpenExisting(path.c_str()), WBT_STATUS_SUCCESS);
  }
  ASSERT_EQ(reader.Lock(false), WBT_STATUS_SUCCESS);
  ASSERT_EQ(other.Lock(false), WBT_STATUS_SUCCESS);
  // The shared locks block the conversion. Lock drops this shared lock first, then takes it back.
  EXPECT_EQ(other.Lock(true), WBT_STATUS_FILE_LOCKED);
  // The exclusive lock still fails, which shows that the shared locks stand after other's failed
  // conversion.
  EXPECT_EQ(writer.Lock(true), WBT_STATUS_FILE_LOCKED) << "reader's and other's shared locks hold";
}

TEST(OsFile, FailuresGiveTheirStatusAndTheSystemsCause) {
  ScratchDir dir;
  OsFile missing, directory, created, again;
  // ENOENT becomes FILE_NOT_FOUND, and the system's text stays available afterwards.
  EXPECT_EQ(missing.OpenExisting(dir.File("missing").c_str()), WBT_STATUS_FILE_NOT_FOUND);
  EXPECT_FALSE(wbtrv32::LastOsErrorText().empty());
  // The directory opens, then fails the regular-file check.
  EXPECT_EQ(directory.OpenExisting(dir.path().c_str()), WBT_STATUS_NOT_A_RECORD_MANAGER_FILE);
  ASSERT_EQ(created.CreateNew(dir.File("new").c_str()), WBT_STATUS_SUCCESS);
  // The second creation of the same name meets O_EXCL and gives FILE_EXISTS.
  EXPECT_EQ(again.CreateNew(dir.File("new").c_str()), WBT_STATUS_FILE_EXISTS);
}

}  // namespace
}  // namespace wbtrv32_test
