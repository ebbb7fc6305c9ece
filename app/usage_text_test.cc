/*
 * Tests the usage text: that its classic eight lines open it verbatim, that every option has a
 * line and every line fits 80 columns, and that the Windows README repeats its option lines.
 */
#include "app/usage_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/memory_stream.h"

namespace repoint {
namespace {

std::string UsageText() {
  testing::MemoryStream out;
  WriteUsageText(out.file());
  return out.Text();
}

TEST(UsageTextTest, TheClassicEightLinesComeFirstAndUnchanged) {
  // rfind starting at 0 can only match at position 0, so this asserts that the classic text is a
  // prefix.
  EXPECT_EQ(UsageText().rfind(
                "\nUsage:  REPOINT OldNoteFile NewNoteFile MemoFile [/D]\n\n"
                "    This program scans the MemoFile and fixes up pointers to the Note tables,\n"
                "    using the position in the table to look up the old record, then finding\n"
                "    this record in the new file and updating the table with the new position.\n"
                "    Use the /K# option to specify the Key Number (Default=0).\n"
                "    Use the /P option to purge orphaned Memo records.\n"
                "    Use the /S option to disable Status reporting.\n"
                "    Use the /D option to enable DEBUG mode.\n\n",
                0),
            0u);
}

TEST(UsageTextTest, EveryOptionHasALineAndEveryLineFitsAConsoleOf80Columns) {
  const std::string text = UsageText();
  for (const char* option : {"/K#", "/P", "/S", "/D", "/DD", "/N", "/J", "/U", "/I", "/F"}) {
    EXPECT_NE(text.find(std::string("    Use the ") + option + " option to "), std::string::npos)
        << option;
  }
  for (const char* words : {"--help", "--version", "Exit Status: 9", "0 after this text", "1 when",
                            "255 when stopped"}) {
    EXPECT_NE(text.find(words), std::string::npos) << words;
  }
  std::istringstream lines(text);
  // getline drops the newline, so a line of at most 79 characters passes.
  for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 80u) << line;
}

// The README in the Windows zip shows the options as the program does.
TEST(UsageTextTest, TheWindowsReadmeHoldsTheSameOptionLines) {
  // The README is read from the directory that REPOINT_SOURCE_DIR names.
  std::ifstream readme(REPOINT_SOURCE_DIR "/packaging/README-windows.txt");
  ASSERT_TRUE(readme) << "packaging/README-windows.txt";
  std::ostringstream contents;
  contents << readme.rdbuf();
  const std::string text = UsageText();
  // The classic option lines run from the /K# line to the first blank line. The +2 keeps both
  // newlines of that blank line, so the README must hold it too.
  const std::string classic_options = text.substr(text.find("    Use the /K#"));
  EXPECT_NE(contents.str().find(classic_options.substr(0, classic_options.find("\n\n") + 2)),
            std::string::npos);
  EXPECT_NE(contents.str().find(kUsageTextOptions), std::string::npos);
}

}  // namespace
}  // namespace repoint
