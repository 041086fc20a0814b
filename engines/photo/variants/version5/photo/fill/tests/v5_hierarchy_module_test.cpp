// The version-5 fill end to end through the staged Ambrel5 module, opened
// as its loader opens it: a 60 x 60 noise hole in a flat 1000 x 800
// picture comes back in the flat colour with every other byte the
// caller's, while another thread watches the progress rise to 100. (Skipped
// while the engine's fill calls answer E_NOTIMPL.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "EngineModule.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/include/IFill.h"

namespace {

constexpr int kWidth = 1000, kHeight = 800, kHole = 60;
constexpr uint8_t kFlat[4] = {30, 140, 200, 255};

bool InHole(int x, int y) {
  const int x0 = 470, y0 = 370;
  return x >= x0 && x < x0 + kHole && y >= y0 && y < y0 + kHole;
}

TEST(V5FillThroughModule, FlatPictureWithANoiseHoleComesBackFlat) {
  EngineModule module(VX_AMBREL5_MODULE);
  ASSERT_TRUE(module.Error().empty()) << module.Error();
  auto* fill = module.Query<IFill4>(IID_IFILL4);
  ASSERT_NE(fill, nullptr);

  std::vector<uint8_t> source(size_t(kWidth) * kHeight * 4), mask(size_t(kWidth) * kHeight, 0);
  uint32_t noise = 12345;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &source[(size_t(y) * kWidth + x) * 4];
      for (int c = 0; c < 4; ++c) p[c] = kFlat[c];
      if (!InHole(x, y)) continue;
      mask[size_t(y) * kWidth + x] = 255;
      for (int c = 0; c < 3; ++c) {
        noise = noise * 1103515245u + 12345u;
        p[c] = uint8_t(noise >> 24);
      }
    }
  std::vector<uint8_t> input = source, output = source;
  const HRESULT set = fill->SetFillImage(FillImage{kWidth, kHeight, kWidth * 4, 0, input.data()});
  if (set == E_NOTIMPL) GTEST_SKIP() << "this engine's fill calls are not built yet";
  ASSERT_EQ(set, S_OK);
  ASSERT_EQ(fill->SetFillMask(FillMask{kWidth, kHeight, kWidth, mask.data()}), S_OK);

  std::atomic<bool> done{false};
  std::vector<int32_t> seen;
  std::thread watcher([&] {
    while (!done.load()) {
      int32_t percent = -1;
      if (fill->QueryFillProgress(percent) == S_OK) seen.push_back(percent);
      std::this_thread::yield();
    }
  });
  FillImage out{kWidth, kHeight, kWidth * 4, 0, output.data()};
  int32_t budget = 0;
  const HRESULT result = fill->GetFillImage(out, 3, budget);
  done = true;
  watcher.join();
  ASSERT_EQ(result, S_OK);
  EXPECT_EQ(budget, 720000) << "90 % of the picture";

  int64_t wrong = 0, changed = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const size_t i = (size_t(y) * kWidth + x) * 4;
      for (int c = 0; c < 4; ++c) {
        if (InHole(x, y) && c < 3) wrong += output[i + c] != kFlat[c];
        else changed += output[i + c] != source[i + c];
      }
    }
  EXPECT_EQ(wrong, 0) << "hole bytes not in the flat colour";
  EXPECT_EQ(changed, 0) << "bytes outside the hole changed";

  // The call starts by resetting the progress, which may fall then from
  // what the idle engine showed; once the region is past its first stage
  // (5 and above) the progress only rises.
  size_t from = 0;
  while (from < seen.size() && seen[from] < 5) ++from;
  for (size_t k = from + 1; k < seen.size(); ++k)
    ASSERT_GE(seen[k], seen[k - 1]) << "progress fell at sample " << k;
  int32_t percent = -1;
  ASSERT_EQ(fill->QueryFillProgress(percent), S_OK);
  EXPECT_EQ(percent, 100);
}

}  // namespace
