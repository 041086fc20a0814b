// Pair homographies: the direct linear fit, degenerate samples, sampling
// under seed 17, the scoring rules and blocks, the workers' merge, the
// similarity fit, the rotational homography, the inlier consistency error
// and a photo pair on one and on eight workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "FakeHost.h"
#include "PhotoPairFixture.h"
#include "PanoramaEngineHandle.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

using panorama::FeatureMatchInfo;
using panorama::FeaturePoint;
using panorama::Homography;
using panorama::ImageInfo;
using panorama::ImageMatchingInfo;
using panorama::PanoramaProcess;

using panotest::Engine;
using panotest::Make;
using panotest::Of;

// Matches (x, y) -> (u, v) built from point pairs.
class Matches {
 public:
  void Add(float x, float y, float u, float v) {
    points.push_back(std::make_unique<FeaturePoint>());
    points.back()->fX = x;
    points.back()->fY = y;
    points.push_back(std::make_unique<FeaturePoint>());
    points.back()->fX = u;
    points.back()->fY = v;
    records.push_back(std::make_unique<FeatureMatchInfo>());
    records.back()->pPoint1 = points[points.size() - 2].get();
    records.back()->pPoint2 = points.back().get();
    list.push_back(records.back().get());
  }
  // The image of (x, y) under h.
  void AddMapped(float x, float y, const float* h) {
    float u, v;
    PanoramaProcess::ComputeProjectionPointByHomography(x, y, h, u, v);
    Add(x, y, u, v);
  }
  std::vector<FeatureMatchInfo*> list;

 private:
  std::vector<std::unique_ptr<FeaturePoint>> points;
  std::vector<std::unique_ptr<FeatureMatchInfo>> records;
};

const float kKnown[9] = {1.1f, 0.05f, 12.0f, -0.03f, 0.95f, -7.0f, 1e-4f, -2e-4f, 1.0f};

TEST(PanoramaHomography, FourExactMatchesGiveTheirHomography) {
  Matches m;
  for (auto p : {std::pair<float, float>{10, 20}, {700, 40}, {650, 560}, {30, 500}}) m.AddMapped(p.first, p.second, kKnown);
  float a[72], s[9], u[64], vt[81], h[9];
  PanoramaProcess::HomographyEstimation(m.list.data(), 4, h, a, s, u, vt);
  EXPECT_EQ(h[8], 1.0f);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(h[i], kKnown[i], 2e-4 * std::max(1.0f, std::fabs(kKnown[i]))) << i;
}

// The four-match fit through the decomposition's steps (no left vectors
// asked for) against the driver (left vectors asked for, which leaves the
// right ones as they are): the same bits, on random samples from tiny to
// huge coordinates.
TEST(PanoramaHomography, TheDecompositionsStepsGiveTheDriversBits) {
  std::mt19937 random(11);
  int compared = 0;
  for (const float side : {2.0f, 400.0f, 6000.0f, 1e6f}) {
    std::uniform_real_distribution<float> coordinate(0.0f, side), noise(-0.02f * side, 0.02f * side);
    for (int trial = 0; trial < 500; ++trial) {
      Matches m;
      for (int k = 0; k < 4; ++k) {
        const float x = coordinate(random), y = coordinate(random);
        float u, v;
        PanoramaProcess::ComputeProjectionPointByHomography(x, y, kKnown, u, v);
        m.Add(x, y, u + noise(random), v + noise(random));
      }
      float a[72], s[9], u[64], vt[81], steps[9], driver[9];
      PanoramaProcess::HomographyEstimation(m.list.data(), 4, steps, a, s, nullptr, vt);
      PanoramaProcess::HomographyEstimation(m.list.data(), 4, driver, a, s, u, vt);
      ASSERT_EQ(std::memcmp(steps, driver, sizeof(steps)), 0) << side << " " << trial;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 2000);
}

// The closed-form fit in double precision against the known homography and
// the single-precision decomposition on random spread-out samples: exact
// on its four matches, the decomposition's answer within its own error;
// samples with three points on a line on either side are refused.
TEST(PanoramaHomography, TheClosedFormFitAgreesWithTheDecompositionAndRefusesDegenerateSamples) {
  std::mt19937 random(5);
  for (const float side : {40.0f, 400.0f, 3000.0f}) {
    SCOPED_TRACE(side);
    std::uniform_real_distribution<float> coordinate(0.0f, side), noise(-0.005f * side, 0.005f * side);
    for (int trial = 0; trial < 300; ++trial) {
      // One point in each quarter keeps the sample well conditioned.
      Matches exact, noisy;
      for (int k = 0; k < 4; ++k) {
        const float x = 0.5f * side * float(k % 2) + 0.5f * coordinate(random);
        const float y = 0.5f * side * float(k / 2) + 0.5f * coordinate(random);
        float u, v;
        PanoramaProcess::ComputeProjectionPointByHomography(x / side * 400.0f, y / side * 400.0f, kKnown, u, v);
        u *= side / 400.0f;
        v *= side / 400.0f;
        exact.Add(x, y, u, v);
        noisy.Add(x, y, u + noise(random), v + noise(random));
      }
      panorama::MatchSample sample;
      for (int k = 0; k < 4; ++k) sample[size_t(k)] = noisy.list[size_t(k)];
      float fit[9], svd[9], a[72], s[9], vt[81];
      ASSERT_TRUE(panorama::FitFourPointHomography(sample, fit)) << trial;
      EXPECT_EQ(fit[8], 1.0f);
      PanoramaProcess::HomographyEstimation(noisy.list.data(), 4, svd, a, s, nullptr, vt);
      for (int k = 0; k < 4; ++k) {
        const FeatureMatchInfo& m = *noisy.list[size_t(k)];
        float u, v, su, sv;
        PanoramaProcess::ComputeProjectionPointByHomography(m.pPoint1->fX, m.pPoint1->fY, fit, u, v);
        EXPECT_NEAR(u, m.pPoint2->fX, 2e-4f * side) << trial << " " << k;
        EXPECT_NEAR(v, m.pPoint2->fY, 2e-4f * side) << trial << " " << k;
        PanoramaProcess::ComputeProjectionPointByHomography(m.pPoint1->fX, m.pPoint1->fY, svd, su, sv);
        EXPECT_NEAR(u, su, 0.02f * side) << trial << " " << k;
        EXPECT_NEAR(v, sv, 0.02f * side) << trial << " " << k;
      }
      // Without noise the fit is the homography the matches were made by.
      for (int k = 0; k < 4; ++k) sample[size_t(k)] = exact.list[size_t(k)];
      ASSERT_TRUE(panorama::FitFourPointHomography(sample, fit)) << trial;
      for (auto p : {std::pair<float, float>{0, 0}, {side, 0}, {0, side}, {side, side}, {side / 2, side / 3}}) {
        float u, v, ku, kv;
        PanoramaProcess::ComputeProjectionPointByHomography(p.first, p.second, fit, u, v);
        PanoramaProcess::ComputeProjectionPointByHomography(p.first / side * 400.0f, p.second / side * 400.0f,
                                                            kKnown, ku, kv);
        EXPECT_NEAR(u, ku * side / 400.0f, 1e-3f * side) << trial;
        EXPECT_NEAR(v, kv * side / 400.0f, 1e-3f * side) << trial;
      }
    }
  }
  struct Degenerate {
    const char* what;
    std::array<std::array<float, 4>, 4> matches;  // x, y, u, v
  };
  const Degenerate cases[] = {
      {"all four on a line", {{{0, 0, 5, 5}, {10, 10, 20, 25}, {20, 20, 40, 7}, {30, 30, 1, 60}}}},
      {"three of four on a line", {{{0, 0, 5, 5}, {100, 0, 90, 12}, {200, 0, 40, 70}, {50, 80, 60, 90}}}},
      {"three nearly on a line", {{{0, 0, 5, 5}, {100, 1e-5f, 90, 12}, {200, 0, 40, 70}, {50, 80, 60, 90}}}},
      {"a repeated first point", {{{7, 9, 5, 5}, {7, 9, 90, 12}, {200, 10, 40, 70}, {50, 80, 60, 90}}}},
      {"a line on the second side", {{{0, 0, 0, 0}, {100, 0, 10, 10}, {100, 90, 20, 20}, {0, 80, 30, 30}}}},
      {"not finite", {{{0, 0, 5, 5}, {100, 0, 90, NAN}, {100, 90, 40, 70}, {0, 80, 60, 90}}}},
  };
  for (const Degenerate& c : cases) {
    Matches m;
    for (const auto& p : c.matches) m.Add(p[0], p[1], p[2], p[3]);
    panorama::MatchSample sample;
    for (int k = 0; k < 4; ++k) sample[size_t(k)] = m.list[size_t(k)];
    float h[9];
    std::fill(h, h + 9, 3.0f);
    EXPECT_FALSE(panorama::FitFourPointHomography(sample, h)) << c.what;
    for (float v : h) EXPECT_EQ(v, 0.0f) << c.what;
  }
}

TEST(PanoramaHomography, DegenerateSamplesScoreNothingAndLeaveTheOthers) {
  Engine e = Make();
  PanoramaProcess& o = Of(e);
  Matches good, line, repeated;
  for (auto p : {std::pair<float, float>{10, 20}, {700, 40}, {650, 560}, {30, 500}}) good.AddMapped(p.first, p.second, kKnown);
  for (int k = 0; k < 4; ++k) line.Add(10.0f * float(k), 5.0f * float(k) + 3, 20.0f * float(k), 7.0f * float(k));
  for (int k = 0; k < 4; ++k) repeated.Add(k < 2 ? 5.0f : 100.0f * float(k), k < 2 ? 5.0f : 50.0f * float(k * k), float(k), float(k));
  std::vector<panorama::MatchSample> samples(3);
  for (int k = 0; k < 4; ++k) {
    samples[0][size_t(k)] = line.list[size_t(k)];
    samples[1][size_t(k)] = good.list[size_t(k)];
    samples[2][size_t(k)] = repeated.list[size_t(k)];
  }
  std::vector<Homography> hypotheses(3);
  panorama::HomographyThreadParameter param;
  param.nCount = 3;
  param.pSamples = &samples;
  param.pHomographies = &hypotheses;
  ASSERT_TRUE(o.DispatchTask(panorama::TASK_HOMOGRAPHY_ESTIMATION, &param, 0));
  for (int i : {0, 2}) {
    for (float v : hypotheses[size_t(i)].h) EXPECT_EQ(v, 0.0f) << i;
  }
  EXPECT_NEAR(hypotheses[1].h[2], kKnown[2], 1e-3);
  // The workers' hypothesis passes through its four matches, as closely as
  // the single-precision decomposition of the pixel-coordinate system holds
  // them (a few hundredths of a pixel here, far inside the tight threshold).
  for (const FeatureMatchInfo* m : good.list) {
    float u, v;
    PanoramaProcess::ComputeProjectionPointByHomography(m->pPoint1->fX, m->pPoint1->fY, hypotheses[1].h, u, v);
    EXPECT_NEAR(u, m->pPoint2->fX, 0.1f);
    EXPECT_NEAR(v, m->pPoint2->fY, 0.1f);
  }
  // A zero hypothesis scores no match, not even a loose one.
  const panorama::ScoringPoints points(good.list);
  std::vector<int> inliers;
  EXPECT_EQ(panorama::ScoreHypothesisSse(points, hypotheses[0].h, 1e9f, 1e9f, inliers), 0);
  EXPECT_EQ(panorama::ScoreHypothesisPlain(points, hypotheses[0].h, 1e9f, 1e9f, inliers), 0);
  EXPECT_TRUE(inliers.empty());
}

TEST(PanoramaHomography, SamplesOfSeed17) {
  Engine e = Make();
  PanoramaProcess& o = Of(e);
  Matches m;
  for (int k = 0; k < 10; ++k) m.Add(float(k), 0, 0, 0);
  o.m_random.Seed(17);
  int first[4], second[4];
  std::vector<FeatureMatchInfo*> sample;
  o.RandomGet4Feature(m.list, first, sample);
  o.RandomGet4Feature(m.list, second, sample);
  // The C library's rand() after srand(17), modulo 10: 5 7 9 (7 9 9 5
  // drawn again) 1 | 3 7 1 5.
  EXPECT_EQ(std::vector<int>(first, first + 4), (std::vector<int>{5, 7, 9, 1}));
  EXPECT_EQ(std::vector<int>(second, second + 4), (std::vector<int>{3, 7, 1, 5}));
  ASSERT_EQ(sample.size(), 8u);
  EXPECT_EQ(sample[4], m.list[3]);
}

TEST(PanoramaHomography, ScoringRulesAndBothForms) {
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  Matches m;
  m.Add(0, 0, 1.0f, 6.0f);   // dx below loose, dy above: nothing
  m.Add(0, 0, 1.0f, 3.0f);   // both below loose, dy above tight: loose only
  m.Add(0, 0, 1.0f, -1.5f);  // inlier
  m.Add(0, 0, 5.0f, 0.0f);   // at the loose limit: nothing
  m.Add(0, 0, 0.0f, -2.0f);  // at the tight limit: loose only
  const panorama::ScoringPoints points(m.list);
  std::vector<int> plain, sse;
  EXPECT_EQ(panorama::ScoreHypothesisPlain(points, identity, 5.0f, 2.0f, plain), 3);
  EXPECT_EQ(plain, std::vector<int>{2});
  // The SSE form against the plain one on random matches and hypotheses,
  // with a tail that is not a multiple of four.
  std::mt19937 random(5);
  std::uniform_real_distribution<float> coordinate(0.0f, 800.0f), noise(-4.0f, 4.0f);
  Matches many;
  for (int k = 0; k < 203; ++k) {
    const float x = coordinate(random), y = coordinate(random);
    float u, v;
    PanoramaProcess::ComputeProjectionPointByHomography(x, y, kKnown, u, v);
    many.Add(x, y, u + noise(random), v + noise(random));
  }
  const panorama::ScoringPoints manyPoints(many.list);
  for (int trial = 0; trial < 20; ++trial) {
    float h[9];
    for (int i = 0; i < 9; ++i) h[i] = kKnown[i] * (1.0f + 0.002f * noise(random));
    const int a = panorama::ScoreHypothesisPlain(manyPoints, h, 3.0f, 1.5f, plain);
    const int b = panorama::ScoreHypothesisSse(manyPoints, h, 3.0f, 1.5f, sse);
    EXPECT_EQ(a, b) << trial;
    EXPECT_EQ(plain, sse) << trial;
    int looseCount = -1;
    EXPECT_EQ(panorama::CountInliersSse(manyPoints, h, 3.0f, 1.5f, looseCount), int(plain.size())) << trial;
    EXPECT_EQ(looseCount, a) << trial;
    // The bounded count: the same counts above the bar, -1 at or below it
    // (also where it gives up part way through the matches).
    const int inliers = int(plain.size());
    for (int beat : {0, inliers / 2, inliers - 1, inliers, inliers + 1, 202}) {
      int bounded = -1;
      const int count = panorama::CountInliersAboveSse(manyPoints, h, 3.0f, 1.5f, beat, bounded);
      EXPECT_EQ(count, inliers > beat ? inliers : -1) << trial << " " << beat;
      if (count >= 0) {
        EXPECT_EQ(bounded, a) << trial << " " << beat;
      }
    }
  }
}

TEST(PanoramaHomography, ScoringBlocksAndTheMergeOfWorkers) {
  struct Case {
    int first, count, workers;
    std::vector<int> sizes;
  } cases[] = {
      {0, 10, 4, {2, 2, 2, 4}},
      {2500, 4500, 8, {562, 562, 562, 562, 562, 562, 562, 566}},
      {0, 3, 4, {0, 0, 0, 3}},
  };
  for (const Case& c : cases) {
    int next = c.first;
    for (int w = 0; w < c.workers; ++w) {
      const auto block = panorama::ScoringBlock(c.first, c.count, w, c.workers);
      EXPECT_EQ(block.first, next);
      EXPECT_EQ(block.second - block.first, c.sizes[size_t(w)]) << c.count << " " << w;
      next = block.second;
    }
    EXPECT_EQ(next, c.first + c.count);
  }

  // Hypothesis i shifts by i: against matches shifted by 3 (four of them)
  // and 7 (four), hypotheses 3 and 7 tie; the earlier one stays, in a
  // worker and in the merge.
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 4}});
  Engine e = Make();
  PanoramaProcess& o = Of(e);
  ASSERT_EQ(o.ShareCount(), 4);
  Matches m;
  for (int k = 0; k < 4; ++k) m.Add(float(10 * k), float(k), float(10 * k + 3), float(k));
  for (int k = 0; k < 4; ++k) m.Add(float(10 * k), float(k), float(10 * k + 7), float(k));
  m.Add(0, 0, 8.0f, 0.0f);  // loose for 7 only
  std::vector<Homography> hypotheses(10);
  for (int i = 0; i < 10; ++i) hypotheses[size_t(i)].h[2] = float(i);
  std::vector<FeatureMatchInfo*> inliers;
  std::vector<int> positions;
  float h[9] = {};
  int loose = 0;
  bool retry = true;  // no retry decision
  o.PickInliers(m.list, hypotheses, 10, 1.5f, 0.5f, inliers, positions, h, loose, 1, retry);
  EXPECT_EQ(h[2], 3.0f);
  EXPECT_EQ(positions, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(inliers[0], m.list[0]);
  EXPECT_EQ(loose, 4);
  // A second call keeps what the outputs hold unless a worker beats it.
  hypotheses[9].h[2] = 7.0f;
  o.PickInliers(m.list, hypotheses, 10, 1.5f, 0.5f, inliers, positions, h, loose, 1, retry);
  EXPECT_EQ(h[2], 3.0f);
  // The retry rule: at most ten inliers with flag 0.
  retry = false;
  inliers.clear();
  positions.clear();
  o.PickInliers(m.list, hypotheses, 10, 1.5f, 0.5f, inliers, positions, h, loose, 0, retry);
  EXPECT_TRUE(retry);
  retry = false;
  inliers.clear();
  o.PickInliers(m.list, hypotheses, 10, 1.5f, 0.5f, inliers, positions, h, loose, 1, retry);
  EXPECT_FALSE(retry);
}

TEST(PanoramaHomography, ACancelledRunFitsAndScoresNothing) {
  Engine e = Make();
  PanoramaProcess& o = Of(e);
  Matches m;
  for (auto p : {std::pair<float, float>{10, 20}, {700, 40}, {650, 560}, {30, 500}, {300, 300}})
    m.AddMapped(p.first, p.second, kKnown);
  std::vector<Homography> hypotheses;
  ImageMatchingInfo pair;
  o.m_random.Seed(17);
  ASSERT_TRUE(o.ComputeHomography(&pair, m.list, hypotheses, 20));
  ASSERT_EQ(hypotheses.size(), 20u);
  EXPECT_NEAR(hypotheses[0].h[2], kKnown[2], 0.05);
  // Fewer than four candidates, or a raised cancel flag: no hypotheses.
  const std::vector<FeatureMatchInfo*> three(m.list.begin(), m.list.begin() + 3);
  EXPECT_FALSE(o.ComputeHomography(&pair, three, hypotheses, 20));
  o.SetCancel(true);
  EXPECT_FALSE(o.ComputeHomography(&pair, m.list, hypotheses, 20));
  std::vector<FeatureMatchInfo*> inliers;
  std::vector<int> positions;
  float h[9] = {};
  int loose = -1;
  bool retry = false;
  o.PickInliers(m.list, hypotheses, 20, 5.0f, 2.0f, inliers, positions, h, loose, 0, retry);
  EXPECT_TRUE(inliers.empty());
  EXPECT_EQ(loose, -1);
  EXPECT_FALSE(retry);
  // The motion still runs (it has four matches) but finds nothing.
  EXPECT_TRUE(o.GetMotion(&pair, m.list, 5.0f, 2.0f, inliers, loose, positions, h, 1, 0));
  EXPECT_TRUE(inliers.empty());
  EXPECT_EQ(loose, 1);
}

TEST(PanoramaHomography, SimilarityFit) {
  // A quarter turn at scale 2 with a shift: (x, y) -> (-2 y + 5, 2 x - 3).
  Matches turn;
  for (auto p : {std::pair<float, float>{0, 0}, {100, 20}, {40, 300}, {250, 250}}) turn.Add(p.first, p.second, -2 * p.second + 5, 2 * p.first - 3);
  float h[9];
  PanoramaProcess::HomographyEstimationSimilarity(turn.list, h);
  EXPECT_NEAR(h[0], 0.0f, 1e-4);
  EXPECT_NEAR(std::fabs(h[1]), 2.0f, 1e-4);
  EXPECT_NEAR(h[2], 5.0f, 1e-2);
  EXPECT_NEAR(h[5], -3.0f, 1e-2);
  EXPECT_EQ(h[3], -h[1]);
  EXPECT_EQ(h[4], h[0]);
  // One match: the identity similarity.
  Matches one;
  one.Add(1, 2, 3, 4);
  PanoramaProcess::HomographyEstimationSimilarity(one.list, h);
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(h[i], identity[i]) << i;
}

TEST(PanoramaHomography, RotationalHomography) {
  ImageInfo a(0, 800, 600, false, 600), b(1, 800, 600, false, 600);
  engutil::TqMatrix<float> out;
  // Equal cameras: the identity.
  PanoramaProcess::GetHomography(a, b, out);
  ASSERT_EQ(out.m_nRows, 3);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out(r, c), r == c ? 1.0f : 0.0f, 1e-4) << r << c;
  // b turned about the vertical axis: a's centre moves sideways in b by
  // f tan(angle).
  const float angle = 0.1f;
  b.fRotation[0] = std::cos(angle / 2);
  b.fRotation[2] = std::sin(angle / 2);
  PanoramaProcess::GetHomography(a, b, out);
  const float cx = 399.5f, cy = 299.5f;
  const float t = out(2, 0) * cx + out(2, 1) * cy + out(2, 2);
  const float u = (out(0, 0) * cx + out(0, 1) * cy + out(0, 2)) / t;
  const float v = (out(1, 0) * cx + out(1, 1) * cy + out(1, 2)) / t;
  EXPECT_NEAR(std::fabs(u - cx), 800 * 1.428f * std::tan(angle), 0.05);
  EXPECT_NEAR(v, cy, 1e-2);
  // A singular projection (focal length 0): the zero matrix.
  a.fFocalRatio = 0.0f;
  PanoramaProcess::GetHomography(a, b, out);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out(r, c), 0.0f);
}

TEST(PanoramaHomography, InlierConsistencyError) {
  ImageInfo a(0, 800, 600, false, 600), b(1, 800, 600, false, 600);
  struct Case {
    std::vector<float> extraLengths;  // each inlier's line, longer than a base line by this
    std::vector<bool> kept;
    float error;
  } cases[] = {
      {{0, 150}, {false, false}, 10000.0f},       // lengths differ by 150: both dropped
      {{0, 30, 60, 500}, {true, true, true, false}, (45 + 30 + 45) / 3.0f},
      {{}, {}, 10000.0f},
  };
  for (const Case& c : cases) {
    Matches m;
    // Horizontal matches: the line length is 800 - x + u, plus H = 600 down.
    for (float extra : c.extraLengths) {
      const float dx = std::sqrt((1000 + extra) * (1000 + extra) - 600.0f * 600.0f);
      m.Add(800, 0, dx, 0);
    }
    ImageMatchingInfo pair;
    pair.InitMatchingInfo(&a, &b, 0);
    pair.vecInliers = m.list;
    PanoramaProcess::VerifyInliersAndComputerError(&pair);
    std::vector<FeatureMatchInfo*> expected;
    for (size_t i = 0; i < c.kept.size(); ++i)
      if (c.kept[i]) expected.push_back(m.list[i]);
    EXPECT_EQ(pair.vecInliers, expected);
    EXPECT_NEAR(pair.fError, c.error, 0.05f);
  }
}

TEST(PanoramaHomography, PhotoPairMotionOnOneAndEightWorkers) {
  // The features and matches once (the records do not keep the engine).
  panoramatest::PhotoPair photos;
  ImageMatchingInfo pair;
  {
    Engine e = Make();
    ASSERT_TRUE(photos.Load(Of(e)));
    pair.InitMatchingInfo(&photos.First(), &photos.Second(), int(photos.First().vecFeatures.size()));
    Of(e).FeatureMatchingBetweenImage(photos.First(), photos.Second(), photos.First().pDescriptors,
                                      photos.Second().pKDTree, &pair, false);
  }
  ASSERT_GT(pair.nMatchCount, 50);
  const std::vector<FeatureMatchInfo*> candidates = panoramatest::Candidates(pair);
  std::vector<int> reference;
  for (int workers : {1, 8}) {
    fakehost::FakeHost host({{"machdep.cpu.thread_count", workers}});
    Engine e = Make();
    PanoramaProcess& o = Of(e);
    ASSERT_EQ(o.ShareCount(), workers);
    std::vector<FeatureMatchInfo*> inliers;
    std::vector<int> positions;
    float h[9] = {};
    int loose = 0;
    o.m_random.Seed(17);
    o.m_nHypothesisCount = 800;  // the incremental count keeps the test short
    o.m_nRetryHypothesisCount = 500;
    ASSERT_TRUE(o.GetMotion(&pair, candidates, 5.0f, 2.0f, inliers, loose, positions, h, 1, 0));
    EXPECT_GT(inliers.size(), candidates.size() / 2);
    float u, v;
    PanoramaProcess::ComputeProjectionPointByHomography(400, 300, h, u, v);
    EXPECT_NEAR(u, 400 - panoramatest::kShiftX, 0.5f);
    EXPECT_NEAR(v, 300 - panoramatest::kShiftY, 0.5f);
    for (FeatureMatchInfo* m : inliers) EXPECT_LT(m->fSquaredError, 8.0f);
    if (reference.empty()) reference = positions;
    else EXPECT_EQ(positions, reference);

    // Fewer than four candidates: false, outputs empty, loose count 1.
    const std::vector<FeatureMatchInfo*> three(candidates.begin(), candidates.begin() + 3);
    EXPECT_FALSE(o.GetMotion(&pair, three, 5.0f, 2.0f, inliers, loose, positions, h, 1, 0));
    EXPECT_TRUE(inliers.empty());
    EXPECT_EQ(loose, 1);
  }
}

}  // namespace
