// Failed table allocations: the resizer prints the allocator's error and
// the call gives false or does nothing, leaving the destination as it was.
// The program's own posix_memalign stands in front of the C library's and
// fails one chosen call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Bounded.h"
#include "FailingAlloc.h"
#include "ResizeFixture.h"
#include "engutil/resize/SizeConvert.h"

namespace {

using namespace engutil;
using namespace resizefix;

struct Op {
  const char* name;
  int32_t dw, dh, channels;
  std::function<bool(SizeConvert&, const Plane8&, Plane8&)> run;  // false: refused
};

TEST(SizeConvertAllocation, AFailedTableLeavesTheDestinationAsItWas) {
  const std::vector<Op> ops = {
      {"bilinear", 37, 23, 3,
       [](SizeConvert& sc, const Plane8& s, Plane8& d) { return sc.Bilinear(s.data.data(), d.data.data(), 3); }},
      {"super", 37, 23, 3,
       [](SizeConvert& sc, const Plane8& s, Plane8& d) { return sc.SuperResize(s.data.data(), d.data.data(), 3); }},
      {"nearest", 37, 23, 1,
       [](SizeConvert& sc, const Plane8& s, Plane8& d) {
         return sc.NearestNeighborResize(s.data.data(), d.data.data(), 1);
       }},
      {"mask", 37, 23, 1,
       [](SizeConvert& sc, const Plane8& s, Plane8& d) {
         sc.DownScaleMaskExtended(s.data.data(), d.data.data());
         return true;
       }},
  };
  bounded::Within("failed allocations", [&] {
    SizeConvert sc;
    for (const Op& op : ops) {
      const Plane8 src = RandomPlane<uint8_t>(80, 61, op.channels, 0, 50);
      int failures = 0;
      for (int calls = 0; calls < 10; ++calls) {
        const std::string what = std::string(op.name) + ", allocation " + std::to_string(calls);
        Plane8 dst(op.dw, op.dh, op.channels, 0, 0xA5);
        SetSizes(sc, src, dst);
        testing::internal::CaptureStdout();
        failalloc::FailAfter(calls);
        const bool ran = op.run(sc, src, dst);
        failalloc::FailNone();
        fflush(stdout);
        const std::string printed = testing::internal::GetCapturedStdout();
        if (!failalloc::Failed()) {
          EXPECT_TRUE(ran) << what;
          EXPECT_EQ(printed, "") << what;
          break;  // the operation needs fewer blocks
        }
        ++failures;
        if (std::string(op.name) != "mask") {
          EXPECT_FALSE(ran) << what;
        }
        EXPECT_EQ(printed, "memory alloc fail: " + std::to_string(ENOMEM) + "\n") << what;
        EXPECT_EQ(std::count(dst.data.begin(), dst.data.end(), 0xA5), int64_t(dst.data.size())) << what;
        // Nothing of the failed call stays allocated.
        EXPECT_EQ(sc.m_pBilinearBuffer, nullptr) << what;
        EXPECT_EQ(sc.m_pColIndex, nullptr) << what;
        EXPECT_EQ(sc.m_pSuperBuffer, nullptr) << what;
        EXPECT_EQ(sc.m_pSuperColStart, nullptr) << what;
      }
      EXPECT_GT(failures, 0) << op.name;
    }
  });
}

}  // namespace
