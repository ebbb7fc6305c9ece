/*
 * Checks that each kind of end exits with its fixed value, and that a record-manager status keeps
 * its value only from 1 to 255.
 */
#include "app/exit_status.h"

#include <gtest/gtest.h>

namespace repoint {
namespace {

TEST(ExitStatusTest, EachKindOfEndHasItsOwnStatus) {
  EXPECT_EQ(ExitStatus(RunResult::Usage()), 0);
  EXPECT_EQ(ExitStatus(RunResult::Refused()), 1);
  EXPECT_EQ(ExitStatus(RunResult::Finished()), 9);
  EXPECT_EQ(ExitStatus(RunResult::Stopped()), 255);
}

// Zero and negative statuses exit as 255, and so does anything above 255.
TEST(ExitStatusTest, StatusesThatFitEightBitsExitAsThemselvesAndAllOthersAs255) {
  const struct {
    std::int32_t status;
    int exit_status;
  } cases[] = {{1, 1},     {9, 9},       {54, 54}, {254, 254}, {255, 255}, {256, 255},
               {512, 255}, {32767, 255}, {0, 255}, {-1, 255},  {-2, 255},  {-32768, 255}};
  for (const auto& c : cases) {
    EXPECT_EQ(ExitStatus(RunResult::Status(c.status)), c.exit_status) << c.status;
  }
}

}  // namespace
}  // namespace repoint
