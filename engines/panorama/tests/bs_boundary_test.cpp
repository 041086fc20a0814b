// The moving-object detection: the convergence threshold, the label and
// threshold helpers, the valid mask, the one-channel warp sample, the
// colour difference, the boundary of the main changed region, the plain
// background plate and the whole step over a small synthetic burst.
#include <gtest/gtest.h>

#include <memory>

#include "BSImages.h"
#include "panorama/burstshot/MaskToolkit.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

using namespace bsfix;
using panorama::PanoramaProcess;

// A 10 x 10 map whose first `zeros` pixels (row order) are 0, the rest v.
Img SplitMap(int zeros, uint8_t v) {
  Img map = Image(10, 10, 1);
  for (int i = zeros; i < 100; ++i) Px(map, i % 10, i / 10) = v;
  return map;
}

TEST(BSConvergenceThreshold, RunsAboveTheAreaLevel) {
  struct Case {
    int zeros;
    uint8_t value;
    int area;
    int low, high;
  };
  const Case cases[] = {
      {60, 200, 50, 0, 3},      // 40 % above 0 is already below half the pixels
      {60, 200, 30, 200, 203},  // 40 % above 199: the first level that leaves < 30 is 200
      {60, 254, 30, 254, 254},  // no three levels after 254
      {100, 0, 0, 0, 3},        // A = 0: no level qualifies, c = 0, runs from 1
      {0, 200, 101, 199, 202},  // A > total: c = 0, and no pixel lies at or below 1 ... 199
  };
  for (const Case& c : cases) {
    Img map = SplitMap(c.zeros, c.value);
    int low = -7, high = -7;
    PanoramaProcess::BSFindConvergenceThreshold(*map, c.area, low, high);
    EXPECT_EQ(low, c.low) << c.zeros << " " << int(c.value) << " " << c.area;
    EXPECT_EQ(high, c.high) << c.zeros << " " << int(c.value) << " " << c.area;
  }
}

TEST(BSDetectionHelpers, LabelsThresholdsAndValidMask) {
  Img labels = Image(4, 2, 1, 0);
  EXPECT_EQ(panorama::GetMaxCountLabel(*labels, 1, 128), -1);
  Px(labels, 0, 0) = 200;
  Px(labels, 1, 0) = 200;
  EXPECT_EQ(panorama::GetMaxCountLabel(*labels, 1, 128), -1);  // values outside are not counted
  Px(labels, 2, 0) = 7;
  Px(labels, 3, 0) = 3;
  EXPECT_EQ(panorama::GetMaxCountLabel(*labels, 1, 128), 3);  // a tie takes the smallest
  Px(labels, 0, 1) = 7;
  EXPECT_EQ(panorama::GetMaxCountLabel(*labels, 1, 128), 7);

  Img src = Image(3, 1, 1);
  Px(src, 0, 0) = 200;
  Px(src, 1, 0) = 201;
  Px(src, 2, 0) = 0;
  Img dst = Image(3, 1, 3, 9);
  panorama::Thresholding1C(*src, *dst, 200, 250, 10);
  EXPECT_EQ(Px(dst, 0, 0, 2), 10);
  EXPECT_EQ(Px(dst, 1, 0, 0), 250);
  EXPECT_EQ(Px(dst, 1, 0, 2), 250);
  EXPECT_EQ(Px(dst, 2, 0, 1), 10);

  Img mask = Image(6, 5, 1);
  EXPECT_EQ(panorama::BSSetEdgeValidMask(*mask, 5), 1);  // border 2: row 2 only
  EXPECT_EQ(Px(mask, 1, 2), 0);
  EXPECT_EQ(Px(mask, 2, 2), 255);
  EXPECT_EQ(Px(mask, 3, 2), 255);
  EXPECT_EQ(Px(mask, 4, 2), 0);
  EXPECT_EQ(Px(mask, 2, 1), 0);
  Img small = Image(4, 4, 1);
  EXPECT_EQ(panorama::BSSetEdgeValidMask(*small, 9), 0);
}

TEST(BSDetectionHelpers, OneChannelSampleClampsAtTheLastColumn) {
  Img p = Image(5, 2, 1);
  for (int x = 0; x < 5; ++x) Px(p, x, 0) = Px(p, x, 1) = uint8_t(10 * x);
  panorama::Homography shift;
  shift.h[2] = 0.5f;
  uint8_t out = 99;
  ASSERT_TRUE(PanoramaProcess::BSGetTransformPixel1(0, 0, shift, p.get(), out));
  EXPECT_EQ(out, 5);
  panorama::Homography identity;
  ASSERT_TRUE(PanoramaProcess::BSGetTransformPixel1(4, 1, identity, p.get(), out));
  EXPECT_EQ(out, 40);
  out = 99;
  EXPECT_FALSE(PanoramaProcess::BSGetTransformPixel1(4, 0, shift, p.get(), out));
  EXPECT_EQ(out, 99);
}

// Background and frame differ by (255, 255, 255) on the right half; the
// blurred copies are compared inside both valid masks, the plain images
// elsewhere, and points mapping outside the frame are left.
TEST(BSSubtraction, ScaledColourDistance) {
  Img background = Image(12, 12, 3, 0);
  Img frame = Image(12, 12, 3, 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 6; x < 12; ++x)
      for (int c = 0; c < 3; ++c) Px(frame, x, y, c) = 255;
  Px(frame, 0, 0, 1) = 100;  // a corner outside the valid masks: compared plain
  panorama::BSSubtractionData b, f;
  PanoramaProcess::BSPrepareSubtractionData(background.get(), 0.0f, 0.0f, b);
  PanoramaProcess::BSPrepareSubtractionData(frame.get(), 0.0f, 0.0f, f);
  EXPECT_EQ(b.bOwnImage + b.bOwnBlurredImage + b.bOwnValidMask, 0);
  b.bOwnBlurredImage = b.bOwnValidMask = f.bOwnBlurredImage = f.bOwnValidMask = 1;
  Img map = Image(12, 12, 1, 77);
  panorama::Homography identity;
  ASSERT_TRUE(PanoramaProcess::BSBackgroundSubtraction4Blur(b, f, identity, *map));
  EXPECT_EQ(Px(map, 0, 0), int(double(100.0f * 255.0f) * 0.0022641184767916533));
  EXPECT_EQ(Px(map, 11, 11), 254);  // the largest distance, truncated
  EXPECT_EQ(Px(map, 2, 6), 0);
  // Inside the masks the blurred copies meet: the step is softened.
  EXPECT_GT(Px(map, 5, 6), 0);
  EXPECT_LT(Px(map, 6, 6), 254);

  panorama::Homography shift;
  shift.h[2] = 6.0f;
  Img left = Image(12, 12, 1, 77);
  PanoramaProcess::BSBackgroundSubtraction4Blur(b, f, shift, *left);
  EXPECT_EQ(Px(left, 8, 3), 77);
  EXPECT_EQ(Px(left, 2, 0), 254);
}

TEST(BSBoundary, LargestRegionDilatedAndEmptyMap) {
  auto engine = std::make_unique<PanoramaProcess>();
  Img map = Image(40, 30, 1);
  for (int y = 5; y < 15; ++y)
    for (int x = 5; x < 17; ++x) Px(map, x, y) = 90;
  for (int y = 20; y < 25; ++y)
    for (int x = 30; x < 35; ++x) Px(map, x, y) = 90;
  Px(map, 25, 3) = 90;  // a speck the opening removes
  engutil::QvRect rect{0, 0, 0, 0};
  engine->BSBoundaryDetection(*map, 50, 3, 5, 1, rect);
  // The 12 x 10 block grown by 2 on each side.
  EXPECT_EQ(rect.x, 3);
  EXPECT_EQ(rect.y, 3);
  EXPECT_EQ(rect.width, 15);
  EXPECT_EQ(rect.height, 13);
  EXPECT_EQ(Px(map, 32, 22), 0);
  EXPECT_EQ(Px(map, 10, 10), 255);

  Img flat = Image(40, 30, 1, 50);
  engine->BSBoundaryDetection(*flat, 50, 3, 5, 3, rect);
  EXPECT_EQ(rect.x, -1);
  EXPECT_EQ(rect.y, -1);
  EXPECT_EQ(rect.width, 1);
  EXPECT_EQ(rect.height, 1);
  EXPECT_EQ(Px(flat, 20, 15), 0);
}

TEST(BSBackgroundPlate, SubjectRegionFromTheReference) {
  Img base = Image(8, 6, 3, 10);
  Img reference = Image(8, 6, 3, 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) Px(reference, x, y, 0) = uint8_t(20 * x);
  panorama::HomographyData h;
  h.fH[2] = 2.0f;  // base x maps to reference x + 2
  const engutil::QvRect subject{4, 1, 10, 2};  // reaches past the right edge
  Img plate(PanoramaProcess::BSBuildBackgroundImage(base.get(), reference.get(), subject, h));
  ASSERT_TRUE(plate);
  EXPECT_EQ(Px(plate, 3, 1), 10);
  EXPECT_EQ(Px(plate, 4, 1), 120);
  EXPECT_EQ(Px(plate, 5, 2), 140);
  EXPECT_EQ(Px(plate, 5, 2, 1), 0);
  EXPECT_EQ(Px(plate, 6, 1), 10);  // maps to x = 8: outside the reference
  EXPECT_EQ(Px(plate, 5, 3), 10);
  EXPECT_EQ(PanoramaProcess::BSBuildBackgroundImage(base.get(), nullptr, subject, h), nullptr);
}

// Three identity-aligned 64 x 48 frames of a flat grey scene with a dark
// square moving right; the base in the middle takes the last frame as
// reference, whose square is elsewhere.
TEST(BSObjectBoundary, ThreeFrameBurst) {
  auto engine = std::make_unique<PanoramaProcess>();
  PanoramaProcess& o = *engine;
  const int squareX[3] = {4, 24, 44};
  for (int k = 0; k < 3; ++k) {
    auto* info = new panorama::ImageInfo(k, 64, 48, false, 0);
    Img frame = Image(64, 48, 3, 128);
    for (int y = 16; y < 32; ++y)
      for (int x = squareX[k]; x < squareX[k] + 16; ++x)
        for (int c = 0; c < 3; ++c) Px(frame, x, y, c) = 20;
    info->pSIFTImage = frame.release();
    o.m_vImages.push_back(info);
  }
  o.m_nWorkWidth = 64;
  o.m_nWorkHeight = 48;
  o.m_nBaseFrameId = 1;
  o.m_bIdentityAlignment = true;
  o.m_rcBaseObject = engutil::QvRect{24, 16, 16, 16};
  ASSERT_TRUE(o.BSObjectBoundaryDetection());
  ASSERT_TRUE(o.m_pBackgroundWork);
  EXPECT_EQ(o.m_pBackgroundWork->imageData[int64_t(20) * o.m_pBackgroundWork->rowStride + 30 * 3], 128);
  ASSERT_EQ(o.m_vecSegmentationData.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    const auto& record = o.m_vecSegmentationData[size_t(k)];
    EXPECT_EQ(record.nFrameId, k);
    EXPECT_EQ(record.nBaseFrameId, 1);
    const engutil::QvRect& r = record.rcBaseObject;
    // The detected box holds the square and stays near it.
    EXPECT_LE(r.x, squareX[k]) << k;
    EXPECT_GE(r.x + r.width + 1, squareX[k] + 16) << k;
    EXPECT_LE(r.y, 16) << k;
    EXPECT_GE(r.y + r.height + 1, 32) << k;
    EXPECT_LE(r.width, 16 + 8) << k;
    EXPECT_EQ(record.pDetectionMask == nullptr, k == 1) << k;
  }
  const auto& first = o.m_vecSegmentationData[0];
  EXPECT_EQ(first.pDetectionMask->imageData[int64_t(20) * first.pDetectionMask->rowStride + 10], 255);
  EXPECT_EQ(first.pDetectionMask->imageData[int64_t(20) * first.pDetectionMask->rowStride + 60], 0);

  // Cancelled before the frames: false, the plate kept for the run.
  o.m_bCancel = true;
  EXPECT_FALSE(o.BSObjectBoundaryDetection());
}

}  // namespace
