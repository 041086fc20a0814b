// The layout of a group on the canvas: the split of an image at the seam,
// the cover, canvas sizes against an independent equirectangular
// computation, records that cannot be placed, the conflict check, the split
// of a group and the move of minor images to the end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "panorama/engine/PanoramaProcess.h"

namespace {

using panorama::ImageInfo;
using panorama::ImageMatchingInfo;
using panorama::ImageRenderingInfo;
using panorama::PanoramaProcess;
using panorama::SphericalROI;

constexpr double kLayoutPi = 3.141592653589793;
constexpr double kHalfSpan = 0.4636476090008061;  // atan(0.5): half the width of a 1000-pixel image at f 1

// A 1000 x 750 image, focal length its width, facing `degrees` of longitude.
std::unique_ptr<ImageInfo> LayoutCamera(int index, double degrees) {
  auto image = std::make_unique<ImageInfo>(index, 1000, 750, false, 0);
  image->fFocalRatio = 1.0f;
  const double half = -degrees * kLayoutPi / 180.0 / 2.0;
  image->fRotation[0] = static_cast<float>(std::cos(half));
  image->fRotation[2] = static_cast<float>(std::sin(half));
  return image;
}

struct LayoutGroup {
  std::vector<std::unique_ptr<ImageInfo>> images;
  void Lay(PanoramaProcess& o, const std::vector<double>& degrees) {
    for (double d : degrees) images.push_back(LayoutCamera(static_cast<int>(images.size()), d));
    o.m_vSequenceImages.clear();
    for (auto& image : images) o.m_vSequenceImages.push_back(image.get());
    o.m_vecRenderInfo.clear();
    o.GetImageRenderingInfo();
    o.DoComputeImageROIInPanorama();
  }
};

ImageRenderingInfo BoxRecord(int image, int order, SphericalROI box, bool split = false) {
  ImageRenderingInfo r;
  r.nImageIndex = image;
  r.nOrder = order;
  r.sphericalROI = box;
  r.bSplitPart = split;
  return r;
}

bool IsEmptyBox(const SphericalROI& r) { return r.fMinTheta > r.fMaxTheta && r.fMinPhi > r.fMaxPhi; }

TEST(PanoramaLayout, AnImageFacingTheSeamIsSplitAndTheNegativePartSortsFirst) {
  LayoutGroup g;  // outlives the object that points at its images
  PanoramaProcess o;
  g.Lay(o, {0.0, 180.0});
  ASSERT_EQ(o.m_vecRenderInfo.size(), 3u);
  const ImageRenderingInfo& negative = o.m_vecRenderInfo[0];
  const ImageRenderingInfo& front = o.m_vecRenderInfo[1];
  const ImageRenderingInfo& positive = o.m_vecRenderInfo[2];
  EXPECT_EQ(negative.nImageIndex, 1);
  EXPECT_EQ(positive.nImageIndex, 1);
  EXPECT_TRUE(negative.bSplitPart && positive.bSplitPart);
  EXPECT_FALSE(front.bSplitPart);
  EXPECT_EQ(negative.sphericalROI.fMinTheta, -3.1415927f);
  EXPECT_NEAR(negative.sphericalROI.fMaxTheta, -kLayoutPi + kHalfSpan, 1e-3);
  EXPECT_NEAR(positive.sphericalROI.fMinTheta, kLayoutPi - kHalfSpan, 1e-3);
  EXPECT_NEAR(positive.sphericalROI.fMaxTheta, kLayoutPi, 1e-5);
  // Both parts span the image's full height.
  EXPECT_NEAR(negative.sphericalROI.fMaxPhi, positive.sphericalROI.fMaxPhi, 1e-3);
  EXPECT_EQ(o.m_nRenderingInfoCount.load(), 3);
}

TEST(PanoramaLayout, CanvasOfTwoImagesMatchesTheEquirectangularSizeAndOneImageKeepsItsOwn) {
  LayoutGroup g;  // outlives the object that points at its images
  PanoramaProcess o;
  g.Lay(o, {-20.0, 20.0});
  float angle = 0.0f;
  EXPECT_FALSE(PanoramaProcess::ComputeSeamTurn(o.m_vecRenderInfo, angle));
  EXPECT_EQ(o.IsAImageCoverAll(), -1);
  o.ComputePanoramaImageSize();
  ASSERT_EQ(o.m_fScale, 1000.0f);
  // Longitude of a column is the camera's plus atan(u / f); the largest
  // latitude is on the top row's middle.
  const double s = 1000.0;
  const double maxLon = 20.0 * kLayoutPi / 180.0 + std::atan(499.5 / 1000.0);
  const double maxLat = std::atan(374.5 / std::sqrt(1000.0 * 1000.0 + 0.25));
  const double width = std::ceil(maxLon * s) - std::floor(-maxLon * s) + 1.0;
  const double height = std::ceil(maxLat * s) - std::floor(-maxLat * s) + 1.0;
  EXPECT_NEAR(o.m_sizeInfo.nWidth, width, 2.0);
  EXPECT_NEAR(o.m_sizeInfo.nHeight, height, 2.0);
  EXPECT_NEAR(o.m_sizeInfo.nOffsetX, -std::floor(-maxLon * s), 2.0);
  EXPECT_EQ(o.m_fOutputScale, 1000.0f);
  EXPECT_EQ(o.m_outputSizeInfo.nWidth, o.m_sizeInfo.nWidth);

  o.m_bOutputScaled = true;
  o.m_fOutputRatio = 0.5f;
  o.ComputePanoramaImageSize();
  EXPECT_EQ(o.m_fOutputScale, 500.0f);
  EXPECT_NEAR(o.m_outputSizeInfo.nWidth, (o.m_sizeInfo.nWidth - 1) / 2 + 1, 1.0);

  LayoutGroup one;
  PanoramaProcess single;
  one.Lay(single, {30.0});
  EXPECT_EQ(single.IsAImageCoverAll(), -1);
  single.ComputePanoramaImageSize();
  EXPECT_EQ(single.m_outputSizeInfo.nWidth, 1000);
  EXPECT_EQ(single.m_outputSizeInfo.nHeight, 750);
  EXPECT_EQ(single.m_sizeInfo.nWidth, 0);  // untouched
}

TEST(PanoramaLayout, RecordsThatCannotBePlacedKeepTheEmptyBoxAndSizeNothing) {
  LayoutGroup g;  // outlives the object that points at its images
  PanoramaProcess o;
  g.Lay(o, {-20.0, 20.0});
  o.ComputePanoramaImageSize();
  const panorama::PanoramaSizeInfo two = o.m_sizeInfo;

  // A third camera that the adjuster left non-finite, and a fourth record
  // whose projection has no inverse.
  g.images.push_back(LayoutCamera(2, 0.0));
  g.images.back()->fRotation[1] = std::numeric_limits<float>::quiet_NaN();
  o.m_vSequenceImages.push_back(g.images.back().get());
  o.m_vecRenderInfo.clear();
  o.GetImageRenderingInfo();
  ImageRenderingInfo singular = o.m_vecRenderInfo[0];
  for (int i = 0; i < 9; ++i) singular.matProjection.m_pData[i] = static_cast<float>(i % 3);
  o.m_vecRenderInfo.push_back(singular);
  o.DoComputeImageROIInPanorama();
  ASSERT_EQ(o.m_vecRenderInfo.size(), 4u);
  EXPECT_TRUE(IsEmptyBox(o.m_vecRenderInfo[2].sphericalROI));
  EXPECT_TRUE(IsEmptyBox(o.m_vecRenderInfo[3].sphericalROI));
  EXPECT_EQ(o.IsAImageCoverAll(), -1);
  o.ComputePanoramaImageSize();
  EXPECT_EQ(o.m_sizeInfo.nWidth, two.nWidth);
  EXPECT_EQ(o.m_sizeInfo.nHeight, two.nHeight);
  EXPECT_EQ(o.m_sizeInfo.nOffsetX, two.nOffsetX);
  EXPECT_TRUE(o.m_bMemoryFits);

  // A canvas wider than an int fails the memory check instead of wrapping.
  o.m_fScale = 3.0e9f;
  o.ComputePanoramaImageSize();
  EXPECT_FALSE(o.m_bMemoryFits);
  EXPECT_EQ(o.m_sizeInfo.nWidth, 0);
}

TEST(PanoramaLayout, TheWidestImageWithinFivePercentOfTheUnionCoversAll) {
  PanoramaProcess o;
  o.m_vecRenderInfo = {BoxRecord(4, 0, {0.0f, 0.97f, 0.0f, 1.0f}), BoxRecord(5, 1, {0.3f, 0.5f, 0.2f, 0.4f}),
                       BoxRecord(6, 2, {0.01f, 1.0f, 0.02f, 1.0f}), BoxRecord(7, 3, {0.0f, 0.99f, 0.0f, 0.9f})};
  EXPECT_EQ(o.IsAImageCoverAll(), 6);  // 7 is wide enough but 10 % short in height
  o.m_vecRenderInfo.erase(o.m_vecRenderInfo.begin() + 2);
  EXPECT_EQ(o.IsAImageCoverAll(), 4);
  o.m_vecRenderInfo.erase(o.m_vecRenderInfo.begin());
  EXPECT_EQ(o.IsAImageCoverAll(), 7);  // now the union's own box
  o.m_vecRenderInfo.pop_back();
  EXPECT_EQ(o.IsAImageCoverAll(), -1);
}

TEST(PanoramaLayout, ConflictsAreLargeOverlapsOfFailedPairsCountedOverBothPartsOfSplitImages) {
  PanoramaProcess o;
  std::vector<std::pair<int, int>> conflicts;
  // Apart: no overlapping pair is ok.
  const std::vector<ImageRenderingInfo> apart = {BoxRecord(0, 0, {0.0f, 1.0f, 0.0f, 1.0f}),
                                                 BoxRecord(1, 1, {2.0f, 3.0f, 0.0f, 1.0f})};
  o.m_vFailedPairs = {{0, 1}};
  std::pair<bool, float> result = o.CheckRenderingSequence(conflicts, apart);
  EXPECT_TRUE(result.first);
  EXPECT_EQ(result.second, 0.0f);
  EXPECT_TRUE(conflicts.empty());

  // Image 0 is split; image 1 (given in the failed pair's other order)
  // overlaps only its second part, by half; image 2 overlaps image 1 a
  // little and matched.
  std::vector<ImageRenderingInfo> records = {
      BoxRecord(2, 2, {-2.9f, -2.3f, 0.45f, 1.0f}), BoxRecord(0, 0, {2.9f, 3.1415927f, 0.0f, 1.0f}, true),
      BoxRecord(1, 1, {-3.0f, -2.6f, 0.0f, 0.5f}), BoxRecord(0, 0, {-3.1415927f, -2.5f, 0.0f, 1.0f}, true)};
  o.m_vFailedPairs = {{1, 0}};
  result = o.CheckRenderingSequence(conflicts, records);
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0], std::make_pair(0, 1));
  // Three overlapping pairs (0-1, 0-2 through the second part, and 1-2):
  // a third of them conflict, which is still ok.
  EXPECT_EQ(result.second, 3.0f);
  EXPECT_TRUE(result.first);

  conflicts.clear();
  o.m_vFailedPairs = {{1, 0}, {2, 1}};  // 1-2 overlaps by less than a quarter: no conflict
  result = o.CheckRenderingSequence(conflicts, records);
  EXPECT_EQ(conflicts.size(), 1u);
  o.m_vFailedPairs = {{1, 0}, {0, 2}};  // 0-2 overlaps by over a quarter
  conflicts.clear();
  result = o.CheckRenderingSequence(conflicts, records);
  EXPECT_EQ(conflicts.size(), 2u);
  EXPECT_FALSE(result.first);
}

TEST(PanoramaLayout, AGroupSplitsWhenFewWeakPairsJoinItsSides) {
  struct Case {
    int weak;          // joining pairs of 50 inliers
    int strongJoin;    // joining pairs of 80 inliers
    int inSide;        // pairs inside each side
    bool split;
  } cases[] = {
      {2, 0, 4, true},   // 10 pairs: round(2.0) = 2 >= 2
      {3, 0, 4, false},  // 11 pairs: round(2.2) = 2 < 3
      {3, 0, 6, true},   // 15 pairs: round(3.0) = 3
      {0, 1, 4, false},  // a strong joining pair ties the sides
  };
  for (const Case& c : cases) {
    PanoramaProcess o;
    std::vector<std::unique_ptr<ImageInfo>> images;
    for (int i = 0; i < 4; ++i) images.push_back(std::make_unique<ImageInfo>(i, 100, 100, false, 0));
    std::vector<std::unique_ptr<ImageMatchingInfo>> owned;
    std::vector<ImageMatchingInfo*> pairs;
    auto add = [&](int a, int b, size_t inliers) {
      owned.push_back(std::make_unique<ImageMatchingInfo>());
      owned.back()->pImage1 = images[static_cast<size_t>(a)].get();
      owned.back()->pImage2 = images[static_cast<size_t>(b)].get();
      owned.back()->vecInliers.resize(inliers, nullptr);
      pairs.push_back(owned.back().get());
    };
    for (int i = 0; i < c.inSide; ++i) {
      add(i % 2, 1 - i % 2, 200);
      add(2 + i % 2, 3 - i % 2, 200);
    }
    for (int i = 0; i < c.weak; ++i) add(1, 2, 50);
    for (int i = 0; i < c.strongJoin; ++i) add(1, 2, 80);
    std::vector<std::vector<ImageMatchingInfo*>> groups(1);
    std::vector<std::vector<ImageInfo*>> lists(1);
    const bool split = o.SplitRenderingSequence({{0, 2}, {1, 3}}, groups, lists, pairs, o.m_vSequenceImages);
    EXPECT_EQ(split, c.split) << c.weak << " " << c.strongJoin << " " << c.inSide;
    if (!split) {
      EXPECT_EQ(groups.size(), 1u);
      EXPECT_EQ(lists.size(), 1u);
      continue;
    }
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[1].size(), static_cast<size_t>(c.inSide));
    EXPECT_EQ(groups[2].size(), static_cast<size_t>(c.inSide));
    ASSERT_EQ(lists[1].size(), 2u);
    EXPECT_EQ(lists[1][0]->nIndex, 0);
    EXPECT_EQ(lists[1][1]->nIndex, 1);
    ASSERT_EQ(lists[2].size(), 2u);
    EXPECT_EQ(lists[2][0]->nIndex, 2);
  }
}

struct MinorFixture {
  PanoramaProcess o;
  std::vector<std::unique_ptr<ImageInfo>> images;
  std::vector<std::unique_ptr<ImageMatchingInfo>> owned;
  void Pair(int a, int b, float error) {
    while (static_cast<int>(images.size()) <= std::max(a, b))
      images.push_back(std::make_unique<ImageInfo>(static_cast<int>(images.size()), 100, 100, false, 0));
    owned.push_back(std::make_unique<ImageMatchingInfo>());
    owned.back()->pImage1 = images[static_cast<size_t>(a)].get();
    owned.back()->pImage2 = images[static_cast<size_t>(b)].get();
    owned.back()->fError = error;
    o.m_vVerifiedMatchings.push_back(owned.back().get());
  }
  std::vector<int> Order() const {
    std::vector<int> order;
    for (const ImageRenderingInfo& r : o.m_vecRenderInfo) order.push_back(r.nImageIndex);
    return order;
  }
  ~MinorFixture() { o.m_vVerifiedMatchings.clear(); }  // the pairs are the fixture's
};

TEST(PanoramaLayout, MinorImagesMoveToTheEndWorstMatchedFirstOutAndOnlyWhileTheOrderChains) {
  MinorFixture f;
  // Images 2 and 3 lie inside the others' union; 3 matches worse.
  f.o.m_vecRenderInfo = {BoxRecord(0, 0, {0.0f, 1.0f, 0.0f, 1.0f}), BoxRecord(1, 1, {0.8f, 2.0f, 0.0f, 1.0f}),
                         BoxRecord(2, 2, {1.2f, 1.9f, 0.0f, 1.0f}), BoxRecord(3, 3, {1.0f, 1.85f, 0.0f, 1.0f}),
                         BoxRecord(4, 4, {1.8f, 3.0f, 0.0f, 1.0f})};
  f.Pair(1, 0, 1.0f);
  f.Pair(2, 1, 3.0f);
  f.Pair(3, 1, 7.0f);
  f.Pair(3, 0, 9.0f);  // the smaller error of image 3 counts
  f.Pair(4, 1, 1.0f);
  f.o.ReorderMinorRenderingInfo();
  EXPECT_EQ(f.Order(), (std::vector<int>{0, 1, 4, 2, 3}));

  // Four images: the third inside, but once moved it no longer touches the
  // fourth, so the order is restored.
  MinorFixture g;
  g.o.m_vecRenderInfo = {BoxRecord(0, 0, {0.0f, 1.0f, 0.0f, 1.0f}), BoxRecord(1, 1, {0.8f, 2.0f, 0.0f, 1.0f}),
                         BoxRecord(2, 2, {0.9f, 1.2f, 0.0f, 1.0f}), BoxRecord(3, 3, {1.5f, 2.5f, 0.0f, 1.0f})};
  g.Pair(1, 0, 1.0f);
  g.Pair(2, 1, 5.0f);
  g.Pair(3, 1, 1.0f);
  g.o.ReorderMinorRenderingInfo();
  EXPECT_EQ(g.Order(), (std::vector<int>{0, 1, 2, 3}));
  g.o.m_vecRenderInfo[2].sphericalROI.fMaxTheta = 1.6f;  // now it touches the fourth
  g.o.ReorderMinorRenderingInfo();
  EXPECT_EQ(g.Order(), (std::vector<int>{0, 1, 3, 2}));

  // Without the pair that chains image 3 to the others nothing is a
  // candidate.
  MinorFixture h;
  h.o.m_vecRenderInfo = g.o.m_vecRenderInfo;  // 0, 1, 3, 2: image 2 inside, image 3 unmatched
  h.Pair(1, 0, 1.0f);
  h.Pair(2, 1, 5.0f);
  h.o.ReorderMinorRenderingInfo();
  EXPECT_EQ(h.Order(), (std::vector<int>{0, 1, 3, 2}));
}

}  // namespace
