// Image-mode alignment on the engine object: the tries and the choice
// between the image and the face alignment from the nose offset, the poses
// and the seam costs; the region intersection; the pieces of the
// refinement at original size (pairs, grey patches, block matching, the
// local fit and its support test); pastes in both composite modes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "engutil/image/QvImage.h"
#include "faceswap/engine/FaceSwap.h"
#include "faceswap/tests/ChannelImage.h"
#include "AlignSession.h"
#include "RefinePair.h"
#include "SwapObject.h"

namespace image_align_test {

using namespace yoska;
using namespace align_session;
using namespace refine_pair;
using engutil::QvImagePtr;
using engutil::QvSize;
using swap_object::Object;

constexpr float kLargest = std::numeric_limits<float>::max();
constexpr float kInf = std::numeric_limits<float>::infinity();

// ---- the decision ----

TEST(FaceSwapImageAlign, TriesFollowTheNoseOffsetAndTheStoredFallBack) {
  Object s;
  struct Case {
    float t;
    bool haveFace, autoDecision;
    bool image, face;
  };
  const Case cases[] = {
      {0.05f, true, true, true, false},   // close enough: the image alone
      {0.5f, true, true, false, true},    // beyond tLimit 0.27: the face alone
      {0.2f, true, true, true, true},     // both, the seams decide
      {0.2f, false, true, true, false},   // no face homography
      {kInf, false, true, true, false},   // an offset without measure and no face homography
      {kInf, true, true, false, true},
      {0.2f, true, false, true, false},   // no automatic decision
  };
  for (const Case& c : cases) {
    s->SetEnableCompositeModeAutoDecision(c.autoDecision);
    bool image = false, face = false;
    s->ChooseAlignmentTries(c.t, 0.27f, c.haveFace, image, face);
    EXPECT_EQ(image, c.image) << c.t << " " << c.haveFace;
    EXPECT_EQ(face, c.face) << c.t << " " << c.haveFace;
  }
  // Production repeats the stored choice without measuring.
  s->SetWorkingSize(1);
  for (bool fallback : {true, false}) {
    s->FaceAlignFallback() = fallback;
    bool image = false, face = false;
    s->ChooseAlignmentTries(0.01f, 0.27f, true, image, face);
    EXPECT_EQ(face, fallback);
    EXPECT_EQ(image, !fallback);
  }
}

TEST(FaceSwapImageAlign, SeamCostRatioDecidesBetweenBothTries) {
  // Equal poses, t = 0.2: the face wins above 0.6 x 6.55^(0.07 / 0.2).
  EXPECT_NEAR(FaceSwap::FaceAlignmentFactor(0.2f, 0.0f, 0.27f), 1.1583f, 1e-3f);
  EXPECT_FALSE(FaceSwap::IsFaceAlignmentChosen(true, 0.2f, 0.0f, 0.27f, 1.15f, 1.0f));
  EXPECT_TRUE(FaceSwap::IsFaceAlignmentChosen(true, 0.2f, 0.0f, 0.27f, 1.17f, 1.0f));
  // A face seam of cost 0 always wins; costs never computed give ratio 0.
  EXPECT_TRUE(FaceSwap::IsFaceAlignmentChosen(true, 0.2f, 0.0f, 0.27f, 0.5f, 0.0f));
  EXPECT_FALSE(FaceSwap::IsFaceAlignmentChosen(true, 0.2f, 0.0f, 0.27f, kLargest, 1.0f));
  EXPECT_FALSE(FaceSwap::IsFaceAlignmentChosen(true, 0.2f, 0.0f, 0.27f, 5.0f, kLargest));
  // The image try skipped: the face.
  EXPECT_TRUE(FaceSwap::IsFaceAlignmentChosen(false, 0.5f, 0.0f, 0.27f, kLargest, kLargest));
  // At t = tLimit the factor is 0.6.
  EXPECT_NEAR(FaceSwap::FaceAlignmentFactor(0.27f, 0.0f, 0.27f), 0.6f, 1e-5f);
}

TEST(FaceSwapImageAlign, PoseDifferenceWidensTheAllowedOffset) {
  FaceInfo B, C;
  B.fFeatureRatio1 = 0.5f;
  C.fFeatureRatio1 = 0.68f;
  B.fFeatureRatio2 = C.fFeatureRatio2 = 1.0f;
  const float p = FaceSwap::PoseDifference(B, C);
  EXPECT_NEAR(p, 0.1f, 1e-5f);
  const float tLimit = FaceSwap::AllowedNoseOffset(p);
  EXPECT_NEAR(tLimit, 0.286f, 1e-5f);
  EXPECT_NEAR(FaceSwap::FaceAlignmentFactor(0.2f, p, tLimit), 2.536f, 2e-3f);
  // Differences within 0.08 and 0.15 count nothing.
  C.fFeatureRatio1 = 0.57f;
  C.fFeatureRatio2 = 0.86f;
  EXPECT_EQ(FaceSwap::PoseDifference(B, C), 0.0f);
}

TEST(FaceSwapImageAlign, NoseOffsetOverTheSmallestFaceSide) {
  FaceInfo B = MakeFace({60, 50}, 0, {0, 0});
  FaceInfo C = MakeFace({60, 50}, 0, {0, 0});
  const float H[9] = {1, 0, -8, 0, 1, 6, 0, 0, 1};  // C's nose maps 10 px away
  C.rcFace.width = 25;
  EXPECT_NEAR(FaceSwap::NoseOffset(B, C, H), 10.0f / 25.0f, 1e-5f);
  C.rcFace.height = 0;
  EXPECT_EQ(FaceSwap::NoseOffset(B, C, H), kInf);
  C.rcFace.height = 40;
  C.ptFeature[3].x = NAN;
  EXPECT_EQ(FaceSwap::NoseOffset(B, C, H), kInf);
}

TEST(FaceSwapImageAlign, ShrinkRectToMeetROI) {
  QvRect r{10, 10, 20, 20};
  FaceSwap::ShrinkRectToMeetROI(r, QvRect{25, 0, 100, 15});
  ExpectRect(r, QvRect{25, 10, 5, 5});
  QvRect d{0, 0, 10, 10};
  FaceSwap::ShrinkRectToMeetROI(d, QvRect{50, 50, 10, 10});
  EXPECT_EQ(d.width, 0);
  EXPECT_EQ(d.height, 0);
}

// ---- refinement pieces ----

TEST(FaceSwapImageAlign, BlockMatchFindsTheOffsetAndSkipsFlatPatches) {
  const QvImagePtr base = faceswaptest::Image(100, 100, 3, Texture);
  // W: the base moved so that its point (50, 50) shows the base's (52, 49).
  const QvImagePtr W = faceswaptest::Image(100, 100, 3, [](int x, int y, int c) { return Texture(x + 2, y - 1, c); });
  IA_FeaturePairInfo pair{};
  pair.point1 = QvPoint2D32f{50, 50};
  pair.point2 = QvPoint2D32f{50, 50};
  ASSERT_EQ(FaceSwap::RefineFeaturePairAtOriginalSize(base.get(), W.get(), pair, 4), 1);
  EXPECT_EQ(pair.point1.x, 52.0f);
  EXPECT_EQ(pair.point1.y, 49.0f);

  const QvImagePtr flat = faceswaptest::Image(100, 100, 3, [](int, int, int) { return 100; });
  IA_FeaturePairInfo still{};
  still.point1 = still.point2 = QvPoint2D32f{50, 50};
  EXPECT_EQ(FaceSwap::RefineFeaturePairAtOriginalSize(base.get(), flat.get(), still, 4), 0);
  EXPECT_EQ(still.point1.x, 50.0f);

  // A 17 x 17 image: the window is the patch, no position is scored, and the
  // point is kept as refined.
  const QvImagePtr tight = faceswaptest::Image(17, 17, 3, Texture);
  IA_FeaturePairInfo kept{};
  kept.point1 = kept.point2 = QvPoint2D32f{8, 8};
  EXPECT_EQ(FaceSwap::RefineFeaturePairAtOriginalSize(tight.get(), tight.get(), kept, 4), 1);
  EXPECT_EQ(kept.point1.x, 8.0f);
  EXPECT_EQ(kept.point1.y, 8.0f);
}

TEST(FaceSwapImageAlign, GreySmoothPatchReplicatesBordersAndRefusesEmptyRects) {
  const QvImagePtr image = faceswaptest::Image(30, 20, 3, [](int x, int, int c) { return c == 1 ? 10 * x : 0; });
  QvImage* out = nullptr;
  FaceSwap::GetLocalGreySmoothImage(image.get(), out, QvRect{0, 0, 0, 5});
  EXPECT_EQ(out, nullptr);
  FaceSwap::GetLocalGreySmoothImage(image.get(), out, QvRect{0, 0, 6, 4});
  ASSERT_NE(out, nullptr);
  QvImagePtr held(out);
  EXPECT_EQ(out->width, 6);
  EXPECT_EQ(out->height, 4);
  // Grey 0.587 G; at the left edge the replicated column keeps the ramp's
  // smoothed start below its unsmoothed neighbours on the right.
  const uint8_t* row = out->imageData + out->rowStride;
  for (int x = 1; x < 6; ++x) EXPECT_GE(row[x], row[x - 1]);
  EXPECT_NEAR(row[3], std::lround(0.587 * 30), 1);
}

// Images 0 (base) and 1 at original size 200 x 200, analysis 100 x 100.
struct RefineSession {
  Object s;
  QvImagePtr base, candidate, V;
  RefineSession() {
    TwoImages(*s.p, 200, 200, ImageScale{2, 2}, QvRect{80, 80, 40, 40});
    base = faceswaptest::Image(200, 200, 3, Texture);
    candidate = faceswaptest::Image(200, 200, 3, Texture);
    V = faceswaptest::Image(200, 200, 1, [](int, int, int) { return 255; });
  }
  // A match of features at analysis (x, y) in both images.
  void AddMatch(float x, float y) {
    SIFTFeature f{};
    f.fX = x;
    f.fY = y;
    f.nLocationType = 2;
    f.fLocationWeight = 1.0f;
    const int k = int(s->Images()[0].vecFeatures.size());
    s->Images()[0].vecFeatures.push_back(f);
    s->Images()[1].vecFeatures.push_back(f);
    s->Images()[0].vecMatchInfo[0].vecMatches.push_back(IA_FeatureMatchInfo{k, k});
  }
};

TEST(FaceSwapImageAlign, FeaturePairsNeedMarginsAndAWhollyValidWarp) {
  RefineSession r;
  r.AddMatch(2.5f, 50);   // 5 px from the left border at original size
  r.AddMatch(30, 30);     // its warp block holds one invalid pixel
  r.AddMatch(60, 40);     // kept
  r.V->imageData[ptrdiff_t(65) * r.V->rowStride + 52] = 0;
  std::vector<IA_FeaturePairInfo> pairs;
  ASSERT_TRUE(r.s->CollectFeaturePairAtOriginalSize(0, 1, kIdentity, r.V.get(), pairs));
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].point1.x, 120.0f);
  EXPECT_EQ(pairs[0].point1.y, 80.0f);
  EXPECT_EQ(pairs[0].point2.x, 120.0f);
  EXPECT_EQ(pairs[0].kind1, 2);
  // Without stored matches: nothing to refine.
  r.s->Images()[0].vecMatchInfo[0].vecMatches.clear();
  pairs.clear();
  EXPECT_FALSE(r.s->CollectFeaturePairAtOriginalSize(0, 1, kIdentity, r.V.get(), pairs));
}

TEST(FaceSwapImageAlign, RefinementNeedsAReducedAnalysisAndTwoImages) {
  RefineSession r;
  r.AddMatch(60, 40);
  const float H[9] = {1, 0, 3, 0, 1, 0, 0, 0, 1};
  float refined[9] = {};
  EXPECT_TRUE(r.s->RefineHomographyAtOriginalSize(0, 0, r.base.get(), 0, 0, r.candidate.get(), r.base.get(),
                                                  r.V.get(), H, refined));
  for (int k = 0; k < 9; ++k) EXPECT_EQ(refined[k], kIdentity[k]);
  r.s->Images()[0].scale = ImageScale{1, 1};
  EXPECT_FALSE(r.s->RefineHomographyAtOriginalSize(0, 0, r.base.get(), 1, 1, r.candidate.get(), r.base.get(),
                                                   r.V.get(), H, refined));
  for (int k = 0; k < 9; ++k) EXPECT_EQ(refined[k], H[k]);
  EXPECT_EQ(r.s->DumpCounter(), 0);
}

TEST(FaceSwapImageAlign, LocalFitNeedsThirtyInliersAndFifteenNearTheFace) {
  struct Case {
    int near, far;
    bool valid;
  };
  const Case cases[] = {{15, 14, false}, {14, 26, false}, {20, 20, true}};
  for (const Case& c : cases) {
    Object s;
    TwoImages(*s.p, 1600, 1200, ImageScale{1, 1}, QvRect{700, 500, 100, 100});
    // The face grown by twice its size: (500, 300) to (1000, 800).
    std::vector<IA_FeaturePairInfo> pairs;
    auto add = [&](float x, float y) {
      IA_FeaturePairInfo pair{};
      pair.point1 = QvPoint2D32f{x, y};
      pair.point2 = QvPoint2D32f{x + 3, y + 2};
      pair.weight1 = pair.weight2 = 1.0f;
      pairs.push_back(pair);
    };
    for (int k = 0; k < c.near; ++k) add(560.0f + 97.0f * float(k % 5), 340.0f + 101.0f * float(k / 5));
    for (int k = 0; k < c.far; ++k) add(1100.0f + 83.0f * float(k % 6), 60.0f + 211.0f * float(k / 6));
    std::vector<unsigned char> status(pairs.size(), 128);
    float H[9];
    std::memcpy(H, kIdentity, sizeof(H));
    EXPECT_EQ(s->GetLocalHomographyAtOriginalSize(0, 0, nullptr, 1, 1, nullptr, pairs, status.data(), nullptr, H),
              c.valid)
        << c.near << " " << c.far;
    if (!c.valid) continue;
    for (const IA_FeaturePairInfo& pair : pairs) {
      const QvPoint2D32f p = Map(H, pair.point1);
      EXPECT_NEAR(p.x, pair.point2.x, 1.3f);  // within the strict bound: the fit is the aligner's
      EXPECT_NEAR(p.y, pair.point2.y, 1.3f);
    }
    for (unsigned char v : status) EXPECT_EQ(v, 255);
  }
}

TEST(FaceSwapImageAlign, RefinementRematchesJitteredFeaturesAndDumps) {
  JitteredPair j;
  Object& s = j.s;
  char folder[] = "/tmp/faceswap_refine_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  s->SetDebugDumpFolder(folder);
  s->EnableDumpRefineAlignmentInfo(true);
  float refined[9] = {};
  ASSERT_TRUE(s->RefineHomographyAtOriginalSize(0, 0, j.base.get(), 1, 1, j.candidate.get(), j.W.get(), j.V.get(),
                                                j.H, refined));
  JitteredPair::ExpectTrueMove(refined);
  EXPECT_EQ(s->DumpCounter(), 1);
  ExpectRefineDumpsAndRemove(folder);
}

// ---- pastes ----

TEST(FaceSwapImageAlign, ProductionPasteUsesTheRefinedHomography) {
  JitteredPair j;
  FaceSwap& s = *j.s.p;
  s.SetWorkingSize(1);
  // Faces with feature points; the stored choice was the image alignment.
  for (int k = 0; k < 2; ++k) {
    FaceInfo& face = s.Faces()[size_t(k)];
    const FaceInfo drawn = MakeFace({200, 150}, 0, {k * 3.0f, k * 2.0f});
    std::copy(drawn.ptFeature, drawn.ptFeature + 7, face.ptFeature);
  }
  s.FaceAlignFallback() = false;
  s.CompositeFaces() = {0};
  QvImagePtr output = faceswaptest::Image(400, 300, 3, Texture);
  QvImagePtr labels = faceswaptest::Image(400, 300, 1, [](int, int, int) { return 0; });
  float H[9];
  std::memcpy(H, j.H, sizeof(H));
  ImageEqualizationMode mode = EQUALIZATION_NONE;
  ASSERT_EQ(s.AlignImageToCompositeFace(0, 0, j.base.get(), 1, 1, j.candidate.get(), j.candidate.get(), output.get(),
                                        H, false, labels.get(), mode, 0),
            S_OK);
  JitteredPair::ExpectTrueMove(H);
  EXPECT_FALSE(s.FaceAlignFallback());
  EXPECT_EQ(s.CompositeFaces().size(), 1u);
  // With the switch off the stored homography is used as it is.
  JitteredPair k;
  k.s->SetWorkingSize(1);
  k.s->SetRefineImageAlignment(false);
  QvImagePtr labels2 = faceswaptest::Image(400, 300, 1, [](int, int, int) { return 0; });
  std::memcpy(H, k.H, sizeof(H));
  ASSERT_EQ(k.s->AlignImageToCompositeFace(0, 0, k.base.get(), 1, 1, k.candidate.get(), k.candidate.get(),
                                           output.get(), H, false, labels2.get(), mode, 0),
            S_OK);
  EXPECT_EQ(std::memcmp(H, k.H, sizeof(H)), 0);
}

TEST(FaceSwapImageAlign, ImageModePasteWritesTheChosenHomography) {
  // Close noses: the image alignment alone.
  Session t({1, 0}, 0);
  float H[9];
  std::memcpy(H, kIdentity, sizeof(H));
  ASSERT_EQ(t.Align(H, true, true), S_OK);
  EXPECT_FALSE(t.s->FaceAlignFallback());
  // The local fit has no matches: the stored identity is the homography.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(H[k], kIdentity[k]);
  ASSERT_EQ(t.s->CompositeFaces().size(), 1u);
  EXPECT_EQ(t.s->CompositeFaces()[0], 2);
  // The bright nose came in one pixel beside the base nose.
  int count = 0;
  const QvPoint2D32f bright = BrightCentroid(t.output.get(), count);
  EXPECT_GT(count, 5);
  EXPECT_NEAR(bright.x, t.base.ptFeature[3].x + 1, 1.0);
  EXPECT_NEAR(bright.y, t.base.ptFeature[3].y, 1.0);
}

TEST(FaceSwapImageAlign, FarNoseFallsBackToTheFaceAlignment) {
  // A nose offset of (14, 9) over a side of 40: t about 0.42, beyond tLimit.
  Session t({14, 9}, 5);
  float H[9];
  std::memcpy(H, kIdentity, sizeof(H));
  ASSERT_EQ(t.Align(H, true, true), S_OK);
  EXPECT_TRUE(t.s->FaceAlignFallback());
  const QvPoint2D32f nose = Map(H, t.base.ptFeature[3]);
  EXPECT_NEAR(nose.x, t.candidate.ptFeature[3].x, 1e-3);
  EXPECT_NEAR(nose.y, t.candidate.ptFeature[3].y, 1e-3);
  int count = 0;
  const QvPoint2D32f bright = BrightCentroid(t.output.get(), count);
  EXPECT_NEAR(bright.x, t.base.ptFeature[3].x, 1.0);
  EXPECT_NEAR(bright.y, t.base.ptFeature[3].y, 1.0);
}

TEST(FaceSwapImageAlign, RefusedArgumentsWriteNothing) {
  Session t;
  float H[9] = {1, 0, 3, 0, 1, 4, 0, 0, 1};
  ImageEqualizationMode mode = EQUALIZATION_NONE;
  ImageInfo& b = t.s->Images()[0];
  ImageInfo& c = t.s->Images()[1];
  EXPECT_EQ(t.s->AlignImageToCompositeFace(0, 1, b.pScaledImage, 1, 1, c.pScaledImage, c.pPreviewImage,
                                           t.output.get(), H, true, t.labels.get(), mode, 0),
            E_FAIL);
  EXPECT_EQ(t.s->AlignImageToCompositeFace(0, 0, b.pScaledImage, 1, 1, c.pScaledImage, c.pPreviewImage,
                                           t.output.get(), H, true, nullptr, mode, 0),
            E_FAIL);
  EXPECT_EQ(t.s->DoAlignImageToCompositeFace(0, 0, b.pScaledImage, 1, 1, c.pScaledImage, c.pPreviewImage,
                                             t.output.get(), nullptr, H, nullptr, t.labels.get(), mode, 0),
            E_FAIL);
  EXPECT_EQ(H[2], 3.0f);
  EXPECT_EQ(t.s->CompositeFaces(), std::vector<int32_t>{0});
}

}  // namespace image_align_test
