// The burst-shot mask and label toolkit: the size rules, crop edges, labels
// (past the label range too), the dilated labelling, boundaries, the mask
// writers on multi-channel targets, the morphology with refused sizes and
// the statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "BSImages.h"
#include "panorama/burstshot/MaskToolkit.h"

namespace {

using namespace bsfix;
using panorama::QvPoint;
using panorama::QvRect;

void ExpectRect(const QvRect& r, int x, int y, int w, int h) {
  EXPECT_EQ(r.x, x);
  EXPECT_EQ(r.y, y);
  EXPECT_EQ(r.width, w);
  EXPECT_EQ(r.height, h);
}

TEST(BSToolkit, SizeRulesFollowTheShorterSideAndStayOdd) {
  struct Case {
    int (*rule)(int, int);
    int width, height, expected;
  } cases[] = {
      {panorama::GetOpeningRadius, 1000, 300, 3},     {panorama::GetOpeningRadius, 1000, 1000, 7},
      {panorama::GetOpeningRadius, 4000, 3000, 21},   {panorama::GetOpeningRadius, 4000, 4000, 27},
      {panorama::GetClosingRadius, 480, 640, 5},      {panorama::GetClosingRadius, 2000, 2000, 21},
      {panorama::GetClosingRadius, 4000, 9000, 41},   {panorama::GetBlurBoxWidth, 1000, 1000, 11},
      {panorama::GetBlurBoxWidth, 100, 200, 3},       {panorama::GetNeighborDistance, 3000, 4000, 125},
      {panorama::GetNeighborDistance, 300, 300, 13},  {panorama::GetNeighborDistance, 4000, 4000, 167},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rule(c.width, c.height), c.expected) << c.width << "x" << c.height;
}

TEST(BSToolkit, CropEdgesMoveInwardOnlyByThreePastThePoint) {
  QvRect r{0, 0, 1000, 800};
  panorama::update_auto_crop_rectangle_right(900, 5, r);
  ExpectRect(r, 0, 0, 897, 800);
  panorama::update_auto_crop_rectangle_right(897, 5, r);  // at the right edge: unchanged
  ExpectRect(r, 0, 0, 897, 800);
  panorama::update_auto_crop_rectangle_left(10, 999, r);
  ExpectRect(r, 13, 0, 884, 800);
  panorama::update_auto_crop_rectangle_left(12, 0, r);  // left of the edge: unchanged
  ExpectRect(r, 13, 0, 884, 800);
  panorama::update_auto_crop_rectangle_top(999, 20, r);
  ExpectRect(r, 13, 23, 884, 777);
  panorama::update_auto_crop_rectangle_bottom(0, 700, r);
  ExpectRect(r, 13, 23, 884, 674);
  panorama::update_auto_crop_rectangle_bottom(0, 800, r);
  ExpectRect(r, 13, 23, 884, 674);

  const QvRect edge{10, 0, 90, 50};
  EXPECT_TRUE(panorama::IsRectOnEdgeRight(100, 50, edge));
  EXPECT_FALSE(panorama::IsRectOnEdgeRight(101, 50, edge));
  EXPECT_FALSE(panorama::IsRectOnEdgeRight(99, 50, edge));
  EXPECT_TRUE(panorama::IsRectOnEdgeTop(100, 50, edge));
  EXPECT_TRUE(panorama::IsRectOnEdgeBottom(100, 50, edge));
  EXPECT_FALSE(panorama::IsRectOnEdgeLeft(100, 50, edge));
}

// 200 separate dots on a 40 x 20 grid with room between them (every other
// pixel of every other row).
TEST(BSToolkit, LabelsPastTheRangeAllTakeTheLastAndTheHistogramCountsThem) {
  Img dots = Image(40, 20, 1);
  for (int y = 0; y < 20; y += 2)
    for (int x = 0; x < 40; x += 2) Px(dots, x, y) = 255;
  EXPECT_EQ(panorama::Label1C(*dots, 1, 128), 128);
  int dot = 0;
  for (int y = 0; y < 20; y += 2)
    for (int x = 0; x < 40; x += 2, ++dot) ASSERT_EQ(Px(dots, x, y), dot < 128 ? dot + 1 : 128) << dot;
  EXPECT_EQ(Px(dots, 1, 0), 0);

  std::vector<int> histogram = {7, 7, 7};  // kept, then grown with zeros
  panorama::GetLabelHistogram(*dots, histogram, 1, 128);
  ASSERT_EQ(histogram.size(), 128u);
  EXPECT_EQ(histogram[0], 8);
  EXPECT_EQ(histogram[3], 1);
  EXPECT_EQ(histogram[126], 1);
  EXPECT_EQ(histogram[127], 200 - 127);
  panorama::GetLabelHistogram(*dots, histogram, 127, 128);  // background and labels below a skipped
  EXPECT_EQ(histogram, (std::vector<int>{8 + 1, 8 + 73}));
}

// Two 3 x 3 blocks four columns apart: one label through a 7 x 7 dilation
// (the gap stays empty), two through a 1 x 1 one, and two where the size is
// refused (even, or larger than the image) instead of labels of unwritten
// pixels.
TEST(BSToolkit, NeighbouringLabelsJoinCloseComponentsAndKeepTheShape) {
  for (const auto& [k, count] : {std::pair{7, 1}, std::pair{1, 2}, std::pair{4, 2}, std::pair{41, 2}}) {
    Img mask = Image(20, 9, 1);
    for (int y = 3; y < 6; ++y)
      for (int x = 3; x < 6; ++x) Px(mask, x, y) = Px(mask, x + 7, y) = 255;
    EXPECT_EQ(panorama::NeightboringLabel1C(*mask, k, 1, 128), count) << k;
    EXPECT_EQ(Px(mask, 4, 4), 1) << k;
    EXPECT_EQ(Px(mask, 11, 4), count == 1 ? 1 : 2) << k;
    EXPECT_EQ(Px(mask, 7, 4), 0) << k;
    EXPECT_EQ(Px(mask, 0, 0), 0) << k;
  }
}

TEST(BSToolkit, BoundaryMaxYAndRunningSums) {
  Img mask = Image(12, 10, 1);
  QvRect r{};
  panorama::GetBoundaryRect1C(*mask, r);
  ExpectRect(r, -1, -1, 1, 1);
  EXPECT_TRUE(panorama::IsEmptyMask1C(*mask));
  Px(mask, 5, 7) = 1;
  panorama::GetBoundaryRect1C(*mask, r);
  ExpectRect(r, 5, 7, 0, 0);
  Px(mask, 2, 3) = 1;
  panorama::GetBoundaryRect1C(*mask, r);
  ExpectRect(r, 2, 3, 3, 4);
  EXPECT_FALSE(panorama::IsEmptyMask1C(*mask));

  Px(mask, 8, 9) = Px(mask, 4, 9) = 6;
  const QvPoint lowest = panorama::FindMaxYPoint1C(*mask, 6);
  EXPECT_EQ(lowest.x, 4);
  EXPECT_EQ(lowest.y, 9);
  const QvPoint none = panorama::FindMaxYPoint1C(*mask, 2);
  EXPECT_EQ(none.x, 0);
  EXPECT_EQ(none.y, 0);
  EXPECT_EQ(panorama::CountPixelNumber(*mask, QvRect{2, 3, 4, 7}), 3);

  int h[] = {1, 2, 3, 4};
  panorama::CumulativeDistributionFunc(h, 4);
  EXPECT_EQ(std::vector<int>(h, h + 4), (std::vector<int>{1, 3, 6, 10}));
  int one[] = {5};
  panorama::CumulativeDistributionFunc(one, 1);
  EXPECT_EQ(one[0], 5);
}

// Writers read the first channel of their sources and write every channel
// of a 3-channel target, inside the rectangle where one is given.
TEST(BSToolkit, MaskWritersOnAThreeChannelTarget) {
  Img a = Image(6, 4, 1), b = Image(6, 4, 1), d = Image(6, 4, 3, 9);
  Px(a, 1, 1) = 200;
  Px(a, 2, 1) = 50;
  Px(a, 4, 2) = 30;
  Px(b, 1, 1) = 0x0f;
  Px(b, 2, 1) = 80;
  Px(b, 4, 2) = 10;
  const auto expectPixel = [&](int x, int y, int v) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(Px(d, x, y, c), v) << x << "," << y << " channel " << c;
  };
  const QvRect inner{1, 1, 2, 1};  // (1, 1) and (2, 1)
  panorama::SubtractMask1C(*a, *b, *d, inner);
  expectPixel(1, 1, 200 - 15);
  expectPixel(2, 1, 0);  // 50 - 80 held at 0
  expectPixel(4, 2, 9);  // outside the rectangle
  panorama::AndMask1C(*a, *b, *d, inner);
  expectPixel(1, 1, 200 & 0x0f);
  panorama::FilterMask1C(*a, *b, *d);
  expectPixel(1, 1, 0);
  expectPixel(0, 0, 0);
  panorama::FilterMask1C(*a, *d, 50);
  expectPixel(2, 1, 255);
  expectPixel(1, 1, 0);
  panorama::FillRectangle1C(*d, QvRect{3, 0, 3, 2}, 77);
  expectPixel(5, 1, 77);
  expectPixel(2, 1, 255);
  panorama::SetMask1C(*b, *d, 5);
  expectPixel(2, 1, 5);
  expectPixel(5, 1, 77);  // b is 0 there: kept
  panorama::SetMask1C(*b, *a, *d);
  expectPixel(4, 2, 30);
  QvRect keep{4, 0, 2, 3};
  panorama::FilterMask1C(*d, keep);
  expectPixel(4, 2, 30);
  expectPixel(5, 1, 77);
  expectPixel(2, 1, 0);
  expectPixel(4, 3, 0);
}

// A dot and a 5 x 5 block: the opening keeps the block alone, the closing
// fills a one-pixel hole; refused sizes leave the mask (and not the
// scratch's junk) in place.
TEST(BSToolkit, MorphologyThroughTheScratchImage) {
  Img mask = Image(12, 10, 1), scratch = Image(12, 10, 1, 99);
  for (int y = 2; y < 7; ++y)
    for (int x = 4; x < 9; ++x) Px(mask, x, y) = 255;
  Px(mask, 1, 1) = 255;
  panorama::Opening1C(*mask, 3, *scratch);
  EXPECT_EQ(Px(mask, 1, 1), 0);
  EXPECT_EQ(Px(mask, 4, 2), 255);
  EXPECT_EQ(Px(mask, 8, 6), 255);
  EXPECT_EQ(Px(mask, 9, 6), 0);
  Px(mask, 6, 4) = 0;
  panorama::Closing1C(*mask, 3, *scratch);
  EXPECT_EQ(Px(mask, 6, 4), 255);
  EXPECT_EQ(Px(mask, 9, 6), 0);
  panorama::Dilate1C(*mask, 3, *scratch);
  EXPECT_EQ(Px(mask, 9, 7), 255);
  panorama::Erode1C(*mask, 3, *scratch);
  EXPECT_EQ(Px(mask, 9, 7), 0);
  EXPECT_EQ(Px(mask, 4, 2), 255);

  for (const int refused : {4, 11, 13}) {
    std::memset(scratch->imageData, 99, size_t(scratch->rowStride) * 10);
    panorama::Erode1C(*mask, refused, *scratch);
    panorama::Dilate1C(*mask, refused, *scratch);
    panorama::Opening1C(*mask, refused, *scratch);
    panorama::Closing1C(*mask, refused, *scratch);
    EXPECT_EQ(Px(mask, 4, 2), 255) << refused;
    EXPECT_EQ(Px(mask, 0, 0), 0) << refused;
  }
}

TEST(BSToolkit, StatisticsAndGeometry) {
  std::vector<int> v = {1, 2}, none;
  EXPECT_DOUBLE_EQ(panorama::Mean(v), 1.5);
  EXPECT_DOUBLE_EQ(panorama::Standard_Deviation(1.5, v), 0.5);
  EXPECT_EQ(panorama::Mean(none), 0.0);
  EXPECT_EQ(panorama::Standard_Deviation(0.0, none), 0.0);
  EXPECT_EQ(panorama::NormalDistribution(0, 0, 3), -1.0);
  EXPECT_EQ(panorama::NormalDistribution(1, -2, 1), -1.0);
  EXPECT_DOUBLE_EQ(panorama::NormalDistribution(2, 1, 2), 1.0 / 2.5066282749176025);
  EXPECT_DOUBLE_EQ(panorama::NormalDistribution(0, 2, 2), std::exp(-0.5) / (2 * 2.5066282749176025));
  const uint8_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255}, other[3] = {3, 0, 4};
  EXPECT_NEAR(panorama::GetDistanceRGB(black, white), 441.67f, 0.01f);
  EXPECT_EQ(panorama::GetDistanceRGB(black, other), 5.0f);
  struct Case {
    QvPoint to;
    float degrees;
  } cases[] = {{{5, 0}, 360.0f}, {{0, -5}, 90.0f}, {{-5, 0}, 180.0f}, {{0, 5}, 270.0f}, {{3, -3}, 45.0f}};
  for (const Case& c : cases) EXPECT_NEAR(panorama::GetAngle(QvPoint{0, 0}, c.to), c.degrees, 1e-4f) << c.degrees;
  EXPECT_EQ(panorama::GetAngle(QvPoint{2, 2}, QvPoint{2, 2}), 360.0f);
  EXPECT_EQ(panorama::GetAngle(QvPoint{0, 0}, QvPoint{5, 0}), 360.0f);
}

}  // namespace
