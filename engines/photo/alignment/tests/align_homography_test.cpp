// The aligner's homography estimation and matrix operations on planted
// match lists.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "AlignFixture.h"
#include "ThreadNumber.h"

namespace align_test {
namespace {

// The last row makes this a real perspective map. Near x = 640, y = 0 the divisor is 1.0128, which
// moves the point by about 8 pixels, so a fit without those two terms would miss clearly.
const H9 kWarp = {1.02f, 0.03f, 6.5f, -0.02f, 0.99f, -4.25f, 2e-5f, -1e-5f, 1.0f};

// n matches of scattered points under `h`, the first `outliers` of them
// thrown far off.
MatchSet Planted(const H9& h, int n, int outliers = 0, uint32_t seed = 3) {
  MatchSet set;
  const auto points = Scatter(n, seed, 640, 480);
  const auto moved = Warp(points, h);
  for (int i = 0; i < n; ++i) {
    // Offsets run from 37 to 87 pixels on each axis, far past the 1.25 threshold. Eleven different
    // values keep the outliers from agreeing on one shift: of 60, at most 6 share an offset.
    const float off = i < outliers ? 37.0f + float(i % 11) * 5.0f : 0.0f;
    set.Add(points[size_t(i)][0], points[size_t(i)][1], moved[size_t(i)][0] + off, moved[size_t(i)][1] - off);
  }
  return set;
}

// Runs GetMotion with the 1.25 pixel threshold. h starts as zeros, so a result that was not
// written cannot pass for a matrix.
H9 Motion(Aligner& aligner, const MatchList& list, MatchList& inliers, bool& isStatic, bool* ok = nullptr) {
  H9 h{};
  const bool result = aligner.GetMotion(list, 1.25f, inliers, h.data(), isStatic);
  if (ok) *ok = result;
  return h;
}

TEST(AlignHomography, TooFewMatchesFailAndTouchNothing) {
  Aligner aligner;
  // Each match gives two equations and a homography has eight unknowns, so three matches cannot
  // fix it.
  MatchSet set = Planted(kWarp, 3);
  MatchSet other = Planted(kIdentity, 1);
  // A foreign list here and the nines in h are markers: if they are still there afterwards, the
  // failed call wrote neither output.
  MatchList inliers = other.List();
  H9 h = {9, 9, 9, 9, 9, 9, 9, 9, 9};
  bool isStatic = false;
  EXPECT_FALSE(aligner.GetMotion(set.List(), 1.25f, inliers, h.data(), isStatic));
  EXPECT_EQ(inliers, other.List());
  EXPECT_EQ(h[0], 9.0f);
  EXPECT_FALSE(isStatic);
  std::vector<std::array<float, 9>> hypotheses(4, std::array<float, 9>{});
  EXPECT_FALSE(aligner.ComputeHomography(set.List(), hypotheses, 4));
  // The hypotheses came in as zeros, and a zero here shows that none was filled before the
  // refusal.
  EXPECT_EQ(hypotheses[0][8], 0.0f);
}

TEST(AlignHomography, RecoversPlantedWarpsAmongOutliers) {
  struct Case {
    H9 warp;
    // The inlier floor below is computed in whole numbers: 200 matches with 60 outliers must give
    // 140 * 9 / 10 = 126, and the four-match case 3.
    int n, outliers;
  } cases[] = {
      {kWarp, 4, 0},     // every sample is the same four matches
      {kWarp, 200, 60},  // 30 % outliers
      {{1, 0, 3.5f, 0, 1, -2.0f, 0, 0, 1}, 50, 10},
  };
  Aligner aligner;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    MatchSet set = Planted(c.warp, c.n, c.outliers);
    MatchList inliers;
    bool isStatic = true, ok = false;
    const H9 h = Motion(aligner, set.List(), inliers, isStatic, &ok);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(isStatic);
    // Every inlier is a planted match; the sample's rounding may leave a
    // few of those past the 0.25 pixel refit test.
    EXPECT_GE(int(inliers.size()), (c.n - c.outliers) * 9 / 10);
    for (const FeatureMatchInfo* m : inliers) {
      float x, y;
      Project(c.warp, m->pQuery->fX, m->pQuery->fY, x, y);
      // Outliers are at least 37 pixels off on each axis, so a single one let into the list would
      // break this limit.
      EXPECT_LT(std::hypot(x - m->pReference->fX, y - m->pReference->fY), 0.01f);
    }
    EXPECT_LT(CornerError(h, c.warp, 640, 480), 0.5f);
    // The answer is the refit over exactly those inliers.
    H9 refit{};
    Aligner::CalculateInlierHomography(inliers, refit.data());
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(h[size_t(i)], refit[size_t(i)]);
  }
}

TEST(AlignHomography, MotionBelowTheRefitToleranceIsStatic) {
  // Per axis, a shift below 0.25 leaves every match an identity inlier and
  // the tie goes to the identity; a shift of exactly 0.25 leaves none.
  struct Case {
    float dx, dy;
    bool isStatic;
  } cases[] = {{0, 0, true}, {0.2f, -0.2f, true}, {0.25f, 0, false}, {0, -0.25f, false}};
  Aligner aligner;
  for (const Case& c : cases) {
    // One number tells the cases apart in a failure message: 0, -1.8, 0.25 and -2.5.
    SCOPED_TRACE(c.dx + 10 * c.dy);
    MatchSet set = Planted({1, 0, c.dx, 0, 1, c.dy, 0, 0, 1}, 30);
    MatchList inliers;
    // Starts as the opposite of what is expected, so the call has to set it either way.
    bool isStatic = !c.isStatic;
    const H9 h = Motion(aligner, set.List(), inliers, isStatic);
    EXPECT_EQ(isStatic, c.isStatic);
    if (c.isStatic) {
      // The shift (0.2, -0.2) is 0.28 long, more than 0.25, and still counts as static because
      // each axis is tested by itself.
      EXPECT_EQ(inliers.size(), 30u);
      // The small shift is dropped altogether: the answer is the exact identity, not a refit that
      // carries the 0.2.
      EXPECT_EQ(h, kIdentity);
    } else {
      EXPECT_GE(inliers.size(), 25u);
      EXPECT_NEAR(h[2], c.dx, 1e-2);
      EXPECT_NEAR(h[5], c.dy, 1e-2);
    }
  }
}

TEST(AlignHomography, SolveThatIsNotANumberGivesTheIdentity) {
  MatchSet set = Planted(kWarp, 4);
  set.Add(NAN, 1, 2, 3);
  const MatchList list = set.List();
  float a[90], s[9], u[100], vt[81];
  H9 h{};
  // Starting one entry in leaves out the first good match and takes in the NaN one, so the solve
  // sees three good matches and one that spoils it.
  Aligner::HomographyEstimation(list.data() + 1, 4, h.data(), a, s, u, vt);
  EXPECT_EQ(h, kIdentity);
  Aligner::HomographyEstimation(list.data(), 0, h.data(), a, s, u, vt);
  EXPECT_EQ(h, kIdentity);
}

TEST(AlignHomography, RepeatsAndDoesNotDependOnWorkers) {
  MatchSet set = Planted(kWarp, 120, 40, 9);
  H9 first{};
  // Three workers against one show independence of the split; the second run with one worker shows
  // that a fresh aligner repeats itself.
  for (int threads : {1, 3, 1}) {
    // Opened before the aligner is built and closed after it is gone, so construction and search
    // run under the same worker count.
    multiscale_test::ThreadNumber scope(threads);
    Aligner aligner;
    MatchList inliers;
    bool isStatic = false;
    const H9 h = Motion(aligner, set.List(), inliers, isStatic);
    // A zero in element 8 marks the measure as not yet taken; the first run fills it and later
    // runs are compared with it bit for bit.
    if (first[8] == 0) first = h;
    EXPECT_EQ(h, first) << threads;
  }
}

TEST(AlignHomography, ScoringIsStrictSkipsTinyScaleAndKeepsTheEarlierTie) {
  // Matches shifted by (1, 0): hypothesis 0 shifts by 1 - 1.25 (all on the
  // threshold: none), 1 has h8 ~ 0 (skipped, left as is), 2 and 3 shift by
  // 0.5 and 1.5 (both all inliers: the earlier wins), 4 by 1.
  MatchSet set;
  for (int i = 0; i < 5; ++i) set.Add(float(10 * i), float(3 * i), float(10 * i) + 1.0f, float(3 * i));
  const MatchList list = set.List();
  // Hypothesis 0 is stored at scale 2, so its -0.5 becomes a shift of -0.25 once divided. That is
  // 1.25 short of the matches' 1, and these values are exact in binary, so the test sits right on
  // the threshold.
  std::vector<std::array<float, 9>> hypotheses = {
      {2, 0, -0.5f, 0, 2, 0, 0, 0, 2}, {1, 0, 0, 0, 1, 0, 0, 0, 1e-8f}, {1, 0, 0.5f, 0, 1, 0, 0, 0, 1},
      {1, 0, 1.5f, 0, 1, 0, 0, 0, 1},  {1, 0, 1, 0, 1, 0, 0, 0, 1}};
  for (int workers : {1, 2, 3}) {
    SCOPED_TRACE(workers);
    // Scoring normalises the hypotheses in place, so each round needs an untouched copy.
    auto copy = hypotheses;
    photo::ImageAlignment::PickInliersThreadParameter p;
    p.nHomographyNumber = 5;
    p.pMatch = &list;
    p.pHomography = &copy;
    p.fThreshold = 1.25f;
    // Worker 0 of 1 goes through the whole list, which shows the rules inside one worker before
    // several are compared.
    Aligner::PickInliersMultiThread(p, 0, 1);
    EXPECT_EQ(p.nMaxInlier, 5);
    // Hypothesis 4 fits the matches exactly but also has just five inliers. Only the count
    // decides, and an equal count does not replace the earlier find.
    EXPECT_EQ(p.fBestHomography[2], 0.5f);
    EXPECT_EQ(copy[0][0], 1.0f);   // normalised in place
    EXPECT_EQ(copy[1][8], 1e-8f);  // never touched
    // Across workers the lower worker keeps the tie.
    multiscale_test::ThreadNumber scope(workers);
    Aligner aligner;
    auto shared = hypotheses;
    float best[9] = {};
    // Hypotheses are dealt out in turn, worker k taking k, k + n and so on. Two workers leave 0, 2
    // and 4 with worker 0, so 0.5 wins; with three, worker 0 meets the 1.5 shift first and its tie
    // beats worker 2.
    aligner.PickInliers(list, shared, 5, 1.25f, best);
    // Three workers: worker 0 holds 0 and 3, worker 2 holds 2.
    EXPECT_EQ(best[2], workers == 3 ? 1.5f : 0.5f);
  }
}

TEST(AlignHomography, RightVectorsAloneGiveTheFullRefit) {
  MatchSet set = Planted(kWarp, 400, 0, 21);
  H9 lean{}, full{};
  Aligner::CalculateInlierHomography(set.List(), lean.data());
  Aligner::CalculateInlierHomographyFull(set.List(), full.data());
  // The tolerance is 1e-5 for elements up to 1 and grows with larger ones, so the shift of 6.5 may
  // differ by 6.5e-5.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(lean[size_t(i)], full[size_t(i)], 1e-5 * std::max(1.0f, std::fabs(full[size_t(i)])));
  EXPECT_LT(CornerError(lean, kWarp, 640, 480), 0.1f);
}

TEST(AlignHomography, ProjectionErrorAndChains) {
  struct Shift {
    float dx, dy;
  } shifts[] = {{0, 0}, {2, 0}, {-1, 3}, {0.5f, -0.5f}};
  for (const Shift& s : shifts) {
    H9 h = {2, 0, 2 * s.dx, 0, 2, 2 * s.dy, 0, 0, 2};  // normalised first
    // The cost is a sum of squares without a root: the shift (-1, 3) gives 5 * (1 + 9) = 50. For a
    // pure shift the picture size plays no part.
    EXPECT_FLOAT_EQ(Aligner::GetProjectionError(h.data(), 640, 480), 5 * (s.dx * s.dx + s.dy * s.dy));
    // The caller's matrix is normalised in place, so h is not the same after the call.
    EXPECT_EQ(h[8], 1.0f);
  }
  const H9 f0 = {1, 0, 3, 0, 1, 0, 0, 0, 1}, f1 = {2, 0, 0, 0, 2, 1, 0, 0, 1};
  // b0 and b1 undo f0 and f1: y -> 2y + 1 is taken back by y -> 0.5y - 0.5.
  const H9 b0 = {1, 0, -3, 0, 1, 0, 0, 0, 1}, b1 = {0.5f, 0, 0, 0, 0.5f, -0.5f, 0, 0, 1};
  // Three positions have two links of nine floats each; the copies below count in bytes, 36 per
  // matrix.
  float forward[18], backward[18];
  std::memcpy(forward, f0.data(), 36), std::memcpy(forward + 9, f1.data(), 36);
  std::memcpy(backward, b0.data(), 36), std::memcpy(backward + 9, b1.data(), 36);
  H9 r{}, want{};
  for (int k = 0; k < 3; ++k) {
    // Position 2 has no link of its own in these arrays, so equal positions must be answered
    // without reading a matrix at that index.
    Aligner::GetIndirectHomography(k, k, forward, backward, r.data());
    EXPECT_EQ(r, kIdentity);
  }
  Aligner::GetIndirectHomography(0, 2, forward, backward, r.data());
  Aligner::HomographyMultiplication(f1.data(), f0.data(), want.data());
  EXPECT_EQ(r, want);
  // The scaling makes the order of the product visible: f1 times f0 puts 2 * 3 = 6 into element 2,
  // the other order would leave 3.
  EXPECT_EQ(r, (H9{2, 0, 6, 0, 2, 1, 0, 0, 1}));
  Aligner::GetIndirectHomography(2, 0, forward, backward, r.data());
  Aligner::HomographyMultiplication(b0.data(), b1.data(), want.data());
  EXPECT_EQ(r, want);
}

TEST(AlignHomography, SmallOperations) {
  H9 h = {4, 0, 8, 0, 2, 6, 0, 0, 2};
  // The first pair enters as its reciprocal, 1 / 0.5 = 2 and 1 / 0.25 = 4. Element 0 takes both
  // factors, 4 * 2 * 2 = 16, the x shift only the left one, 8 * 2 = 16. The last element stays 2,
  // as rescaling does not normalise.
  Aligner::RescaleHomography(h.data(), {0.5f, 0.25f}, {2.0f, 4.0f});
  // diag(2, 4, 1) . H . diag(2, 4, 1)
  EXPECT_EQ(h, (H9{16, 0, 16, 0, 32, 24, 0, 0, 2}));
  Aligner::NormalizeHormography(h.data());
  EXPECT_EQ(h, (H9{8, 0, 8, 0, 16, 12, 0, 0, 1}));
  float x, y;
  Aligner::CalculateProjectPixel(1, 1, x, y, h.data());
  EXPECT_EQ(x, 16.0f);
  EXPECT_EQ(y, 28.0f);
  // The divisor depends on y: at (4, 2) it is 0.5 * 2 + 1 = 2, which halves both coordinates.
  const H9 w = {1, 0, 0, 0, 1, 0, 0, 0.5f, 1};
  Aligner::CalculateProjectPixel(4, 2, x, y, w.data());
  EXPECT_EQ(x, 2.0f);
  EXPECT_EQ(y, 1.0f);
  EXPECT_TRUE(Aligner::IsStaticHomography(kIdentity.data()));
  for (int i = 0; i < 9; ++i) {
    H9 near = kIdentity;
    // Two epsilons are just past a tolerance of one and do not get lost when added to 1, so each
    // element in turn must be enough to refuse the identity.
    near[size_t(i)] += 2 * FLT_EPSILON;
    EXPECT_FALSE(Aligner::IsStaticHomography(near.data())) << i;
  }
  EXPECT_TRUE(Aligner::IsIntInList({3, 5, 7}, 5));
  EXPECT_FALSE(Aligner::IsIntInList({3, 5, 7}, 4));
}

}  // namespace
}  // namespace align_test
