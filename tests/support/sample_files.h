// A directory of its own holding a `recmgr sample` (notes.old, notes.new,
// memo.dat), with the real repoint and recmgr run in it. REPOINT_BINARY
// and RECMGR_BINARY name the programs.
#ifndef REPOINT_TESTS_SUPPORT_SAMPLE_FILES_H_
#define REPOINT_TESTS_SUPPORT_SAMPLE_FILES_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/support/run_process.h"

namespace repoint::testing {

class SampleFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "repoint-sample-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    ASSERT_EQ(Recmgr({"sample", directory_, "--notes", "200", "--memos", "2000"}).exit_status, 0);
  }
  void TearDown() override {
    std::filesystem::permissions(directory_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    std::filesystem::remove_all(directory_);
  }

  ProcessResult Recmgr(const std::vector<std::string>& arguments) const {
    return RunProcess(RECMGR_BINARY, arguments, {}, Streams::kSeparate, directory_);
  }
  ProcessResult Repoint(const std::vector<std::string>& arguments) const {
    return RunProcess(REPOINT_BINARY, arguments, {}, Streams::kSeparate, directory_);
  }
  std::string Path(const std::string& file) const { return directory_ + "/" + file; }
  std::string Bytes(const std::string& file) const {
    std::ifstream in(Path(file), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The records of `file`, position and escaped bytes, in physical order.
  std::string Dump(const std::string& file) const {
    const ProcessResult dump = Recmgr({"dump", file});
    EXPECT_EQ(dump.exit_status, 0) << dump.err;
    return dump.out;
  }
  // The names in the directory.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  std::string directory_;
};

}  // namespace repoint::testing

#endif  // REPOINT_TESTS_SUPPORT_SAMPLE_FILES_H_
