// Soft masking's quality: a whole run over the quality picture's stroke
// brings the alpha in the stroke's area close to the true one, and leaves
// it alone away from the stroke.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "selection/tests/MattingPictures.h"
#include "selection/tests/SoftMaskingFixture.h"

namespace {

TEST(SoftMaskingQuality, RunOnTheQualityPictureFindsTheTrueAlphaInTheStroke) {
  const int w = 640, h = 480;
  const softtest::MattingPicture picture(w, h);
  auto object = softtest::MakeSoftMasking(4);
  kelto::SoftMasking& m = *object;
  ASSERT_EQ(m.Initialize(const_cast<wandtest::Image&>(picture.image).View(),
                         const_cast<wandtest::Mask&>(picture.selection).View(), 1.0f),
            S_OK);
  picture.Stroke(m);
  ASSERT_EQ(m.Run(1.0f, 0, 0, w, h), S_OK);
  ASSERT_EQ(m.m_sizeWorkspace.width, w);
  const std::vector<uint8_t> area = softtest::MattingPicture::StrokeArea(m, w, h);
  const double error = picture.MeanError(m.m_pWorkAlpha->imageData, m.m_pWorkAlpha->rowStride, area);
  // Where the selection was cut hard, for scale.
  const double hard = picture.MeanError(picture.selection.bytes.data(), picture.selection.stride, area);
  RecordProperty("mean_error", std::to_string(error));
  RecordProperty("hard_cut_error", std::to_string(hard));
  EXPECT_LE(error, 0.05) << "hard cut: " << hard;
  // Far from the stroke the alpha is the selection's.
  for (int y = 0; y < h; y += 7)
    for (int x = 0; x < w; x += 7) {
      const float d = std::abs(picture.Distance(float(x), float(y)));
      if (d <= float(picture.brush) + 6.0f) continue;
      const uint8_t selected = picture.selection.bytes[size_t(y) * size_t(picture.selection.stride) + size_t(x)];
      ASSERT_EQ(*softtest::Px(m.m_pWorkAlpha, x, y), selected) << x << "," << y;
    }
}

}  // namespace
