// The bundle adjuster: how pairs chain feature points into global key
// points, the focal-consistency rollback, incremental snapshots, Clear, the
// solver callbacks against central differences, and a small synthetic
// panorama solved pair by pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "panorama/geometry/bundleadjust/BundleAdjuster.h"
#include "panorama/tests/SyntheticPanorama.h"

namespace {

using panorama::BundleAdjuster;
using panorama::FeatureMatchInfo;
using panorama::FeaturePoint;
using panorama::GlobalKeypoint;
using panorama::ImageInfo;
using panorama::ImageMatchingInfo;
using panorama::SparseMatrix;
using panoramatest::kH;
using panoramatest::kW;
using panoramatest::Panorama;
using panoramatest::Scene;

// Checks the link from both ends: the feature must point to the key point, and the key point must
// list the feature among its projections. A link kept at one end only counts as unlinked.
bool Linked(const GlobalKeypoint* g, const FeaturePoint* f) {
  return f->pGlobalKeypoint == g &&
         std::any_of(g->vecProjections.begin(), g->vecProjections.end(),
                     [&](const panorama::KeypointProjection& p) { return p.pFeature == f; });
}

TEST(BundleAdjuster, FirstPairTakesDefaultsAndMakesOnePointPerMatch) {
  Scene s;
  auto joins = s.Fresh(3);
  ImageMatchingInfo* p = s.Pair(0, 1, joins);
  // Values unlike the defaults, set before the pair is added, so the checks below see that adding
  // the first pair overwrites the focal ratio and rotation of both its images.
  s.Image(0)->fFocalRatio = 9.0f;
  s.Image(1)->fRotation[0] = 0.5f;
  BundleAdjuster ba;
  ba.AddImageRelationsForAdjust(*p, 1.0f, true);
  for (int i = 0; i < 2; ++i) {
    EXPECT_FLOAT_EQ(s.Image(i)->fFocalRatio, 1.428f);
    EXPECT_EQ(s.Image(i)->fRotation[0], 1.0f);
    EXPECT_EQ(s.Image(i)->fRotation[2], 0.0f);
  }
  ASSERT_EQ(ba.m_vecGlobalKeypoints.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const GlobalKeypoint* g = ba.m_vecGlobalKeypoints[i];
    EXPECT_EQ(g->vecProjections.size(), 2u);
    EXPECT_TRUE(Linked(g, joins[i].first));
    EXPECT_TRUE(Linked(g, joins[i].second));
  }
  // Half the sum of the two camera rays (z 1 each under identity).
  EXPECT_FLOAT_EQ(ba.m_vecGlobalKeypoints[0]->fZ, 1.0f);
  EXPECT_EQ(ba.m_vecMatchingInfos.size(), 1u);
}

// Pairs between images already added: with a common third image nothing is
// made or extended; without one only fully unlinked matches make points.
// Either way a match across two different points unlinks both.
TEST(BundleAdjuster, PairsOfAddedImagesLinkByTheTriangleRule) {
  for (bool shareThird : {true, false}) {
    Scene s;
    BundleAdjuster ba;
    // Images 0, 1, 2 joined 0-2 and 1-2 (a common third), or 0-2 and 1-3.
    auto j02 = s.Fresh(2);
    auto j1x = s.Fresh(2);
    ba.AddImageRelationsForAdjust(*s.Pair(0, 2, j02), 1.0f, true);
    ba.AddImageRelationsForAdjust(*s.Pair(1, shareThird ? 2 : 3, j1x), 1.0f, true);
    // Four points at this stage, two from each pair.
    const size_t before = ba.m_vecGlobalKeypoints.size();
    FeaturePoint* fresh1 = s.Feature(10, 10);
    FeaturePoint* fresh2 = s.Feature(20, 20);
    FeaturePoint* unlinked = s.Feature(30, 30);
    // Both points are fetched before the call, because the call clears the features' own pointers
    // and the points could no longer be reached through them.
    GlobalKeypoint* gA = j02[0].first->pGlobalKeypoint;
    GlobalKeypoint* gB = j1x[0].first->pGlobalKeypoint;
    ba.AddImageRelationsForAdjust(*s.Pair(0, 1,
                                          {{fresh1, fresh2},               // neither linked
                                           {j02[1].first, unlinked},       // one linked
                                           {j02[0].first, j1x[0].first}}), // two different points
                                  1.0f, true);
    // With the common third image the count stays at 4. Without it the match of two unlinked
    // features adds one, giving 5, while the other two matches add none.
    EXPECT_EQ(ba.m_vecGlobalKeypoints.size(), before + (shareThird ? 0u : 1u)) << shareThird;
    EXPECT_EQ(fresh1->pGlobalKeypoint != nullptr, !shareThird);
    // A match with one linked side does not extend the existing point, whichever way the images
    // are joined.
    EXPECT_EQ(unlinked->pGlobalKeypoint, nullptr);
    EXPECT_EQ(j02[0].first->pGlobalKeypoint, nullptr);
    EXPECT_EQ(j1x[0].first->pGlobalKeypoint, nullptr);
    ASSERT_EQ(gA->vecProjections.size(), 1u);
    // The conflict removes only the observation named in the match, the one in image 0. The
    // point's observation in image 2 survives.
    EXPECT_EQ(gA->vecProjections[0].pImage->nIndex, 2);
    ASSERT_EQ(gB->vecProjections.size(), 1u);
    EXPECT_EQ(gB->vecProjections[0].pFeature, j1x[0].second);
    EXPECT_EQ(ba.m_vecGlobalKeypoints.size() >= 2u, true);  // emptied points stay listed
  }
}

TEST(BundleAdjuster, ValidationOfFocalChanges) {
  struct Case {
    float d0, d1;
    bool newImage;
    bool valid;
  } cases[] = {
      {0.1f, 0.5f, false, true},   // mean 0.3, deviations 0.2
      {0.0f, 0.7f, false, false},  // deviations 0.35
      {-1.5f, -1.5f, false, false},  // a negative focal length
      {0.0f, 0.7f, true, true},    // a step that brought an image
  };
  // Both ratios start at the default 1.428. The third row ends at -0.072 with equal changes, so
  // its deviations are zero and the sign alone rejects it. The fourth repeats the second row's
  // changes and passes only because an image was added after the backup.
  for (const Case& c : cases) {
    Scene s;
    BundleAdjuster ba;
    ba.AddImageRelationsForAdjust(*s.Pair(0, 1, s.Fresh(1)), 1.0f, true);
    // Taken before the optional second pair, so that image 2 counts as new relative to the
    // snapshot.
    ba.BackupSolvingState();
    if (c.newImage) ba.AddImageRelationsForAdjust(*s.Pair(1, 2, s.Fresh(1)), 1.0f, true);
    s.Image(0)->fFocalRatio += c.d0;
    s.Image(1)->fFocalRatio += c.d1;
    EXPECT_EQ(ba.CheckValidation(), c.valid) << c.d0 << " " << c.d1 << " " << c.newImage;
  }
}

TEST(BundleAdjuster, RestoreSolvingStateTakesTheStepBack) {
  Scene s;
  BundleAdjuster ba;
  auto first = s.Fresh(2);
  ba.AddImageRelationsForAdjust(*s.Pair(0, 1, first), 1.0f, true);
  ba.AddImageRelationsForAdjust(*s.Pair(1, 2, s.Fresh(2)), 1.0f, true);
  ba.BackupSolvingState();
  const float x0 = ba.m_vecGlobalKeypoints[0]->fX;
  // A second pair of 0 and 1: one fresh point, and point 0 loses its
  // observations through a conflict with point 1.
  auto fresh = s.Fresh(1);
  // Feature first[0].first belongs to point 0 and first[1].second to point 1, so this match
  // unlinks both. The fresh match adds a fifth point to the four already there.
  ba.AddImageRelationsForAdjust(*s.Pair(0, 1, {fresh[0], {first[0].first, first[1].second}}), 1.0f, true);
  ASSERT_EQ(ba.m_vecGlobalKeypoints.size(), 5u);
  ASSERT_EQ(first[0].first->pGlobalKeypoint, nullptr);
  ba.m_vecGlobalKeypoints[0]->fX += 1.0f;
  s.Image(0)->fFocalRatio = 2.0f;
  // Image 2 is not in the pair just added, so the restore has to cover images outside the last
  // step as well.
  s.Image(2)->fRotation[1] = 0.3f;

  ba.RestoreSolvingState();
  EXPECT_EQ(ba.m_vecMatchingInfos.size(), 2u);
  EXPECT_EQ(ba.m_vecImages.size(), 3u);
  ASSERT_EQ(ba.m_vecGlobalKeypoints.size(), 4u);
  EXPECT_EQ(fresh[0].first->pGlobalKeypoint, nullptr);
  EXPECT_EQ(fresh[0].second->pGlobalKeypoint, nullptr);
  EXPECT_FLOAT_EQ(s.Image(0)->fFocalRatio, 1.428f);
  EXPECT_EQ(s.Image(2)->fRotation[1], 0.0f);
  EXPECT_EQ(ba.m_vecGlobalKeypoints[0]->fX, x0);
  // Dropping the added point is not enough: observations that the conflict removed from points 0
  // and 1 must come back, at both ends of the link and without duplicates.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(Linked(ba.m_vecGlobalKeypoints[static_cast<size_t>(i)], first[static_cast<size_t>(i)].first));
    EXPECT_TRUE(Linked(ba.m_vecGlobalKeypoints[static_cast<size_t>(i)], first[static_cast<size_t>(i)].second));
    EXPECT_EQ(ba.m_vecGlobalKeypoints[static_cast<size_t>(i)]->vecProjections.size(), 2u);
  }
}

TEST(BundleAdjuster, AdjustWithEveryCameraFixedMovesOnlyPoints) {
  // One count equal to the number of images and one beyond it; both must hold every camera still.
  for (int fixed : {2, 5}) {
    Scene s;
    BundleAdjuster ba;
    // The images are given in reverse order, which makes the check on sorting below meaningful.
    ba.AddImageRelationsForAdjust(*s.Pair(1, 0, s.Fresh(12)), 1.0f, true);
    float* q = s.Image(1)->fRotation;
    // The length of (2, 0, 0.2, 0) is about 2.01, so the values expected back are about 0.995 and
    // 0.0995: the same rotation, only rescaled.
    q[0] = 2.0f;  // unnormalised: written back at unit length
    q[2] = 0.2f;
    s.Image(0)->fFocalRatio = 1.1f;
    GlobalKeypoint* g = ba.m_vecGlobalKeypoints[0];
    // Moves the point off its place so that the solver has an error to reduce. The check below
    // asks only that it moves, not where it ends.
    g->fX += 0.3f;
    const float x = g->fX;
    ba.Adjust(fixed);
    EXPECT_EQ(ba.m_vecImages[0]->nIndex, 0);  // sorted by identifier
    const float len = std::sqrt(4.0f + 0.04f);
    EXPECT_NEAR(q[0], 2.0f / len, 1e-6) << fixed;
    EXPECT_NEAR(q[2], 0.2f / len, 1e-6) << fixed;
    EXPECT_FLOAT_EQ(s.Image(0)->fFocalRatio, 1.1f);
    EXPECT_FLOAT_EQ(s.Image(1)->fFocalRatio, 1.428f);
    EXPECT_GT(std::fabs(g->fX - x), 0.01f) << fixed;
  }
}

TEST(BundleAdjuster, IncrementalStepsAndClear) {
  Scene s;
  BundleAdjuster ba;
  // An undo with no snapshot changes nothing.
  ba.AddImageRelationsForAdjust(*s.Pair(0, 1, s.Fresh(2)), 1.0f, true);
  ba.RestoreIncrementalStep(0);
  EXPECT_EQ(ba.m_vecMatchingInfos.size(), 1u);
  EXPECT_EQ(ba.m_vecGlobalKeypoints.size(), 2u);

  ba.BackupIncrementalStep();
  auto j12 = s.Fresh(2);
  auto j23 = s.Fresh(1);
  ba.AddImageRelationsForAdjust(*s.Pair(1, 2, j12), 1.0f, true);
  ba.AddImageRelationsForAdjust(*s.Pair(2, 3, j23), 1.0f, true);
  // One call undoes both pairs added since the snapshot, along with images 2 and 3, three points
  // and the links of their features. The snapshot is used up by it.
  ba.RestoreIncrementalStep(1);
  EXPECT_EQ(ba.m_vecMatchingInfos.size(), 1u);
  ASSERT_EQ(ba.m_vecImages.size(), 2u);
  EXPECT_EQ(ba.m_vecImages[1]->nIndex, 1);
  EXPECT_EQ(ba.m_vecGlobalKeypoints.size(), 2u);
  EXPECT_EQ(j12[0].first->pGlobalKeypoint, nullptr);
  EXPECT_EQ(j23[0].second->pGlobalKeypoint, nullptr);
  EXPECT_TRUE(ba.m_vecIncrementalSteps.empty());

  ba.Clear();
  // The scene's features outlive the cleared points, so none may keep a pointer to one.
  for (const auto& f : s.features) EXPECT_EQ(f->pGlobalKeypoint, nullptr);
  EXPECT_TRUE(ba.m_vecImages.empty());
  EXPECT_TRUE(ba.m_vecGlobalKeypoints.empty());
}

TEST(BundleAdjuster, CallbacksMatchCentralDifferences) {
  Panorama p(4, 6);
  BundleAdjuster ba;
  for (ImageMatchingInfo* pair : p.sequence) ba.AddImageRelationsForAdjust(*pair, 1.0f, true);
  const int M = static_cast<int>(ba.m_vecImages.size()), N = static_cast<int>(ba.m_vecGlobalKeypoints.size());
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> jitter(-0.2, 0.2);
  std::vector<double> params;
  for (int j = 0; j < M; ++j) {
    // Five parameters for each camera: four rotation components near the identity, then the focal
    // ratio. The jitter leaves the quaternion off unit length, so the derivatives are checked
    // there too.
    for (double v : {1.0 + jitter(rng), jitter(rng), jitter(rng), jitter(rng), 1.2 + jitter(rng)}) params.push_back(v);
  }
  for (const GlobalKeypoint* g : ba.m_vecGlobalKeypoints)
    for (double v : {double(g->fX), double(g->fY), double(g->fZ)}) params.push_back(v);
  // The index: points as rows, cameras as columns, measurement index values.
  std::vector<std::pair<int, int>> visible;
  for (int i = 0; i < N; ++i) {
    std::vector<int> cams;
    for (const auto& pr : ba.m_vecGlobalKeypoints[static_cast<size_t>(i)]->vecProjections) cams.push_back(pr.pImage->nIndex);
    // Sorted so that the column indices rise within each row of the sparse matrix.
    std::sort(cams.begin(), cams.end());
    for (int c : cams) visible.emplace_back(i, c);
  }
  const int K = static_cast<int>(visible.size());
  ASSERT_GE(K, 30);
  SparseMatrix index(N, M, K);
  // Runs one step past the last point so that the final row start is written too; it equals K and
  // closes the last row.
  for (int i = 0, k = 0; i <= N; ++i) {
    index.m_pRowStart[i] = k;
    while (k < K && visible[static_cast<size_t>(k)].first == i) {
      index.m_pColIndex[k] = visible[static_cast<size_t>(k)].second;
      // The stored value is the measurement's number, which places its outputs at 2k in the
      // model's vector and 16k in the Jacobian's.
      index.m_pValues[k] = k;
      ++k;
    }
  }
  std::vector<int> s1(static_cast<size_t>(N)), s2(static_cast<size_t>(N));
  std::vector<double> jac(16 * static_cast<size_t>(K)), up(2 * static_cast<size_t>(K)), down(2 * static_cast<size_t>(K));
  BundleAdjuster::Jacobian(params.data(), &index, s1.data(), s2.data(), jac.data(), &ba);
  for (int k = 0; k < K; ++k) {
    const int i = visible[static_cast<size_t>(k)].first, j = visible[static_cast<size_t>(k)].second;
    for (int n = 0; n < 8; ++n) {
      // Camera blocks come first, then three values per point. With M = 4, camera 1 and n = 4 give
      // index 9; point 2 and n = 6 give 20 + 6 + 1 = 27.
      const size_t at = n < 5 ? 5 * static_cast<size_t>(j) + static_cast<size_t>(n)
                              : 5 * static_cast<size_t>(M) + 3 * static_cast<size_t>(i) + static_cast<size_t>(n - 5);
      const double h = 1e-6, keep = params[at];
      params[at] = keep + h;
      BundleAdjuster::Model(params.data(), &index, s1.data(), s2.data(), up.data(), &ba);
      params[at] = keep - h;
      BundleAdjuster::Model(params.data(), &index, s1.data(), s2.data(), down.data(), &ba);
      // Put back before the next parameter is tried, or the perturbations would add up and no
      // longer match the point where the Jacobian was taken.
      params[at] = keep;
      const double du = (up[2 * static_cast<size_t>(k)] - down[2 * static_cast<size_t>(k)]) / (2 * h);
      const double dv = (up[2 * static_cast<size_t>(k) + 1] - down[2 * static_cast<size_t>(k) + 1]) / (2 * h);
      const double* block = jac.data() + 16 * static_cast<size_t>(k);
      // Each block of 16 holds u by the five camera parameters, v by the same five, u by the three
      // point coordinates, then v by those. For n = 6 that reads entries 11 and 14.
      const double ju = n < 5 ? block[n] : block[10 + n - 5], jv = n < 5 ? block[5 + n] : block[13 + n - 5];
      // The tolerance is absolute for derivatives up to 1 and relative above: a derivative of 500
      // may be off by 5e-4.
      EXPECT_NEAR(ju, du, 1e-6 * std::max(1.0, std::fabs(du))) << k << " " << n;
      EXPECT_NEAR(jv, dv, 1e-6 * std::max(1.0, std::fabs(dv))) << k << " " << n;
    }
  }
}

TEST(BundleAdjuster, SyntheticPanoramaRecoversYawAndFocal) {
  Panorama p(4, 40);
  BundleAdjuster ba;
  for (ImageMatchingInfo* pair : p.sequence) {
    ASSERT_GE(pair->vecInliers.size(), 20u);
    // Pairs are solved in sequence, each step starting from the cameras and points left by the
    // ones before.
    ba.SolveSingleIteration(*pair, 1.0f);
  }
  ASSERT_EQ(ba.m_vecImages.size(), 4u);
  auto q = [&](int c) {
    const float* r = p.Image(c)->fRotation;
    return panorama::Quaternion<double>(r[0], r[1], r[2], r[3]);
  };
  for (int c = 0; c < 4; ++c) {
    EXPECT_NEAR(p.Image(c)->fFocalRatio, 1.2, 0.012) << c;
    if (c == 0) continue;
    // Relative rotation camera 0 to camera c: its angle is the yaw gap.
    const panorama::Quaternion<double> rel = q(c) * q(0).conj();
    // The scalar part is the cosine of half the angle. The absolute value treats q and -q as the
    // same rotation, and the cap at 1 keeps rounding from making acos return NaN. For 36 degrees,
    // w is about 0.951.
    const double angle = 2.0 * std::acos(std::min(1.0, std::fabs(rel.w))) * 180.0 / M_PI;
    EXPECT_NEAR(angle, 18.0 * c, 0.1) << c;
  }
}

}  // namespace

namespace {

// Two matches of one feature link two points of one image to one global
// key point; the second observation is left out of the measurements, which
// would otherwise fall one pair out of step with the visibility mask.
TEST(BundleAdjuster, SecondObservationInOneImageIsNotMeasured) {
  Panorama p(4, 40);
  ImageMatchingInfo* first = p.sequence[0];
  FeaturePoint* shared = first->vecInliers[0]->pPoint1;
  // A false partner 150 to the right of the true one, in the same image.
  FeaturePoint* stray = p.Feature(first->vecInliers[0]->pPoint2->fX + 150.0f, first->vecInliers[0]->pPoint2->fY);
  p.matches.push_back(std::make_unique<FeatureMatchInfo>());
  p.matches.back()->pPoint1 = shared;
  p.matches.back()->pPoint2 = stray;
  // Placed right after the true match of the same feature, so the point already exists when the
  // stray one joins it, and nearly all measurements follow the skipped one and would show a shift.
  first->vecInliers.insert(first->vecInliers.begin() + 1, p.matches.back().get());
  BundleAdjuster ba;
  for (ImageMatchingInfo* pair : p.sequence) ba.SolveSingleIteration(*pair, 1.0f);
  ASSERT_EQ(stray->pGlobalKeypoint, shared->pGlobalKeypoint);
  // The stray observation stays listed on the point, beside the shared feature and its true
  // partner; it is skipped only when measurements are gathered.
  ASSERT_EQ(shared->pGlobalKeypoint->vecProjections.size(), 3u);
  // The same one percent bound as without the stray match.
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(p.Image(c)->fFocalRatio, 1.2, 0.012) << c;
}

}  // namespace
