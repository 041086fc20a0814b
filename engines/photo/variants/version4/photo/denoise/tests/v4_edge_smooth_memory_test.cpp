// The version-4 edge smoother when a buffer cannot be had: the failure
// reaches the caller, what was allocated stays with the object (freed by
// Uninitialize or the destructor), and the same size allocates again.
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "FailingAlloc.h"
#include "photo/denoise/EdgeSmooth.h"

namespace photo {
namespace {

bool Large(size_t size) { return size >= 4096; }

TEST(V4EdgeSmoothMemory, FailedBufferLeavesTheObjectUsable) {
  // Each buffer in turn fails; each round's size is larger than any block
  // the memory pool kept from the rounds before, so every buffer is a
  // fresh system allocation.
  for (int failing = 0; failing < 6; ++failing) {
    const int W = 64 << (2 * failing), H = 64;
    EdgeSmooth smooth(2);
    failalloc::FailAfter(failing, Large);
    EXPECT_THROW(smooth.Initialize(W, H), std::bad_alloc) << "buffer " << failing;
    EXPECT_TRUE(failalloc::Failed()) << "buffer " << failing;
    failalloc::FailNone();
    smooth.Initialize(W, H);
    ASSERT_NE(smooth.GetSmoothMap(), nullptr);
    ASSERT_NE(smooth.GetNeighborMap(), nullptr);
    std::vector<uint8_t> plane(size_t(W) * H);
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = uint8_t((i % W) * 7 % 256);
    smooth.EdgeDirectionSmooth(plane.data(), H, W, W, 256, true);
    if (failing % 2) smooth.Uninitialize();
  }
}

}  // namespace
}  // namespace photo
