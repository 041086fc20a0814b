// Image-mode alignment of a candidate face to the composite: the wide seam
// around both faces with the other composite faces kept, the nose-offset and
// pose test that may try the face homography instead, the choice by seam
// costs, and at original size the refined image homography.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/regaligner/RegFaceCommon.h"
#include "faceswap/engine/FaceSwap.h"
#include "faceswap/engine/FaceSwapAlignShared.h"
#include "faceswap/models/imagealignment/AffineTransform.h"

namespace yoska {

namespace imagealign_detail {

// Marks a seam cost that was not measured. Both costs in DoAlignImageToCompositeFace start at it,
// and IsFaceAlignmentChosen compares for equality with it, so the two must keep using the same
// value.
constexpr float kLargest = std::numeric_limits<float>::max();
constexpr float kNoseOffsetFloor = 0.07f;  // below it the image alignment alone is tried

}  // namespace imagealign_detail

// Replaces rect with its intersection with roi. The sums run in 64 bits because x + width may pass
// the int range. Rectangles that do not overlap end with width or height 0, never negative, which
// callers test for. Example: {10,10,50,50} against {40,0,100,30} gives x 40, y 10, w 60-40 = 20, h
// 30-10 = 20.
void FaceSwap::ShrinkRectToMeetROI(QvRect& rect, const QvRect& roi) {
  const int64_t x = std::max(rect.x, roi.x), y = std::max(rect.y, roi.y);
  const int64_t w = std::min(int64_t(rect.x) + rect.width, int64_t(roi.x) + roi.width) - x;
  const int64_t h = std::min(int64_t(rect.y) + rect.height, int64_t(roi.y) + roi.height) - y;
  rect = QvRect{int(x), int(y), int(w < 1 ? 0 : w), int(h < 1 ? 0 : h)};
}

// Carries the candidate's point 3 into the base image through Hinv and measures how far it lands
// from the base's own point 3. Dividing by the shortest side of the two face boxes makes the
// result independent of face size: 12 pixels with a shortest side of 100 give 0.12.
float FaceSwap::NoseOffset(const FaceInfo& base, const FaceInfo& candidate, const float* Hinv) {
  const QvPoint2D32f mapped = align_detail::Map(candidate.ptFeature[3], Hinv);
  const double d = align_detail::Length(base.ptFeature[3], mapped);
  const int side = std::min(std::min(base.rcFace.width, base.rcFace.height),
                            std::min(candidate.rcFace.width, candidate.rcFace.height));
  // A face without size, or points that are not finite, give no offset to
  // judge the image homography by: it counts as far off.
  if (side <= 0 || !std::isfinite(d)) return std::numeric_limits<float>::infinity();
  return float(d / double(side));
}

// Sums how far the two feature ratios differ beyond a tolerance of 0.08 and 0.15, so small
// differences count as the same pose. Differences of 0.10 and 0.25 give 0.02 + 0.10 = 0.12;
// differences within both tolerances give 0.
float FaceSwap::PoseDifference(const FaceInfo& base, const FaceInfo& candidate) {
  return std::max(std::fabs(base.fFeatureRatio1 - candidate.fFeatureRatio1) - 0.08f, 0.0f) +
         std::max(std::fabs(base.fFeatureRatio2 - candidate.fFeatureRatio2) - 0.15f, 0.0f);
}

// Picks the homographies to try; at least one flag is set on return. Outside working size 1 the
// image is tried alone up to the floor, both are tried above the floor up to tLimit, and the face
// alone beyond tLimit. An infinite offset from NoseOffset thus leads to the face alone whenever
// tLimit is finite.
void FaceSwap::ChooseAlignmentTries(float t, float tLimit, bool haveFaceHomography, bool& image, bool& face) const {
  image = true;
  face = false;
  // At working size 1 nothing is compared: exactly one try runs, decided by the flag that
  // DoAlignImageToCompositeFace sets when it chooses the face. haveFaceHomography is not looked at
  // here, so the caller has to handle a face try without a matrix.
  if (m_nWorkingSize == 1) {
    face = m_bFaceAlignFallback;
    image = !face;
  } else if (m_bCompositeModeAutoDecision && haveFaceHomography && t > imagealign_detail::kNoseOffsetFloor) {
    face = true;
    image = t <= tLimit;
  }
}

// How many times dearer than the face seam the image seam must be before the face wins. With p = 0
// it falls from 0.6 * 6.55 = 3.93 at the floor to 0.6 at tLimit, and p = 0.1 doubles it. The
// exponent divides by tLimit - floor; both alignments are tried only when floor < t <= tLimit,
// which keeps that divisor positive.
float FaceSwap::FaceAlignmentFactor(float t, float p, float tLimit) {
  const float floor = imagealign_detail::kNoseOffsetFloor;
  return 0.6f * (1.0f + p / 0.1f) * std::pow(6.55f, (tLimit - t) / (tLimit - floor));
}

bool FaceSwap::IsFaceAlignmentChosen(bool imageTried, float t, float p, float tLimit, float imageCost,
                                     float faceCost) {
  using imagealign_detail::kLargest;
  // With the face as the only try there is no image cost to compare, and the factor must not be
  // evaluated, since t may lie beyond tLimit or be infinite.
  if (!imageTried) return true;
  float r = 0.0f;
  // r stays 0 when either cost was not measured, and as the factor is positive the image then
  // wins. A face cost of 0 would divide by 0, so it counts as the largest ratio. Example: costs
  // 300 and 200 give 1.5, which beats the factor 0.6 at tLimit but not one of 3.93 near the floor.
  if (imageCost != kLargest && faceCost != kLargest) r = faceCost == 0.0f ? kLargest : imageCost / faceCost;
  return FaceAlignmentFactor(t, p, tLimit) < r;
}

// Draws the face region into labels, warps the candidate over that region and cuts the seam there.
// labels, W, V and roi are all written, so a caller comparing alternatives passes a copy of its
// labels. H leads from base to candidate and Hinv back; they must belong together. seamCost may be
// null.
void FaceSwap::CompositeFaceBasedOnImageAlign(QvImage* labels, const float* H, const float* Hinv,
                                              QvImage* workingBase, int baseImageIndex, int baseFaceIndex,
                                              QvImage* candidateWorking, int candidateImageIndex,
                                              int candidateFaceIndex, QvImage* W, QvImage* V, QvRect& roi,
                                              const FaceInfo& base, const FaceInfo& candidate,
                                              AffineTransform& transform, float* seamCost) {
  if (seamCost) *seamCost = 0.0f;
  roi = QvRect{0, 0, 0, 0};
  DrawAlphaMapAccordingToFaceInfo(Hinv, labels, roi, base.nFaceId, base.rcFace, candidate.rcFace);
  // An empty region has nothing to warp or cut; its seam cost stays 0.
  if (roi.width <= 0 || roi.height <= 0) return;
  CompositeInfo info =
      GetCompositeInfo(baseImageIndex, baseFaceIndex, candidateImageIndex, candidateFaceIndex, Hinv, workingBase, roi);
  info.bAdjustAlphaMask = true;
  // The warp has to come after the region is drawn, which sets roi, and before the seam search,
  // which takes W and V as input.
  transform.Transform(candidateWorking, W, V, H, &roi);
  ComputeBestSeamInScaleSize(labels, W, V, workingBase, roi, true, seamCost, &info);
}

// Runs the chosen tries on copies of labels, so that a losing try leaves no trace in the caller's
// labels, then copies the winner's region back and pastes with the winner's homography. faceH and
// chosenH may be null; the other pointers may not.
HRESULT FaceSwap::DoAlignImageToCompositeFace(int baseImageIndex, int baseFaceIndex, QvImage* workingBase,
                                              int candidateImageIndex, int candidateFaceIndex,
                                              QvImage* candidateWorking, QvImage* candidateOutput,
                                              QvImage* outputComposite, const float* imageH, const float* faceH,
                                              float* chosenH, QvImage* labels, ImageEqualizationMode& equalization,
                                              int restoreFaceIndex) {
  using namespace align_detail;
  using imagealign_detail::kLargest;
  if (!workingBase || !candidateWorking || !labels || !candidateOutput || !outputComposite || !imageH)
    return E_FAIL;
  // labels is indexed with the same pixel coordinates as the working base, and W and V are made to
  // that size too.
  if (workingBase->width != labels->width || workingBase->height != labels->height) return E_FAIL;
  const std::vector<FaceInfo>& faces = WorkingFaces();
  const int n = int(m_vecImages.size());
  // An index outside the images or faces would be read past their lists;
  // empty working images would make the output scales divide by 0.
  if (baseImageIndex < 0 || candidateImageIndex < 0 || baseImageIndex >= n || candidateImageIndex >= n ||
      baseFaceIndex < 0 || candidateFaceIndex < 0 || size_t(baseFaceIndex) >= faces.size() ||
      size_t(candidateFaceIndex) >= faces.size() || workingBase->width <= 0 || workingBase->height <= 0 ||
      candidateWorking->width <= 0 || candidateWorking->height <= 0)
    return E_FAIL;
  // Homographies that are not finite would warp and map nothing sensible;
  // a face homography that is not finite is not tried.
  if (!AllFinite(imageH)) return E_FAIL;
  if (faceH && !AllFinite(faceH)) faceH = nullptr;
  const FaceInfo base = faces[size_t(baseFaceIndex)];
  const FaceInfo candidate = faces[size_t(candidateFaceIndex)];
  float Hinv[9];
  engutil::MatrixInverse3x3(Hinv, imageH);

  const float t = NoseOffset(base, candidate, Hinv);
  const float p = PoseDifference(base, candidate);
  // The limit depends on the pose difference, so p has to be known first.
  const float tLimit = AllowedNoseOffset(p);
  bool tryImage = true, tryFace = false;
  ChooseAlignmentTries(t, tLimit, faceH != nullptr, tryImage, tryFace);
  // The stored fall-back without a face homography (none given, or not
  // finite): the face try would warp through a missing matrix.
  if (tryFace && !faceH) {
    tryFace = false;
    tryImage = true;
  }

  engutil::QvImagePtr W = NewImage(workingBase->width, workingBase->height, workingBase->channels);
  engutil::QvImagePtr V = NewImage(workingBase->width, workingBase->height, 1);
  // Without the warp buffers, or the label copies below, nothing can be
  // pasted: a failure, not a success that changed nothing.
  if (!W || !V) return E_FAIL;
  // Pixels that no warp writes hold a known 0 in both buffers.
  std::memset(W->imageData, 0, size_t(W->rowStride) * size_t(W->height));
  std::memset(V->imageData, 0, size_t(V->rowStride) * size_t(V->height));
  AffineTransform transform;
  float imageCost = kLargest, faceCost = kLargest;
  QvRect imageRoi{0, 0, 0, 0}, faceRoi{0, 0, 0, 0};
  engutil::QvImagePtr imageLabels, faceLabels;
  float faceInv[9];
  // A placeholder: the inverse is read only if the face is chosen, and by then the face try has
  // replaced it.
  std::memcpy(faceInv, kIdentity, sizeof(faceInv));
  if (tryImage) {
    imageLabels = CopyOf(labels);
    if (!imageLabels) return E_FAIL;
    CompositeFaceBasedOnImageAlign(imageLabels.get(), imageH, Hinv, workingBase, baseImageIndex, baseFaceIndex,
                                   candidateWorking, candidateImageIndex, candidateFaceIndex, W.get(), V.get(),
                                   imageRoi, base, candidate, transform, &imageCost);
  }
  // The face try reuses W and V and overwrites the image try's warp. That loses nothing, because
  // the image try's result is already held in imageLabels, imageRoi and imageCost.
  if (tryFace) {
    faceLabels = CopyOf(labels);
    if (!faceLabels) return E_FAIL;
    engutil::MatrixInverse3x3(faceInv, faceH);
    CompositeFaceBasedOnFaceAlign(faceLabels.get(), faceH, faceInv, candidateWorking, W.get(), V.get(), workingBase,
                                  faceRoi, base, candidate, transform, &faceCost);
  }

  // tryFace is tested first, so a face homography that was not tried, and may be null, can never
  // be chosen.
  const bool faceChosen = tryFace && IsFaceAlignmentChosen(tryImage, t, p, tLimit, imageCost, faceCost);
  float H[9], chosenInv[9];
  QvRect roi{0, 0, 0, 0};
  ImageCompositeMode mode = COMPOSITE_BY_IMAGE_ALIGNMENT;
  if (faceChosen) {
    // Remembered in the object: a later run at working size 1 reads it in ChooseAlignmentTries and
    // goes straight to the face alignment.
    m_bFaceAlignFallback = true;
    // An empty region has no labels to copy.
    if (faceRoi.width > 0 && faceRoi.height > 0) engutil::ippiROICopy(faceLabels.get(), labels, faceRoi);
    std::memcpy(H, faceH, sizeof(H));
    std::memcpy(chosenInv, faceInv, sizeof(chosenInv));
    roi = faceRoi;
    mode = COMPOSITE_BY_FACE_ALIGNMENT;
  } else {
    // An empty region has no labels to copy.
    if (imageRoi.width > 0 && imageRoi.height > 0) engutil::ippiROICopy(imageLabels.get(), labels, imageRoi);
    std::memcpy(H, imageH, sizeof(H));
    std::memcpy(chosenInv, Hinv, sizeof(chosenInv));
    roi = imageRoi;
    if (m_nWorkingSize == 1 && m_bRefineImageAlignment) {
      // The warp made for the seam covered only imageRoi, and the refinement takes W and V as
      // input, so the candidate is warped again with no region given.
      transform.Transform(candidateWorking, W.get(), V.get(), imageH, nullptr);
      float refined[9];
      if (RefineHomographyAtOriginalSize(baseImageIndex, baseFaceIndex, workingBase, candidateImageIndex,
                                         candidateFaceIndex, candidateWorking, W.get(), V.get(), imageH, refined) &&
          // A refined homography that is not finite would warp nothing
          // sensible: the unrefined one stays.
          AllFinite(refined)) {
        // labels already holds the seam cut with the unrefined homography. It is cleared because
        // the next call draws straight into it, and old labels outside the new region would
        // otherwise remain.
        std::memset(labels->imageData, 0, size_t(labels->rowStride) * size_t(labels->height));
        float refinedInv[9];
        engutil::MatrixInverse3x3(refinedInv, refined);
        // No cost is asked for, as the choice between image and face is already made. roi is
        // replaced by the region of the refined alignment.
        CompositeFaceBasedOnImageAlign(labels, refined, refinedInv, workingBase, baseImageIndex, baseFaceIndex,
                                       candidateWorking, candidateImageIndex, candidateFaceIndex, W.get(), V.get(),
                                       roi, base, candidate, transform, nullptr);
        std::memcpy(H, refined, sizeof(H));
      }
    }
  }
  // Written before the paste, so the caller has the chosen homography even if the paste fails.
  if (chosenH) std::memcpy(chosenH, H, sizeof(H));
  // The paste reads none of these four; the winning labels are already in labels. Resetting them
  // here frees their memory before the paste rather than after it.
  W.reset();
  V.reset();
  imageLabels.reset();
  faceLabels.reset();
  return PasteAtOutputSize(baseImageIndex, baseFaceIndex, workingBase, candidateImageIndex, candidateFaceIndex,
                           candidateWorking, candidateOutput, outputComposite, H, chosenInv, roi, labels,
                           equalization, mode, restoreFaceIndex);
}

// homography serves both ways: it is the input when computeHomography is false, and it is handed
// to FinishAlignment with the chosen matrix at the end.
HRESULT FaceSwap::AlignImageToCompositeFace(int baseImageIndex, int baseFaceIndex, QvImage* workingBase,
                                            int candidateImageIndex, int candidateFaceIndex,
                                            QvImage* candidateWorking, QvImage* candidateOutput,
                                            QvImage* outputComposite, float* homography, bool computeHomography,
                                            QvImage* labels, ImageEqualizationMode& equalization,
                                            int restoreFaceIndex) {
  if (!CheckAlignmentArguments(baseImageIndex, baseFaceIndex, workingBase, candidateImageIndex, candidateFaceIndex,
                               candidateWorking, homography, labels))
    return E_FAIL;
  float imageH[9], faceH[9], chosen[9];
  if (computeHomography) {
    GetHomographyInFaceMode(imageH, faceH, baseImageIndex, baseFaceIndex, candidateImageIndex, candidateFaceIndex);
  } else {
    // The caller's one matrix stands for both alignments, so if both are tried they warp by the
    // same mapping and differ only in how region and seam are made.
    std::memcpy(imageH, homography, sizeof(imageH));
    std::memcpy(faceH, homography, sizeof(faceH));
  }
  const HRESULT result = DoAlignImageToCompositeFace(baseImageIndex, baseFaceIndex, workingBase, candidateImageIndex,
                                                     candidateFaceIndex, candidateWorking, candidateOutput,
                                                     outputComposite, imageH, faceH, chosen, labels, equalization,
                                                     restoreFaceIndex);
  return FinishAlignment(result, chosen, homography);
}

}  // namespace yoska
