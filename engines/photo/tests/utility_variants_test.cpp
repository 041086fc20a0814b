// The three photo engines' copies of the utility library in one program:
// each logs with its own tag, starts its random generator at 0 and sizes
// its pools from its own engine's probe.
#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "platform/SystemLog.h"
#include "UtilityEntry.h"

namespace {

TEST(PhotoEngineUtility, EachEngineCarriesItsOwnForm) {
  std::vector<std::string> lines;
  vxsys::LogSink previous = vxsys::SetSystemLogSink([&](const std::string& line) { lines.push_back(line); });
  setenv("ThreadNumber", "3", 1);  // not what the machine has
  testing::internal::CaptureStdout();
  const UtilityForm forms[] = {utility_entry::ambrel6::Read("six"), utility_entry::ambrel5::Read("five"),
                               utility_entry::ambrel4::Read("four")};
  const std::string out = testing::internal::GetCapturedStdout();
  vxsys::SetSystemLogSink(std::move(previous));

  EXPECT_EQ(lines, (std::vector<std::string>{"[Ambrel6] six", "[Ambrel5] five", "[Ambrel4] four"}));
  EXPECT_EQ(out, "");  // none of them prints
  for (const UtilityForm& form : forms) {
    EXPECT_EQ(form.unseeded[0], 0u);
    EXPECT_EQ(form.unseeded[1], 0u);
    EXPECT_NE(form.seeded, 0u);
    EXPECT_EQ(form.suggestedThreads, 3);
    EXPECT_EQ(form.defaultPoolThreads, 3);
  }
}

}  // namespace
