#include "platform/console_message.h"

#include <gtest/gtest.h>

namespace repoint {
namespace {

TEST(BreakAtSpacesTest, BreaksOnlyAtSpacesAndNeverPastTheWidth) {
  const struct {
    const char* text;
    int columns;
    const char* broken;
  } cases[] = {
      {"one two three", 0, "one two three"},               // no terminal
      {"one two three", 13, "one two three"},              // fits exactly
      {"one two three", 12, "one two\nthree"},             //
      {"one two three", 7, "one two\nthree"},              // the space at the edge goes
      {"one two three", 6, "one\ntwo\nthree"},             //
      {"\nab cd\nef gh ij\n", 5, "\nab cd\nef gh\nij\n"},  // line ends restart the count
      {"a verylongword b", 4, "a\nverylongword\nb"},       // a word wider than a line alone
      {"verylongword a b", 4, "verylongword\na b"},        // even at the start
      {"/a/long/path.dat is gone\n", 10, "/a/long/path.dat\nis gone\n"},  // a path stays whole
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BreakAtSpaces(c.text, c.columns), c.broken) << c.text << " at " << c.columns;
  }
}

// In a file, as in a pipe, a message is written byte for byte as it was
// formatted: transcripts are compared.
TEST(WriteMessageTest, WritesToAFileUnbroken) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const std::string text =
      FormatMessage("\n%d of the %d skipped memo records keep a pointer %s. ", 2, 16, "that lies") +
      std::string(300, 'x') + " and more words after it.\n";
  WriteMessage(file, text);
  std::rewind(file);
  std::string written(text.size() + 1, '\0');
  written.resize(std::fread(written.data(), 1, written.size(), file));
  std::fclose(file);
  EXPECT_EQ(written, text);
  EXPECT_EQ(text.substr(0, 54), "\n2 of the 16 skipped memo records keep a pointer that ");
}

}  // namespace
}  // namespace repoint
