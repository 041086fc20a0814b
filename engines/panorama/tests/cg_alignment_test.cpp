// The cinemagraph's alignment steps on hand-made matches: the verification
// limits, the sixteen-inlier minimum through task kind 6, the
// contiguous slices of a scoring pass, and the same best hypothesis on one
// worker and on eight (also under ThreadSanitizer).
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "FakeHost.h"
#include "PanoramaEngineHandle.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

using panorama::FeatureMatchInfo;
using panorama::FeaturePoint;
using panorama::Homography;
using panorama::ImageInfo;
using panorama::ImageMatchingInfo;
using panorama::PanoramaProcess;

Homography Translation(float tx, float ty) {
  Homography h;
  h.h[2] = tx;
  h.h[5] = ty;
  return h;
}

// Matches of points spread over a frame: `exact` of them moved by (3, -2),
// `off` more by (4.5, -2).
struct Matches {
  std::vector<FeaturePoint> a, b;
  std::vector<FeatureMatchInfo> list;
  std::vector<FeatureMatchInfo*> candidates;

  Matches(int exact, int off, int width, int height) : a(size_t(exact + off)), b(a.size()), list(a.size()) {
    for (size_t k = 0; k < a.size(); ++k) {
      a[k].fX = float((k * 37) % size_t(width - 20) + 10);
      a[k].fY = float((k * 23) % size_t(height - 20) + 10);
      b[k].fX = a[k].fX + (int(k) < exact ? 3.0f : 4.5f);
      b[k].fY = a[k].fY - 2.0f;
      list[k].pPoint1 = &a[k];
      list[k].pPoint2 = &b[k];
      candidates.push_back(&list[k]);
    }
  }
};

TEST(CinemaGraphAlignment, VerificationLimitsFollowTheFrameSize) {
  struct Case {
    int width, height;
    float maxInlier, loose, tight;
  } cases[] = {
      {4000, 3000, 2.0f, 5.0f, 2.0f}, {150, 100, 2.0f, 1.0f, 1.0f}, {600, 400, 2.0f, 4.0f, 2.0f},
      {600, 400, 0.5f, 4.0f, 0.5f},   {100, 150, 2.0f, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    const std::pair<float, float> limits = PanoramaProcess::VerificationLimits(c.width, c.height, c.maxInlier);
    EXPECT_EQ(limits.first, c.loose) << c.width << " x " << c.height;
    EXPECT_EQ(limits.second, c.tight) << c.width << " x " << c.height;
  }
}

// A 150 x 100 frame, its hypotheses scored as task kind 6: 15 exact matches
// are one too few whatever the settings' minimum, 16 pass.
TEST(CinemaGraphAlignment, VerificationNeedsSixteenInliers) {
  for (int exact : {15, 16}) {
    panotest::Engine e = panotest::Make();
    PanoramaProcess& o = panotest::Of(e);
    o.m_nHypothesisCount = 300;
    o.m_nRetryHypothesisCount = 100;
    o.m_setting.nMinInliers = 4;
    o.m_random.Seed(17);
    ImageInfo first(0, 150, 100, false, 600), second(1, 150, 100, false, 600);
    const Matches m(exact, 0, 150, 100);
    ImageMatchingInfo pair;
    pair.InitMatchingInfo(&first, &second, int(m.list.size()));
    for (size_t k = 0; k < m.list.size(); ++k) pair.pMatches[k] = m.list[k];
    PanoramaProcess::ClassifyFeatureMatching(&pair);
    int unused = 0;
    float rx = -1.0f, ry = -1.0f;
    EXPECT_EQ(o.CGImageVerification(&pair, 0, unused, rx, ry), exact == 16) << exact;
    if (exact == 16) {
      EXPECT_EQ(pair.vecInliers.size(), 16u);
      EXPECT_EQ(pair.nLooseInlierCount, 16);
      EXPECT_NEAR(pair.fHomography[2], 3.0f, 0.05f);
      EXPECT_NEAR(pair.fHomography[5], -2.0f, 0.05f);
      EXPECT_LT(rx, 0.1f);
    } else {
      EXPECT_TRUE(pair.vecInliers.empty());
      EXPECT_EQ(pair.fHomography[2], 0.0f);  // the identity kept
    }
  }
}

// Hypothesis i moves by (i, 0) and has i + 1 inliers, so a worker's best is
// the last hypothesis of its slice: slices of nCount / workers from nFirst,
// the last worker's reaching the pass's end.
TEST(CinemaGraphAlignment, AScoringPassIsCutIntoContiguousSlices) {
  fakehost::FakeHost system({{"machdep.cpu.thread_count", 8}});
  panotest::Engine e = panotest::Make();
  PanoramaProcess& o = panotest::Of(e);
  std::vector<Homography> hypotheses;
  std::vector<FeaturePoint> a, b;
  for (int i = 0; i < 10; ++i) {
    hypotheses.push_back(Translation(float(i), 0.0f));
    for (int k = 0; k <= i; ++k) {
      a.push_back(FeaturePoint());
      a.back().fX = float(10 * k);
      a.back().fY = float(5 * i);
    }
  }
  b = a;
  std::vector<FeatureMatchInfo> list(a.size());
  std::vector<FeatureMatchInfo*> candidates;
  for (size_t j = 0, i = 0, k = 0; j < a.size(); ++j) {
    b[j].fX = a[j].fX + float(i);
    list[j].pPoint1 = &a[j];
    list[j].pPoint2 = &b[j];
    candidates.push_back(&list[j]);
    if (++k > i) ++i, k = 0;
  }
  struct Case {
    int first, count, workers;
    std::vector<float> bests;
  } cases[] = {{0, 10, 3, {2, 5, 9}}, {4, 6, 3, {5, 7, 9}}, {0, 10, 1, {9}}, {0, 2, 3, {-1, -1, 1}}};
  ASSERT_GE(o.m_nThreadCount, 3);
  const int32_t all = o.m_nThreadCount;
  for (const Case& c : cases) {
    o.m_nThreadCount = c.workers;  // ShareCount() alone reads it here
    for (int w = 0; w < c.workers; ++w) {
      panorama::CGPickInliersThreadParameter param;
      param.nCount = c.count;
      param.nFirst = c.first;
      param.pMatchList = &candidates;
      param.pHomographies = &hypotheses;
      param.fLooseThreshold = 0.5f;
      param.fInlierThreshold = 0.5f;
      o.CGPickInliers_Thread(&param, w);
      const float best = c.bests[size_t(w)];
      if (best < 0) {
        EXPECT_TRUE(param.vecBestInliers.empty()) << c.first << "+" << c.count << " worker " << w;
        continue;
      }
      EXPECT_EQ(param.fBestHomography[2], best) << c.first << "+" << c.count << " worker " << w;
      EXPECT_EQ(param.vecBestInliers.size(), size_t(best) + 1);
      EXPECT_EQ(param.nBestLooseCount, int(best) + 1);
    }
  }
  o.m_nThreadCount = all;
}

// Two passes (more hypotheses than a batch) scored on eight workers and on
// one keep the same best hypothesis, inliers and loose count.
TEST(CinemaGraphAlignment, EightWorkersAndOneKeepTheSameBestHypothesis) {
  fakehost::FakeHost system({{"machdep.cpu.thread_count", 8}});
  panotest::Engine e = panotest::Make();
  PanoramaProcess& o = panotest::Of(e);
  ASSERT_EQ(o.ShareCount(), 8);
  o.m_setting.nHypothesesPerBatch = 250;
  ImageInfo first(0, 400, 300, false, 600), second(1, 400, 300, false, 600);
  Matches m(60, 40, 400, 300);
  // The off matches scatter instead: outliers for every good hypothesis.
  for (size_t k = 60; k < m.b.size(); ++k) m.b[k].fX = float((k * 53) % 380), m.b[k].fY = float((k * 71) % 280);
  ImageMatchingInfo pair;
  pair.InitMatchingInfo(&first, &second, int(m.list.size()));
  for (size_t k = 0; k < m.list.size(); ++k) pair.pMatches[k] = m.list[k];
  o.m_random.Seed(17);
  std::vector<Homography> hypotheses;
  ASSERT_TRUE(o.ComputeHomography(&pair, m.candidates, hypotheses, 400));
  struct Result {
    std::vector<int> positions;
    std::vector<float> h;
    int loose = 0;
    bool retry = false;
  };
  std::vector<Result> results;
  const int32_t all = o.m_nThreadCount;
  for (int32_t workers : {all, 1}) {
    o.m_nThreadCount = workers;
    Result r;
    std::vector<FeatureMatchInfo*> inliers;
    float h[9] = {};
    o.CGPickInliers(m.candidates, hypotheses, 400, 3.0f, 2.0f, inliers, r.positions, h, r.loose, 0, r.retry);
    o.m_nThreadCount = all;
    r.h.assign(h, h + 9);
    EXPECT_GE(inliers.size(), 60u) << workers;
    EXPECT_EQ(inliers.size(), r.positions.size());
    results.push_back(r);
  }
  EXPECT_EQ(results[0].positions, results[1].positions);
  EXPECT_EQ(results[0].h, results[1].h);
  EXPECT_EQ(results[0].loose, results[1].loose);
  EXPECT_EQ(results[0].retry, results[1].retry);
  EXPECT_NEAR(results[0].h[2], 3.0f, 0.05f);
}

}  // namespace
