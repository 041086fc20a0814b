// The candidates of a face (its versions in the other images) and of a
// painted region (the images that could fill it), and the manual edit: the
// target image shown warped onto the base, moved, turned and scaled about
// the base face by the user, and the corrected homography confirmed into
// the swap list with a recomposition of the preview.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engutil/core/Common.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/image/FarynShare.h"
#include "faceswap/engine/FaceSwap.h"
#include "faceswap/engine/FaceSwapAlignShared.h"

namespace yoska {

namespace manualedit_detail {

constexpr double kPi = 3.14159265358979323846;

// diag(sx, sy, 1), or its inverse.
engutil::TqMatrix<float> ScaleMatrix(const ImageScale& s, bool inverse) {
  // The inverse divides by the scales, so neither may be 0. A scale of 2 gives a factor of 2, or
  // 0.5 for the inverse.
  const float sx = inverse ? 1.0f / s.fScaleX : s.fScaleX, sy = inverse ? 1.0f / s.fScaleY : s.fScaleY;
  const float m[9] = {sx, 0, 0, 0, sy, 0, 0, 0, 1};
  return align_detail::Matrix(m);
}

// A three-channel header over the host's pixels; null when the image is
// refused.
engutil::QvImagePtr ColourHeader(const YK_Image& image) {
  // The header borrows the host's pixels: what is written through it lands in the host's image,
  // which is how the manual edit delivers its pictures.
  if (image.width <= 0 || image.height <= 0) return engutil::QvImagePtr();
  engutil::QvImagePtr header(engutil::qvCreateImageHeader(QvSize{image.width, image.height}, 8, 3));
  if (!header || !FaceSwap::InputYKImageToQvImage(image, header.get())) return engutil::QvImagePtr();
  return header;
}

}  // namespace manualedit_detail

// ---- the candidates of a face ----

HRESULT FaceSwap::GetCandidateInfoCount(int faceId, int& count) {
  // Set before any check, so the caller reads 0 after a failure.
  count = 0;
  int k = -1;
  if (!FaceIdToFaceIndex(faceId, k) || size_t(k) >= m_vecFaces.size()) return E_FAIL;
  count = int(m_vecFaces[size_t(k)].vecCorrespondFaceIds.size());
  return S_OK;
}

// count is the room in infos. Fewer entries may be written, and the number is not reported, so the
// caller gets it from GetCandidateInfoCount first.
HRESULT FaceSwap::GetCandidateInfos(int faceId, FS_CandidateInfo* infos, int count) {
  int imageIndex = -1, faceIndex = -1;
  if (!infos || !IsBelongsToImage(faceId, imageIndex, faceIndex)) return E_FAIL;
  int written = 0;
  for (int32_t id : m_vecFaces[size_t(faceIndex)].vecCorrespondFaceIds) {
    if (written >= count) break;
    int c = -1, f = -1;
    // An id that belongs to no image ends the list; the entries after it stay as the caller left
    // them and the call still succeeds.
    if (!IsBelongsToImage(id, c, f)) break;
    const ImageInfo& image = m_vecImages[size_t(c)];
    const QvRect grown =
        engutil::qvEnlargeROI(m_vecFaces[size_t(f)].rcFace, QvSize{image.nWidth, image.nHeight}, 0.5f, false);
    infos[written++] = FS_CandidateInfo{image.nImageId, ykRect(grown)};
  }
  return S_OK;
}

// ---- the candidates of a painted region ----

bool FaceSwap::CollectMaskCandidates(YK_MaskImage mask, int imageId, std::vector<FS_CandidateInfo>& out) const {
  // False means unusable input: an unknown image or a mask that cannot be read. A mask with
  // nothing painted is valid and returns true with an empty list.
  out.clear();
  int p = -1;
  if (!ImageIdToImageIndex(imageId, p) || mask.width <= 0 || mask.height <= 0) return false;
  engutil::QvImagePtr header(engutil::qvCreateImageHeader(QvSize{mask.width, mask.height}, 8, 1));
  if (!header || !InputYKMaskImageToQvImage(mask, header.get())) return false;
  const ImageInfo& painted = m_vecImages[size_t(p)];
  const QvRect region = engutil::qvEnlargeROI(engutil::GetMaskBoundingRect(header.get()),
                                              QvSize{painted.nWidth, painted.nHeight}, 0.15f, false);
  // Nothing painted, or a painted image without its size: no region to map.
  if (region.width <= 0 || region.height <= 0) return true;
  // The painted image is not skipped, so its own region can appear among the candidates.
  for (const ImageInfo& image : m_vecImages) {
    const ImageMatchInfo* entry = align_detail::FindEntry(painted, image.nImageId);
    float H[9];
    // An image without a match entry is taken as aligned by the identity, so that only the two
    // scales affect where the region lands.
    RescaleHomography(entry ? entry->fHomography : align_detail::kIdentity, H, painted.scale, image.scale);
    QvRect mapped{0, 0, 0, 0};
    AffineTransform::Transform(region, H, mapped);
    // Clips the mapped region to the image, and an image it misses entirely is dropped below.
    // Example: x -30 with width 100 becomes x 0 with width 70.
    ShrinkRectToMeetROI(mapped, QvRect{0, 0, image.nWidth, image.nHeight});
    if (mapped.width > 0 && mapped.height > 0) out.push_back(FS_CandidateInfo{image.nImageId, ykRect(mapped)});
  }
  return true;
}

HRESULT FaceSwap::GetCandidateInfoCount(YK_MaskImage mask, int baseImageId, int& count) {
  count = 0;
  std::vector<FS_CandidateInfo> found;
  if (!CollectMaskCandidates(mask, baseImageId, found)) return E_FAIL;
  count = int(found.size());
  return S_OK;
}

HRESULT FaceSwap::GetCandidateInfos(YK_MaskImage mask, int baseImageId, FS_CandidateInfo* infos, int count) {
  std::vector<FS_CandidateInfo> found;
  if (!infos || !CollectMaskCandidates(mask, baseImageId, found)) return E_FAIL;
  // A negative count is caught before the cast, since as size_t it would turn into a huge number
  // and let the copy run past infos.
  const size_t n = count > 0 ? std::min(size_t(count), found.size()) : 0;
  std::copy(found.begin(), found.begin() + ptrdiff_t(n), infos);
  return S_OK;
}

// ---- the manual edit ----

void FaceSwap::AdjustHomography(float* H, int tx, int ty, int angle, float scale, const engutil::QvPoint& p) {
  using align_detail::Matrix;
  using align_detail::Translation;
  if (!H) return;
  // Without a turn or scaling the matrix is left bit for bit as it was, so repeated neutral calls
  // add no rounding.
  if (angle != 0 || scale != 1.0f) {
    const double theta = double(angle) / 180.0 * manualedit_detail::kPi;
    const float c = float(double(scale) * std::cos(theta)), s = float(double(scale) * std::sin(theta));
    const float R[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    // Read from the right, a point is shifted by p, turned and scaled about the origin, shifted
    // back and then mapped by the old H. The fixed point is therefore -p: with p = (-100,-80) the
    // point (100,80) goes to (0,0), stays there, and returns to (100,80).
    MatrixToHomography(Matrix(H) * Translation(-float(p.x), -float(p.y)) * Matrix(R) *
                           Translation(float(p.x), float(p.y)),
                       H);
  }
  // Multiplied on the right as well, so the shift acts on a point before the turn and scaling
  // above.
  if (tx != 0 || ty != 0) MatrixToHomography(Matrix(H) * Translation(float(tx), float(ty)), H);
}

bool FaceSwap::IsManualEditOpen() const {
  return m_nManualEditBaseImage >= 0 && m_nManualEditBaseFace >= 0 && m_nManualEditTargetImage >= 0 &&
         m_nManualEditTargetFace >= 0;
}

HRESULT FaceSwap::StartManualEdit(YK_Image result, YK_Image candidate, YK_Rect& baseRect, YK_Rect& candidateRect,
                                  int, int second, int third, const float* homography) {
  const int faceId = second, targetImageId = third;
  int b = -1, d = -1, g = -1;
  if (!homography || !IsBelongsToImage(faceId, b, d, g)) return E_FAIL;
  int t = -1, f = -1;
  if (!GetTargetFace(d, targetImageId, t, f)) return E_FAIL;

  const ImageInfo& base = m_vecImages[size_t(b)];
  const ImageInfo& target = m_vecImages[size_t(t)];
  const QvImage* preview = base.pPreviewImage;
  // Both host images must have the preview's size: the preview is copied into result row by row
  // without resizing.
  if (!preview || result.width != preview->width || result.height != preview->height ||
      candidate.width != preview->width || candidate.height != preview->height)
    return E_FAIL;
  engutil::QvImagePtr header = manualedit_detail::ColourHeader(result);
  // The edit works on its own copy of the target's scaled image, independent of the one in the
  // image list.
  engutil::QvImagePtr edited = align_detail::CopyOf(target.pScaledImage);
  if (!header || !edited) return E_FAIL;
  // Copied by rows because the two strides may differ; only width * 3 bytes are written, leaving
  // the host's row padding alone.
  for (int y = 0; y < preview->height; ++y)
    std::memcpy(header->imageData + ptrdiff_t(y) * header->rowStride,
                preview->imageData + ptrdiff_t(y) * preview->rowStride, size_t(preview->width) * 3);

  float H[9];
  std::memcpy(H, homography, sizeof(H));
  // Turns the host's homography into one between the scaled images: scale up by the base, map,
  // scale down by the target. With both scales 2, a shift of 40 becomes x -> 2x -> 2x + 40 -> x +
  // 20. ConfirmManualEditEx applies the reverse.
  MatrixToHomography(manualedit_detail::ScaleMatrix(target.scale, true) * align_detail::Matrix(H) * manualedit_detail::ScaleMatrix(base.scale, false),
                     m_fManualEditHomography);
  // The order is base image, base face, target image, target face; ConfirmManualEditEx unpacks it
  // in the same order.
  const int32_t open[4] = {b, g, t, f};
  SetManualEditIndices(open);
  // An image left from an earlier edit is freed before the member takes over ownership of the new
  // copy.
  qvReleaseImage(&m_pManualEditImage);
  m_pManualEditImage = edited.release();
  // Shows the starting position with a neutral move, turn and scale. It has to come last, because
  // the call refuses to run without open indices and an edit image.
  return ManualEditCandidateImage(candidate, baseRect, candidateRect, 0, 0, 0, 1.0f);
}

// Applies one step of the user's edit and draws the result. Steps add up in
// m_fManualEditHomography, so the arguments are changes since the last call, not totals: two calls
// with a move of 5 shift the image by 10.
HRESULT FaceSwap::ManualEditCandidateImage(YK_Image candidate, YK_Rect& baseRect, YK_Rect& candidateRect, int first,
                                           int second, int third, float value) {
  const int moveX = first, moveY = second, rotation = third;
  const float scale = value;
  // A scale of 0 (or an infinite one) would make the homography singular.
  // Without an open edit the indices are -1 and there is no image to show;
  // the base face would be read outside the face list.
  if (!(scale > 0.0f) || !std::isfinite(scale) || !IsManualEditOpen() || !m_pManualEditImage) return E_FAIL;
  const std::vector<FaceInfo>& faces = WorkingFaces();
  if (size_t(m_nManualEditBaseFace) >= faces.size()) return E_FAIL;
  engutil::QvImagePtr output = manualedit_detail::ColourHeader(candidate);
  if (!output) return E_FAIL;

  int canvasWidth = candidate.width, canvasHeight = candidate.height;
  engutil::tq_NeedScale(canvasWidth, canvasHeight, m_nAnalyzeMaxWidth, m_nAnalyzeMaxHeight);
  engutil::QvImagePtr canvas = align_detail::NewImage(canvasWidth, canvasHeight, 3);
  engutil::QvImagePtr valid = align_detail::NewImage(canvasWidth, canvasHeight, 1);
  if (!canvas || !valid) return E_FAIL;
  // White background: whatever the warp does not cover stays white.
  std::memset(canvas->imageData, 255, size_t(canvas->rowStride) * size_t(canvas->height));

  const QvRect face = faces[size_t(m_nManualEditBaseFace)].rcFace;
  const engutil::QvPoint centre{face.x + face.width / 2, face.y + face.height / 2};
  float H[9];
  std::memcpy(H, m_fManualEditHomography, sizeof(H));
  // H leads from base pixels to target pixels, so the shown image moves opposite to a change in H;
  // hence the negated move and angle and the reciprocal scale. With scale 2, a pixel 10 right of
  // the centre samples what lay 5 right of it, which doubles the image. The centre is negated
  // because AdjustHomography keeps -p fixed.
  AdjustHomography(H, -moveX, -moveY, -rotation, 1.0f / scale, engutil::QvPoint{-centre.x, -centre.y});
  // A homography that is no longer finite would be kept by every later
  // call and stored by the confirmation: the previous one is kept instead.
  if (!align_detail::AllFinite(H)) return E_FAIL;
  std::memcpy(m_fManualEditHomography, H, sizeof(H));

  // Only this enlarged area around the base face is warped, and it is returned as baseRect.
  const QvRect region = engutil::qvEnlargeROI(face, QvSize{canvasWidth, canvasHeight}, 1.0f, false);
  AffineTransform transform;
  transform.Transform(m_pManualEditImage, canvas.get(), valid.get(), H, &region);

  baseRect = ykRect(region);
  candidateRect = ykRect(face);
  // The rectangles were computed on the reduced canvas and are brought to the host's size: a 1600
  // wide image on an 800 wide canvas has rx 2, so left 50 becomes 100. Fractions are cut toward
  // zero.
  if (canvasWidth < candidate.width || canvasHeight < candidate.height) {
    const float rx = float(candidate.width) / float(canvasWidth), ry = float(candidate.height) / float(canvasHeight);
    for (YK_Rect* r : {&baseRect, &candidateRect})
      *r = YK_Rect{int(float(r->left) * rx), int(float(r->top) * ry), int(float(r->right) * rx),
                   int(float(r->bottom) * ry)};
  }
  engutil::ippiResize(canvas.get(), output.get(), IPPI_INTER_LINEAR);
  return S_OK;
}

HRESULT FaceSwap::ConfirmManualEdit(YK_Image result, float* homography) {
  // A scratch of the result's size stands in for the mask, as for the
  // composite by face.
  engutil::QvImagePtr scratch = align_detail::NewImage(result.width, result.height, 3);
  if (!scratch) return E_FAIL;
  const YK_MaskImage mask{scratch->width, scratch->height, scratch->rowStride, 0, scratch->imageData};
  // The mask only points at the scratch's pixels, so scratch has to live until this call returns.
  return ConfirmManualEditEx(result, homography, mask);
}

HRESULT FaceSwap::ConfirmManualEditEx(YK_Image result, float* homography, YK_MaskImage mask) {
  if (!IsManualEditOpen() || result.width != mask.width || result.height != mask.height || !homography)
    return E_FAIL;
  int32_t edit[4];
  ManualEditIndices(edit);
  const int b = edit[0], g = edit[1], t = edit[2], f = edit[3];
  // The indices were stored when the edit began, so they are checked against the current image
  // list before use.
  if (size_t(b) >= m_vecImages.size() || size_t(t) >= m_vecImages.size()) return E_FAIL;
  const QvImage* preview = m_vecImages[size_t(b)].pPreviewImage;
  if (!preview || result.width != preview->width || result.height != preview->height) return E_FAIL;

  bool matched = false;
  // There is no early exit: each entry with the same base and swap faces receives the edited
  // homography and is switched to composition by face.
  for (CompositeAction& entry : m_vecSwapList)
    if (entry.nBaseImageIndex == b && entry.nSwapImageIndex == t && entry.nBaseFaceIndex == g &&
        entry.nSwapFaceIndex == f) {
      std::memcpy(entry.fPreviewHomography, m_fManualEditHomography, sizeof(entry.fPreviewHomography));
      entry.bHasPreviewHomography = true;
      entry.nCompositeMode = FS_COMPOSITE_BY_FACE;
      matched = true;
    }
  if (!matched) return E_FAIL;  // the edit stays open

  // The recomposition's alignments close the edit; its homography and
  // images are read first.
  float H[9];
  std::memcpy(H, m_fManualEditHomography, sizeof(H));
  const ImageScale baseScale = m_vecImages[size_t(b)].scale, targetScale = m_vecImages[size_t(t)].scale;
  // On failure the caller's homography is not written, while the swap list keeps the edited one.
  if (MakeCompositeImageBySwapSequence(result, m_vecImages[size_t(b)].nImageId, mask) != 0) return E_FAIL;

  // Back to the host's scale, the reverse of StartManualEdit: with both scales 2, a shift of 20
  // becomes x -> x/2 -> x/2 + 20 -> x + 40.
  MatrixToHomography(manualedit_detail::ScaleMatrix(targetScale, false) * align_detail::Matrix(H) * manualedit_detail::ScaleMatrix(baseScale, true),
                     homography);
  // Closes the edit whether or not the recomposition ran an alignment that already did so.
  const int32_t closed[4] = {-1, -1, -1, -1};
  SetManualEditIndices(closed);
  return S_OK;
}

// Only the indices are reset, which is enough to make the other edit calls refuse. The edit image
// stays held until the next StartManualEdit replaces it, and the swap list is not touched.
HRESULT FaceSwap::CancelManualEdit() {
  if (!IsManualEditOpen()) return E_FAIL;
  const int32_t closed[4] = {-1, -1, -1, -1};
  SetManualEditIndices(closed);
  return S_OK;
}

}  // namespace yoska
