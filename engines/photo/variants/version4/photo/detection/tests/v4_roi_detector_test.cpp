// The version-4 region-of-interest detector: its dedicated workers made by
// the first Initialize and kept across sizes, the likelihood job over a
// rectangle whose left column is not a multiple of 16, and the learning job
// with fewer samples than one packed row.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "InfoKit.h"
#include "ThreadsKit.h"
#include "photo/detection/roi/ROIDetector.h"

namespace {

using grabcut_kit::Bgr;
using photo::GMM;
using photo::ImageInfo;
using photo::ROIDetector;

TEST(V4RoiDetector, WorkersComeWithTheFirstInitializeAndStayAcrossSizes) {
  grabcut_kit::SetSuggestedThreads(3);
  const int before = threadskit::BaselineThreads();
  {
    auto small = infokit::MakeGreyPicture(40, 24, grabcut_kit::Flat);
    auto wide = infokit::MakeGreyPicture(100, 36, grabcut_kit::Flat);
    ROIDetector roi;
    EXPECT_EQ(roi.m_nThreadCount, 0);
    EXPECT_EQ(threadskit::ProcessThreads(), before) << "construction starts no thread";
    roi.Initialize(small.get());
    ASSERT_EQ(roi.m_nThreadCount, 3);
    // Three region workers and the face detector's three.
    const int running = threadskit::ProcessThreads();
    EXPECT_EQ(running, before + 6);
    EXPECT_EQ(roi.m_nMapStride, 48);

    grabcut_kit::SetSuggestedThreads(5);
    roi.Initialize(wide.get());
    EXPECT_EQ(roi.m_nThreadCount, 3);
    EXPECT_EQ(threadskit::ProcessThreads(), running);
    EXPECT_EQ(roi.m_nMapWidth, 100);
    EXPECT_EQ(roi.m_nMapStride, 112);
    for (const float* plane : {roi.m_pSamplePlane0, roi.m_pSamplePlane1, roi.m_pSamplePlane2}) {
      ASSERT_NE(plane, nullptr);
      EXPECT_TRUE(std::all_of(plane, plane + 100 * 36, [](float v) { return v == 0.0f; }));
    }
    ASSERT_NE(roi.m_pProbabilityMap, nullptr);
    EXPECT_TRUE(std::all_of(roi.m_pProbabilityMap, roi.m_pProbabilityMap + 112 * 36, [](float v) { return v == 0.0f; }));
    EXPECT_NE(roi.m_pSeedMap, nullptr);
    // The last buffer spans the new size: writing all of it is in bounds.
    std::fill(roi.m_pSeedMap, roi.m_pSeedMap + 112 * 36, uint8_t(1));
    for (int i = 0; i < roi.m_nThreadCount; ++i) {
      EXPECT_EQ(roi.Param(i).nIndex, i);
      EXPECT_EQ(roi.Param(i).pOwner, &roi);
    }
  }
  EXPECT_EQ(threadskit::ProcessThreads(), before) << "destruction ends every worker";
  grabcut_kit::SetSuggestedThreads(0);
}

TEST(V4RoiDetector, LikelihoodJobTakesItsMaximumOverTheRectangleOnly) {
  // Columns 0 ... 4 hold the model's own colour, the rest another one.
  const Bgr own{0.8f, 0.3f, 0.2f}, other{0.1f, 0.5f, 0.9f};
  for (const int threads : {1, 3}) {
    grabcut_kit::SetSuggestedThreads(threads);
    auto info = infokit::MakeGreyPicture(48, 20, [&](int x, int) { return x < 5 ? own : other; });
    ROIDetector roi;
    roi.Initialize(info.get());
    const int S = roi.m_nMapStride;
    std::vector<uint8_t> mask(size_t(20) * S, 0);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 5; ++x) mask[size_t(y) * S + x] = 1;
    GMM model(2, 3);
    roi.BuildGmmUseHistogram(&model, mask.data(), 0, 19, 0, 4);
    roi.LearnColorModel(&model, mask.data(), S);
    float max = -1.0f;
    roi.GetColorProbabilityImage(&model, max, TqRect{5, 2, 20, 17});
    float inside = 0.0f;
    for (int y = 2; y <= 17; ++y)
      for (int x = 5; x <= 20; ++x) inside = std::max(inside, roi.m_pProbabilityMap[size_t(y) * S + x]);
    EXPECT_EQ(max, inside) << threads;
    // The rows were computed from column 0 (left rounded down to 16), and
    // column 0 is the model's colour, which the maximum leaves out.
    const float column0 = roi.m_pProbabilityMap[size_t(2) * S];
    EXPECT_NE(column0, 0.0f) << threads;
    EXPECT_NE(column0, inside) << threads;
    // Rows outside the rectangle are not written.
    EXPECT_EQ(roi.m_pProbabilityMap[size_t(1) * S + 8], 0.0f) << threads;
    EXPECT_EQ(roi.m_pProbabilityMap[size_t(18) * S + 8], 0.0f) << threads;
  }
  grabcut_kit::SetSuggestedThreads(0);
}

TEST(V4RoiDetector, LearningJobWithFewerSamplesThanARowLeavesAllToTheCaller) {
  grabcut_kit::SetSuggestedThreads(3);
  auto info = infokit::MakeGreyPicture(32, 16, [](int x, int) {
    return x < 16 ? Bgr{0.1f, 0.1f, 0.1f} : Bgr{0.9f, 0.2f, 0.4f};
  });
  ROIDetector roi;
  roi.Initialize(info.get());
  const int S = roi.m_nMapStride;
  std::vector<uint8_t> few(size_t(16) * S, 0);
  for (int x = 0; x < 20; ++x) few[size_t(x)] = 1;
  GMM model(5, 3);
  roi.BuildGmmUseHistogram(&model, few.data(), 0, 15, 0, 31);
  roi.LearnColorModel(&model, few.data(), S);
  int total = 0;
  for (int k = 0; k < 5; ++k) {
    total += model.m_ppGaussian[k]->m_nCount;
    for (int i = 0; i < roi.m_nThreadCount; ++i) EXPECT_EQ(roi.Param(i).counts[k], 0) << i << " " << k;
  }
  EXPECT_EQ(total, 20);
  grabcut_kit::SetSuggestedThreads(0);
}

}  // namespace
