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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BreakAtSpaces(c.text, c.columns), c.broken) << c.text << " at " << c.columns;
  }
}

}  // namespace
}  // namespace repoint
