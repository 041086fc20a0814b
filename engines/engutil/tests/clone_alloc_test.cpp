// Failed allocations in the region clone: whichever of its maps or planes
// cannot be had, the allocator's error is printed and the target is left
// as it was. The program's own posix_memalign fails one chosen call of the
// sizes those buffers have (the morphology tool's own buffers are another
// matter and have sizes of their own).
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "FailingAlloc.h"
#include "engutil/clone/MeanValueClone.h"

namespace {

// The padded maps (34 x 30), the work maps (32 x 32) and one membrane plane
// (32 x 18 floats) of the fixture below.
bool OneOfOurs(size_t size) { return size == 34 * 30 || size == 32 * 32 || size == 32 * 18 * 4; }

}  // namespace

namespace {

using engutil::CloneImage;
using engutil::CloneMask;
using engutil::MeanValueClone;
using engutil::RECT;

constexpr int kW = 32, kH = 28;

std::vector<uint8_t> CloneOnce(int failAt, std::string* printed, bool* failed) {
  std::vector<uint8_t> source(kW * kH * 4), target(kW * kH * 4), mask(kW * kH, 0);
  for (size_t i = 0; i < target.size(); ++i) {
    source[i] = uint8_t(100);
    target[i] = uint8_t(110 + (i * 7) % 23);
  }
  for (int y = 5; y < 23; ++y)
    for (int x = 4; x < 28; ++x) mask[size_t(y * kW + x)] = (x > 12 && x < 18 && y > 10 && y < 15) ? 0 : 255;
  MeanValueClone clone(2);
  clone.SetImageSize(kW, kH);
  const RECT all{0, 0, kW, kH};
  testing::internal::CaptureStdout();
  failalloc::FailAfter(failAt, &OneOfOurs);
  clone.ProcessMeanValueCloneBGRA(CloneImage{all, all, kW * 4, engutil::PIXEL_FORMAT_8U, source.data()},
                                  CloneImage{all, all, kW * 4, engutil::PIXEL_FORMAT_8U, target.data()}, CloneMask{all, kW, mask.data()}, 2);
  failalloc::FailNone();
  fflush(stdout);
  *printed = testing::internal::GetCapturedStdout();
  *failed = failalloc::Failed();
  return target;
}

TEST(CloneAllocation, AFailedBufferWritesNothing) {
  std::string printed;
  bool failed = false;
  const std::vector<uint8_t> before = [] {
    std::vector<uint8_t> t(kW * kH * 4);
    for (size_t i = 0; i < t.size(); ++i) t[i] = uint8_t(110 + (i * 7) % 23);
    return t;
  }();
  const std::vector<uint8_t> full = CloneOnce(-1, &printed, &failed);
  ASSERT_NE(full, before);
  const int calls = failalloc::Counted();
  ASSERT_GT(calls, 0);
  int failures = 0;
  for (int k = 0; k < calls; ++k) {
    const std::vector<uint8_t> got = CloneOnce(k, &printed, &failed);
    if (!failed) continue;
    EXPECT_NE(printed.find("memory alloc fail: "), std::string::npos) << "allocation " << k;
    EXPECT_TRUE(got == before) << "allocation " << k;
    ++failures;
  }
  EXPECT_GE(failures, 6);
}

// The inner-contour entry with any allocation failing, the erosion's own
// buffers among them: the target as it was or as one whole clone makes it,
// never blended over the mask's uneroded edge.
std::vector<uint8_t> InnerContourOnce(int failAt, bool* failed) {
  std::vector<uint8_t> source(kW * kH * 4, 100), target(kW * kH * 4), mask(kW * kH, 0);
  for (size_t i = 0; i < target.size(); ++i) target[i] = uint8_t(110 + (i * 7) % 23);
  for (int y = 5; y < 23; ++y)
    for (int x = 4; x < 28; ++x) mask[size_t(y * kW + x)] = 255;
  MeanValueClone clone(2);
  clone.SetImageSize(kW, kH);
  const RECT all{0, 0, kW, kH};
  testing::internal::CaptureStdout();
  failalloc::FailAfter(failAt);
  clone.ProcessMeanValueCloneBGRAInnerContour(CloneImage{all, all, kW * 4, engutil::PIXEL_FORMAT_8U, source.data()},
                                              CloneImage{all, all, kW * 4, engutil::PIXEL_FORMAT_8U, target.data()},
                                              CloneMask{all, kW, mask.data()}, 2);
  failalloc::FailNone();
  testing::internal::GetCapturedStdout();
  *failed = failalloc::Failed();
  return target;
}

TEST(CloneAllocation, AnInnerContourWithoutItsBuffersIsNoClone) {
  bool failed = false;
  std::vector<uint8_t> before(kW * kH * 4);
  for (size_t i = 0; i < before.size(); ++i) before[i] = uint8_t(110 + (i * 7) % 23);
  const std::vector<uint8_t> full = InnerContourOnce(-1, &failed);
  ASSERT_NE(full, before);
  for (int k = 0;; ++k) {
    const std::vector<uint8_t> got = InnerContourOnce(k, &failed);
    EXPECT_TRUE(got == full || (failed && got == before)) << "allocation " << k;
    if (!failed) break;
  }
}

}  // namespace
