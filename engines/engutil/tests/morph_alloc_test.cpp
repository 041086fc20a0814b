// Failed allocations: an operation whose working copy, scratch or fill
// buffers cannot be had prints the allocator's error, leaves the caller's
// image as it was and answers false. The program's own posix_memalign stands in front of the
// C library's and fails one chosen call.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "FailingAlloc.h"
#include "MorphFixture.h"
#include "engutil/morphology/MorphologyTool.h"

namespace {

using namespace morphfix;
using engutil::MorphologyTool;
using failalloc::FailAfter;
using failalloc::FailNone;

TEST(MorphologyAllocation, AFailedBufferLeavesTheImageAsItWas) {
  const Plane in = RandomMask(37, 32, 0.4, 21);
  for (const auto& [name, op, onWorkers] : EveryOperation()) {
    for (Layout layout : {Layout::Copied, Layout::InPlace}) {
      int failures = 0;
      for (int calls = 0; calls < 4; ++calls) {
        CallerImage image(in, layout);
        MorphologyTool tool;
        tool.Initialize(in.w, in.h);
        testing::internal::CaptureStdout();
        FailAfter(calls);
        op(tool, image.data(), image.stride());
        FailNone();
        fflush(stdout);
        const std::string printed = testing::internal::GetCapturedStdout();
        if (!failalloc::Failed()) {  // the operation needs fewer buffers
          EXPECT_TRUE(LastAnswer()) << name;
          continue;
        }
        ++failures;
        const std::string what = std::string(name) + ", " + Name(layout) + ", allocation " + std::to_string(calls);
        EXPECT_EQ(printed, "memory alloc fail: " + std::to_string(ENOMEM) + "\n") << what;
        EXPECT_FALSE(LastAnswer()) << what;
        EXPECT_EQ(Diff(image.Read(), in), "") << what;
        EXPECT_TRUE(image.OutsideUntouched()) << what;
        EXPECT_EQ(tool.m_pAlignBuffer.get(), nullptr) << what;
      }
      // In place, only the gradient needs no buffer at all.
      if (layout == Layout::Copied || std::string(name) != "gradient 7") {
        EXPECT_GT(failures, 0) << name;
      }
    }
  }
}

// A tool whose carry rows or columns could not be had leaves every image
// as it was instead of sweeping through missing buffers.
TEST(MorphologyAllocation, AToolWithoutItsCarriesLeavesTheImageAsItWas) {
  const Plane in = RandomMask(37, 32, 0.4, 21);
  for (int calls = 0; calls < 4; ++calls) {
    MorphologyTool tool;
    testing::internal::CaptureStdout();
    FailAfter(calls);
    tool.Initialize(in.w, in.h);
    FailNone();
    testing::internal::GetCapturedStdout();
    for (const auto& [name, op, onWorkers] : EveryOperation()) {
      if (std::string(name).rfind("gradient", 0) != 0 && std::string(name).find("fill") == std::string::npos) continue;
      for (Layout layout : {Layout::Copied, Layout::InPlace}) {
        CallerImage image(in, layout);
        op(tool, image.data(), image.stride());
        const std::string what = std::string(name) + ", " + Name(layout) + ", carry " + std::to_string(calls);
        EXPECT_FALSE(LastAnswer()) << what;
        EXPECT_EQ(Diff(image.Read(), in), "") << what;
        EXPECT_TRUE(image.OutsideUntouched()) << what;
      }
    }
  }
}

}  // namespace
