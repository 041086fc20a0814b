#include <gtest/gtest.h>

#include <cstdio>

#include "EngineEntry.h"

namespace {

// Two engines' source sets in one program: each keeps its own globals and
// its own settings, and nothing clashes at link time.
TEST(PhotoEngines, TwoEnginesLinkIntoOneProgram) {
  EXPECT_NE(entry_ambrel6::Probe(), entry_photoprobe::Probe());
  testing::internal::CaptureStdout();
  const std::string six = entry_ambrel6::DebugLine();
  const std::string probe = entry_photoprobe::DebugLine();
  testing::internal::GetCapturedStdout();
  EXPECT_NE(six.find(" [Ambrel6] hello"), std::string::npos) << six;
  EXPECT_NE(probe.find(" [PhotoProbe] hello"), std::string::npos) << probe;
}

// The test engine's include root finds its own form of a header first and
// the shared tree for the rest.
TEST(PhotoEngines, VariantFolderComesBeforeTheSharedTree) {
  EXPECT_EQ(entry_photoprobe::FormNames(), "probe shared-only");
}

}  // namespace
