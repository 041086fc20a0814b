// Face-mode alignment on the engine object with session records filled by
// hand: the argument checks, the eye-line and nose correction and the pure
// similarity decision on synthetic feature points, the local regions, the
// seam scale, the scale conversion, the stored and recomputed pair match,
// the local fit of given matches, and a paste of a tilted, moved face.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engutil/image/QvImage.h"
#include "faceswap/models/imagealignment/AffineTransform.h"
#include "faceswap/models/imagealignment/ImageAligner.h"
#include "faceswap/engine/FaceSwap.h"
#include "faceswap/tests/ChannelImage.h"
#include "AlignSession.h"
#include "SwapObject.h"

namespace face_align_test {

using namespace yoska;
using engutil::QvImagePtr;
using engutil::QvSize;
using swap_object::Object;
using namespace align_session;

// ---- face correction ----

TEST(FaceSwapFaceAlign, EyeLineTurnedOntoTheCandidateAndNoseMovedOntoIt) {
  Object s;
  const FaceInfo B = MakeFace({60, 50}, 0, {0, 0});
  const FaceInfo C = MakeFace({60, 50}, 10, {6, 3});
  const float H[9] = {1, 0, 2, 0, 1, -1, 0, 0, 1};  // the image homography: a small shift only
  float out[9];
  s->RefineHomographyByFace(B, C, H, out);
  EXPECT_NEAR(Direction(Map(out, B.ptFeature[0]), Map(out, B.ptFeature[1])),
              Direction(C.ptFeature[0], C.ptFeature[1]), 1e-5);
  const QvPoint2D32f nose = Map(out, B.ptFeature[3]);
  EXPECT_NEAR(nose.x, C.ptFeature[3].x, 1e-4);
  EXPECT_NEAR(nose.y, C.ptFeature[3].y, 1e-4);
  EXPECT_FALSE(s->UsePureFaceHomography());

  // Without the turn: the image homography moved by the nose offset alone.
  s->EnableAlignFaceThroughRotation(false);
  s->RefineHomographyByFace(B, C, H, out);
  const QvPoint2D32f mapped = Map(H, B.ptFeature[3]);
  const float moved[9] = {1, 0, 2 + C.ptFeature[3].x - mapped.x, 0, 1, -1 + C.ptFeature[3].y - mapped.y, 0, 0, 1};
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(out[k], moved[k], 1e-4) << k;
}

TEST(FaceSwapFaceAlign, EyeDistanceRatioDecidesThePureSimilarity) {
  struct Case {
    float scale;  // the image homography's scale of the base eye distance
    bool pure;
  };
  const Case cases[] = {{1.3f, true}, {1.0f / 1.3f, true}, {1.2f, false}, {1.0f / 1.2f, false}};
  for (const Case& c : cases) {
    Object s;
    const FaceInfo B = MakeFace({60, 50}, 0, {0, 0});
    const FaceInfo C = MakeFace({60, 50}, 4, {3, 2});
    const float H[9] = {c.scale, 0, 0, 0, c.scale, 0, 0, 0, 1};
    float out[9];
    s->RefineHomographyByFace(B, C, H, out);
    EXPECT_EQ(s->UsePureFaceHomography(), c.pure) << c.scale;
    if (!c.pure) continue;
    // The similarity puts both base eyes and the nose onto the candidate's.
    for (int k : {0, 1, 3}) {
      const QvPoint2D32f p = Map(out, B.ptFeature[k]);
      EXPECT_NEAR(p.x, C.ptFeature[k].x, 1e-3) << c.scale << " point " << k;
      EXPECT_NEAR(p.y, C.ptFeature[k].y, 1e-3) << c.scale << " point " << k;
    }
  }
}

TEST(FaceSwapFaceAlign, OriginalSizeReplaysTheStoredDecision) {
  Object s;
  s->SetWorkingSize(1);
  s->UsePureFaceHomography() = true;
  // Ratio 1.0, but twice the eye distance in the candidate face: only the
  // pure similarity scales the base eyes onto them.
  const FaceInfo B = MakeFace({60, 50}, 0, {0, 0});
  const FaceInfo C = MakeFace({60, 50}, 0, {0, 0}, 2.0f);
  const float H[9] = {2, 0, 0, 0, 2, 0, 0, 0, 1};
  float out[9];
  s->RefineHomographyByFace(B, C, H, out);
  EXPECT_TRUE(s->UsePureFaceHomography());
  EXPECT_NEAR(Distance(Map(out, B.ptFeature[0]), Map(out, B.ptFeature[1])), 40.0, 1e-3);
  const QvPoint2D32f nose = Map(out, B.ptFeature[3]);
  EXPECT_NEAR(nose.x, C.ptFeature[3].x, 1e-3);
  EXPECT_NEAR(nose.y, C.ptFeature[3].y, 1e-3);
}

TEST(FaceSwapFaceAlign, CoincidingEyesGiveTheNoseTranslationAlone) {
  Object s;
  FaceInfo B = MakeFace({60, 50}, 0, {0, 0});
  B.ptFeature[1] = B.ptFeature[0];
  const FaceInfo C = MakeFace({60, 50}, 10, {6, 3});
  for (bool stored : {false, true}) {
    s->SetWorkingSize(stored ? 1 : 0);
    s->UsePureFaceHomography() = stored;
    float out[9];
    s->RefineHomographyByFace(B, C, kIdentity, out);
    const float moved[9] = {1, 0, C.ptFeature[3].x - B.ptFeature[3].x, 0, 1, C.ptFeature[3].y - B.ptFeature[3].y,
                            0, 0, 1};
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(out[k], moved[k], 1e-4) << stored << " " << k;
  }
}

// ---- regions, seam scale, scale conversion ----

TEST(FaceSwapFaceAlign, LocalRegionsAreEqualAndAtLeast150) {
  QvRect a, b;
  FaceSwap::DetermineLocalAlignmentROI(a, b, QvSize{800, 600}, QvSize{800, 600}, QvRect{400, 300, 10, 10},
                                       QvRect{200, 100, 10, 10});
  EXPECT_EQ(a.width, 150);
  EXPECT_EQ(a.height, 150);
  EXPECT_EQ(b.width, 150);
  EXPECT_EQ(b.height, 150);
  // Grown by 3 widths either side, so the face sits at the region's middle.
  EXPECT_EQ(a.x, 400 - 30 - 40);
  // A target wider than the image: the whole image width.
  FaceSwap::DetermineLocalAlignmentROI(a, b, QvSize{120, 600}, QvSize{800, 600}, QvRect{50, 300, 10, 10},
                                       QvRect{400, 100, 60, 10});
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.width, 120);
  EXPECT_EQ(b.width, 420);
}

TEST(FaceSwapFaceAlign, SeamScaleBringsTheShorterSideTo200) {
  Object s;
  EXPECT_EQ(s->ComputeBestSeamInScaleSize(nullptr, nullptr, nullptr, nullptr, QvRect{0, 0, 200, 400}, false,
                                          nullptr, nullptr),
            1.0f);
  EXPECT_FLOAT_EQ(s->ComputeBestSeamInScaleSize(nullptr, nullptr, nullptr, nullptr, QvRect{0, 0, 400, 300}, false,
                                                nullptr, nullptr),
                  200.0f / 300.0f);
}

TEST(FaceSwapFaceAlign, RescaleHomography) {
  Object s;
  float H[9] = {1, 0, 10, 0, 1, 0, 0, 0, 1};
  s->RescaleHomography(H, ImageScale{5, 5}, ImageScale{5, 5});
  const float moved[9] = {1, 0, 50, 0, 1, 0, 0, 0, 1};
  for (int k = 0; k < 9; ++k) EXPECT_FLOAT_EQ(H[k], moved[k]) << k;
  float I[9];
  std::memcpy(I, kIdentity, sizeof(I));
  s->RescaleHomography(I, ImageScale{2, 2}, ImageScale{4, 4});
  const float doubled[9] = {2, 0, 0, 0, 2, 0, 0, 0, 1};
  for (int k = 0; k < 9; ++k) EXPECT_FLOAT_EQ(I[k], doubled[k]) << k;
}

// ---- a two-image session ----

TEST(FaceSwapFaceAlign, RefusedArgumentsWriteNothing) {
  Session t;
  const QvImagePtr before = faceswaptest::Image(kWidth, kHeight, 3, [&](int x, int y, int c) {
    return t.output->imageData[ptrdiff_t(y) * t.output->rowStride + 3 * x + c];
  });
  const QvImagePtr small = faceswaptest::Image(kWidth - 1, kHeight, 1, [](int, int, int) { return 7; });
  ImageEqualizationMode mode = EQUALIZATION_NONE;
  float H[9] = {1, 0, 3, 0, 1, 4, 0, 0, 1};
  ImageInfo& b = t.s->Images()[0];
  ImageInfo& c = t.s->Images()[1];
  auto align = [&](QvImage* working, QvImage* mask, float* h, int baseFace, int candidateFace) {
    return t.s->AlignFaceToCompositeFace(0, baseFace, working, 1, candidateFace, c.pScaledImage, c.pPreviewImage,
                                         t.output.get(), h, true, mask, mode, 0);
  };
  EXPECT_EQ(align(nullptr, t.labels.get(), H, 0, 1), E_FAIL);
  EXPECT_EQ(align(b.pScaledImage, nullptr, H, 0, 1), E_FAIL);
  EXPECT_EQ(align(b.pScaledImage, t.labels.get(), nullptr, 0, 1), E_FAIL);
  EXPECT_EQ(align(b.pScaledImage, small.get(), H, 0, 1), E_FAIL);
  EXPECT_EQ(align(b.pScaledImage, t.labels.get(), H, 1, 1), E_FAIL);  // the base face is of image 1
  EXPECT_EQ(align(b.pScaledImage, t.labels.get(), H, 0, 0), E_FAIL);  // the candidate face is of image 0
  EXPECT_EQ(align(b.pScaledImage, t.labels.get(), H, 0, 5), E_FAIL);  // no such face
  // A face homography that is not finite.
  float broken[9] = {1, 0, NAN, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(t.s->AlignFaceToCompositeFace(0, 0, b.pScaledImage, 1, 1, c.pScaledImage, c.pPreviewImage,
                                          t.output.get(), broken, false, t.labels.get(), mode, 0),
            E_FAIL);
  const float expected[9] = {1, 0, 3, 0, 1, 4, 0, 0, 1};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(H[k], expected[k]);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) ASSERT_EQ(t.labels->imageData[ptrdiff_t(y) * t.labels->rowStride + x], 7);
  EXPECT_TRUE(SamePixels(before.get(), t.output.get()));
  EXPECT_EQ(t.s->CompositeFaces(), std::vector<int32_t>{0});
}

TEST(FaceSwapFaceAlign, TiltedMovedFaceIsPastedOntoTheBaseFace) {
  Session t;
  const int32_t open[4] = {0, 0, 1, 1};
  t.s->SetManualEditIndices(open);
  float H[9];
  std::memcpy(H, kIdentity, sizeof(H));
  ASSERT_EQ(t.Align(H, true), S_OK);

  // The face homography maps the base nose onto the candidate's.
  const QvPoint2D32f nose = Map(H, t.base.ptFeature[3]);
  EXPECT_NEAR(nose.x, t.candidate.ptFeature[3].x, 1e-3);
  EXPECT_NEAR(nose.y, t.candidate.ptFeature[3].y, 1e-3);
  // The candidate's bright nose now sits on the base nose in the composite.
  int count = 0;
  const QvPoint2D32f bright = BrightCentroid(t.output.get(), count);
  EXPECT_GT(count, 5);
  EXPECT_NEAR(bright.x, t.base.ptFeature[3].x, 1.0);
  EXPECT_NEAR(bright.y, t.base.ptFeature[3].y, 1.0);

  // The composite's faces: the replaced face gone, the pasted one added
  // with a fresh id near the base face.
  const std::vector<FaceInfo>& faces = t.s->PreviewFaces();
  ASSERT_EQ(t.s->CompositeFaces().size(), 1u);
  const FaceInfo& pasted = faces[size_t(t.s->CompositeFaces()[0])];
  EXPECT_EQ(t.s->CompositeFaces()[0], 2);
  EXPECT_NE(pasted.nFaceId, faces[0].nFaceId);
  EXPECT_NE(pasted.nFaceId, faces[1].nFaceId);
  EXPECT_EQ(pasted.nImageId, t.s->Images()[0].nImageId);
  EXPECT_NEAR(pasted.ptFeature[3].x, t.base.ptFeature[3].x, 1e-3);
  EXPECT_NEAR(pasted.ptFeature[3].y, t.base.ptFeature[3].y, 1e-3);
  // The labels hold the cut inside the region, 0 or 255.
  int replaced = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) replaced += t.labels->imageData[ptrdiff_t(y) * t.labels->rowStride + x] == 255;
  EXPECT_GT(replaced, 100);
  // Success closes the manual edit.
  int32_t indices[4];
  t.s->ManualEditIndices(indices);
  for (int32_t v : indices) EXPECT_EQ(v, -1);
}

TEST(FaceSwapFaceAlign, CallersHomographyIsUsedAndReturnedUnchanged) {
  // The candidate face is the base face moved by (6, 3), untilted.
  Session u({6, 3}, 0);
  const float H[9] = {1, 0, 6, 0, 1, 3, 0, 0, 1};
  float given[9];
  std::memcpy(given, H, sizeof(given));
  ASSERT_EQ(u.Align(given, false), S_OK);
  EXPECT_EQ(std::memcmp(given, H, sizeof(H)), 0);
  int count = 0;
  const QvPoint2D32f bright = BrightCentroid(u.output.get(), count);
  EXPECT_NEAR(bright.x, u.base.ptFeature[3].x, 1.0);
  EXPECT_NEAR(bright.y, u.base.ptFeature[3].y, 1.0);
}

TEST(FaceSwapFaceAlign, PairMatchIsRecomputedOnceAndStored) {
  Session t;
  for (ImageInfo& image : t.s->Images()) image.vecMatchInfo[1].bFeatureAligned = false;
  int calls = 0;
  t.s->SetPairAlignFunction([&](ImageAligner&, int a, int b, float* H, const std::vector<IA_FeatureMatchInfo>* m,
                                std::vector<IA_FeatureMatchInfo>* inliers, const QvPoint2D32f*) {
    ++calls;
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(m, nullptr);
    const float t4[9] = {1, 0, 4, 0, 1, -2, 0, 0, 1};
    std::memcpy(H, t4, sizeof(t4));
    if (inliers) inliers->assign(3, IA_FeatureMatchInfo{0, 0});
    return 0;
  });
  float imageH[9], faceH[9];
  // Base image 1, candidate image 0: the pair is stored in image 0's entry.
  t.s->GetHomographyInFaceMode(imageH, faceH, 1, 1, 0, 0);
  t.s->GetHomographyInFaceMode(imageH, faceH, 1, 1, 0, 0);
  EXPECT_EQ(calls, 1);
  const ImageMatchInfo& forward = t.s->Images()[0].vecMatchInfo[1];
  const ImageMatchInfo& backward = t.s->Images()[1].vecMatchInfo[1];
  EXPECT_TRUE(forward.bFeatureAligned);
  EXPECT_TRUE(backward.bFeatureAligned);
  EXPECT_EQ(forward.vecMatches.size(), 3u);
  EXPECT_TRUE(backward.vecMatches.empty());
  EXPECT_FLOAT_EQ(forward.fHomography[2], 4.0f);
  EXPECT_FLOAT_EQ(backward.fHomography[2], -4.0f);
  EXPECT_FLOAT_EQ(backward.fHomography[5], 2.0f);
  // Too few matches for a local fit: the stored match is the image homography.
  EXPECT_FLOAT_EQ(imageH[2], -4.0f);
  EXPECT_FLOAT_EQ(imageH[5], 2.0f);
}

TEST(FaceSwapFaceAlign, LocalHomographyFromGivenMatchesMapsBaseToCandidate) {
  Session t;
  // Features of image 0 on a grid, image 1's the same points moved by
  // (-5, -2); matches (k, k) stored in image 0's entry.
  ImageInfo& first = t.s->Images()[0];
  ImageInfo& second = t.s->Images()[1];
  first.vecMatchInfo[1].vecMatches.clear();
  for (int k = 0; k < 60; ++k) {
    SIFTFeature f{};
    f.fX = 10.0f + 14.0f * float(k % 10) + float(k % 3);
    f.fY = 8.0f + 20.0f * float(k / 10) + float(k % 4);
    f.fLocationWeight = 1.0f;
    SIFTFeature g = f;
    g.fX -= 5.0f;
    g.fY -= 2.0f;
    first.vecFeatures.push_back(f);
    second.vecFeatures.push_back(g);
    first.vecMatchInfo[1].vecMatches.push_back(IA_FeatureMatchInfo{k, k});
  }
  // Base image 0 (lower index): image 0 to image 1 as fitted.
  float H[9] = {};
  ASSERT_TRUE(t.s->GetLocalHomography(0, 0, 1, 1, H));
  EXPECT_NEAR(Map(H, {50, 40}).x, 45.0f, 0.05f);
  EXPECT_NEAR(Map(H, {50, 40}).y, 38.0f, 0.05f);
  // Base image 1 (higher index): the fit inverted, still base to candidate.
  ASSERT_TRUE(t.s->GetLocalHomography(1, 1, 0, 0, H));
  EXPECT_NEAR(Map(H, {50, 40}).x, 55.0f, 0.05f);
  EXPECT_NEAR(Map(H, {50, 40}).y, 42.0f, 0.05f);
  // Without the pair's entry there is nothing to fit.
  first.vecMatchInfo.pop_back();
  EXPECT_FALSE(t.s->GetLocalHomography(0, 0, 1, 1, H));
}

TEST(FaceSwapFaceAlign, AlignmentBoxOfAPastedFaceIsInAnalysisPixels) {
  Session t;
  ImageInfo& image = t.s->Images()[0];
  image.nWidth = 2 * kWidth;
  image.nHeight = 2 * kHeight;
  FaceInfo pasted = t.s->PreviewFaces()[1];
  pasted.nImageId = image.nImageId;
  pasted.rcFace = QvRect{30, 20, 41, 40};
  pasted.nFaceKind = 2;
  t.s->PreviewFaces().push_back(pasted);
  pasted.rcFace = QvRect{60, 40, 82, 80};
  t.s->Faces().push_back(pasted);
  AlignmentFaceInfo box{QvRect{0, 0, 0, 0}, 1};
  ASSERT_TRUE(t.s->GetAlignmentFaceInfoByFaceIndex(image, 2, box));
  ExpectRect(box.rect, QvRect{30, 20, 41, 40});
  EXPECT_EQ(box.faceKind, 2);
  t.s->SetWorkingSize(1);
  ASSERT_TRUE(t.s->GetAlignmentFaceInfoByFaceIndex(image, 2, box));
  ExpectRect(box.rect, QvRect{30, 20, 41, 40});
  // A face of another image, and one of the image's own list.
  EXPECT_FALSE(t.s->GetAlignmentFaceInfoByFaceIndex(image, 1, box));
  ASSERT_TRUE(t.s->GetAlignmentFaceInfoByFaceIndex(image, 0, box));
  ExpectRect(box.rect, t.base.rcFace);
}

}  // namespace face_align_test
