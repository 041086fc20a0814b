// Incremental stitching: the direction and straightening rules, the
// verification's stop rule and layer cut with a scripted verifier, and runs
// of turning-camera views added one by one through the host's entries (the
// steps on the stage worker), with refused images in the first and in a
// following step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "PairRecords.h"
#include "IncrementalViewsRun.h"
#include "PanoramaEngineHandle.h"
#include "StitchHost.h"
#include "TestHarness.h"
#include "TurningViews.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

using panorama::ImageMatchingInfo;
using panorama::PanoramaProcess;
using panorama::SphericalROI;

// ---- the direction rule ----

TEST(IncrementalDirection, NextExtentMustContinueToTheRight) {
  const SphericalROI a{0.0f, 1.0f, 0.0f, 1.0f};
  struct Case {
    const char* name;
    SphericalROI b;
    bool expected;
  };
  const Case cases[] = {
      {"covers 93 % of the previous extent", {0.07f, 1.07f, 0.0f, 1.0f}, false},
      {"covers 91 %, right of it", {0.09f, 1.09f, 0.0f, 1.0f}, true},
      {"half over it, to the right", {0.5f, 1.5f, 0.0f, 1.0f}, true},
      {"half over it, to the left", {-0.5f, 0.5f, 0.0f, 1.0f}, false},
      {"apart in longitude", {2.0f, 3.0f, 0.0f, 1.0f}, false},
      {"apart in latitude", {0.5f, 1.5f, 1.5f, 2.0f}, false},
      {"the same extent", {0.0f, 1.0f, 0.0f, 1.0f}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(PanoramaProcess::CheckIncrementalDirection(a, c.b), c.expected) << c.name;
}

// ---- the chain of extents and the panorama's size ----

TEST(IncrementalExtents, ChainLeavesApartRecordsOutOfTheSize) {
  auto records = [](std::vector<SphericalROI> extents) {
    std::vector<panorama::ImageRenderingInfo> out(extents.size());
    for (size_t i = 0; i < extents.size(); ++i) out[i].sphericalROI = extents[i];
    return out;
  };
  bool apart = true;
  float aside = -1.0f;
  // The second record joins the first; the third lies apart, the fourth
  // joins the chain again through the second.
  const auto list = records({{0.0f, 1.0f, -0.2f, 0.2f},
                             {0.8f, 1.5f, -0.25f, 0.1f},
                             {3.0f, 4.0f, 0.0f, 0.1f},
                             {1.4f, 2.0f, -0.1f, 0.375f},
                             {2.5f, 2.6f, 0.0f, 0.1f}});
  const SphericalROI chain = PanoramaProcess::ChainIncrementalExtents(list, apart, aside);
  EXPECT_FLOAT_EQ(chain.fMinTheta, 0.0f);
  EXPECT_FLOAT_EQ(chain.fMaxTheta, 2.0f);
  EXPECT_FLOAT_EQ(chain.fMinPhi, -0.25f);
  EXPECT_FLOAT_EQ(chain.fMaxPhi, 0.375f);
  EXPECT_TRUE(apart);
  EXPECT_FLOAT_EQ(aside, 2.5f);  // the least left edge of the records apart

  PanoramaProcess::ChainIncrementalExtents(records({{0.0f, 1.0f, 0.0f, 1.0f}, {0.5f, 1.5f, 0.0f, 1.0f}}), apart,
                                           aside);
  EXPECT_FALSE(apart);

  // 100 pixels per radian: columns floor(0) ... ceil(200), rows floor(-25) ... ceil(37.5).
  pairtest::LendingEngine engine;
  engine->m_vecIncrementalRenderInfo = list;
  engine->m_fIncrementalScale = 100.0f;
  engine->ComputeIncrementalImageSize();
  EXPECT_EQ(engine->m_sizeIncremental.nWidth, 201);
  EXPECT_EQ(engine->m_sizeIncremental.nHeight, 64);
  EXPECT_EQ(engine->m_sizeIncremental.nOffsetX, 0);
  EXPECT_EQ(engine->m_sizeIncremental.nOffsetY, 25);
}

// ---- straightening ----

// v turned by the unit quaternion q (q v q*).
panorama::PAVector3<float> Turned(const panorama::Quaternion<float>& q, const panorama::PAVector3<float>& v) {
  const panorama::Quaternion<float> r = q * panorama::Quaternion<float>(0.0f, v.x, v.y, v.z) * q.conj();
  return {r.x, r.y, r.z};
}

TEST(IncrementalStraightening, TurnsOnlyReliableTiltedUpVectors) {
  struct Case {
    panorama::PAVector3<float> up;
    bool turns;
  };
  const Case cases[] = {
      {{0.0f, 0.97f, 0.24f}, true},    // tilted: |z| < 0.9, L1 distance 0.27
      {{0.3f, 0.9f, -0.2f}, true},
      {{0.02f, 0.99f, 0.03f}, false},  // upright within 0.1
      {{0.1f, 0.3f, 0.95f}, false},    // |z| >= 0.9: unreliable
  };
  for (const Case& c : cases) {
    panorama::Quaternion<float> turn(1.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(PanoramaProcess::IncrementalStraighteningTurn(c.up, turn), c.turns)
        << c.up.x << " " << c.up.y << " " << c.up.z;
    if (!c.turns) continue;
    // The turn takes the (normalised) up vector onto the y axis.
    const float n = std::sqrt(c.up.x * c.up.x + c.up.y * c.up.y + c.up.z * c.up.z);
    const panorama::PAVector3<float> y = Turned(turn, {c.up.x / n, c.up.y / n, c.up.z / n});
    EXPECT_NEAR(y.x, 0.0f, 1e-5f);
    EXPECT_NEAR(y.y, 1.0f, 1e-5f);
    EXPECT_NEAR(y.z, 0.0f, 1e-5f);
  }
}

// ---- verification with a scripted verifier ----

// What the verifier answers for a candidate, by the number of its second
// image: accepted or not, its inlier count, first-layer inliers, second-
// layer inliers and layers found.
struct Verdict {
  bool accepted;
  int inliers;
  int firstLayer;
  int secondLayer;
  int layers;
};
std::map<int, Verdict> g_script;
std::vector<int> g_verified;

bool ScriptedVerifier(PanoramaProcess&, ImageMatchingInfo* pair, int, int& firstLayer, int& secondLayer,
                      int& layers, int&, int&) {
  const int other = pair->pImage2->nIndex;
  g_verified.push_back(other);
  const Verdict& v = g_script.at(other);
  pair->vecInliers.clear();
  for (int k = 0; k < v.inliers && k < pair->nMatchCount; ++k) pair->vecInliers.push_back(&pair->pMatches[k]);
  firstLayer = v.firstLayer;
  secondLayer = v.secondLayer;
  layers = v.layers;
  return v.accepted;
}

class IncrementalVerification : public ::testing::Test {
 protected:
  void SetUp() override {
    g_script.clear();
    g_verified.clear();
    engine->m_pfnIncrementalVerifier = &ScriptedVerifier;
    newest = records.Image(9);
    for (int i = 0; i < 5; ++i) candidates.push_back(records.Pair(newest, records.Image(i), pairtest::Translation(5, 0), 24));
  }
  pairtest::PairRecords records;
  pairtest::LendingEngine engine;
  panorama::ImageInfo* newest = nullptr;
  std::vector<ImageMatchingInfo*> candidates;
};

TEST_F(IncrementalVerification, WeakRejectionAfterTwoAcceptedEndsTheList) {
  g_script = {{0, {true, 20, 20, 0, 1}},
              {1, {true, 20, 20, 0, 1}},
              {2, {false, 7, 7, 0, 1}},
              {3, {true, 20, 20, 0, 1}},
              {4, {true, 20, 20, 0, 1}}};
  PanoramaProcess::IncrementalVerificationSums sums;
  engine->VerifyIncrementalCandidates(newest, candidates, sums, false);
  EXPECT_EQ(g_verified, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(sums.nAccepted, 2);
  ASSERT_EQ(engine->m_vIncrementalMatchings.size(), 2u);
  EXPECT_EQ(newest->vecMatchings, engine->m_vIncrementalMatchings);
  // Accepted pairs are copies the engine owns, not the caller's candidates.
  EXPECT_NE(engine->m_vIncrementalMatchings[0], candidates[0]);
  EXPECT_EQ(engine->m_vIncrementalPairStore, engine->m_vIncrementalMatchings);
  newest->vecMatchings.clear();
}

TEST_F(IncrementalVerification, StrongRejectionOrEarlyWeakOneGoesOn) {
  // 8 inliers after two accepted, or 3 after one, do not stop the list.
  g_script = {{0, {true, 20, 20, 0, 1}},
              {1, {false, 3, 3, 0, 1}},
              {2, {true, 20, 20, 0, 1}},
              {3, {false, 8, 8, 0, 1}},
              {4, {true, 20, 20, 0, 1}}};
  PanoramaProcess::IncrementalVerificationSums sums;
  engine->VerifyIncrementalCandidates(newest, candidates, sums, false);
  EXPECT_EQ(g_verified, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(sums.nAccepted, 3);
  newest->vecMatchings.clear();
}

TEST_F(IncrementalVerification, SkipSettingDiscardsOnlyFirstStepCandidates) {
  g_script = {{0, {true, 20, 20, 0, 1}}, {1, {true, 20, 20, 0, 1}}, {2, {true, 20, 20, 0, 1}},
              {3, {true, 20, 20, 0, 1}}, {4, {true, 20, 20, 0, 1}}};
  engine->m_setting.bSkipVerification = true;
  PanoramaProcess::IncrementalVerificationSums skipped;
  engine->VerifyIncrementalCandidates(newest, candidates, skipped, true);
  EXPECT_EQ(skipped.nAccepted, 0);
  EXPECT_TRUE(g_verified.empty());
  PanoramaProcess::IncrementalVerificationSums verified;
  engine->VerifyIncrementalCandidates(newest, candidates, verified, false);
  EXPECT_EQ(verified.nAccepted, 5);
  newest->vecMatchings.clear();
}

TEST_F(IncrementalVerification, LayerCutKeepsFirstLayerOfOnePlane) {
  struct Case {
    const char* name;
    std::vector<Verdict> verdicts;  // for candidates 0, 1, ...
    bool cut;
  };
  const Case cases[] = {
      // Layers 2, 1, 1, 1, 1: 1.2 per pair.
      {"1.2 layers per pair",
       {{true, 20, 12, 8, 2}, {true, 20, 12, 8, 1}, {true, 20, 12, 8, 1}, {true, 20, 12, 8, 1}, {true, 20, 12, 8, 1}},
       true},
      // 1.5 per pair, strong second layers of 20 on average.
      {"1.5 layers, second layers of 20", {{true, 22, 12, 18, 2}, {true, 22, 12, 22, 1}}, false},
      // 1.5 per pair, second layers of 12: one plane.
      {"1.5 layers, second layers of 12", {{true, 22, 12, 12, 2}, {true, 22, 12, 12, 1}}, true},
  };
  for (const Case& c : cases) {
    g_script.clear();
    for (size_t i = 0; i < c.verdicts.size(); ++i) g_script[static_cast<int>(i)] = c.verdicts[i];
    engine->m_vIncrementalMatchings.clear();
    newest->vecMatchings.clear();
    const std::vector<ImageMatchingInfo*> list(candidates.begin(),
                                               candidates.begin() + static_cast<std::ptrdiff_t>(c.verdicts.size()));
    PanoramaProcess::IncrementalVerificationSums sums;
    engine->VerifyIncrementalCandidates(newest, list, sums, false);
    engine->CutIncrementalSecondLayer(sums);
    ASSERT_EQ(engine->m_vIncrementalMatchings.size(), c.verdicts.size()) << c.name;
    for (size_t i = 0; i < c.verdicts.size(); ++i) {
      const size_t expected = size_t(c.cut ? c.verdicts[i].firstLayer : c.verdicts[i].inliers);
      EXPECT_EQ(engine->m_vIncrementalMatchings[i]->vecInliers.size(), expected) << c.name << " pair " << i;
    }
  }
  newest->vecMatchings.clear();
}

// ---- runs of views through the host's entries ----

using IncrementalRun = panotest::IncrementalViewsRun;
using panotest::PictureOf;

TEST_F(IncrementalRun, ViewsAddedLeftToRightGrowThePanorama) {
  float seconds = -1.0f, fetch = -1.0f;
  ASSERT_EQ(Engine().GetIncrementalTimeCostInfo(&seconds, &fetch), S_OK);
  EXPECT_EQ(seconds, 0.0f);
  EXPECT_EQ(fetch, 0.0f);

  ASSERT_EQ(AddView(0), PA_THREAD_END_STITCH);
  PA_ImageInfo info = Info();
  // One image: the panorama is its working image.
  EXPECT_EQ(info.width, views->Image(0)->width);
  EXPECT_EQ(info.height, views->Image(0)->height);
  EXPECT_EQ(info.stride, info.width * 3);
  EXPECT_EQ(info.channel, 3);

  int previous = info.width;
  for (int i = 1; i < 5; ++i) {
    ASSERT_EQ(AddView(i), PA_THREAD_END_STITCH) << "view " << i;
    info = Info();
    EXPECT_GT(info.width, previous) << "view " << i;
    EXPECT_LT(info.width, previous + views->Image(0)->width) << "view " << i;
    previous = info.width;
    EXPECT_EQ(Engine().m_nIncrementalStage, i + 1);
    const std::vector<panorama::ImageRenderingInfo>& records = Engine().m_vecIncrementalRenderInfo;
    ASSERT_EQ(records.size(), size_t(i + 1));
    // The cameras are turned so that the panorama starts at the seam, each
    // image right of the one before.
    EXPECT_NEAR(records[0].sphericalROI.fMinTheta, -3.14159f, 1e-3f) << "view " << i;
    for (size_t r = 1; r < records.size(); ++r)
      EXPECT_GT(records[r].sphericalROI.fMinTheta, records[r - 1].sphericalROI.fMinTheta) << "view " << i;
  }
  ASSERT_EQ(Engine().GetIncrementalTimeCostInfo(&seconds, &fetch), S_OK);
  EXPECT_GE(seconds, 0.0f);
  EXPECT_EQ(fetch, 0.0f);
  EXPECT_EQ(engine->EndIncrementalStitch(), S_OK);
  EXPECT_TRUE(Engine().m_vIncrementalImages.empty());
  EXPECT_TRUE(Engine().m_vIncrementalPairStore.empty());
  EXPECT_EQ(Engine().m_nIncrementalStage, 0);
  EXPECT_EQ(engine->EndIncrementalStitch(), S_OK);  // a second end finds nothing to free
}

TEST_F(IncrementalRun, SecondViewLeftOfTheFirstIsRefusedAndTheRunGoesOn) {
  ASSERT_EQ(AddView(2), PA_THREAD_END_STITCH);
  ASSERT_EQ(AddView(1), PA_THREAD_END_STITCH_FAIL);
  EXPECT_EQ(Engine().m_nIncrementalStage, 1);
  EXPECT_EQ(Engine().m_nIncrementalRecordCount, 1);
  ASSERT_EQ(Engine().m_vIncrementalImages.size(), 1u);
  // No pair names the erased image any more.
  EXPECT_TRUE(Engine().m_vIncrementalImages[0]->vecMatchings.empty());
  EXPECT_TRUE(Engine().m_vIncrementalPairStore.empty());
  PA_ImageInfo info{};
  EXPECT_EQ(engine->GetIncrementalImageInfo(&info), E_FAIL);  // nothing to render after a refusal

  // The next view continues from the first one.
  ASSERT_EQ(AddView(3), PA_THREAD_END_STITCH);
  EXPECT_EQ(Engine().m_nIncrementalStage, 2);
  EXPECT_GT(Info().width, views->Image(0)->width);
}

TEST_F(IncrementalRun, ImageWithoutFeaturesIsRefusedInEitherStep) {
  VX_SKIP_UNDER_TSAN();  // the first run test drives the same stage worker
  engutil::QvImagePtr plain(engutil::qvCreateImage(engutil::QvSize{256, 192}, 8, 3));
  std::memset(plain->imageData, 128, size_t(plain->rowStride) * size_t(plain->height));
  ASSERT_EQ(AddView(0), PA_THREAD_END_STITCH);
  ASSERT_EQ(Add(plain.get()), PA_THREAD_END_STITCH_FAIL);  // first step
  EXPECT_EQ(Engine().m_nIncrementalStage, 1);
  ASSERT_EQ(AddView(1), PA_THREAD_END_STITCH);
  const int width = Info().width;
  ASSERT_EQ(Add(plain.get()), PA_THREAD_END_STITCH_FAIL);  // a following step
  EXPECT_EQ(Engine().m_nIncrementalStage, 2);
  EXPECT_EQ(Engine().m_vIncrementalOrder.size(), 2u);
  // The following view is placed against the panorama as it was.
  ASSERT_EQ(AddView(2), PA_THREAD_END_STITCH);
  EXPECT_EQ(Engine().m_nIncrementalStage, 3);
  EXPECT_GT(Info().width, width);
}

TEST_F(IncrementalRun, ViewLeftOfThePanoramaIsRefusedInAFollowingStep) {
  VX_SKIP_UNDER_TSAN();  // the first run test drives the same stage worker
  // The cameras' rotations in rendering order, bit for bit.
  auto rotations = [this] {
    std::vector<float> out;
    for (const panorama::ImageInfo* image : Engine().m_vIncrementalOrder)
      out.insert(out.end(), image->fRotation, image->fRotation + 4);
    return out;
  };
  for (int i = 0; i < 2; ++i) ASSERT_EQ(AddView(i), PA_THREAD_END_STITCH) << "view " << i;
  const std::vector<float> afterTwo = rotations();
  const PA_ImageInfo sizeAfterTwo = Info();
  ASSERT_EQ(AddView(2), PA_THREAD_END_STITCH);
  const PA_ImageInfo before = Info();
  const std::vector<float> afterThree = rotations();
  // View 1 again: it matches view 2, the image before it, but lies left of
  // it. The step's adjustment ran (the solver writes every camera back
  // renormalised): the refusal puts the cameras back exactly, and the
  // stitch backups stay those of the step before.
  ASSERT_EQ(AddView(1), PA_THREAD_END_STITCH_FAIL);
  EXPECT_EQ(Engine().m_nIncrementalStage, 3);
  EXPECT_EQ(Engine().m_vecIncrementalRenderInfo.size(), 3u);
  EXPECT_EQ(Engine().m_vecIncrementalRenderInfoBackup.size(), 2u);
  EXPECT_EQ(Engine().m_bundleAdjuster.m_vecIncrementalSteps.size(), 1u);  // the refused step's snapshot is gone
  EXPECT_EQ(rotations(), afterThree);

  // The third view taken back (never rendered) after the refusal: the state
  // after two views; added again, the same cameras and size as the first time.
  ASSERT_EQ(engine->UndoIncrementalStitch(), S_OK);
  EXPECT_EQ(Engine().m_nIncrementalStage, 2);
  EXPECT_EQ(Engine().m_vecIncrementalRenderInfo.size(), 2u);
  EXPECT_EQ(rotations(), afterTwo);
  EXPECT_EQ(Info().width, sizeAfterTwo.width);
  ASSERT_EQ(AddView(2), PA_THREAD_END_STITCH);
  EXPECT_EQ(rotations(), afterThree);
  EXPECT_EQ(Info().width, before.width);
  EXPECT_EQ(Info().height, before.height);

  ASSERT_EQ(AddView(3), PA_THREAD_END_STITCH);
  EXPECT_GT(Info().width, before.width);
}

TEST_F(IncrementalRun, PicturesTheEngineCannotReadAreRefusedUncounted) {
  const engutil::QvImage* view = views->Image(0);
  PA_Image picture = PictureOf(view);
  struct Case {
    const char* name;
    void (*spoil)(PA_Image&);
  };
  const Case cases[] = {
      {"four channels", [](PA_Image& p) { p.channel = 4; }},
      {"stride below a row", [](PA_Image& p) { p.stride = p.width * 3 - 1; }},
      {"no pixels", [](PA_Image& p) { p.p_data = nullptr; }},
      {"16-bit format", [](PA_Image& p) { p.format = PA_FORMAT_BGRA64; }},
  };
  for (const Case& c : cases) {
    PA_Image spoilt = picture;
    c.spoil(spoilt);
    EXPECT_EQ(engine->AddImageForIncremental(spoilt, nullptr), E_FAIL) << c.name;
    EXPECT_EQ(engine->AddImageForIncremental(picture, &spoilt), E_FAIL) << c.name << " (previous panorama)";
  }
  EXPECT_EQ(Engine().m_nIncrementalStage, 0);
  EXPECT_TRUE(Engine().m_vIncrementalImages.empty());
}

TEST_F(IncrementalRun, OneImageRunHasAFullMaskAndItsUndoEndsTheRun) {
  int32_t w = 0, h = 0;
  ASSERT_EQ(AddView(0), PA_THREAD_END_STITCH);
  ASSERT_EQ(engine->GetIncrementalMaskInfo(&w, &h), S_OK);
  EXPECT_EQ(w, views->Image(0)->width);
  EXPECT_EQ(h, views->Image(0)->height);
  std::vector<unsigned char> bytes(size_t(w + 3) * size_t(h), 7);
  PA_MaskImage mask{w, h, w + 3, 0, bytes.data()};
  ASSERT_EQ(engine->GetIncrementalMask(mask), S_OK);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w + 3; ++x)
      ASSERT_EQ(bytes[size_t(y) * size_t(w + 3) + size_t(x)], x < w ? 255 : 7) << x << ", " << y;
  }
  PA_MaskImage small{w - 1, h, w, 0, bytes.data()};
  EXPECT_EQ(engine->GetIncrementalMask(small), E_FAIL);

  EXPECT_EQ(engine->UndoIncrementalStitch(), S_OK);
  EXPECT_EQ(Engine().m_nIncrementalStage, 0);
  EXPECT_TRUE(Engine().m_vIncrementalImages.empty());
  EXPECT_EQ(engine->UndoIncrementalStitch(), E_FAIL);
}

TEST(IncrementalEntries, AddsAndMaskQueriesOutsideIncrementalModeAreRefused) {
  panotest::Engine engine = panotest::Make();
  ASSERT_EQ(engine->StartProductionStitch(), S_OK);
  int32_t w = 0, h = 0;
  unsigned char byte = 0;
  PA_MaskImage mask{1, 1, 1, 0, &byte};
  EXPECT_EQ(engine->GetIncrementalMaskInfo(&w, &h), E_FAIL);
  EXPECT_EQ(engine->GetIncrementalMask(mask), E_FAIL);
  std::vector<unsigned char> pixels(64 * 48 * 3, 100);
  const PA_Image picture{64, 48, 3, 64 * 3, PA_FORMAT_BGR24, pixels.data()};
  EXPECT_EQ(engine->AddImageForIncremental(picture, nullptr), E_FAIL);
  EXPECT_EQ(panotest::Of(engine).m_nIncrementalStage, 0);
}

}  // namespace
