// Pair verification: quadrant bins, the rounds and the accept test on
// synthetic pairs (planes of known homographies among random outliers),
// the spatial thinning and consistency error, and the same result on one,
// two and eight workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "FakeHost.h"
#include "PairRecords.h"

namespace {

using namespace pairtest;

// A pair of two 800 x 600 images whose matches are the caller's: planes
// under given homographies and outliers, shuffled with a fixed seed.
class SyntheticPair {
 public:
  SyntheticPair() : first_(records_.Image(0)), second_(records_.Image(1)) {}
  // `count` matches of points spread over the first image under `h`.
  void Plane(const H& h, int count) {
    for (int k = 0; k < count; ++k) {
      const float x = 40.0f + std::uniform_real_distribution<float>(0.0f, 720.0f)(random_);
      const float y = 30.0f + std::uniform_real_distribution<float>(0.0f, 540.0f)(random_);
      float u, v;
      PanoramaProcess::ComputeProjectionPointByHomography(x, y, h.h, u, v);
      points_.push_back({x, y, u, v});
    }
  }
  void Outliers(int count) {
    std::uniform_real_distribution<float> x(0.0f, 799.0f), y(0.0f, 599.0f);
    for (int k = 0; k < count; ++k) points_.push_back({x(random_), y(random_), x(random_), y(random_)});
  }
  PairRecords records_;  // before the images it holds
  ImageMatchingInfo& Build() {
    std::shuffle(points_.begin(), points_.end(), random_);
    pair_.InitMatchingInfo(first_, second_, static_cast<int>(points_.size()));
    for (size_t k = 0; k < points_.size(); ++k) {
      pair_.pMatches[k].pPoint1 = records_.Feature(first_, points_[k][0], points_[k][1]);
      pair_.pMatches[k].pPoint2 = records_.Feature(second_, points_[k][2], points_[k][3]);
    }
    PanoramaProcess::ClassifyFeatureMatching(&pair_);
    return pair_;
  }
  ImageInfo* first_;
  ImageInfo* second_;

 private:
  std::mt19937 random_{20251231u};
  std::vector<std::array<float, 4>> points_;
  ImageMatchingInfo pair_;
};

const H kPlane = {{0.98f, 0.02f, -210.0f, -0.015f, 1.01f, 8.0f, 2e-5f, -1e-5f, 1.0f}};
const H kSecondPlane = Translation(-150.0f, 30.0f);

struct Outcome {
  bool accepted = false;
  int first = -1, second = -1, rounds = -1, dx = 77, dy = 77;
};

Outcome Verify(PanoramaProcess& engine, ImageMatchingInfo& pair, int verifiedSoFar = 0) {
  Outcome o;
  engine.m_random.Seed(17);
  o.accepted = engine.ImageVerification(&pair, verifiedSoFar, o.first, o.second, o.rounds, o.dx, o.dy);
  return o;
}

TEST(PanoramaPairVerification, QuadrantBins) {
  struct Case {
    const char* name;
    std::vector<std::array<float, 4>> matches;  // x, y in the first image; x, y in the second
    std::vector<int> bins;
    int main;
  };
  // Halves end at 800 / 2 + 1 = 401 and 600 / 2 + 1 = 301.
  const Case cases[] = {
      {"no matches", {}, {}, 0},
      {"top-left quarters", {{10, 10, 20, 20}, {400, 300, 400, 300}, {0, 0, 0, 0}}, {0, 0, 0}, 0},
      {"every half", {{401, 0, 0, 0}, {0, 301, 0, 0}, {0, 0, 401, 0}, {0, 0, 0, 301}, {500, 100, 100, 400}},
       {1, 2, 4, 8, 9}, 1},
      {"most populated, lowest on ties", {{500, 400, 10, 10}, {10, 10, 500, 400}, {10, 10, 500, 400}, {500, 400, 10, 10}},
       {3, 12, 12, 3}, 3},
      // A point outside its image names no bin and is left out.
      {"outside", {{-500, 10, 10, 10}, {10, 10, 10, 10}}, {-1, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyntheticPair s;
    ImageMatchingInfo pair;
    pair.InitMatchingInfo(s.first_, s.second_, static_cast<int>(c.matches.size()));
    for (size_t k = 0; k < c.matches.size(); ++k) {
      pair.pMatches[k].pPoint1 = s.records_.Feature(s.first_, c.matches[k][0], c.matches[k][1]);
      pair.pMatches[k].pPoint2 = s.records_.Feature(s.second_, c.matches[k][2], c.matches[k][3]);
    }
    PanoramaProcess::ClassifyFeatureMatching(&pair);
    ASSERT_EQ(pair.vecQuadrantMatches.size(), 16u);
    EXPECT_EQ(pair.nDominantQuadrant, c.main);
    size_t binned = 0;
    for (size_t k = 0; k < c.matches.size(); ++k) {
      if (c.bins[k] < 0) continue;
      const auto& bin = pair.vecQuadrantMatches[size_t(c.bins[k])];
      EXPECT_NE(std::find(bin.begin(), bin.end(), &pair.pMatches[k]), bin.end()) << k;
      ++binned;
    }
    size_t total = 0;
    for (const auto& bin : pair.vecQuadrantMatches) total += bin.size();
    EXPECT_EQ(total, binned);
  }
}

TEST(PanoramaPairVerification, RoundsAndTheAcceptTest) {
  struct Case {
    const char* name;
    int plane, secondPlane, outliers;
    size_t images;  // in the run
    bool accepted;
    int first, second, rounds;
    size_t inliers;
    bool meanShift;  // nMeanDx, nMeanDy written
  };
  const Case cases[] = {
      {"7 matches", 7, 0, 0, 2, false, 7, 0, 0, 0, false},
      {"8 inliers, 9 needed", 8, 0, 30, 2, false, 8, 0, 1, 8, true},
      {"5 first-round inliers", 5, 0, 20, 2, false, 5, 0, 0, 0, false},
      {"two planes", 300, 60, 20, 2, true, 300, 60, 2, 360, true},
      {"two planes, 201 images", 300, 60, 20, 201, true, 300, 0, 1, 300, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LendingEngine engine;
    SyntheticPair s;
    s.Plane(kPlane, c.plane);
    s.Plane(kSecondPlane, c.secondPlane);
    s.Outliers(c.outliers);
    ImageMatchingInfo& pair = s.Build();
    for (size_t k = 2; k < c.images; ++k) s.records_.Image(int(k));
    engine->m_vImages.assign(c.images, s.first_);
    engine->m_nHypothesisCount = 2000;  // keeps the test short; the planes are found at this count
    engine->m_nRetryHypothesisCount = 1000;
    const Outcome o = Verify(*engine.engine, pair);
    EXPECT_EQ(o.accepted, c.accepted);
    EXPECT_EQ(o.first, c.first);
    EXPECT_EQ(o.second, c.second);
    EXPECT_EQ(o.rounds, c.rounds);
    EXPECT_EQ(pair.vecInliers.size(), c.inliers);
    if (c.meanShift) {
      // The mean shift of round 0's inliers (the first plane), rounded.
      double dx = 0.0, dy = 0.0;
      for (int k = 0; k < c.first; ++k) {
        dx += pair.vecInliers[size_t(k)]->pPoint2->fX - pair.vecInliers[size_t(k)]->pPoint1->fX;
        dy += pair.vecInliers[size_t(k)]->pPoint2->fY - pair.vecInliers[size_t(k)]->pPoint1->fY;
      }
      EXPECT_NEAR(o.dx, dx / c.first, 0.5 + 1e-3);
      EXPECT_NEAR(o.dy, dy / c.first, 0.5 + 1e-3);
      EXPECT_LT(dx / c.first, -200.0);  // the plane's shift, not the second one's
    } else {
      EXPECT_EQ(o.dx, 77);
      EXPECT_EQ(o.dy, 77);
    }
    if (c.rounds > 0) {
      // The last accepted round's plane (a four-point fit in single
      // precision: its point images within a fraction of a pixel).
      const H& plane = c.rounds == 2 ? kSecondPlane : kPlane;
      for (const std::array<float, 2>& p : {std::array<float, 2>{100, 100}, {400, 300}, {700, 500}}) {
        float u, v, eu, ev;
        PanoramaProcess::ComputeProjectionPointByHomography(p[0], p[1], pair.fHomography, u, v);
        PanoramaProcess::ComputeProjectionPointByHomography(p[0], p[1], plane.h, eu, ev);
        EXPECT_NEAR(u, eu, 0.5f);
        EXPECT_NEAR(v, ev, 0.5f);
      }
      // Refinement on: every inlier's squared error under its round's fit.
      for (const FeatureMatchInfo* m : pair.vecInliers) EXPECT_LT(m->fSquaredError, 4.0f);
      EXPECT_GE(pair.nLooseInlierCount, int(c.inliers));
    }
  }
}

TEST(PanoramaPairVerification, TheFirstQuarterOfSamplesComesFromTheDominantBin) {
  // The bin's four matches move by (10, 0), the candidates' by (-50, 0):
  // a hypothesis shows which pool its sample came from.
  LendingEngine engine;
  SyntheticPair s;
  ImageMatchingInfo pair;
  pair.InitMatchingInfo(s.first_, s.second_, 8);
  const float corners[4][2] = {{50, 40}, {300, 60}, {80, 250}, {320, 280}};
  std::vector<FeatureMatchInfo*> candidates;
  pair.vecQuadrantMatches.assign(16, {});
  for (int k = 0; k < 8; ++k) {
    const float x = corners[k % 4][0] + (k < 4 ? 0.0f : 400.0f), y = corners[k % 4][1];
    pair.pMatches[k].pPoint1 = s.records_.Feature(s.first_, x, y);
    pair.pMatches[k].pPoint2 = s.records_.Feature(s.second_, x + (k < 4 ? 10.0f : -50.0f), y);
    (k < 4 ? pair.vecQuadrantMatches[5] : candidates).push_back(&pair.pMatches[k]);
  }
  pair.nDominantQuadrant = 5;
  for (int n : {4, 6, 9}) {
    SCOPED_TRACE(n);
    std::vector<panorama::Homography> hypotheses;
    engine->m_random.Seed(17);
    ASSERT_TRUE(engine->ComputeHomography(&pair, candidates, hypotheses, n));
    for (int k = 0; k < n; ++k) EXPECT_NEAR(hypotheses[size_t(k)].h[2], 4.0f * k < n ? 10.0f : -50.0f, 1.0f) << k;
  }
}

TEST(PanoramaPairVerification, ACancelledRunRejectsThePair) {
  LendingEngine engine;
  SyntheticPair s;
  s.Plane(kPlane, 40);
  ImageMatchingInfo& pair = s.Build();
  engine->m_vImages = {s.first_, s.second_};
  engine->SetCancel(true);
  EXPECT_FALSE(Verify(*engine.engine, pair).accepted);
}

TEST(PanoramaPairVerification, SameResultOnOneTwoAndEightWorkers) {
  SyntheticPair s;
  s.Plane(kPlane, 120);
  s.Plane(kSecondPlane, 30);
  s.Outliers(150);
  ImageMatchingInfo& pair = s.Build();
  std::vector<FeatureMatchInfo*> reference;
  float referenceH[9] = {};
  int referenceSupport = 0;
  for (int workers : {1, 2, 8}) {
    SCOPED_TRACE(workers);
    fakehost::FakeHost host({{"machdep.cpu.thread_count", workers}});
    LendingEngine engine;
    ASSERT_EQ(engine->ShareCount(), workers);
    engine->m_vImages = {s.first_, s.second_};
    engine->m_nHypothesisCount = 2000;
    engine->m_nRetryHypothesisCount = 1000;
    for (int run = 0; run < 2; ++run) {
      const Outcome o = Verify(*engine.engine, pair);
      EXPECT_TRUE(o.accepted);
      if (reference.empty()) {  // the first run of one worker
        reference = pair.vecInliers;
        std::copy(pair.fHomography, pair.fHomography + 9, referenceH);
        referenceSupport = pair.nLooseInlierCount;
        continue;
      }
      EXPECT_EQ(pair.vecInliers, reference);
      EXPECT_EQ(pair.nLooseInlierCount, referenceSupport);
      for (int i = 0; i < 9; ++i) EXPECT_EQ(pair.fHomography[i], referenceH[i]);
    }
  }
}

// ---- refinement ----

// `count` inliers on a grid of `spacing` pixels from (x0, y0), the second
// image shifted by (-300, 20); squared errors falling along the list.
struct Grid {
  Grid(int count, float spacing, float x0 = 10.0f, float y0 = 10.0f) {
    pair.InitMatchingInfo(s.first_, s.second_, count);
    for (int k = 0; k < count; ++k) {
      const float x = x0 + spacing * float(k % 10), y = y0 + spacing * float(k / 10);
      FeatureMatchInfo& m = pair.pMatches[k];
      m.pPoint1 = s.records_.Feature(s.first_, x, y);
      m.pPoint2 = s.records_.Feature(s.second_, x + 300.0f, y + 20.0f);
      m.fSquaredError = float((k * 37) % count) * 0.01f;
      pair.vecInliers.push_back(&m);
    }
  }
  SyntheticPair s;
  ImageMatchingInfo pair;
};

TEST(PanoramaPairVerification, SpatialThinning) {
  // 100 inliers in a corner, 20 pixels apart: 20 kept, lowest error first,
  // no two closer than the final radius (25) in both images.
  Grid grid(100, 20.0f);
  std::vector<FeatureMatchInfo*>& list = grid.pair.vecInliers;
  PanoramaProcess::NonmaxSuppression(&list, 20, 9, 200.0f, 25.0f);
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list.front()->fSquaredError, 0.0f);  // the best one is always taken first
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) {
      EXPECT_LE(list[i - 1]->fSquaredError, list[i]->fSquaredError);
    }
    for (size_t j = i + 1; j < list.size(); ++j) {
      const float ax = list[i]->pPoint1->fX - list[j]->pPoint1->fX, ay = list[i]->pPoint1->fY - list[j]->pPoint1->fY;
      const float bx = list[i]->pPoint2->fX - list[j]->pPoint2->fX, by = list[i]->pPoint2->fY - list[j]->pPoint2->fY;
      EXPECT_TRUE(ax * ax + ay * ay >= 625.0f || bx * bx + by * by >= 625.0f) << i << " " << j;
    }
  }

  // Points closer than the minimum radius: one pass per quarter of the
  // squared radius, then the first one alone.
  Grid tight(30, 1.0f);
  PanoramaProcess::NonmaxSuppression(&tight.pair.vecInliers, 15, 9, 160.0f, 20.0f);
  EXPECT_EQ(tight.pair.vecInliers.size(), 1u);

  // Refused arguments leave the list as it is, order included.
  Grid refused(30, 20.0f);
  const std::vector<FeatureMatchInfo*> before = refused.pair.vecInliers;
  PanoramaProcess::NonmaxSuppression(&refused.pair.vecInliers, 15, 9, 20.0f, 25.0f);
  EXPECT_EQ(refused.pair.vecInliers, before);
  PanoramaProcess::NonmaxSuppression(&refused.pair.vecInliers, -1, 9, 200.0f, 25.0f);
  EXPECT_EQ(refused.pair.vecInliers, before);
  PanoramaProcess::NonmaxSuppression(nullptr, 15, 9, 200.0f, 25.0f);
}

TEST(PanoramaPairVerification, MatchRefinement) {
  struct Case {
    const char* name;
    int inliers;
    float spacing;
    bool refine, largeSet;
    size_t kept;
  };
  const Case cases[] = {
      {"more than 60: 20 kept", 100, 20.0f, true, false, 20},
      {"41 to 60: 15 kept", 50, 40.0f, true, false, 15},
      {"refinement off: all kept", 100, 20.0f, false, false, 100},
      // Up to 12: the minimum radius is 2.5, so 3 pixels apart all stay; in
      // a large set it is 10, and within 10 pixels one stays.
      {"12 close ones", 12, 3.0f, true, false, 12},
      {"12 within 10 pixels, large set", 12, 0.9f, true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LendingEngine engine;
    engine->m_setting.bMatchRefinement = c.refine;
    engine->m_bLargeImageSet = c.largeSet;
    Grid grid(c.inliers, c.spacing);
    engine->DoMatchRefinement(&grid.pair);
    // One shift for all: every line has the same length, and a lone inlier
    // has no partner to agree with.
    EXPECT_EQ(grid.pair.vecInliers.size(), c.kept == 1 ? 0u : c.kept);
    EXPECT_EQ(grid.pair.fError, c.kept == 1 ? 10000.0f : 0.0f);
  }

  LendingEngine engine;
  SyntheticPair s;
  ImageMatchingInfo empty;
  empty.InitMatchingInfo(s.first_, s.second_, 0);
  engine->DoMatchRefinement(&empty);
  EXPECT_EQ(empty.fError, 10000.0f);
}

}  // namespace
