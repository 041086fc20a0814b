// Soft masking through the staged engine file, the way the retouch core's
// matting tool drives it: initialise on a photo and its selection, one add
// stroke over the selection's edge, run, and read both views.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "selection/tests/StagedKelto.h"
#include "selection/tests/WandFixture.h"

namespace {

TEST(SoftMaskingModule, StagedObjectMattesAStrokeBand) {
  kelto_test::StagedKelto staged;
  ASSERT_TRUE(staged.Usable()) << dlerror();
  void* out = nullptr;
  ASSERT_EQ(staged.create(IID_SOFT_MASKING, &out), S_OK);
  auto* soft = static_cast<ISoftMasking*>(out);
  // Left half blue, right half orange, a 6-pixel blend between them; the
  // selection is the left half cut hard at column 32.
  const int W = 64, H = 32;
  wandtest::Image image(W, H, {0, 0, 0, 255});
  wandtest::Mask alpha(W, H, 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float a = std::clamp((35.0f - float(x)) / 6.0f, 0.0f, 1.0f);
      auto mix = [&](float f, float b) { return uint8_t(std::lround(a * f + (1.0f - a) * b)); };
      image.Set(x, y, {mix(220, 20), mix(80, 140), mix(10, 240), 255});
      alpha.At(x, y) = x < 32 ? 255 : 0;
    }
  ASSERT_EQ(soft->Initialize(image.View(), alpha.View(), 1.0f), S_OK);
  ASSERT_EQ(soft->StartStroke(0), S_OK);
  for (int y = 0; y < H; y += 2) ASSERT_EQ(soft->UpdateStroke(32, y, 5), S_OK);
  ASSERT_EQ(soft->EndStroke(), S_OK);
  ASSERT_EQ(soft->Run(1.0f, 0, 0, W, H), S_OK);

  std::vector<unsigned char> fore(size_t(W) * H * 4), mask(size_t(W) * H);
  KT_ForegroundROIImage foreView;
  foreView.nWidth = W, foreView.nHeight = H, foreView.nPitch = W * 4, foreView.pData = fore.data();
  KT_AlphaROIImage alphaView;
  alphaView.nWidth = W, alphaView.nHeight = H, alphaView.nPitch = W, alphaView.pData = mask.data();
  EXPECT_EQ(soft->GetViewROIImage(foreView), S_OK);
  EXPECT_EQ(soft->GetAlphaMattingMask(alphaView), S_OK);
  int softRows = 0;
  for (int y = 4; y < H - 4; ++y) {
    const unsigned char* row = &mask[size_t(y) * W];
    EXPECT_EQ(row[5], 255) << y;   // far inside the selection: unchanged
    EXPECT_EQ(row[58], 0) << y;    // far outside: unchanged
    softRows += row[32] > 0 && row[32] < 255;
    EXPECT_GE(row[30], row[34]) << y;  // falls off across the blend
  }
  EXPECT_GT(softRows, (H - 8) / 2);  // the stroke band became soft
  EXPECT_EQ(soft->UnInitialize(), S_OK);
  IKeltoBase* base = soft;
  EXPECT_EQ(staged.release(&base), 0);
}

}  // namespace
