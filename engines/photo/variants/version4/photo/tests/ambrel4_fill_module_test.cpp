// The version-4 engine file's content-aware fill as a caller of its IFill
// sees it: opened with dlopen, the picture and mask set, GetFillImage on
// this thread while another thread polls QueryFillProgress. Each region
// runs the engine's patch search, which fills a hole in a flat picture with
// exactly the flat colour.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "EngineModule.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/include/IAmbrelInternal.h"
#include "photo/include/IFill.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

struct Scene {
  Scene() : pixels(size_t(kWidth) * kHeight * 4), mask(size_t(kWidth) * kHeight, 0) {
    for (size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = 37, pixels[i + 1] = 111, pixels[i + 2] = 203;
      pixels[i + 3] = uint8_t(i / 4 % 251);
    }
  }
  // A square hole of `side` pixels at (x, y); its pixels garbage.
  void Hole(int x0, int y0, int side) {
    for (int y = y0; y < y0 + side; ++y)
      for (int x = x0; x < x0 + side; ++x) {
        mask[size_t(y) * kWidth + x] = 255;
        for (int c = 0; c < 3; ++c) pixels[(size_t(y) * kWidth + x) * 4 + c] = uint8_t(x * 7 + y * 3 + c);
      }
  }
  std::vector<uint8_t> pixels, mask;
};

class Ambrel4Fill : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ("", module_.Error());
    fill_ = module_.Query<IFill>(IID_IFILL);
    internal_ = module_.Query<IAmbrelInternalV4>(IID_IAMBRELINTERNAL_V4);
    ASSERT_TRUE(fill_ && internal_);
  }
  EngineModule module_{VX_AMBREL4_MODULE};
  IFill* fill_ = nullptr;
  IAmbrelInternalV4* internal_ = nullptr;
};

TEST_F(Ambrel4Fill, FlatHoleComesBackFlatWhileProgressRises) {
  Scene scene;
  scene.Hole(100, 80, 30);
  // Further holes, so that progress has regions to step through (one under
  // the thread checker, whose cost is the patch search's vector loads).
#if defined(__SANITIZE_THREAD__)
  const int further = 1;
#else
  const int further = 3;
#endif
  for (int i = 0; i < further; ++i) scene.Hole(200 + 60 * i, 300, 30);
  ASSERT_EQ(S_OK, fill_->SetFillImage(FillImage{kWidth, kHeight, kWidth * 4, 0, scene.pixels.data()}));
  ASSERT_EQ(S_OK, fill_->SetFillMask(FillMask{kWidth, kHeight, kWidth, scene.mask.data()}));
  std::vector<uint8_t> out(scene.pixels);
  FillImage output{kWidth, kHeight, kWidth * 4, 0, out.data()};
  std::atomic<bool> done{false};
  std::vector<int32_t> seen;
  bool answered = true;
  // At least one query, however soon the fill ends; between queries the
  // poller sleeps, so that it does not take a core from the fill's workers.
  std::thread poller([&] {
    do {
      int32_t percent = -1;
      answered = answered && fill_->QueryFillProgress(percent) == S_OK;
      seen.push_back(percent);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    } while (!done.load());
  });
  int32_t budget = -1;
  const HRESULT filled = fill_->GetFillImage(output, 3, budget);
  done = true;
  poller.join();
  ASSERT_EQ(S_OK, filled);
  EXPECT_EQ(int32_t(kWidth * kHeight * 0.9), budget);
  for (size_t p = 0; p < out.size() / 4; ++p) {
    const uint8_t* now = &out[p * 4];
    const uint8_t* was = &scene.pixels[p * 4];
    if (scene.mask[p]) {
      ASSERT_TRUE(now[0] == 37 && now[1] == 111 && now[2] == 203) << p;
      ASSERT_EQ(was[3], now[3]) << p;
    } else {
      ASSERT_TRUE(now[0] == was[0] && now[1] == was[1] && now[2] == was[2] && now[3] == was[3]) << p;
    }
  }
  EXPECT_TRUE(answered);
  ASSERT_FALSE(seen.empty());
  for (size_t i = 1; i < seen.size(); ++i) ASSERT_LE(seen[i - 1], seen[i]) << i;
  EXPECT_GE(seen.front(), 0);
  EXPECT_LE(seen.back(), 100);
  int32_t percent = 0;
  ASSERT_EQ(S_OK, fill_->QueryFillProgress(percent));
  EXPECT_EQ(100, percent);
}

TEST_F(Ambrel4Fill, AnswersOfTheSlots) {
  Scene scene;
  scene.Hole(10, 10, 5);
  std::vector<uint8_t> out(scene.pixels);
  int32_t budget = -1;
  // No picture yet, no mask yet.
  FillImage output{kWidth, kHeight, kWidth * 4, 0, out.data()};
  EXPECT_EQ(E_INVALIDARG, fill_->GetFillImage(output, 0, budget));
  EXPECT_EQ(0, budget);
  EXPECT_EQ(E_INVALIDARG, fill_->SetFillMask(FillMask{kWidth, kHeight, kWidth, scene.mask.data()}));
  EXPECT_EQ(E_INVALIDARG, fill_->SetFillImage(FillImage{32768, kHeight, kWidth * 4, 0, scene.pixels.data()}));
  ASSERT_EQ(S_OK, fill_->SetFillImage(FillImage{kWidth, kHeight, kWidth * 4, 0, scene.pixels.data()}));
  EXPECT_EQ(E_INVALIDARG, fill_->SetFillMask(FillMask{kWidth, kHeight - 1, kWidth, scene.mask.data()}));
  ASSERT_EQ(S_OK, fill_->SetFillMask(FillMask{kWidth, kHeight, kWidth, scene.mask.data()}));
  // An output one row short is refused and not written.
  FillImage shorter{kWidth, kHeight - 1, kWidth * 4, 0, out.data()};
  budget = -1;
  EXPECT_EQ(E_INVALIDARG, fill_->GetFillImage(shorter, 0, budget));
  EXPECT_EQ(0, budget);
  EXPECT_EQ(scene.pixels, out);
  EXPECT_EQ(S_OK, fill_->CancelFillProcess());
  // The cancel came before the call: lost.
  EXPECT_EQ(S_OK, fill_->GetFillImage(output, 0, budget));
  EXPECT_EQ(37, out[(size_t(12) * kWidth + 12) * 4]);
  int32_t t[3] = {-1, -1, -1};
  EXPECT_EQ(S_OK, internal_->GetExecutionTime(&t[0], &t[1], &t[2]));
  // The region's search times, in milliseconds.
  for (int k = 0; k < 3; ++k) EXPECT_GE(t[k], 0) << k;
}

}  // namespace
