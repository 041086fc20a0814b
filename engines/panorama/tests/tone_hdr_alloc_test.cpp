// The HDR caller's allocation failures: exposure tables made all together or
// not at all, and a working image that cannot be made leaves the
// destination untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FailingAlloc.h"
#include "FakeHost.h"
#include "panorama/hdr/HDRCaller.h"

namespace {

using panorama::HDRCaller;

TEST(ToneHDRAlloc, ExposureTablesAllOrNone) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 2}});
  HDRCaller caller;
  // The second 65536-entry table (the highlight curve) fails.
  failalloc::FailAfter(1, [](size_t n) { return n == 65536 * 4; });
  const HRESULT hr = caller.GenerateExposureEffectData(0.5);
  const bool failed = failalloc::Failed();
  failalloc::FailNone();
  ASSERT_TRUE(failed);
  EXPECT_EQ(hr, static_cast<HRESULT>(0x8007000E));
  EXPECT_FALSE(caller.HasExposureTables());
  EXPECT_EQ(caller.GenerateExposureEffectData(0.5), S_OK);
  EXPECT_TRUE(caller.HasExposureTables());
}

TEST(ToneHDRAlloc, WorkingImageFailureLeavesTheDestination) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 2}});
  HDRCaller caller;
  engutil::QvImage* img = engutil::qvCreateImage(engutil::QvSize{30, 24}, 8, 3);
  ASSERT_NE(img, nullptr);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 90; ++x) img->imageData[y * img->rowStride + x] = static_cast<uint8_t>(10 + (x * y) % 60);
  const std::vector<uint8_t> before(img->imageData, img->imageData + static_cast<size_t>(img->rowStride) * 24);
  // Each image allocation of the call in turn: the analysis copies, the
  // result, the tiles.
  int refused = 0;
  for (int calls = 0; calls < 16; ++calls) {
    std::memcpy(img->imageData, before.data(), before.size());  // a tone-mapped turn wrote it
    panorama::tagLightInfo info;
    failalloc::FailAfter(calls, [](size_t n) { return n >= 512; });
    const HRESULT hr = caller.DoHDR(img, img, 0.32f, 40, &info);
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    if (!failed) break;
    // A mask that cannot be made only skips that tile's fill light.
    EXPECT_TRUE(hr == E_OUTOFMEMORY || hr == S_OK) << calls;
    if (hr == E_OUTOFMEMORY) {
      ++refused;
      EXPECT_EQ(0, std::memcmp(before.data(), img->imageData, before.size())) << calls;
    }
  }
  // The two analysis images, the result and at least the first tile.
  EXPECT_GE(refused, 4);
  engutil::qvReleaseImage(&img);
}

}  // namespace
