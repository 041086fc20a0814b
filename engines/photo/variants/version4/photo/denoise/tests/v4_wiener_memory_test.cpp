// The Wiener filter when a buffer cannot be had: a worker whose scratch
// fails leaves its band unfiltered, the other bands are finished, and the
// caller learns of it as std::bad_alloc once every worker is done; the
// padded copy failing on the caller is std::bad_alloc before any band runs.
#include <gtest/gtest.h>

#include <new>
#include <random>
#include <vector>

#include "FailingAlloc.h"
#include "platform/ImagePrimitives.h"
#include "photo/denoise/WienerDenoiser.h"
#include "photo/denoise/WienerMaskRefine.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
namespace {

constexpr int kWidth = 64, kHeight = 40, kWorkers = 4, kRadius = 1;
constexpr size_t kBlockWord = 32;  // the memory manager's header before each block

size_t g_failingSize = 0;
bool FailingSize(size_t size) { return size == g_failingSize; }

size_t ScratchRequest() {
  int bytes = 0;
  // Every band is 10 rows of the full width here.
  ippiFilterWienerGetBufferSize({kWidth, kHeight / kWorkers}, {2 * kRadius + 1, 2 * kRadius + 1}, 1, &bytes);
  return size_t(bytes) + kBlockWord;
}

std::vector<uint8_t> Noisy() {
  std::vector<uint8_t> plane(size_t(kWidth) * kHeight);
  std::mt19937 random(4);
  std::uniform_int_distribution<int> d(0, 255);
  for (auto& v : plane) v = uint8_t(d(random));
  return plane;
}

TEST(V4WienerMemory, FailedWorkerScratchReachesTheCaller) {
  const std::vector<uint8_t> in = Noisy();
  WienerDenoiser wiener(kWorkers);
  wiener.SetDenoiseParameter({kRadius, 0.0006f});
  std::vector<uint8_t> expected(in.size());
  wiener.GetDenoiseImage(in.data(), expected.data(), kWidth, kHeight, kWidth);

  const size_t bandBytes = size_t(kWidth) * (kHeight / kWorkers);
  for (int failing = 0; failing < kWorkers; ++failing) {
    std::vector<uint8_t> out(in.size(), 0);
    g_failingSize = ScratchRequest();
    failalloc::FailAfter(failing, FailingSize);
    EXPECT_THROW(wiener.GetDenoiseImage(in.data(), out.data(), kWidth, kHeight, kWidth), std::bad_alloc);
    EXPECT_TRUE(failalloc::Failed());
    failalloc::FailNone();
    // One band unfiltered (still zero), every other one finished.
    int finished = 0, untouched = 0;
    for (int t = 0; t < kWorkers; ++t) {
      const std::vector<uint8_t> band(out.begin() + t * bandBytes, out.begin() + (t + 1) * bandBytes);
      const std::vector<uint8_t> want(expected.begin() + t * bandBytes, expected.begin() + (t + 1) * bandBytes);
      finished += band == want;
      untouched += band == std::vector<uint8_t>(bandBytes, 0);
    }
    EXPECT_EQ(finished, kWorkers - 1) << "failing " << failing;
    EXPECT_EQ(untouched, 1) << "failing " << failing;
    // The object is whole again.
    std::vector<uint8_t> again(in.size());
    wiener.GetDenoiseImage(in.data(), again.data(), kWidth, kHeight, kWidth);
    EXPECT_EQ(again, expected);
  }
}

TEST(V4WienerMemory, FailedPlanesOnTheCaller) {
  // The padded copy of a 64 x 40 plane with radius 1: (64 + 32) x 42 bytes;
  // the float form's scratch for the whole plane; the refiner's filtered
  // plane and its mask.
  const std::vector<uint8_t> in = Noisy();
  std::vector<float> inF(in.begin(), in.end());
  int floatScratch = 0;
  ippiFilterWienerGetBufferSize({kWidth, kHeight}, {3, 3}, 1, &floatScratch);
  const struct {
    const char* name;
    size_t request;
    int form;  // 0 8-bit filter, 1 float filter, 2 8-bit refine
  } cases[] = {{"padded copy", size_t(96 * 42) + kBlockWord, 0},
               {"float padded copy", size_t(96 * 42) * 4 + kBlockWord, 1},
               {"float scratch", size_t(floatScratch) + kBlockWord, 1},
               {"refined plane or mask", size_t(kWidth) * kHeight + kBlockWord, 2}};
  for (const auto& c : cases) {
    WienerDenoiser wiener(kWorkers);
    wiener.SetDenoiseParameter({kRadius, 0.0006f});
    WienerMaskRefine refine(kWorkers);
    refine.SetDenoiseParameter({kRadius, 48, 0.0006f});
    std::vector<uint8_t> out(in.size()), plane = in;
    std::vector<float> outF(in.size());
    // No spare block of the pool may serve the request instead.
    engutil::g_memory_manager.FreeUnused();
    g_failingSize = c.request;
    failalloc::FailAfter(0, FailingSize);
    if (c.form == 0)
      EXPECT_THROW(wiener.GetDenoiseImage(in.data(), out.data(), kWidth, kHeight, kWidth), std::bad_alloc) << c.name;
    else if (c.form == 1)
      EXPECT_THROW(wiener.GetDenoiseImage(inF.data(), outF.data(), kWidth, kHeight, kWidth), std::bad_alloc)
          << c.name;
    else
      EXPECT_THROW(refine.GetDenoiseImage(plane.data(), kWidth, kHeight, kWidth), std::bad_alloc) << c.name;
    EXPECT_TRUE(failalloc::Failed()) << c.name;
    failalloc::FailNone();
  }
}

}  // namespace
}  // namespace photo
