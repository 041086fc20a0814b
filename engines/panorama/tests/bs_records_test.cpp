// The burst-shot records (ownership of their images, the engine's list),
// the bilinear warp sample and the blurs: box sizes from residuals, the
// area limit, the per-channel blur against a plain window mean and the soft
// rectangle mask.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "BSImages.h"
#include "panorama/burstshot/BSRecords.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

using namespace bsfix;
using panorama::BSObjectSegmentationData;
using panorama::PanoramaProcess;

// Record images are released only by the list's owner: a copy and the
// original both go without releasing (the address sanitizer reports the
// double release otherwise), and the subtraction record releases exactly
// the images it owns (leaks are reported too).
TEST(BSRecords, OwnershipOfTheImages) {
  Img mask = Image(4, 4, 1, 3);
  {
    BSObjectSegmentationData record;
    EXPECT_EQ(record.nShowIndex, 255);
    EXPECT_EQ(record.homography.fH[0], 1.0f);
    record.pObjectMask = mask.get();
    BSObjectSegmentationData copy = record;
    EXPECT_EQ(copy.pObjectMask, mask.get());
  }
  EXPECT_EQ(Px(mask, 3, 3), 3);

  Img frame = Image(4, 4, 3, 8);
  {
    panorama::BSSubtractionData data;
    data.pImage = frame.get();
    data.pBlurredImage = engutil::qvCreateImage(engutil::QvSize{4, 4}, 8, 3);
    data.pValidMask = engutil::qvCreateImage(engutil::QvSize{4, 4}, 8, 1);
    data.bOwnBlurredImage = data.bOwnValidMask = 1;
  }
  {
    panorama::BSSubtractionData borrowed;
    borrowed.pImage = frame.get();
  }
  EXPECT_EQ(Px(frame, 3, 3, 2), 8);

  panorama::QvImageAutoRelease work;
  work.Add(engutil::qvCreateImage(engutil::QvSize{8, 8}, 8, 1));
  work.Add(nullptr);
  work.Add(engutil::qvCreateImage(engutil::QvSize{8, 8}, 8, 3));
  EXPECT_EQ(work.Size(), 3u);
}

BSObjectSegmentationData RecordWithMasks(int frameId) {
  BSObjectSegmentationData record;
  record.nFrameId = frameId;
  record.pDetectionMask = engutil::qvCreateImage(engutil::QvSize{4, 4}, 8, 1);
  record.pObjectMask = engutil::qvCreateImage(engutil::QvSize{4, 4}, 8, 1);
  record.pShadowMask = engutil::qvCreateImage(engutil::QvSize{4, 4}, 8, 1);
  return record;
}

// Frames 3, 5, 3: the last record of a frame is found, the first deleted
// (its images released, the order kept); an unknown frame changes nothing;
// the run's end releases the rest (the leak checker sees any left).
TEST(BSRecords, EngineListFindsDeletesAndFrees) {
  auto engine = std::make_unique<PanoramaProcess>();
  auto& list = engine->m_vecSegmentationData;
  for (int id : {3, 5, 3}) list.push_back(RecordWithMasks(id));
  list[0].rcBaseObject.x = 10;
  list[2].rcBaseObject.x = 30;
  ASSERT_NE(engine->GetSegmentationData(3), nullptr);
  EXPECT_EQ(engine->GetSegmentationData(3)->rcBaseObject.x, 30);
  EXPECT_EQ(engine->GetSegmentationData(4), nullptr);
  engine->DeleteSegmentationData(4);
  EXPECT_EQ(list.size(), 3u);
  engine->DeleteSegmentationData(3);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].nFrameId, 5);
  EXPECT_EQ(list[1].rcBaseObject.x, 30);
  engine->BSConfigTempBuffer(6, 5, 1);
  engine->FreeResources();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(engine->m_pTempBuffer, nullptr);
  list.push_back(RecordWithMasks(7));  // released with the engine
}

// A 5 x 3 picture whose channels differ; the roi is the whole image unless
// set.
Img Picture() {
  Img p = Image(5, 3, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 3; ++c) Px(p, x, y, c) = uint8_t(40 * x + 10 * y + c);
  return p;
}

TEST(BSWarpSample, BilinearWithStagedTruncationInsideTheRoi) {
  Img p = Picture();
  panorama::Homography identity;
  uint8_t out[3] = {1, 2, 3};
  // The last column: x1 clamps to it, so the column's own value comes back.
  ASSERT_TRUE(PanoramaProcess::BSGetTransformPixel3(4, 2, identity, p.get(), out));
  EXPECT_EQ(out[0], 160 + 20);
  EXPECT_EQ(out[2], 160 + 20 + 2);
  // Outside: false, out untouched.
  panorama::Homography shift;
  shift.h[2] = 0.5f;
  shift.h[5] = 0.5f;
  out[0] = 7;
  EXPECT_FALSE(PanoramaProcess::BSGetTransformPixel3(4, 0, shift, p.get(), out));
  EXPECT_FALSE(PanoramaProcess::BSGetTransformPixel3(0, 2, shift, p.get(), out));
  EXPECT_EQ(out[0], 7);
  panorama::Homography toInfinity;
  toInfinity.h[8] = 0.0f;
  EXPECT_FALSE(PanoramaProcess::BSGetTransformPixel3(0, 0, toInfinity, p.get(), out));
  // Half way between four pixels.
  ASSERT_TRUE(PanoramaProcess::BSGetTransformPixel3(1, 0, shift, p.get(), out));
  EXPECT_EQ(out[1], (40 + 80) / 2 + 5 + 1);
  // Each stage truncates: 0 / 255 over 1 / 0 gives 127 and 0, then 63 (64
  // without the first truncation).
  Img q = Image(2, 2, 3);
  Px(q, 1, 0, 0) = 255;
  Px(q, 0, 1, 0) = 1;
  ASSERT_TRUE(PanoramaProcess::BSGetTransformPixel3(0, 0, shift, q.get(), out));
  EXPECT_EQ(out[0], 63);
  // The roi decides what is inside.
  engutil::qvSetImageROI(p.get(), engutil::QvRect{1, 0, 3, 3});
  EXPECT_FALSE(PanoramaProcess::BSGetTransformPixel3(0, 1, identity, p.get(), out));
  ASSERT_TRUE(PanoramaProcess::BSGetTransformPixel3(3, 1, identity, p.get(), out));
  EXPECT_EQ(out[0], 120 + 10);
  EXPECT_FALSE(PanoramaProcess::BSGetTransformPixel3(4, 1, identity, p.get(), out));
}

TEST(BSBlur, BoxSizeFromResidualsAndAreaLimit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int c;
    float rx, ry;
    int expected;
  } cases[] = {
      {21, 0, 0, 21},      {21, 0.5f, 0, 47},   {21, 0.2f, 0, 43},  {21, 0, 0.6f, 63},  {21, 0.6f, 0.6f, 67},
      {21, 1.0f, 0, 85},   {21, 1.8f, 0, 85},   {21, 0, 2.0f, 85},  {21, 50.0f, 0, 85}, {3, 0.3f, 0, 7},
      {11, 0.45f, 0, 25},  {21, nan, 0, 21},    {11, -0.25f, 0, 23},
  };
  for (const Case& k : cases)
    EXPECT_EQ(PanoramaProcess::BSWeightBlurBoxWidth(k.c, k.rx, k.ry), k.expected) << k.c << " " << k.rx << " " << k.ry;

  EXPECT_EQ(PanoramaProcess::BSCalculatePixelSizeLowBound({0, 0, 100, 100}, 1000, 1000), 40000);
  EXPECT_EQ(PanoramaProcess::BSCalculatePixelSizeLowBound({0, 0, 99, 100}, 1000, 1000), 400000);
  EXPECT_EQ(PanoramaProcess::BSCalculatePixelSizeLowBound({0, 0, 500, 500}, 1000, 1000), 400000);
}

// The blur of a 9 x 7 picture with k = 3 against the mean of each window
// rounded to nearest, over columns 1 ... 6 and rows 1 ... 4 (W - k and H - k
// pixels from (1, 1)); the other pixels, column 7 and row 5 among them,
// keep the source. A flat picture comes back unchanged.
TEST(BSBlur, PerChannelBoxBlurOverTheFilteredRegion) {
  Img src = Image(9, 7, 3), dst = Image(9, 7, 3, 1);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x)
      for (int c = 0; c < 3; ++c) Px(src, x, y, c) = uint8_t((x * 37 + y * 91 + c * 53) % 256);
  PanoramaProcess::BSBlurProcess(src.get(), dst.get(), 3);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x)
      for (int c = 0; c < 3; ++c) {
        int expected = Px(src, x, y, c);
        if (x >= 1 && x <= 6 && y >= 1 && y <= 4) {
          int sum = 0;
          for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) sum += Px(src, x + i, y + j, c);
          expected = (sum + 4) / 9;
        }
        ASSERT_EQ(Px(dst, x, y, c), expected) << x << "," << y << " channel " << c;
      }

  // In place: the same result.
  PanoramaProcess::BSBlurProcess(src.get(), src.get(), 3);
  for (int y = 0; y < 7; ++y) EXPECT_EQ(std::memcmp(&Px(src, 0, y), &Px(dst, 0, y), 9 * 3), 0) << y;

  Img flat = Image(9, 7, 3, 60), out = Image(9, 7, 3);
  PanoramaProcess::BSBlurProcess(flat.get(), out.get(), 3);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) ASSERT_EQ(Px(out, x, y, 1), 60);
  // A box larger than the image: a plain copy.
  PanoramaProcess::BSBlurProcess(dst.get(), out.get(), 11);
  EXPECT_EQ(Px(out, 4, 3, 2), Px(dst, 4, 3, 2));
}

// 1000 x 1000, k = 11, r from (3, 3) to (989, 991): pixels of columns and
// rows 0 ... 4 and 994 ... 999 keep their unfiltered values, 5 ... 993 take
// the window means (8 of 11 columns inside: 123.6 rounds to 124; 2 of 11:
// 30.9 to 31), and deep inside r stays 170.
TEST(BSBlur, SoftRectangleMask) {
  auto engine = std::make_unique<PanoramaProcess>();
  engutil::QvRect r{3, 3, 987, 989};
  Img mask(engine->BSCreateBlurRectMask(1000, 1000, r));
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->channels, 1);
  EXPECT_EQ(Px(mask, 500, 500), 170);
  EXPECT_EQ(Px(mask, 2, 500), 0);
  EXPECT_EQ(Px(mask, 4, 500), 170);
  EXPECT_EQ(Px(mask, 5, 500), 124);
  EXPECT_EQ(Px(mask, 993, 500), 31);
  EXPECT_EQ(Px(mask, 994, 500), 0);
  EXPECT_EQ(Px(mask, 500, 4), 170);
  EXPECT_EQ(Px(mask, 500, 5), 124);
  EXPECT_EQ(Px(mask, 500, 993), 62);  // rows 988 ... 991 inside: 61.8
  EXPECT_EQ(Px(mask, 500, 994), 0);
  EXPECT_EQ(Px(mask, 5, 5), 90);  // 8 x 8 of 121 pixels: 89.9
  // The scratch image is kept for later users, and re-made at another size.
  ASSERT_NE(engine->m_pTempBuffer, nullptr);
  EXPECT_EQ(engine->m_pTempBuffer->width, 1000);
  engutil::QvRect small{1, 1, 2, 2};
  Img second(engine->BSCreateBlurRectMask(8, 6, small));
  EXPECT_EQ(engine->m_pTempBuffer->width, 8);
  EXPECT_EQ(Px(second, 2, 2), 76);  // 4 of 9 inside: 75.6
  EXPECT_EQ(Px(second, 3, 2), 38);  // 2 of 9: 37.8
  EXPECT_EQ(Px(second, 0, 1), 0);   // unfiltered, outside r
}

}  // namespace
