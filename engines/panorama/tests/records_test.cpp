// The image, pair and match records: working sizes, fresh values, the pair's
// initialisation, copies and quadrant bins.
#include <gtest/gtest.h>

#include <opencv2/flann.hpp>

#include <cstdlib>
#include <vector>

#include "panorama/geometry/DescriptorTree.h"

namespace {

using panorama::FeatureMatchInfo;
using panorama::FeaturePoint;
using panorama::ImageInfo;
using panorama::ImageMatchingInfo;

TEST(PanoramaRecords, ImageWorkingSizes) {
  struct Case {
    int width, height;
    bool scale;
    int workingWidth, workingHeight;
  } cases[] = {
      {4000, 3000, true, 800, 600},
      {3000, 4000, true, 600, 800},
      {500, 3000, true, 500, 3000},  // one side within the box
      {4000, 3000, false, 4000, 3000},
      {600, 600, true, 600, 600},
  };
  for (const Case& c : cases) {
    const ImageInfo image(3, c.width, c.height, c.scale, 600);
    EXPECT_EQ(image.nIndex, 3);
    EXPECT_EQ(image.nWidth, c.width);
    EXPECT_EQ(image.nScaledWidth, c.workingWidth) << c.width << "x" << c.height;
    EXPECT_EQ(image.nScaledHeight, c.workingHeight) << c.width << "x" << c.height;
  }
  const ImageInfo image(0, 4000, 3000, true, 600);
  EXPECT_EQ(image.fFocalRatio, 1.428f);
  EXPECT_EQ(image.fRotation[0], 1.0f);
  EXPECT_EQ(image.fRotation[3], 0.0f);
  EXPECT_EQ(image.nRotateDegree, 0);
  EXPECT_EQ(image.toneData.nSampleCount, 0);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(image.toneData.dSampleSum[c], 0.0);
    for (int v = 0; v < 256; ++v) {
      ASSERT_EQ(image.toneData.lut[c][v], v);
      ASSERT_EQ(image.toneData.nHistogram[c][v], 0);
    }
  }
}

TEST(PanoramaRecords, PairInitialisationAndCopies) {
  ImageInfo a(0, 100, 80, false, 600), b(1, 100, 80, false, 600);
  ImageMatchingInfo fresh;
  EXPECT_EQ(fresh.pMatches, nullptr);
  EXPECT_EQ(fresh.vecQuadrantMatches.size(), 16u);

  ImageMatchingInfo pair;
  pair.InitMatchingInfo(&a, &b, 0);
  EXPECT_EQ(pair.pMatches, nullptr);
  EXPECT_EQ(pair.nMatchCount, 0);
  EXPECT_EQ(pair.nDominantQuadrant, -1);
  EXPECT_EQ(pair.vecQuadrantMatches.size(), 32u);  // appended to the default record's bins
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(pair.fHomography[i], identity[i]);

  pair.InitMatchingInfo(&a, &b, 5);  // the earlier array (none) replaced
  ASSERT_NE(pair.pMatches, nullptr);
  FeaturePoint p;
  for (int i = 0; i < 5; ++i) {
    pair.pMatches[i].pPoint1 = &p;
    pair.pMatches[i].fInvDistance = static_cast<float>(i);
  }
  pair.nOverlapCount = 4;
  pair.fMeanResidualX = 2.0f;
  pair.fHomography[2] = 7.0f;
  const ImageMatchingInfo copy(pair);
  ASSERT_NE(copy.pMatches, nullptr);
  EXPECT_NE(copy.pMatches, pair.pMatches);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(copy.pMatches[i].fInvDistance, static_cast<float>(i));
  EXPECT_EQ(copy.nOverlapCount, 0);
  EXPECT_EQ(copy.fMeanResidualX, 0.0f);
  EXPECT_EQ(copy.fHomography[2], 7.0f);
  EXPECT_TRUE(pair > fresh);
  EXPECT_FALSE(fresh > pair);
}

TEST(PanoramaRecords, QuadrantBins) {
  ImageInfo a(0, 100, 80, false, 600), b(1, 60, 40, false, 600);
  ImageMatchingInfo pair;
  pair.InitMatchingInfo(&a, &b, 1);
  FeaturePoint p1, p2;
  FeatureMatchInfo m{&p1, &p2};
  struct Case {
    float x1, y1, x2, y2;
    int bin;
  } cases[] = {
      {0, 0, 0, 0, 0},
      {50, 40, 30, 20, 0},    // w / 2 and h / 2 themselves: column and row 0
      {51, 0, 0, 0, 1},       // x = w / 2 + 1: column 1
      {0, 41, 0, 0, 2},
      {0, 0, 31, 0, 4},
      {0, 0, 0, 21, 8},
      {99, 79, 59, 39, 15},
  };
  for (const Case& c : cases) {
    p1.fX = c.x1;
    p1.fY = c.y1;
    p2.fX = c.x2;
    p2.fY = c.y2;
    EXPECT_EQ(pair.QuadrantBin(m), c.bin) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }
}

// A matrix of `rows` descriptors, row r filled with r + 0.5 * (column & 1),
// over an aligned block as the record frees it.
panorama::DescriptorMatrix* MakeDescriptors(int rows) {
  void* block = nullptr;
  if (posix_memalign(&block, 16, sizeof(float) * panorama::kDescriptorLength * rows) != 0) return nullptr;
  auto* data = static_cast<float*>(block);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < panorama::kDescriptorLength; ++c) data[r * panorama::kDescriptorLength + c] = r + 0.5f * (c & 1);
  return new panorama::DescriptorMatrix(data, rows, panorama::kDescriptorLength);
}

// Only the full matrix: its tree is built and finds the planted neighbour,
// the coarse tree stays unset; a rebuild replaces the tree (ASan: the old one
// is freed), and the record frees matrix, block and tree.
TEST(PanoramaRecords, KDTreesOverTheSetMatrices) {
  ImageInfo image(0, 100, 100, false, 600);
  image.BuildKDTrees();
  EXPECT_EQ(image.pKDTree, nullptr);
  image.pDescriptors = MakeDescriptors(40);
  ASSERT_NE(image.pDescriptors, nullptr);
  for (int round = 0; round < 2; ++round) {
    image.BuildKDTrees();
    ASSERT_NE(image.pKDTree, nullptr);
    EXPECT_EQ(image.pCoarseKDTree, nullptr);
    std::vector<float> query(panorama::kDescriptorLength, 17.1f);
    int indices[2] = {-1, -1};
    float distances[2] = {0, 0};
    cvflann::Matrix<float> q(query.data(), 1, panorama::kDescriptorLength);
    cvflann::Matrix<int> i(indices, 1, 2);
    cvflann::Matrix<float> d(distances, 1, 2);
    image.pKDTree->knnSearch(q, i, d, 2, cvflann::SearchParams(64));
    EXPECT_EQ(indices[0], 17);
    EXPECT_TRUE(indices[1] == 16 || indices[1] == 18) << indices[1];
  }
  // A record with nothing set frees only its lists.
  ImageInfo empty;
}

}  // namespace
