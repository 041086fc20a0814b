// Face-mode alignment of a candidate face to the composite: the image
// homography (stored or recomputed whole-image match, or the local one of
// the regions around the two faces), its correction by the eyes and nose,
// the reduced seam around both faces and the paste at output size. Also the
// scale conversion of homographies and the local regions of a face pair.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/regaligner/RegFaceCommon.h"
#include "faceswap/engine/FaceSwap.h"
#include "faceswap/engine/FaceSwapAlignShared.h"
#include "faceswap/models/imagealignment/AffineTransform.h"
#include "faceswap/models/imagealignment/ImageAligner.h"

namespace yoska {

using engutil::QvImagePtr;
using engutil::QvSize;
using engutil::TqMatrix;

namespace facealign_detail {

// Lays a candidate face into the composite through one homography from base to candidate pixels.
// SwapSingleFace clears the labels and picks the mode; in face mode AlignFaceToCompositeFace
// checks the arguments, computes or takes over the matrix, and DoAlignFaceToCompositeFace cuts the
// seam at working size and pastes at output size. Matrices stored with the images are in analysis
// pixels and must be rescaled before they meet faces in original pixels. The label image carries
// the seam to the paste, and m_bUsePureFaceHomography carries a decision from one working size to
// the other.
constexpr int kNearest = 1;
constexpr float kPureFaceRatio = 1.21f;  // eye-distance ratio beyond which the face is fitted alone
constexpr int kMinRegionSide = 150;      // smallest side of a local alignment region

}  // namespace facealign_detail

// Gives the image at its analysis size. With zeroWhenMissing an image that cannot be fetched still
// yields a black buffer, although the result is false. The caller therefore has to release
// `reduced` whatever is returned.
bool FaceSwap::RequestReducedImage(const ImageInfo& image, QvImage*& reduced, bool zeroWhenMissing) {
  reduced = nullptr;
  // An image never analysed has no analysis size to make a buffer of.
  if (image.nScaledWidth <= 0 || image.nScaledHeight <= 0) return false;
  QvImage* full = nullptr;
  const bool fetched = RequestImage(image.strPath.c_str(), full);
  if (fetched || zeroWhenMissing) {
    reduced = engutil::qvCreateImage(QvSize{image.nScaledWidth, image.nScaledHeight}, 8, 3);
    if (reduced) {
      // Cleared first, so the buffer has defined content when there is no picture to resize into
      // it.
      std::memset(reduced->imageData, 0, size_t(reduced->rowStride) * size_t(reduced->height));
      if (fetched) engutil::ippiResize(full, reduced, IPPI_INTER_LINEAR);
    }
  }
  qvReleaseImage(&full);
  return fetched && reduced;
}

// Converts a homography in place from one pair of pixel sizes to another: undo the scale of the
// start image, apply H, then apply the scale of the target image. With scales 4 and 2 and an H
// that shifts x by 10, x = 40 becomes 10, then 20, then 40. The scales in `from` must not be 0, as
// they are divided by.
void FaceSwap::RescaleHomography(float* H, const ImageScale& from, const ImageScale& to) const {
  using namespace facealign_detail;
  using namespace align_detail;
  // A missing matrix would be read and written through null.
  if (!H) return;
  const float sTo[9] = {to.fScaleX, 0, 0, 0, to.fScaleY, 0, 0, 0, 1};
  const float sFromInv[9] = {1.0f / from.fScaleX, 0, 0, 0, 1.0f / from.fScaleY, 0, 0, 0, 1};
  MatrixToHomography(Matrix(sTo) * Matrix(H) * Matrix(sFromInv), H);
}

// Builds the rotation that turns the direction a1 to a2 into the direction b1 to b2. It turns
// about the origin, so a point such as the nose moves too; the callers put it back with a
// translation afterwards.
void FaceSwap::GetRotateMatrixByEyes(TqMatrix<float>& out, const QvPoint2D32f& a1, const QvPoint2D32f& a2,
                                     const QvPoint2D32f& b1, const QvPoint2D32f& b2) {
  using namespace facealign_detail;
  using namespace align_detail;
  out.Alloc(3, 3);
  // No storage to be had: nothing to write the turn into.
  if (!out.m_pData) return;
  // The identity goes in first, so the early return below still leaves a usable matrix.
  HomographyToMatrix(kIdentity, out);
  const double la = Length(a1, a2), lb = Length(b1, b2);
  // Coinciding eyes give no direction: no turn.
  if (!(la > 0.0) || !(lb > 0.0) || !std::isfinite(la) || !std::isfinite(lb)) return;
  const double ux = (double(a2.x) - a1.x) / la, uy = (double(a2.y) - a1.y) / la;
  const double vx = (double(b2.x) - b1.x) / lb, vy = (double(b2.y) - b1.y) / lb;
  // Rounding can take the dot product of two unit vectors slightly past 1, where acos gives NaN
  // and would spoil the whole matrix; hence the clamp.
  double a = std::acos(std::clamp(ux * vx + uy * vy, -1.0, 1.0));
  // acos gives only the size of the angle, and the sign of the cross product gives its sense. From
  // (1, 0) to (0, 1) the cross product is 1, the angle stays at +90 degrees, and the matrix takes
  // the first direction to the second.
  if (ux * vy - vx * uy < 0.0) a = -a;
  const float c = float(std::cos(a)), s = float(std::sin(a));
  const float r[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
  HomographyToMatrix(r, out);
}

// Maps the points in place; a missing list or matrix leaves everything as it is.
void FaceSwap::PointListAffineTranform(QvPoint2D32f* points, int count, const float* H) {
  if (!points || !H) return;
  for (int i = 0; i < count; ++i) points[i] = align_detail::Map(points[i], H);
}

// Moves only the centre of the rectangle through H and lays a rectangle of the given size around
// it, so scale and turn in H do not alter its sides. Centres are counted between pixel middles: x
// = 10 with width 5 has its centre at 12, and under the identity a width of 3 then starts at 11.
void FaceSwap::TransformRectToFixedSize(const QvRect& r, const float* H, QvRect& out, const QvSize& size) {
  const QvPoint2D32f centre{float(r.x) + float(r.width - 1) * 0.5f, float(r.y) + float(r.height - 1) * 0.5f};
  const QvPoint2D32f c = align_detail::Map(centre, H);
  out = QvRect{int(std::lround(c.x - float(size.width - 1) * 0.5f)),
               int(std::lround(c.y - float(size.height - 1) * 0.5f)), size.width, size.height};
}

// Returns 0 for a missing image or unequal channel counts, otherwise 1. An algorithm value outside
// 1 to 3 leaves dst as it was and still returns 1.
int FaceSwap::ResizeImage(QvImage* src, QvImage* dst, engutil::Ambrel_Resize_Algorithm algorithm) {
  if (!src || !dst || src->channels != dst->channels) return 0;
  const int a = int(algorithm);
  const int mode = a == 1 ? IPPI_INTER_LINEAR : a == 2 ? IPPI_INTER_SUPER : a == 3 ? IPPI_INTER_NN : 0;
  if (mode) engutil::ippiResize(src, dst, mode);
  return 1;
}

QvRect FaceSwap::ExpandROIToTargetSize(const QvRect& rect, int width, int height, const QvSize& size) {
  // A rectangle already wide or high enough is not shrunk. An odd shortfall puts the extra pixel
  // on the far side: 5 missing columns become 2 before and 3 after.
  const int dx = std::max(width - rect.width, 0), dy = std::max(height - rect.height, 0);
  return engutil::qvEnlargeROI(rect, size, dx / 2, dy / 2, dx - dx / 2, dy - dy / 2, true);
}

// Chooses the two regions in which a face pair is matched. Each face is enlarged within its own
// image, then both are grown toward one shared size. Enlarged faces of 120 x 200 and 90 x 260
// share the target 150 x 260, the width coming from the minimum side.
void FaceSwap::DetermineLocalAlignmentROI(QvRect& roi1, QvRect& roi2, const QvSize& size1, const QvSize& size2,
                                          const QvRect& rect1, const QvRect& rect2) {
  using namespace facealign_detail;
  using namespace align_detail;
  const QvRect a = engutil::qvEnlargeROI(rect1, size1, 3.0f, 3.0f, 3.0f, 1.5f, false);
  const QvRect b = engutil::qvEnlargeROI(rect2, size2, 3.0f, 3.0f, 3.0f, 1.5f, false);
  const int width = std::max(std::max(a.width, b.width), kMinRegionSide);
  const int height = std::max(std::max(a.height, b.height), kMinRegionSide);
  roi1 = ExpandROIToTargetSize(a, width, height, size1);
  roi2 = ExpandROIToTargetSize(b, width, height, size2);
}

// Finds the box of a face in analysis pixels, first among the faces analysed with the image, then
// among the working faces. The second path sets the rectangle and, for kinds 0 to 2, the kind, so
// the caller must give `out` defaults beforehand. False means the face has no box in this image.
bool FaceSwap::GetAlignmentFaceInfoByFaceIndex(const ImageInfo& image, int faceIndex, AlignmentFaceInfo& out) const {
  const auto it = std::find(image.vecFaceIndex.begin(), image.vecFaceIndex.end(), faceIndex);
  if (it != image.vecFaceIndex.end()) {
    // vecFaceIndex and vecAlignFaces run in parallel: the position of the index in the first is
    // the position of the box in the second.
    const size_t k = size_t(it - image.vecFaceIndex.begin());
    // Fewer boxes than faces (an analysis cut short): the box would be read past the list.
    if (k >= image.vecAlignFaces.size()) return false;
    out = image.vecAlignFaces[k];
    return true;
  }
  // A face pasted into the composite: its rectangle in analysis pixels,
  // from the preview list as it stands, or from the original-size list
  // scaled down.
  const std::vector<FaceInfo>& faces = WorkingFaces();
  if (faceIndex < 0 || size_t(faceIndex) >= faces.size()) return false;
  const FaceInfo& face = faces[size_t(faceIndex)];
  // A working face that belongs to another image would give a rectangle in the wrong picture's
  // coordinates.
  if (face.nImageId != image.nImageId) return false;
  QvRect r = face.rcFace;
  if (m_nWorkingSize == 1) {
    // Without the original size the factors would divide by 0.
    if (image.nWidth <= 0 || image.nHeight <= 0) return false;
    // Original pixels to analysis pixels: an image 4000 wide analysed at 1000 has fx = 0.25, and x
    // = 400 becomes 100.
    const double fx = double(image.nScaledWidth) / double(image.nWidth);
    const double fy = double(image.nScaledHeight) / double(image.nHeight);
    r = QvRect{int(std::lround(r.x * fx)), int(std::lround(r.y * fy)), int(std::lround(r.width * fx)),
               int(std::lround(r.height * fy))};
  }
  out.rect = r;
  if (face.nFaceKind >= 0 && face.nFaceKind <= 2) out.faceKind = face.nFaceKind;
  return true;
}

// Aligns just the regions around the two faces and writes the base-to-candidate homography in
// analysis pixels. H is also read, as the starting content of the matrix given to the aligner, so
// it must be initialised. On false H is unchanged, and the caller can keep the whole-image match.
bool FaceSwap::GetLocalHomography(int baseImageIndex, int baseFaceIndex, int candidateImageIndex,
                                  int candidateFaceIndex, float* H) {
  using namespace facealign_detail;
  using namespace align_detail;
  const int n = int(m_vecImages.size());
  // No output, or an index outside the session that would be read past the image list.
  if (!H || baseImageIndex < 0 || candidateImageIndex < 0 || baseImageIndex >= n || candidateImageIndex >= n)
    return false;
  const ImageInfo& base = m_vecImages[size_t(baseImageIndex)];
  const ImageInfo& candidate = m_vecImages[size_t(candidateImageIndex)];
  AlignmentFaceInfo baseBox{QvRect{0, 0, 0, 0}, 1}, candidateBox{QvRect{0, 0, 0, 0}, 1};
  if (!GetAlignmentFaceInfoByFaceIndex(base, baseFaceIndex, baseBox) ||
      !GetAlignmentFaceInfoByFaceIndex(candidate, candidateFaceIndex, candidateBox))
    return false;
  QvRect baseRegion, candidateRegion;
  DetermineLocalAlignmentROI(baseRegion, candidateRegion, QvSize{base.nScaledWidth, base.nScaledHeight},
                             QvSize{candidate.nScaledWidth, candidate.nScaledHeight}, baseBox.rect,
                             candidateBox.rect);

  // The matches are kept with the image of lower index and point from it to the higher one. The
  // aligner is therefore run in that order whichever image is the base, with the regions swapped
  // to suit, and the result is turned round at the end.
  const bool baseFirst = baseImageIndex <= candidateImageIndex;
  const ImageInfo& lo = baseFirst ? base : candidate;
  const ImageInfo& hi = baseFirst ? candidate : base;
  // Without a stored entry for this pair there are no matches to start from.
  const ImageMatchInfo* entry = FindEntry(lo, hi.nImageId);
  if (!entry) return false;
  ImageAligner aligner;
  aligner.m_param.checkAlreadyAligned = m_bGuessStaticCamera;
  aligner.m_param.strictThreshold = 1.0f;
  aligner.m_param.strictRoiThreshold = 0.36f;
  aligner.m_param.roi1 = baseFirst ? baseRegion : candidateRegion;
  aligner.m_param.roi2 = baseFirst ? candidateRegion : baseRegion;

  // Only matches naming features of both lists reach the aligner, which
  // reads the features they name unchecked.
  std::vector<IA_FeatureMatchInfo> matches;
  matches.reserve(entry->vecMatches.size());
  for (const IA_FeatureMatchInfo& m : entry->vecMatches)
    if (m.featureIndex1 >= 0 && size_t(m.featureIndex1) < lo.vecFeatures.size() && m.featureIndex2 >= 0 &&
        size_t(m.featureIndex2) < hi.vecFeatures.size())
      matches.push_back(m);

  float L[9];
  std::memcpy(L, H, sizeof(L));
  // Starts as a failure, so images that cannot be fetched for the dump below make the call return
  // false.
  int32_t result = -1;
  if (m_bDumpAlignInfo) {
    QvImage* image1 = nullptr;
    QvImage* image2 = nullptr;
    if (RequestReducedImage(lo, image1, false) && RequestReducedImage(hi, image2, false))
      result = aligner.AlignEx(lo.vecFeatures, hi.vecFeatures, lo.vecAlignFaces, hi.vecAlignFaces, L,
                               &matches, nullptr, nullptr, image1, image2, lo.strPath.c_str(),
                               hi.strPath.c_str(), m_strDebugDumpFolder.c_str());
    // Both are released on every path: the first may have been made even though the second was
    // not, and null is what the other then holds.
    qvReleaseImage(&image1);
    qvReleaseImage(&image2);
  } else {
    result = aligner.Align(lo.vecFeatures, hi.vecFeatures, lo.vecAlignFaces, hi.vecAlignFaces, L,
                           &matches, nullptr, nullptr);
  }
  if (result < 0) return false;
  if (baseFirst)
    std::memcpy(H, L, sizeof(L));
  else
    engutil::MatrixInverse3x3(H, L);
  return true;
}

// Recomputes the whole-image match of a pair and stores it with both images. The indices may come
// in either order; they are sorted so that the forward matrix runs from the lower to the higher
// one. An image without an entry for the other gets nothing stored.
void FaceSwap::UpdatePreciseImageMatchInfo(int i, int j) {
  using namespace facealign_detail;
  using namespace align_detail;
  const int n = int(m_vecImages.size());
  // An index outside the session would be read past the image list.
  if (i < 0 || j < 0 || i >= n || j >= n) return;
  const int lo = std::min(i, j), hi = std::max(i, j);
  ImageAligner aligner;
  aligner.m_param.checkAlreadyAligned = m_bGuessStaticCamera;
  aligner.m_param.strictThreshold = 2.25f;
  const int32_t loId = m_vecImages[size_t(lo)].nImageId, hiId = m_vecImages[size_t(hi)].nImageId;
  QvPoint2D32f motion{0.0f, 0.0f};
  // The stored motion is handed to the computation; a pair without an entry starts from zero
  // motion.
  if (const ImageMatchInfo* entry = FindEntry(m_vecImages[size_t(lo)], hiId)) motion = entry->ptMotion;
  std::vector<IA_FeatureMatchInfo> matches;
  float forward[9], backward[9];
  GetHomography(aligner, lo, hi, nullptr, &matches, forward, backward, &motion);
  if (ImageMatchInfo* entry = FindEntry(m_vecImages[size_t(lo)], hiId)) {
    // Marks the pair as done, so GetHomographyInFaceMode reads the stored matrix next time instead
    // of computing it again.
    entry->bFeatureAligned = true;
    std::memcpy(entry->fHomography, forward, sizeof(forward));
    // The refined matches go to the lower image's entry alone, which is where GetLocalHomography
    // looks for them.
    entry->vecMatches = std::move(matches);
  }
  // The higher image gets the opposite direction, so a lookup from either image yields a matrix
  // that starts in its own pixels.
  if (ImageMatchInfo* entry = FindEntry(m_vecImages[size_t(hi)], loId)) {
    entry->bFeatureAligned = true;
    std::memcpy(entry->fHomography, backward, sizeof(backward));
  }
}

// Fits the candidate from the facial points alone, with no use of the image match: scale by the
// ratio of eye distances, an optional turn of the eye line, then a shift that brings the noses
// together. The result maps base to candidate pixels.
void FaceSwap::ComputePureFaceHomography(const FaceInfo& base, const FaceInfo& candidate, float* out,
                                         AffineTransform&) {
  using namespace facealign_detail;
  using namespace align_detail;
  // A missing output would be written through null.
  if (!out) return;
  const QvPoint2D32f *B = base.ptFeature, *C = candidate.ptFeature;
  TqMatrix<float> R(3, 3);
  HomographyToMatrix(kIdentity, R);
  float s = 1.0f;
  const double lb = Length(B[0], B[1]), lc = Length(C[0], C[1]);
  // Coinciding eyes on either face give neither a turn nor a scale: the
  // nose translation alone.
  if (lb > 0.0 && lc > 0.0 && std::isfinite(lb) && std::isfinite(lc)) {
    if (m_bAlignFaceThroughRotation) GetRotateMatrixByEyes(R, B[0], B[1], C[0], C[1]);
    // The scale runs from base to candidate: eye distances of 60 and 90 give 1.5.
    s = float(lc / lb);
  }
  const float scale[9] = {s, 0, 0, 0, s, 0, 0, 0, 1};
  const TqMatrix<float> M = Matrix(scale) * R;
  // The nose is mapped with scale and turn already applied, so the shift that follows lands it
  // exactly on the candidate's nose. Taken earlier, the later turn would move it off again.
  const QvPoint2D32f nose = Map(B[3], M);
  MatrixToHomography(Translation(C[3].x - nose.x, C[3].y - nose.y) * M, out);
}

// Corrects an image homography for a head that moved against the background. The mapped eye line
// of the base is optionally turned onto the candidate's, then the nose is shifted into place. If
// the two faces still differ too much in size, the result is replaced by a fit to the face alone.
void FaceSwap::RefineHomographyByFace(const FaceInfo& base, const FaceInfo& candidate, const float* H, float* out) {
  using namespace facealign_detail;
  using namespace align_detail;
  // Missing matrices would be read or written through null.
  if (!H || !out) return;
  const QvPoint2D32f *B = base.ptFeature, *C = candidate.ptFeature;
  TqMatrix<float> M = Matrix(H);
  if (m_bAlignFaceThroughRotation) {
    TqMatrix<float> R(3, 3);
    // The base eyes go through H first, so the turn covers only what the image match left over.
    GetRotateMatrixByEyes(R, Map(B[0], H), Map(B[1], H), C[0], C[1]);
    M = R * M;
  }
  const QvPoint2D32f nose = Map(B[3], M);
  MatrixToHomography(Translation(C[3].x - nose.x, C[3].y - nose.y) * M, out);

  bool pure = m_bUsePureFaceHomography;
  // The choice is made when working at other than the original size and remembered; at original
  // size the remembered value is used, so both sizes treat the face alike. That holds only if the
  // smaller size was the last to be run, and for the same pair.
  if (m_nWorkingSize != 1) {
    const double mapped = Length(Map(B[0], out), Map(B[1], out)), own = Length(C[0], C[1]);
    pure = false;
    // Without both eye distances there is no scale to judge.
    if (mapped > 0.0 && own > 0.0 && std::isfinite(mapped) && std::isfinite(own)) {
      double r = own / mapped;
      // Inverting a ratio below 1 treats a larger and a smaller candidate alike. Distances of 130
      // against 100 give 1.3 either way round, which exceeds 1.21 and selects the face-only fit;
      // 120 against 100 keeps the corrected image homography.
      if (r < 1.0) r = 1.0 / r;
      pure = r > double(kPureFaceRatio);
    }
    m_bUsePureFaceHomography = pure;
  }
  if (pure) {
    AffineTransform transform;
    ComputePureFaceHomography(base, candidate, out, transform);
  }
}

// Works out both matrices of a face pair in the pixels of the current working size: imageH from
// the image match, faceH after correction by the facial points. The order matters: stored match,
// then local match if it succeeds, then the correction, which starts from whichever was left in
// imageH.
void FaceSwap::GetHomographyInFaceMode(float* imageH, float* faceH, int baseImageIndex, int baseFaceIndex,
                                       int candidateImageIndex, int candidateFaceIndex) {
  using namespace facealign_detail;
  using namespace align_detail;
  // Missing outputs would be written through null.
  if (!imageH || !faceH) return;
  std::memcpy(imageH, kIdentity, sizeof(kIdentity));
  std::memcpy(faceH, kIdentity, sizeof(kIdentity));
  const std::vector<FaceInfo>& faces = WorkingFaces();
  const int n = int(m_vecImages.size());
  // An index outside the images or faces would be read past their lists:
  // the identity stays.
  if (baseImageIndex < 0 || candidateImageIndex < 0 || baseImageIndex >= n || candidateImageIndex >= n ||
      baseFaceIndex < 0 || candidateFaceIndex < 0 || size_t(baseFaceIndex) >= faces.size() ||
      size_t(candidateFaceIndex) >= faces.size())
    return;
  const FaceInfo base = faces[size_t(baseFaceIndex)];
  const FaceInfo candidate = faces[size_t(candidateFaceIndex)];
  const ImageMatchInfo* entry = FindEntry(m_vecImages[size_t(baseImageIndex)], candidate.nImageId);
  // A pair not yet aligned is computed now and looked up again, as the entry holds the new matrix
  // only afterwards. This also refreshes the matches that GetLocalHomography starts from.
  if (!entry || !entry->bFeatureAligned) {
    UpdatePreciseImageMatchInfo(baseImageIndex, candidateImageIndex);
    entry = FindEntry(m_vecImages[size_t(baseImageIndex)], candidate.nImageId);
  }
  if (entry) std::memcpy(imageH, entry->fHomography, sizeof(entry->fHomography));
  const ImageScale baseScale = m_vecImages[size_t(baseImageIndex)].scale;
  const ImageScale candidateScale = m_vecImages[size_t(candidateImageIndex)].scale;
  // The stored matrix is in analysis pixels, while at working size 1 the faces are in original
  // pixels. Without this step the facial points would be mapped at the wrong scale.
  if (m_nWorkingSize == 1) RescaleHomography(imageH, baseScale, candidateScale);

  // Zeroed because GetLocalHomography reads its output matrix before it writes it.
  float L[9] = {};
  if (GetLocalHomography(baseImageIndex, baseFaceIndex, candidateImageIndex, candidateFaceIndex, L)) {
    if (m_nWorkingSize == 1) RescaleHomography(L, baseScale, candidateScale);
    // The match around the faces replaces the one for the whole image; when it fails, the
    // whole-image match stays in use.
    std::memcpy(imageH, L, sizeof(L));
  }
  RefineHomographyByFace(base, candidate, imageH, faceH);
}

// Prepares labels and warped candidate around the two faces and cuts the seam there. It returns
// the value from the seam search, or 1 if there was nothing to cut, which the caller takes as a
// sign not to refine. `roi` is set on the way and is needed again for the paste.
float FaceSwap::CompositeFaceBasedOnFaceAlign(QvImage* labels, const float* H, const float* Hinv,
                                              QvImage* candidateWorking, QvImage* W, QvImage* V,
                                              QvImage* workingBase, QvRect& roi, FaceInfo base, FaceInfo candidate,
                                              AffineTransform& transform, float* seamCost) {
  using namespace facealign_detail;
  using namespace align_detail;
  if (seamCost) *seamCost = 0.0f;
  // Missing images or matrices would be read or written through null.
  if (!labels || !H || !Hinv || !workingBase || !labels->imageData) return 1.0f;
  const int width = workingBase->width, height = workingBase->height;
  QvRect box{0, 0, 0, 0};
  // The candidate's face is brought into base pixels, since region, labels and seam all live
  // there.
  AffineTransform::Transform(candidate.rcFace, Hinv, box);
  box = ClipToImage(box, width, height);
  // The region spans both faces with a margin, so the seam can pass around the old face as well as
  // the new one.
  roi = engutil::qvEnlargeROI(Union(box, base.rcFace), QvSize{width, height}, 0.5f, false);
  // The labels are written over the region: it must lie inside them too.
  roi = ClipToImage(roi, std::min(width, labels->width), std::min(height, labels->height));
  // An empty region has no labels to set or seam to cut.
  if (roi.width <= 0 || roi.height <= 0) return 1.0f;

  // The whole region gets the neutral value before the face marks go in; filling it later would
  // wipe them out.
  ippiSet_8u_C1R(128, labels->imageData + ptrdiff_t(roi.y) * labels->rowStride + roi.x, labels->rowStride,
                 IppiSize{roi.width, roi.height});
  // The base points are already in label pixels and need the identity; the candidate's are brought
  // over by the inverse matrix.
  MarkMustReplaceRegionBasedOnFaceFeatures(labels, base, kIdentity);
  MarkMustReplaceRegionBasedOnFaceFeatures(labels, candidate, Hinv);
  transform.Transform(candidateWorking, W, V, H, &roi);

  CompositeInfo info;
  info.rcBaseFace = base.rcFace;
  info.rcCandidateFace = box;
  return ComputeBestSeamInScaleSize(labels, W, V, workingBase, roi, false, seamCost, &info);
}

// Does the face-mode work for a given base-to-candidate matrix: warp and seam at working size,
// optional refinement, then the paste at output size. Arguments are checked before anything is
// drawn, and the seam is left in `labels` for PasteAtOutputSize.
HRESULT FaceSwap::DoAlignFaceToCompositeFace(int baseImageIndex, int baseFaceIndex, QvImage* workingBase,
                                             int candidateImageIndex, int candidateFaceIndex,
                                             QvImage* candidateWorking, QvImage* candidateOutput,
                                             QvImage* outputComposite, const float* H, QvImage* labels,
                                             ImageEqualizationMode& equalization, int restoreFaceIndex) {
  using namespace facealign_detail;
  using namespace align_detail;
  // The five images and the homography are read; a missing one would be read through null.
  if (!workingBase || !candidateWorking || !labels || !candidateOutput || !outputComposite || !H) return E_FAIL;
  const std::vector<FaceInfo>& faces = WorkingFaces();
  const int n = int(m_vecImages.size());
  // An index outside the images or faces would be read past their lists.
  if (baseImageIndex < 0 || candidateImageIndex < 0 || baseImageIndex >= n || candidateImageIndex >= n ||
      baseFaceIndex < 0 || candidateFaceIndex < 0 || size_t(baseFaceIndex) >= faces.size() ||
      size_t(candidateFaceIndex) >= faces.size())
    return E_FAIL;
  // A homography that is not finite would warp and map nothing sensible;
  // empty working images would make the output scales divide by 0.
  if (!AllFinite(H) || workingBase->width <= 0 || workingBase->height <= 0 || candidateWorking->width <= 0 ||
      candidateWorking->height <= 0)
    return E_FAIL;
  const FaceInfo base = faces[size_t(baseFaceIndex)];
  const FaceInfo candidate = faces[size_t(candidateFaceIndex)];
  float Hinv[9];
  engutil::MatrixInverse3x3(Hinv, H);

  AffineTransform transform;
  QvImagePtr W = NewImage(workingBase->width, workingBase->height, workingBase->channels);
  QvImagePtr V = NewImage(workingBase->width, workingBase->height, 1);
  // Without the warp buffers nothing can be pasted: a failure, not a success
  // that changed nothing.
  if (!W || !V) return E_FAIL;
  // Both buffers start at zero, so a pixel that the warp does not write still has a defined value.
  std::memset(W->imageData, 0, size_t(W->rowStride) * size_t(W->height));
  std::memset(V->imageData, 0, size_t(V->rowStride) * size_t(V->height));

  QvRect roi{0, 0, 0, 0};
  const float s = CompositeFaceBasedOnFaceAlign(labels, H, Hinv, candidateWorking, W.get(), V.get(), workingBase,
                                                roi, base, candidate, transform, nullptr);
  // A value of 1 or more means no seam worth refining was found, which includes the empty region.
  if (s < 1.0f && m_bRefineGraphcutBoundary) RefineGraphCutRegion(labels, W.get(), V.get(), workingBase);

  // The working-size buffers are given back before the output-size ones are allocated, which keeps
  // the peak memory down.
  W.reset();
  V.reset();
  return PasteAtOutputSize(baseImageIndex, baseFaceIndex, workingBase, candidateImageIndex, candidateFaceIndex,
                           candidateWorking, candidateOutput, outputComposite, H, Hinv, roi, labels, equalization,
                           COMPOSITE_BY_FACE_ALIGNMENT, restoreFaceIndex);
}

// Repeats the warp at output size and blends it in through the enlarged labels. The indices, the
// images and the non-zero working sizes are taken as given, so a caller must have checked them as
// DoAlignFaceToCompositeFace does.
HRESULT FaceSwap::PasteAtOutputSize(int baseImageIndex, int baseFaceIndex, QvImage* workingBase,
                                    int candidateImageIndex, int candidateFaceIndex, QvImage* candidateWorking,
                                    QvImage* candidateOutput, QvImage* outputComposite, const float* H,
                                    const float* Hinv, const QvRect& roi, QvImage* labels,
                                    ImageEqualizationMode& equalization, ImageCompositeMode compositeMode,
                                    int restoreFaceIndex) {
  using namespace facealign_detail;
  using namespace align_detail;
  const std::vector<FaceInfo>& faces = WorkingFaces();
  const FaceInfo& base = faces[size_t(baseFaceIndex)];
  const FaceInfo& candidate = faces[size_t(candidateFaceIndex)];
  QvImagePtr W2 = NewImage(outputComposite->width, outputComposite->height, outputComposite->channels);
  QvImagePtr V2 = NewImage(outputComposite->width, outputComposite->height, 1);
  QvImagePtr L2 = NewImage(outputComposite->width, outputComposite->height, 1);
  // Without the output-size buffers nothing can be pasted: a failure, not a
  // success that changed nothing.
  if (!W2 || !V2 || !L2) return E_FAIL;

  // Factors from working to output pixels, one set per image because the two may be reduced by
  // different amounts. A base of 1000 pixels with an output of 4000 has a factor of 4.
  const ImageScale baseScale{float(outputComposite->width) / float(workingBase->width),
                             float(outputComposite->height) / float(workingBase->height)};
  const ImageScale candidateScale{float(candidateOutput->width) / float(candidateWorking->width),
                                  float(candidateOutput->height) / float(candidateWorking->height)};
  float H2[9];
  // Rescaled in a copy, as the caller's matrix must stay in working pixels.
  std::memcpy(H2, H, sizeof(H2));
  RescaleHomography(H2, baseScale, candidateScale);
  const QvRect outRoi = ClipToImage(Scaled(roi, baseScale), outputComposite->width, outputComposite->height);
  AffineTransform transform;
  transform.Transform(candidateOutput, W2.get(), V2.get(), H2, nullptr);
  // Nearest-neighbour keeps the labels as they are; interpolation would create values between two
  // labels that the seam never assigned.
  engutil::ippiResize(labels, L2.get(), kNearest);

  // Automatic equalisation is the one case in which the face rectangles are passed on. The
  // candidate's face is placed in base pixels with the size of the base face, so two areas of
  // equal size are compared, both scaled to output pixels.
  if (equalization == EQUALIZATION_AUTO) {
    QvRect sourceFace{0, 0, 0, 0};
    TransformRectToFixedSize(candidate.rcFace, Hinv, sourceFace, QvSize{base.rcFace.width, base.rcFace.height});
    const QvRect a = Scaled(sourceFace, baseScale), b = Scaled(base.rcFace, baseScale);
    CompositeImageByMask(W2.get(), V2.get(), outputComposite, L2.get(), outRoi, equalization, compositeMode, &a,
                         &b);
  } else {
    CompositeImageByMask(W2.get(), V2.get(), outputComposite, L2.get(), outRoi, equalization, compositeMode,
                         nullptr, nullptr);
  }
  W2.reset();
  V2.reset();
  L2.reset();

  // An index outside the list, such as -1 for no face to restore, becomes the id -1.
  const int32_t groupFaceId =
      restoreFaceIndex >= 0 && size_t(restoreFaceIndex) < faces.size() ? faces[size_t(restoreFaceIndex)].nFaceId : -1;
  // Passed on as a copy, so a change to the image's own list during the call cannot disturb it.
  const std::vector<int32_t> candidateFaces = m_vecImages[size_t(candidateImageIndex)].vecFaceIndex;
  RestoreCompositeFaces(m_vecImages[size_t(baseImageIndex)].nImageId, labels, groupFaceId, candidateFaces, Hinv,
                        baseFaceIndex, candidateFaceIndex);
  return S_OK;
}

// Entry point of face mode. `homography` is input when computeHomography is false and output on
// success in both cases, so a caller can keep the matrix and pass it in for the next run. imageH
// is a by-product here; the paste uses faceH.
HRESULT FaceSwap::AlignFaceToCompositeFace(int baseImageIndex, int baseFaceIndex, QvImage* workingBase,
                                           int candidateImageIndex, int candidateFaceIndex, QvImage* candidateWorking,
                                           QvImage* candidateOutput, QvImage* outputComposite, float* homography,
                                           bool computeHomography, QvImage* labels,
                                           ImageEqualizationMode& equalization, int restoreFaceIndex) {
  if (!CheckAlignmentArguments(baseImageIndex, baseFaceIndex, workingBase, candidateImageIndex, candidateFaceIndex,
                               candidateWorking, homography, labels))
    return E_FAIL;
  float imageH[9], faceH[9];
  if (computeHomography)
    GetHomographyInFaceMode(imageH, faceH, baseImageIndex, baseFaceIndex, candidateImageIndex, candidateFaceIndex);
  else
    std::memcpy(faceH, homography, sizeof(faceH));
  const HRESULT result =
      DoAlignFaceToCompositeFace(baseImageIndex, baseFaceIndex, workingBase, candidateImageIndex, candidateFaceIndex,
                                 candidateWorking, candidateOutput, outputComposite, faceH, labels, equalization,
                                 restoreFaceIndex);
  return FinishAlignment(result, faceH, homography);
}

// Common end of an alignment. A failure is passed through and leaves the caller's matrix and the
// manual edit indices alone; a success hands back the matrix used and sets all four indices to -1.
HRESULT FaceSwap::FinishAlignment(HRESULT result, const float* used, float* homography) {
  if (result < 0) return result;
  std::memcpy(homography, used, 9 * sizeof(float));
  const int32_t closed[4] = {-1, -1, -1, -1};
  SetManualEditIndices(closed);
  return result;
}

// Checks what must hold before an alignment starts. The labels must match the working base in size
// because the two are addressed with the same coordinates, and the matrix must be there even when
// it is to be computed, since the result is written to it.
bool FaceSwap::CheckAlignmentArguments(int baseImageIndex, int baseFaceIndex, const QvImage* workingBase,
                                       int candidateImageIndex, int candidateFaceIndex,
                                       const QvImage* candidateWorking, const float* homography,
                                       const QvImage* labels) const {
  if (!workingBase || !candidateWorking || !labels || !homography) return false;
  if (workingBase->width != labels->width || workingBase->height != labels->height) return false;
  // The face must belong to the image at that position (the first image
  // with its id).
  auto ofImage = [this](int faceIndex, int imageIndex) {
    if (faceIndex < 0 || size_t(faceIndex) >= m_vecFaces.size()) return false;
    int found = -1;
    return ImageIdToImageIndex(m_vecFaces[size_t(faceIndex)].nImageId, found) && found == imageIndex;
  };
  return ofImage(baseFaceIndex, baseImageIndex) && ofImage(candidateFaceIndex, candidateImageIndex);
}

// Clears the labels, then hands the swap to the alignment for the current composite mode. Without
// the clearing, marks of an earlier swap would remain outside the region that this one fills. Any
// other mode does nothing further and returns 0.
HRESULT FaceSwap::SwapSingleFace(QvImage* workingBase, QvImage* candidateWorking, QvImage* candidateOutput,
                                 QvImage* outputComposite, int baseImageIndex, int candidateImageIndex,
                                 int restoreFaceIndex, int baseFaceIndex, int candidateFaceIndex, float* homography,
                                 bool computeHomography, QvImage* labels, ImageEqualizationMode& equalization) {
  if (labels && labels->imageData && labels->width > 0 && labels->height > 0)
    std::memset(labels->imageData, 0, size_t(labels->rowStride) * size_t(labels->height));
  if (m_nCompositeFaceMode == FS_COMPOSITE_BY_IMAGE)
    return AlignImageToCompositeFace(baseImageIndex, baseFaceIndex, workingBase, candidateImageIndex,
                                     candidateFaceIndex, candidateWorking, candidateOutput, outputComposite,
                                     homography, computeHomography, labels, equalization, restoreFaceIndex);
  if (m_nCompositeFaceMode == FS_COMPOSITE_BY_FACE)
    return AlignFaceToCompositeFace(baseImageIndex, baseFaceIndex, workingBase, candidateImageIndex,
                                    candidateFaceIndex, candidateWorking, candidateOutput, outputComposite, homography,
                                    computeHomography, labels, equalization, restoreFaceIndex);
  return 0;
}

}  // namespace yoska
