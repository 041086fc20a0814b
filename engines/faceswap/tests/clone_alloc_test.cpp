// Failed allocations in the engine's seamless clone: whichever of its maps
// or membrane planes cannot be had, the destination is left as it
// was. The program's own posix_memalign fails one chosen call of the sizes
// those blocks have (the morphology tool's buffers have sizes of their own).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "BgrClonePictures.h"
#include "FailingAlloc.h"

namespace {

using namespace clonefx;

constexpr int32_t kW = 48, kH = 30;

// The label and level maps (48 x 32), the padded distance maps (50 x 32)
// and one membrane plane (48 x 22 floats) of the fixture below.
bool OneOfOurs(size_t size) { return size == 48 * 32 || size == 50 * 32 || size == 48 * 22 * 4; }

std::vector<uint8_t> CloneOnce(int failAt, bool* failed, std::string* printed, failalloc::SizeFilter counts = &OneOfOurs,
                               bool inner = false) {
  Picture<uint8_t> src(kW, kH, Smooth);
  Picture<uint8_t> dst(kW, kH, [](int32_t x, int32_t y, int c) { return 110 + (x * 7 + y * 3 + c) % 23; });
  Mask mask(kW, kH);
  mask.Box(4, 4, 44, 26);
  yoska::MeanValueClone clone(yoska::MeanValueClone::WorkerCount{2});
  testing::internal::CaptureStdout();
  failalloc::FailAfter(failAt, counts);
  Clone(clone, src, dst, mask, 2, inner);
  failalloc::FailNone();
  fflush(stdout);
  *printed = testing::internal::GetCapturedStdout();
  *failed = failalloc::Failed();
  return dst.samples;
}

TEST(FaceSwapCloneAllocation, AFailedBlockWritesNothing) {
  bool failed = false;
  const std::vector<uint8_t> before =
      Picture<uint8_t>(kW, kH, [](int32_t x, int32_t y, int c) { return 110 + (x * 7 + y * 3 + c) % 23; }).samples;
  std::string printed;
  const std::vector<uint8_t> full = CloneOnce(-1, &failed, &printed);
  ASSERT_NE(full, before);
  const int calls = failalloc::Counted();
  ASSERT_GT(calls, 0);
  int failures = 0;
  for (int k = 0; k < calls; ++k) {
    const std::vector<uint8_t> got = CloneOnce(k, &failed, &printed);
    if (!failed) continue;
    EXPECT_NE(printed.find("memory alloc fail: "), std::string::npos) << "allocation " << k;
    EXPECT_TRUE(got == before) << "allocation " << k;
    ++failures;
  }
  EXPECT_GE(failures, 6);
}

// Every aligned block of the inner-contour entry, the erosion's and the
// sampling levels' morphology buffers among them: the destination is left
// as it was or, where the tool did without the block, cloned in full.
TEST(FaceSwapCloneAllocation, AnyFailedBlockOfTheInnerContourEntryWritesNothing) {
  bool failed = false;
  std::string printed;
  const std::vector<uint8_t> before =
      Picture<uint8_t>(kW, kH, [](int32_t x, int32_t y, int c) { return 110 + (x * 7 + y * 3 + c) % 23; }).samples;
  const std::vector<uint8_t> full = CloneOnce(-1, &failed, &printed, nullptr, true);
  ASSERT_NE(full, before);
  const int calls = failalloc::Counted();
  int failures = 0;
  for (int k = 0; k < calls; ++k) {
    const std::vector<uint8_t> got = CloneOnce(k, &failed, &printed, nullptr, true);
    if (!failed) continue;
    EXPECT_TRUE(got == before || got == full) << "allocation " << k << " of " << calls;
    failures += got == before;
  }
  EXPECT_GT(failures, 20);
}

}  // namespace
