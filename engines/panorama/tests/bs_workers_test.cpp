// The burst-shot matching task and verification on the matching workers:
// hand-made frames moved by known translations give the same pairs on
// eight workers and on one (also under ThreadSanitizer).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "BurstShotRecordsFixture.h"
#include "FakeHost.h"
#include "PanoramaEngineHandle.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

using panorama::HomographyData;
using panorama::PanoramaProcess;

using panotest::Engine;

TEST(BurstShotWorkers, SixFramesAlignAlikeOnEightWorkersAndOne) {
  constexpr int kFrames = 6;
  std::vector<std::vector<float>> reference;
  for (int workers : {8, 1}) {
    fakehost::FakeHost system({{"machdep.cpu.thread_count", workers}});
    IPanorama* p = nullptr;
    ASSERT_EQ(panorama::CreatePanoramaObject(&p), S_OK);
    Engine e(p);
    PanoramaProcess& o = *static_cast<PanoramaProcess*>(p);
    ASSERT_EQ(o.ShareCount(), workers);
    // Frame k sees base point j moved by (k, -k / 2); 12 points lie on the
    // subject and do not count.
    for (int k = 0; k < kFrames; ++k) {
      std::vector<std::pair<float, float>> points;
      for (int j = 0; j < 72; ++j) {
        const float x = j < 12 ? 15.0f + float(j) : float((37 * j) % 700 + 50);
        const float y = j < 12 ? 15.0f + float(j % 3) : float((53 * j) % 500 + 50);
        points.emplace_back(x + float(k), y - 0.5f * float(k));
      }
      bstest::Frame(o, k, points);
    }
    o.m_nImageCount = kFrames;
    o.m_nBaseFrameId = 0;
    o.m_rcBaseObject = engutil::QvRect{10, 10, 20, 20};
    o.m_nHypothesisCount = 400;
    o.m_nRetryHypothesisCount = 200;
    o.m_random.Seed(17);
    ASSERT_TRUE(o.BSImageAlignment());
    EXPECT_TRUE(o.m_vecExcludedFrameIds.empty());
    ASSERT_EQ(o.m_vVerifiedMatchings.size(), size_t(kFrames - 1));
    std::vector<std::vector<float>> homographies;
    for (int k = 1; k < kFrames; ++k) {
      HomographyData data;
      ASSERT_TRUE(o.GetHomographyData(k, data));
      // Every fit that keeps all matches within the tight distance ties
      // with the exact one; the first such wins.
      float u, v;
      PanoramaProcess::ComputeProjectionPointByHomography(400, 300, data.fH, u, v);
      EXPECT_NEAR(u, 400.0f + float(k), 2.0f);
      EXPECT_NEAR(v, 300.0f - 0.5f * float(k), 2.0f);
      homographies.emplace_back(data.fH, data.fH + 9);
    }
    // The subject's matches were dropped before verification; the others
    // are all inliers.
    for (const panorama::ImageMatchingInfo* pair : o.m_vVerifiedMatchings) {
      EXPECT_EQ(pair->nMatchCount, 60);
      EXPECT_EQ(pair->nVerifiedInlierCount, 60);
    }
    if (reference.empty()) reference = homographies;
    else EXPECT_EQ(homographies, reference);
  }
}

}  // namespace
