// The image aligner with aligned blocks refused (FailingAlloc's
// posix_memalign): a RANSAC worker without its work arrays scores nothing
// while the others go on, and matching without its descriptor matrix fails.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "FailingAlloc.h"
#include "faceswap/models/imagealignment/ImageAligner.h"
#include "platform/VxResult.h"

namespace aligner_alloc_test {

using namespace yoska;

constexpr int kMatches = 40;
// A worker's arrays: six floats per match.
bool WorkArrays(size_t size) { return size == 6 * kMatches * sizeof(float); }
// The descriptor rows of a 3-feature list.
bool Descriptors(size_t size) { return size == 3 * 128 * sizeof(float); }

struct Translation {
  SIFTFeatureList f1, f2;
  FeatureMatchList matches;
  Translation() {
    for (int i = 0; i < kMatches; ++i) {
      SIFTFeature a{}, b{};
      a.fX = 30.0f + 90.0f * float(i % 8);
      a.fY = 40.0f + 100.0f * float(i / 8);
      a.fLocationWeight = b.fLocationWeight = 1.0f;
      b.fX = a.fX + 14.0f;
      b.fY = a.fY - 6.0f;
      matches.push_back(IA_FeatureMatchInfo{i, i});
      f1.push_back(a);
      f2.push_back(b);
    }
  }
};

TEST(ImageAlignerAlloc, WorkerWithoutArraysScoresNothing) {
  const Translation scene;
  for (int workers : {1, 2}) {
    ImageAligner aligner;
    aligner.m_nThreadCount = workers;
    float H[9] = {3, 3, 3, 3, 3, 3, 3, 3, 3};
    failalloc::FailAfter(0, WorkArrays);
    const int32_t hr = aligner.Align(scene.f1, scene.f2, {}, {}, H, &scene.matches, nullptr, nullptr);
    EXPECT_TRUE(failalloc::Failed());
    failalloc::FailNone();
    if (workers == 1) {
      EXPECT_EQ(hr, E_FAIL);
      EXPECT_EQ(H[0], 3.0f);
    } else {
      ASSERT_EQ(hr, 0);
      const float x = 400.0f, y = 300.0f, w = H[6] * x + H[7] * y + H[8];
      EXPECT_NEAR((H[0] * x + H[1] * y + H[2]) / w, x + 14.0f, 0.5f);
      EXPECT_NEAR((H[3] * x + H[4] * y + H[5]) / w, y - 6.0f, 0.5f);
    }
  }
}

TEST(ImageAlignerAlloc, MatchingWithoutDescriptorMatrixFails) {
  SIFTFeatureList features(3);
  for (size_t i = 0; i < 3; ++i) features[i].fDescriptor[i] = 1.0f;
  ImageAligner aligner;
  FeatureMatchList matches{{1, 1}};
  failalloc::FailAfter(0, Descriptors);
  EXPECT_EQ(aligner.FeatureMatchingByKDTree(nullptr, features, features, matches), 0);
  EXPECT_TRUE(failalloc::Failed());
  failalloc::FailNone();
  EXPECT_TRUE(matches.empty());
  EXPECT_EQ(aligner.FeatureMatchingByKDTree(nullptr, features, features, matches), 1);
  EXPECT_EQ(matches.size(), 3u);
}

}  // namespace aligner_alloc_test
