// The engine object's fill and clone slots over the real managers: the
// answers of the setters, the memory protocol of the result calls (memory
// that runs out inside the fill: 90 % of the fitting pixel count, the
// default cap back), and a cancel from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "FailingAlloc.h"
#include "photo/fill/FillInternalParameter.h"
#include "photo/engine/Ambrel.h"
#include "engutil/memory/MemoryManager.h"

namespace {

using namespace photo;

constexpr uint64_t kDefaultCap = 209715200;

class FillFacade : public ::testing::Test {
 protected:
  void SetUp() override {
    IAmbrel2* made = nullptr;
    AmbrelCreateInstance(&made);
    ASSERT_NE(made, nullptr);
    engine_ = static_cast<Ambrel*>(made);
  }
  void TearDown() override {
    failalloc::FailNone();
    IAmbrel2* made = engine_;
    AmbrelDeleteInstance(&made);
  }
  Ambrel* engine_ = nullptr;
};

struct Scene {
  Scene(int w, int h) : width(w), height(h), pixels(size_t(w) * h * 4), mask(size_t(w) * h, 0) {
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 % 251);
  }
  FillImage Image() { return FillImage{width, height, width * 4, 0, pixels.data()}; }
  FillMask Mask() { return FillMask{width, height, width, mask.data()}; }
  void Box(int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) mask[size_t(y) * width + x] = 255;
  }
  int width, height;
  std::vector<uint8_t> pixels, mask;
};

TEST_F(FillFacade, SetterAnswers) {
  EXPECT_EQ(engine_->SetImageSize(32768, 10), E_INVALIDARG);
  EXPECT_EQ(engine_->SetImageSize(10, 0), E_INVALIDARG);
  EXPECT_EQ(engine_->SetImageSize(32767, 1), S_OK);
  Scene scene(64, 48);
  scene.Box(10, 10, 20, 20);
  FillImage bad = scene.Image();
  bad.nWidth = 32768;
  EXPECT_EQ(engine_->SetFillImage(bad), E_INVALIDARG);
  EXPECT_EQ(engine_->SetFillImageChunk(FillImageChunk{64, 48, 0, nullptr}), E_INVALIDARG);
  EXPECT_EQ(engine_->SetFillImage(scene.Image()), S_OK);
  FillMask wrong = scene.Mask();
  wrong.nHeight = 47;
  EXPECT_EQ(engine_->SetFillMask(wrong), E_INVALIDARG);
  EXPECT_EQ(engine_->SetFillMask(scene.Mask()), S_OK);
  FillMaskStatus status;
  EXPECT_EQ(engine_->QueryFillMaskStatus(status), S_OK);
  EXPECT_EQ(status.nStatus, 1);
  RECT rects[2] = {{-5, -5, 10, 10}, {2, 2, 4, 4}};
  EXPECT_EQ(engine_->SetProtectedRectangle(rects, 2), S_OK);
  // The corrections come back in the caller's array.
  EXPECT_EQ((std::vector<int64_t>{rects[0].left, rects[0].top, rects[0].right, rects[0].bottom}),
            (std::vector<int64_t>{0, 0, 10, 10}));
  EXPECT_EQ(rects[1].right, 4);
  RECT whole = {0, 0, 64, 48};
  EXPECT_EQ(engine_->SetProtectedRectangle(&whole, 1), E_INVALIDARG);
  EXPECT_EQ(engine_->SetProtectedRectangle(nullptr, 1), E_INVALIDARG);
  EXPECT_EQ(engine_->SetProtectedRectangle(nullptr, 0), S_OK);
  EXPECT_EQ(engine_->SetFillThreadNumber(2), S_OK);
  EXPECT_EQ(engine_->SetFillInternalParameter(FillInternalParameter{}), S_OK);
  int32_t percent = -1;
  EXPECT_EQ(engine_->QueryFillProgress(percent), S_OK);
  EXPECT_EQ(percent, 0);
  int32_t t[3] = {-1, -1, -1};
  EXPECT_EQ(engine_->GetExecutionTime(&t[0], &t[1], &t[2]), S_OK);
  EXPECT_EQ(t[0] + t[1] + t[2], 0);
  EXPECT_EQ(engine_->CancelFillProcess(), S_OK);
}

// Counts only the calls of one size.
size_t g_watched = 0;
bool Watched(size_t size) { return size == g_watched; }

TEST_F(FillFacade, MemoryRunningOutInsideTheFill) {
  // 40 x 25 = 1000 pixels; the first padded plane of the request (80 x 64
  // bytes and the block's 32-byte header) is refused.
  Scene scene(40, 25), output(40, 25);
  scene.Box(10, 10, 14, 14);
  ASSERT_EQ(engine_->SetFillImage(scene.Image()), S_OK);
  ASSERT_EQ(engine_->SetFillMask(scene.Mask()), S_OK);
  engutil::g_memory_manager.SetMaxMemorySize(50u << 20);
  g_watched = 80 * 64 + 32;
  failalloc::FailAfter(0, Watched);
  FillImage out = output.Image();
  int32_t budget = -1;
  EXPECT_EQ(engine_->GetFillImage(out, 1, budget), E_OUTOFMEMORY);
  EXPECT_TRUE(failalloc::Failed());
  failalloc::FailNone();
  EXPECT_EQ(budget, 900);
  EXPECT_EQ(engutil::g_memory_manager.GetMaxMemorySize(), kDefaultCap);
  EXPECT_EQ(output.pixels, Scene(40, 25).pixels);
  // The next call starts afresh.
  budget = -1;
  EXPECT_EQ(engine_->GetFillImage(out, 1, budget), S_OK);
  EXPECT_EQ(budget, 1000);
}

TEST_F(FillFacade, SuccessfulFillPutsTheDefaultCapBack) {
  Scene scene(64, 48), output(64, 48);
  scene.Box(20, 20, 30, 28);
  ASSERT_EQ(engine_->SetFillImage(scene.Image()), S_OK);
  ASSERT_EQ(engine_->SetFillMask(scene.Mask()), S_OK);
  engutil::g_memory_manager.SetMaxMemorySize(300u << 20);
  FillImage out = output.Image();
  int32_t budget = -1;
  ASSERT_EQ(engine_->GetFillImage(out, 4, budget), S_OK);
  EXPECT_EQ(budget, 64 * 48);
  EXPECT_EQ(engutil::g_memory_manager.GetMaxMemorySize(), kDefaultCap);
  // Only the masked pixels are written, and only their colour bytes.
  const Scene source(64, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const size_t i = (size_t(y) * 64 + x) * 4;
      const bool masked = scene.mask[size_t(y) * 64 + x] != 0;
      EXPECT_EQ(output.pixels[i + 3], source.pixels[i + 3]);
      for (int c = 0; c < 3 && !masked; ++c) ASSERT_EQ(output.pixels[i + c], source.pixels[i + c]) << x << "," << y;
    }
}

TEST_F(FillFacade, CancelFromAnotherThread) {
  // Many small holes keep the fill going long enough for the other
  // thread's cancels; each region start sees them.
  Scene scene(256, 256), output(256, 256);
  for (int y = 8; y < 248; y += 12)
    for (int x = 8; x < 248; x += 12) scene.Box(x, y, x + 3, y + 3);
  ASSERT_EQ(engine_->SetFillImage(scene.Image()), S_OK);
  ASSERT_EQ(engine_->SetFillMask(scene.Mask()), S_OK);
  std::atomic<bool> done{false};
  std::thread canceller([&] {
    while (!done.load()) {
      engine_->CancelFillProcess();
      int32_t percent = 0;
      engine_->QueryFillProgress(percent);
      std::this_thread::yield();
    }
  });
  FillImage out = output.Image();
  int32_t budget = 0;
  const HRESULT result = engine_->GetFillImage(out, 0, budget);
  done = true;
  canceller.join();
  EXPECT_EQ(uint32_t(result), 0x80004004u);
  EXPECT_EQ(output.pixels, Scene(256, 256).pixels);
}

}  // namespace
