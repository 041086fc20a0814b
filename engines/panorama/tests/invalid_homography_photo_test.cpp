// Three crops of a photo in a row, the middle one handed over a quarter
// turn: its pairs, matched and fitted as the batch run does, vote to turn
// it back, and afterwards every pair's inliers fit a plain shift.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "PairRecords.h"
#include "PhotoPairFixture.h"

namespace {

using namespace pairtest;

constexpr int kCropW = 240, kCropH = 180;
constexpr int kStepX = 75, kStepY = 3;

TEST(PanoramaInvalidHomography, PhotoCropsWithTheMiddleOneTurned) {
  LendingEngine engine;
  engine->m_nHypothesisCount = 800;  // the incremental counts keep the test short
  engine->m_nRetryHypothesisCount = 500;
  engutil::QvImagePtr photo(engutil::qvLoadImageByCGImage(panoramatest::kMeadowPhoto, 0));
  ASSERT_TRUE(photo);
  panorama::SIFT sift(nullptr, kCropW, kCropW);
  ASSERT_TRUE(sift.Initialize());
  panoramatest::PhotoImage crops[3];
  for (int i = 0; i < 3; ++i) {
    engutil::QvImagePtr crop(panoramatest::CropPhoto(photo.get(), i * kStepX, i * kStepY, kCropW, kCropH, i == 1));
    ASSERT_TRUE(crop);
    ASSERT_TRUE(crops[i].Load(*engine.engine, sift, crop.get(), i));
  }
  ImageInfo& middle = crops[1].Info();
  ASSERT_EQ(middle.nScaledWidth, kCropH);

  ImageMatchingInfo pairs[3];
  const int ends[3][2] = {{0, 1}, {1, 2}, {0, 2}};
  std::vector<ImageMatchingInfo*> group;
  for (int k = 0; k < 3; ++k) {
    ImageInfo& first = crops[ends[k][0]].Info();
    ImageInfo& second = crops[ends[k][1]].Info();
    ImageMatchingInfo& pair = pairs[k];
    pair.InitMatchingInfo(&first, &second, int(first.vecFeatures.size()));
    engine->FeatureMatchingBetweenImage(first, second, first.pDescriptors, second.pKDTree, &pair, false);
    std::vector<int> positions;
    int loose = 0;
    engine->m_random.Seed(17);
    ASSERT_TRUE(engine->GetMotion(&pair, panoramatest::Candidates(pair), 5.0f, 2.0f, pair.vecInliers, loose,
                                  positions, pair.fHomography, 1, 0));
    // The far pair overlaps by less; it joins when it holds enough.
    if (k < 2) {
      ASSERT_GE(pair.vecInliers.size(), 20u) << k;
    }
    if (pair.vecInliers.size() >= 9) group.push_back(&pair);
  }

  ASSERT_TRUE(PanoramaProcess::ResolveInvalidHomographyMatching(group));
  EXPECT_EQ(middle.nRotateDegree, 270);
  EXPECT_EQ(middle.nScaledWidth, kCropW);
  EXPECT_EQ(middle.nScaledHeight, kCropH);
  EXPECT_EQ(crops[0].Info().nRotateDegree, 0);
  EXPECT_EQ(crops[2].Info().nRotateDegree, 0);
  for (ImageMatchingInfo* pair : group) {
    const int steps = pair->pImage2->nIndex - pair->pImage1->nIndex;
    SCOPED_TRACE(testing::Message() << "pair " << pair->pImage1->nIndex << "-" << pair->pImage2->nIndex);
    float s[9];
    PanoramaProcess::HomographyEstimationSimilarity(pair->vecInliers, s);
    EXPECT_NEAR(s[0], 1.0f, 0.01f);
    EXPECT_NEAR(s[1], 0.0f, 0.01f);
    EXPECT_NEAR(s[2], -float(steps * kStepX), 1.5f);
    EXPECT_NEAR(s[5], -float(steps * kStepY), 1.5f);
  }
}

}  // namespace
