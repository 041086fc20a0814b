// Two engines' copies of the library in one program: each keeps its own
// settings, and neither's symbols stand in for the other's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/SystemLog.h"
#include "VariantEntry.h"

namespace {

TEST(EngineVariants, EachCopyLogsWithItsOwnTag) {
  std::vector<std::string> lines;
  vxsys::LogSink previous = vxsys::SetSystemLogSink([&](const std::string& line) { lines.push_back(line); });
  testing::internal::CaptureStdout();
  EXPECT_EQ(variant_entry::faryn::Log("from faryn"), 10);
  EXPECT_EQ(variant_entry::probe::Log("from probe"), 10);
  const std::string out = testing::internal::GetCapturedStdout();
  vxsys::SetSystemLogSink(std::move(previous));

  EXPECT_EQ(lines, (std::vector<std::string>{"[Magic] from faryn", "[Probe] from probe"}));
  // Only the skin-retouch engine's form prints its lines.
  EXPECT_EQ(out, "[Magic] from faryn\n");
}

TEST(EngineVariants, EachCopyMakesItsOwnKindOfLock) {
  EXPECT_FALSE(variant_entry::faryn::LockIsReentrant());
  EXPECT_TRUE(variant_entry::probe::LockIsReentrant());
}

}  // namespace
