// The alpha mask of a paste: the labels' seeds from the faces, the seam cut
// between the warped candidate and the composite (at a reduced scale, and
// again at full resolution in a band around the seam) and its result turned
// into a full-size 0 / 255 mask.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/draw/QvImageDraw.h"
#include "engutil/image/FarynShare.h"
#include "faceswap/engine/FaceSwap.h"
#include "faceswap/engine/FaceSwapAlignShared.h"
#include "faceswap/models/imagealignment/AffineTransform.h"
#include "faceswap/models/seamcut/ImageSeamCut.h"

namespace yoska {

using engutil::QvImagePtr;
using engutil::QvPoint;
using engutil::QvPoint2D32f;
using engutil::QvSize;

namespace {

constexpr int kLinear = 2;  // the resizes' linear mode

// Rounds to nearest with ties to even in the default rounding mode, so 37.5 gives 38 and 2.5 gives
// 2.
int Rint(float v) { return int(std::lrint(v)); }

IppiSize SizeOf(const QvImage* image) { return IppiSize{image->width, image->height}; }

using align_detail::ClipToImage;
using align_detail::NewImage;

// The address of a row's first byte, counted from the start of the whole image. A region set on
// the image is ignored here, so callers add the region's x and y themselves. The offset is widened
// before the multiplication, so large images do not overflow an int.
uint8_t* Row(const QvImage* image, int y) { return image->imageData + ptrdiff_t(y) * image->rowStride; }

// The operations here take 8-bit images of a fixed channel count and ignore
// any other: one without pixels, or with another sample layout, would be
// read or written through null or past its rows.
bool IsImage(const QvImage* image, int channels) {
  return image && image->imageData && image->depth == 8 && image->channels == channels;
}

bool SameSize(const QvImage* a, const QvImage* b) { return a->width == b->width && a->height == b->height; }

// Rectangles that do not meet give a width or height of 0, never a negative one: spans 0..10 and
// 20..30 give x0 = 20, x1 = 10 and width 0. The origin then means nothing, so test the result with
// HasArea before using it.
QvRect Intersect(const QvRect& a, const QvRect& b) {
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  return QvRect{x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

bool HasArea(const QvRect& r) { return r.width > 0 && r.height > 0; }

QvRect MapRect(const QvRect& r, const float* H) {
  QvRect out = r;
  AffineTransform::Transform(r, H, out);
  return out;
}

QvPoint MapPoint(const QvPoint2D32f& p, const float* H) {
  QvPoint2D32f out = p;
  AffineTransform::Transform(p, H, out);
  return QvPoint{Rint(out.x), Rint(out.y)};
}

// A rectangle moved to the region's origin and scaled, each term truncated.
QvRect ToCutFrame(const QvRect& r, const QvRect& roi, float scale) {
  // Truncation is toward zero: with x = 130, a region at 100 and scale 0.5 the result is 15, and a
  // width of 33 becomes 16. Faces left of or above the region get negative coordinates, which the
  // drawing code below has to accept.
  return QvRect{int((r.x - roi.x) * scale), int((r.y - roi.y) * scale), int(r.width * scale), int(r.height * scale)};
}

// Soft capsules into a new image of `size`: for each centre the vertical
// segment of length `length` from (cx, cy - length / 2), half-width r with
// round ends, value 255, blurred by the (2b + 1)^2 box mean (read from a
// zeroed margin of b). Null when r or the size is 0 or less, or memory
// cannot be had.
QvImagePtr SoftCapsules(QvSize size, const QvPoint* centres, int count, int length, int r, int b) {
  // A capsule of no half-width, or an image of no pixels, has nothing to draw.
  if (r <= 0 || size.width <= 0 || size.height <= 0) return QvImagePtr();
  // A negative margin would make the padded image smaller than the output.
  b = std::max(b, 0);
  // The margin of b on each side lets the blur window of every output pixel stay inside this
  // buffer.
  QvImagePtr padded = NewImage(size.width + 2 * b, size.height + 2 * b, 1);
  QvImagePtr out = NewImage(size.width, size.height, 1);
  // Buffers that cannot be had would be written through null.
  if (!padded || !out) return QvImagePtr();
  ippiSet_8u_C1R(0, padded->imageData, padded->rowStride, SizeOf(padded.get()));
  for (int i = 0; i < count; ++i) {
    // Adding b moves the centre into the padded image's coordinates. Half the length is taken off
    // y so that the segment is centred on the given point.
    const QvPoint top{centres[i].x + b, centres[i].y - length / 2 + b};
    engutil::qvThickLine(padded.get(), top, QvPoint{top.x, top.y + length}, r, 255, false, false);
  }
  // The source pointer starts at pixel (b, b) and the anchor is (b, b), so the window of output
  // pixel (0, 0) covers padded pixels 0 to 2b in both directions. A pixel stays 255 only if its
  // whole window lies in a capsule; nearer the rim it fades towards 0.
  ippiFilterBox_8u_C1R(padded->imageData + ptrdiff_t(b) * padded->rowStride + b, padded->rowStride,
                       out->imageData, out->rowStride, SizeOf(out.get()), IppiSize{2 * b + 1, 2 * b + 1},
                       IppiPoint{b, b});
  return out;
}

// The seam cut of region-sized working images (labels L, source S and its
// mask V, destination D), with L seeded, and L written back into roi of
// labels: > 127 is 255, else 0, then AND sourceValid. Equalisation (when
// asked) happens before, on S.
void CutAndWriteBack(QvImage* L, QvImage* S, QvImage* V, QvImage* D, QvImage* labels, const QvImage* sourceValid,
                     const QvRect& roi, float* seamCost, const char* dumpFolder) {
  QvImagePtr dstValid = NewImage(L->width, L->height, 1);
  // Without the destination mask there is no cut: the labels stay as they were.
  if (!dstValid) return;
  // Every destination pixel counts as valid, as the composite covers the whole region; only the
  // source has a real mask.
  ippiSet_8u_C1R(255, dstValid->imageData, dstValid->rowStride, SizeOf(dstValid.get()));
  ImageSeamCut cut;
  // The cut is handed raw pointers to S, V, D and the local mask, so all of them stay alive until
  // Uninitialize. L carries the seeds into GetBestCut and the chosen labels out of it.
  cut.Initialize(S, V, D, dstValid.get(), dumpFolder);
  cut.GetBestCut(L, seamCost, dumpFolder);
  cut.Uninitialize();

  const IppiSize size{roi.width, roi.height};
  uint8_t* target = Row(labels, roi.y) + roi.x;
  // At equal size the labels are copied exactly. Otherwise the resize receives labels as a whole
  // and depends on the region the caller has set on it, while the steps below address the same
  // pixels through target.
  if (L->width == roi.width && L->height == roi.height)
    ippiCopy_8u_C1R(L->imageData, L->rowStride, target, labels->rowStride, size);
  else
    engutil::ippiResize(L, labels, kLinear);
  // A linear enlargement leaves in-between values along the seam; this makes them hard again, so
  // 100 becomes 0 and 128 becomes 255.
  ippiCompareC_8u_C1R(target, labels->rowStride, 127, target, labels->rowStride, size, ippCmpGreater);
  // The enlarged labels can spill over the border of the warped source, so the full-size mask has
  // the last word. The AND is bitwise: the result is purely 0 or 255 as long as sourceValid is.
  ippiAnd_8u_C1IR(Row(sourceValid, roi.y) + roi.x, sourceValid->rowStride, target, labels->rowStride, size);
}

}  // namespace

// Both ends belong to a segment, so touching counts: 0..5 and 5..9 overlap. Whichever segment
// starts first must reach the start of the other. Each segment is expected with its lower end
// first.
bool FaceSwap::IsSegmentOverlap(int a0, int a1, int b0, int b1) { return b0 < a0 ? b1 >= a0 : a1 >= b0; }

// Labels and mask are region-sized and may be reduced, while roi and imageSize are in full-size
// pixels and serve only to tell which sides lie on the image's border. Afterwards labels are 0
// outside the valid source and on the rim of the valid area, which ties the seam to the inside of
// the warped image.
void FaceSwap::SetBackgroundPixelsBySrcValidRegion(QvImage* labels, QvImage* sourceValid, QvRect roi,
                                                   QvSize imageSize) {
  if (!IsImage(labels, 1) || !IsImage(sourceValid, 1) || !SameSize(labels, sourceValid)) return;
  const IppiSize size = SizeOf(labels);
  const int w = size.width, h = size.height;
  // A neutral 128 stays 128 where the mask is 255 and becomes 0 where it is 0.
  ippiAnd_8u_C1IR(sourceValid->imageData, sourceValid->rowStride, labels->imageData, labels->rowStride, size);
  QvImagePtr boundary = NewImage(w, h, 1);
  if (!boundary) return;
  // Pixels marked 255 here are the ones forced to 0 in the labels at the end, unless the border
  // tests below clear them first.
  engutil::ippiMaskToBoundary(sourceValid, boundary.get(), 4);
  QvImage* B = boundary.get();
  auto at = [B](int x, int y) -> uint8_t& { return Row(B, y)[x]; };
  // Along the image's own border the frame is no rim of the warped area.
  if (roi.x == 0 && w > 1 && h > 0)
    for (int y = 0; y < h; ++y)
      if (at(0, y) == 255 && at(1, y) == 0) at(0, y) = 0;
  // Only a mark whose inner neighbour is unmarked is cleared. A rim that runs inward from the
  // border has that neighbour marked too and is kept.
  if (roi.y == 0 && h > 1 && w > 0)
    for (int x = 0; x < w; ++x)
      if (at(x, 0) == 255 && at(x, 1) == 0) at(x, 0) = 0;
  if (roi.x + roi.width == imageSize.width && w > 1 && h > 0)
    for (int y = 0; y < h; ++y)
      if (at(w - 1, y) == 255 && at(w - 2, y) == 0) at(w - 1, y) = 0;
  if (roi.y + roi.height == imageSize.height && h > 1 && w > 0)
    for (int x = 0; x < w; ++x)
      if (at(x, h - 1) == 255 && at(x, h - 2) == 0) at(x, h - 1) = 0;
  // The boundary image serves as the write mask: labels change only where it is not 0.
  ippiSet_8u_C1MR(0, labels->imageData, labels->rowStride, size, B->imageData, B->rowStride);
}

// On entry labels hold the seeds, on return the 0 / 255 mask within roi. The work is done on
// copies, so source and destination keep their pixels. With equalizeAlways the equalisation gets
// no face rectangles; otherwise it runs only when info supplies them.
void FaceSwap::ComputeBestSeam(QvImage* labels, QvImage* source, QvImage* sourceValid, QvImage* destination,
                               const QvRect& roi, float scale, bool equalizeAlways, float* seamCost,
                               const CompositeInfo* info) const {
  // Cleared before any check, so a call that returns early reports a cost of 0.
  if (seamCost) *seamCost = 0.0f;
  if (!IsImage(labels, 1) || !IsImage(source, 3) || !IsImage(sourceValid, 1) || !IsImage(destination, 3) ||
      !SameSize(labels, source) || !SameSize(labels, sourceValid) || !SameSize(labels, destination))
    return;
  // A region that is empty or reaches outside the images would be read and
  // written past their rows.
  if (!HasArea(roi) || roi.x < 0 || roi.y < 0 || roi.width > labels->width - roi.x ||
      roi.height > labels->height - roi.y)
    return;
  QvImage* images[4] = {labels, source, sourceValid, destination};
  // The region is state on the caller's images. No return lies between here and the reset at the
  // end, so a failed allocation also passes through the reset.
  for (QvImage* image : images) engutil::qvSetImageROI(image, roi);

  int w = roi.width, h = roi.height;
  // A scale of 1 or more takes the plain copies; the working images are never larger than the
  // region.
  const bool reduced = scale < 1.0f;
  if (reduced) {
    // A scale that rounds a side to 0 would give working images of no pixels.
    w = std::max(Rint(float(roi.width) * scale), 1);
    h = std::max(Rint(float(roi.height) * scale), 1);
  }
  QvImagePtr L = NewImage(w, h, 1), S = NewImage(w, h, 3), V = NewImage(w, h, 1), D = NewImage(w, h, 3);
  if (L && S && V && D) {
    if (reduced) {
      engutil::ippiResize(labels, L.get(), kLinear);
      engutil::ippiResize(source, S.get(), kLinear);
      engutil::ippiResize(sourceValid, V.get(), kLinear);
      // The linear resize mixes valid and invalid pixels along the mask's border. Everything under
      // 255 drops to 0, so even a 254 is invalid and no partly invalid source pixel takes part in
      // the cut.
      ippiThreshold_LTVal_8u_C1IR(V->imageData, V->rowStride, SizeOf(V.get()), 255, 0);
      engutil::ippiResize(destination, D.get(), kLinear);
    } else {
      engutil::ippiCopy(labels, L.get());
      engutil::ippiCopy(source, S.get());
      engutil::ippiCopy(sourceValid, V.get());
      engutil::ippiCopy(destination, D.get());
    }
    // This must come before the background pixels are set. When other faces are present the
    // adjustment lifts labels below 128, and would turn the zeros outside the valid source back
    // into neutral ones.
    if (info && info->bAdjustAlphaMask) AdjustAlphaMaskByCompositeInfo(L.get(), roi, *info, scale);
    SetBackgroundPixelsBySrcValidRegion(L.get(), V.get(), roi, engutil::qvGetSize(labels));
    if (equalizeAlways) {
      EqualizeSeamCutImage(S.get(), V.get(), D.get(), nullptr, nullptr);
    } else if (info) {
      // The faces are brought into the frame of the working images, with the region's corner as
      // origin and the same scale as S and D.
      const QvRect rectS = ToCutFrame(info->rcBaseFace, roi, scale);
      const QvRect rectD = ToCutFrame(info->rcCandidateFace, roi, scale);
      EqualizeSeamCutImage(S.get(), V.get(), D.get(), &rectS, &rectD);
    }
    const char* dumpFolder = GraphcutDumpFolder();
    // The working images may be reduced, but labels and sourceValid are passed at full size, as
    // the result is written back there.
    CutAndWriteBack(L.get(), S.get(), V.get(), D.get(), labels, sourceValid, roi, seamCost, dumpFolder);
  }
  for (QvImage* image : images) engutil::qvResetImageROI(image);
}

// Only a region with both sides over 200 is reduced, so that its shorter side becomes 200: 800 x
// 400 gives 0.5 and a cut at 400 x 200, while 1000 x 150 stays at 1. The scale is returned even if
// ComputeBestSeam rejects its input.
float FaceSwap::ComputeBestSeamInScaleSize(QvImage* labels, QvImage* source, QvImage* sourceValid,
                                           QvImage* destination, const QvRect& roi, bool equalizeAlways,
                                           float* seamCost, const CompositeInfo* info) const {
  float scale = 1.0f;
  if (roi.width > 200 && roi.height > 200)
    scale = float(roi.width) / float(roi.height) > 1.0f ? 200.0f / float(roi.height) : 200.0f / float(roi.width);
  ComputeBestSeam(labels, source, sourceValid, destination, roi, scale, equalizeAlways, seamCost, info);
  return scale;
}

void FaceSwap::ComputeBestSeamInOriginalSize(QvImage* labels, QvImage* source, QvImage* sourceValid,
                                             QvImage* destination, const QvRect& roi, bool equalizeAlways,
                                             float* seamCost, const CompositeInfo* info) const {
  ComputeBestSeam(labels, source, sourceValid, destination, roi, 1.0f, equalizeAlways, seamCost, info);
}

// Expects labels to hold the 0 / 255 mask of an earlier cut. Pixels far from its seam keep their
// label as seeds and only the band around it is decided anew, without equalisation and without
// reporting a cost.
void FaceSwap::RefineGraphCutRegion(QvImage* labels, QvImage* source, QvImage* sourceValid,
                                    QvImage* destination) const {
  if (!IsImage(labels, 1) || !IsImage(source, 3) || !IsImage(sourceValid, 1) || !IsImage(destination, 3) ||
      !SameSize(labels, source) || !SameSize(labels, sourceValid) || !SameSize(labels, destination))
    return;
  const QvSize imageSize = engutil::qvGetSize(labels);
  QvRect R = engutil::GetMaskBoundingRect(labels);
  // No label set: there is no seam to refine around.
  if (!HasArea(R)) return;
  // The dilation works only inside R, so the enlargement gives the band room outside the mask's
  // own bounding box.
  R = engutil::qvEnlargeROI(R, imageSize, 0.5f, false);
  // The scale is used only for the width of the band; the cut itself runs at full resolution. One
  // reduced pixel spans 1 / s full ones, so the band widens with it: a shorter side of 800 gives s
  // = 0.25 and n = 17, one of 200 or less gives n = 5.
  const float s = R.width <= 200 || R.height <= 200 ? 1.0f : 200.0f / float(std::min(R.width, R.height));
  const int n = 4 * Rint(1.0f / s) + 1;

  // The band between the mask dilated n times and eroded n times is left to
  // the cut (128); inside stays 255, outside 0.
  QvImagePtr grown = NewImage(R.width, R.height, 1), shrunk = NewImage(R.width, R.height, 1),
             spare = NewImage(R.width, R.height, 1);
  // Buffers that cannot be had would be written through null.
  if (!grown || !shrunk || !spare) return;
  const IppiSize size{R.width, R.height};
  uint8_t* region = Row(labels, R.y) + R.x;
  // Each pass writes into spare and then swaps the two owners, so result holds the latest pass and
  // spare is scratch for the next. The pointers and strides are read again on every pass because
  // of the swap.
  auto morph = [&](QvImagePtr& result, bool dilate) {
    ippiCopy_8u_C1R(region, labels->rowStride, result->imageData, result->rowStride, size);
    for (int i = 0; i < n; ++i) {
      if (dilate)
        engutil::ippiSafeDilate(result->imageData, result->rowStride, spare->imageData, spare->rowStride, size, 3);
      else
        engutil::ippiSafeErode(result->imageData, result->rowStride, spare->imageData, spare->rowStride, size, 3);
      std::swap(result, spare);
    }
  };
  // Both calls start from the labels' region, so they must finish before the band is written into
  // it.
  morph(grown, true);
  morph(shrunk, false);
  // Grown and shrunk differ only between the two outlines. The XOR leaves 255 there and 0
  // elsewhere, which makes grown the write mask for the 128.
  ippiXor_8u_C1IR(shrunk->imageData, shrunk->rowStride, grown->imageData, grown->rowStride, size);
  ippiSet_8u_C1MR(128, region, labels->rowStride, size, grown->imageData, grown->rowStride);

  QvImage* images[4] = {labels, source, sourceValid, destination};
  for (QvImage* image : images) engutil::qvSetImageROI(image, R);
  QvImagePtr L = NewImage(R.width, R.height, 1), S = NewImage(R.width, R.height, 3),
             V = NewImage(R.width, R.height, 1), D = NewImage(R.width, R.height, 3);
  if (L && S && V && D) {
    engutil::ippiCopy(labels, L.get());
    engutil::ippiCopy(source, S.get());
    engutil::ippiCopy(sourceValid, V.get());
    engutil::ippiCopy(destination, D.get());
    // The band's 128 can reach outside the valid source; this sets such pixels to 0 before the
    // cut.
    SetBackgroundPixelsBySrcValidRegion(L.get(), V.get(), R, imageSize);
    const char* dumpFolder = GraphcutDumpFolder();
    CutAndWriteBack(L.get(), S.get(), V.get(), D.get(), labels, sourceValid, R, nullptr, dumpFolder);
  }
  for (QvImage* image : images) engutil::qvResetImageROI(image);
}

// Works in the frame of the reduced labels. The first pass weakens the pull to the candidate away
// from the two main faces; the second, run only if there are other faces, pushes labels down
// around those.
void FaceSwap::AdjustAlphaMaskByCompositeInfo(QvImage* labels, const QvRect& roi, const CompositeInfo& info,
                                              float scale) {
  if (!IsImage(labels, 1)) return;
  const QvRect base = ToCutFrame(info.rcBaseFace, roi, scale);
  const QvRect candidate = ToCutFrame(info.rcCandidateFace, roi, scale);
  // Half the average side of the two faces: two squares of side 100 give 400 / 8 = 50, hence a
  // half-width r of 75 and a blur b of 15. The lower limit of 1 keeps r above 0.
  const int m = std::max((base.width + base.height + candidate.width + candidate.height) / 8, 1);
  const int r = Rint(1.5f * float(m)), b = std::max(Rint(0.3f * float(m)), 1);
  const QvPoint centres[2] = {{base.x + base.width / 2, base.y + base.height / 2},
                              {candidate.x + candidate.width / 2, candidate.y + candidate.height / 2}};
  const QvSize size = engutil::qvGetSize(labels);
  QvImagePtr faces = SoftCapsules(size, centres, 2, r, r, b);
  // No capsule image to be had: the labels stay rather than be read against null.
  if (!faces) return;
  for (int y = 0; y < size.height; ++y) {
    uint8_t* v = Row(labels, y);
    const uint8_t* t = Row(faces.get(), y);
    // Labels from 128 up are replaced whatever their value: 255 in the capsules' core, 128 where t
    // is 0, and 191 for t = 128. Labels below 128 are left alone.
    for (int x = 0; x < size.width; ++x)
      if (v[x] >= 128) v[x] = t[x] == 255 ? 255 : uint8_t(128 + t[x] * 127 / 255);
  }

  // Returning here also keeps labels below 128 as they are, since the pass below would lift them.
  if (info.vecBaseOtherFaces.empty() && info.vecCandidateOtherFaces.empty()) return;
  QvImage* others = faces.get();
  // The capsule buffer is used again, and the drawing below merges by maximum, so the old capsules
  // have to be wiped first.
  ippiSet_8u_C1R(0, others->imageData, others->rowStride, SizeOf(others));
  std::vector<QvRect> rects;
  for (const std::vector<QvRect>* list : {&info.vecBaseOtherFaces, &info.vecCandidateOtherFaces})
    for (const QvRect& face : *list) rects.push_back(ToCutFrame(face, roi, scale));
  DrawBackgroundRegionByFaceRect(others, rects);
  for (int y = 0; y < size.height; ++y) {
    uint8_t* v = Row(labels, y);
    const uint8_t* t = Row(others, y);
    // Away from other faces (t = 0) a 255 stays 255 and anything under 128 becomes 128. In a
    // capsule's core the label is 0, and halfway, at t = 128, a 255 becomes 127.
    for (int x = 0; x < size.width; ++x)
      v[x] = t[x] == 255 ? 0 : uint8_t((255 - t[x]) * std::max<int>(v[x], 128) / 255);
  }
}

// Merges into map by maximum, so overlapping faces keep the stronger value and earlier content is
// never lowered. The caller clears the map if it wants the capsules alone.
void FaceSwap::DrawBackgroundRegionByFaceRect(QvImage* map, const std::vector<QvRect>& rects) {
  if (!IsImage(map, 1)) return;
  for (const QvRect& face : rects) {
    // A 100 x 100 face gives q = 50, r = 75, length 38 and b = 15. The small image is then 181 x
    // 219 with its centre at (90, 109), just large enough for the capsule and its blur.
    const int q = (face.width + face.height) / 4;
    const int r = Rint(1.5f * float(q)), length = Rint(0.5f * float(r)), b = std::max(Rint(0.3f * float(q)), 1);
    const int reach = r + b;
    const QvPoint centre{reach, reach + length / 2};
    const QvImagePtr capsule = SoftCapsules(QvSize{2 * reach + 1, 2 * reach + 1 + length}, &centre, 1, length, r, b);
    // A face so small that q is 0 has a half-width of 0 and is skipped.
    if (!capsule) continue;
    // The capsule's image placed so that its centre lands on the face's.
    const int left = face.x + face.width / 2 - centre.x, top = face.y + face.height / 2 - centre.y;
    // A face may lie partly or wholly outside the map. Without overlap the placed rectangle has a
    // side of 0 and nothing is drawn.
    const QvRect placed = Intersect(QvRect{left, top, capsule->width, capsule->height},
                                    QvRect{0, 0, map->width, map->height});
    for (int y = placed.y; y < placed.y + placed.height; ++y) {
      uint8_t* m = Row(map, y);
      // Shifted by left so that the map's x indexes both rows: x = left reads the capsule's column
      // 0.
      const uint8_t* c = Row(capsule.get(), y - top) - left;
      for (int x = placed.x; x < placed.x + placed.width; ++x) m[x] = std::max(m[x], c[x]);
    }
  }
}

// Unlike the background version this overwrites the whole map, including pixels outside the
// capsules, which become 0. If no capsules can be made the map keeps its content.
void FaceSwap::DrawForegroundRegionByFaceRect(QvImage* map, const QvPoint& centre1, const QvPoint& centre2,
                                              int size) {
  if (!IsImage(map, 1)) return;
  const int b = std::max(Rint(0.3f * float(size)), 1), r = Rint(1.5f * float(size));
  const QvPoint centres[2] = {centre1, centre2};
  const QvImagePtr capsules = SoftCapsules(engutil::qvGetSize(map), centres, 2, r, r, b);
  if (capsules) ippiCopy_8u_C1R(capsules->imageData, capsules->rowStride, map->imageData, map->rowStride, SizeOf(map));
}

// Sets 255 along strokes through the face's features and leaves other labels alone. The points are
// mapped by H, but the stroke widths come from the face's rectangle as given: a longer side of 200
// gives 25 and 40.
void FaceSwap::MarkMustReplaceRegionBasedOnFaceFeatures(QvImage* labels, const FaceInfo& face, const float* H) {
  if (!IsImage(labels, 1)) return;
  const int s = std::max(face.rcFace.width, face.rcFace.height);
  const int r1 = std::max(s / 8, 1), r2 = std::max(s / 5, 1);
  QvPoint p[7];
  for (int i = 0; i < 7; ++i) p[i] = MapPoint(face.ptFeature[i], H);
  // Indices into p, so the order must match that of ptFeature.
  enum { kEyeA, kEyeB, kBetweenEyes, kNose, kMouthA, kMouthB, kMouthCentre };
  struct Stroke {
    int from, to, halfWidth;
    bool startCap, endCap;
  };
  // The stroke down the nose is wider than the one across the eyes. It starts without a cap, since
  // a round end of half-width s / 5 would bulge above the eye stroke's s / 8.
  const Stroke strokes[5] = {{kEyeA, kEyeB, r1, true, true},
                             {kBetweenEyes, kNose, r2, false, true},
                             {kNose, kMouthCentre, r2, true, false},
                             {kMouthA, kMouthCentre, r1, false, false},
                             {kMouthCentre, kMouthB, r1, false, false}};
  // The table says where a cap is wanted, while qvThickLine's flags suppress caps, hence the
  // negation.
  for (const Stroke& k : strokes)
    engutil::qvThickLine(labels, p[k.from], p[k.to], k.halfWidth, 255, !k.startCap, !k.endCap);
}

// Writes the seeds and returns in roi the region they cover; labels outside it are not filled. The
// order matters, as later steps overwrite earlier ones: neutral 128, then 255 over the two faces,
// then low values over other composite faces. The candidate's rectangle is mapped by H, the base
// one is already in the composite's frame.
void FaceSwap::DrawAlphaMapAccordingToFaceInfo(const float* H, QvImage* labels, QvRect& roi, int baseFaceId,
                                               QvRect baseFaceRect, QvRect candidateFaceRect) const {
  if (!IsImage(labels, 1)) return;
  const QvSize size = engutil::qvGetSize(labels);
  const QvRect C = ClipToImage(MapRect(candidateFaceRect, H), size.width, size.height);
  const int ux0 = std::min(baseFaceRect.x, C.x), uy0 = std::min(baseFaceRect.y, C.y);
  const int ux1 = std::max(baseFaceRect.x + baseFaceRect.width, C.x + C.width);
  const int uy1 = std::max(baseFaceRect.y + baseFaceRect.height, C.y + C.height);
  const QvRect U{ux0, uy0, ux1 - ux0, uy1 - uy0};
  // The margins leave the seam space around the faces: a union of 100 x 120 asks for 300, 240, 300
  // and 480 pixels.
  roi = engutil::qvEnlargeROI(U, size, 3 * U.width, 2 * U.height, 3 * U.width, 4 * U.height, false);
  // The region is filled below: it must lie inside the labels, and an empty
  // one has nothing to fill.
  roi = ClipToImage(roi, size.width, size.height);
  if (!HasArea(roi)) return;
  ippiSet_8u_C1R(128, Row(labels, roi.y) + roi.x, labels->rowStride, IppiSize{roi.width, roi.height});

  // Half the longest side of either face, so the stroke joining the two centres spans both: 80 x
  // 100 and 90 x 70 give 50.
  const int halfWidth = std::max(
      std::max(std::max(baseFaceRect.width, baseFaceRect.height), std::max(C.width, C.height)) / 2, 1);
  const QvPoint baseCentre{baseFaceRect.x + baseFaceRect.width / 2, baseFaceRect.y + baseFaceRect.height / 2};
  engutil::qvThickLine(labels, baseCentre, QvPoint{C.x + C.width / 2, C.y + C.height / 2}, halfWidth, 255, false,
                       false);

  // The other composite faces strongly keep the composite, ramping from no
  // preference at their border.
  const std::vector<FaceInfo>& faces = WorkingFaces();
  // The list holds indices into the working faces, but the base face is recognised by its nFaceId,
  // not by its index.
  for (int32_t index : m_vecCompositeFaces) {
    // An index outside the face list would be read past it.
    if (index < 0 || size_t(index) >= faces.size() || faces[size_t(index)].nFaceId == baseFaceId) continue;
    const QvRect I = Intersect(faces[size_t(index)].rcFace, roi);
    if (!HasArea(I)) continue;
    // The ramp is at most 15 pixels wide. If a side is under 4, M is 0, the test d < M fails for
    // every pixel and the division is never reached.
    const int M = std::min(std::min(I.width, I.height) / 4, 15);
    for (int y = 0; y < I.height; ++y) {
      uint8_t* v = Row(labels, I.y + y) + I.x;
      for (int x = 0; x < I.width; ++x) {
        const int d = std::min(std::min(x, y), std::min(I.width - 1 - x, I.height - 1 - y));
        // With M = 10 the label is 128 at the border, 65 at d = 5 and 1 from d = 10 inwards. The
        // floor of 1 stays distinct from the 0 of pixels outside the valid source.
        v[x] = d < M ? uint8_t(128 - 127 * d / M) : 1;
      }
    }
  }
}

// Gathers the rectangles in the composite's frame: base faces are there already, candidate faces
// are mapped by H and clipped to the composite. A main face whose index is out of range leaves its
// rectangle as constructed.
CompositeInfo FaceSwap::GetCompositeInfo(int, int baseFaceIndex, int candidateImageIndex, int candidateFaceIndex,
                                         const float* H, const QvImage* compositeImage, const QvRect& roi) const {
  CompositeInfo info;
  const std::vector<FaceInfo>& faces = WorkingFaces();
  // A face index outside the list names no face (read past it otherwise).
  auto face = [&faces](int i) -> const FaceInfo* {
    return i >= 0 && size_t(i) < faces.size() ? &faces[size_t(i)] : nullptr;
  };
  const int width = compositeImage ? compositeImage->width : 0, height = compositeImage ? compositeImage->height : 0;
  auto mapped = [&](const QvRect& r) { return ClipToImage(MapRect(r, H), width, height); };
  if (const FaceInfo* base = face(baseFaceIndex)) info.rcBaseFace = base->rcFace;
  if (const FaceInfo* candidate = face(candidateFaceIndex)) info.rcCandidateFace = mapped(candidate->rcFace);
  // The overlap with roi only decides whether a face is listed; the whole rectangle is stored, not
  // the part inside the region.
  for (int32_t index : m_vecCompositeFaces)
    if (index != baseFaceIndex)
      if (const FaceInfo* other = face(index))
        if (HasArea(Intersect(other->rcFace, roi))) info.vecBaseOtherFaces.push_back(other->rcFace);
  if (candidateImageIndex >= 0 && size_t(candidateImageIndex) < m_vecImages.size())
    for (int32_t index : m_vecImages[size_t(candidateImageIndex)].vecFaceIndex)
      if (index != candidateFaceIndex)
        if (const FaceInfo* other = face(index)) {
          // Mapped before the overlap test, because roi is in the composite's coordinates and the
          // face in its own image's.
          const QvRect r = mapped(other->rcFace);
          if (HasArea(Intersect(r, roi))) info.vecCandidateOtherFaces.push_back(r);
        }
  return info;
}

// The value runs from edge at the region's border to inner at a depth of width pixels: edge 0,
// inner 255 and width 10 give 102 at d = 4. It may also fall inwards, as the difference is a
// signed int. A width of 0 fills with inner and never divides. A mode other than the two
// comparisons overwrites.
void FaceSwap::DrawGradientRect(QvImage* image, uint8_t inner, uint8_t edge, int width, REPLACED_MODE mode) const {
  if (!IsImage(image, 1)) return;
  const QvRect roi = ClipToImage(engutil::qvGetImageROI(image), image->width, image->height);
  for (int y = 0; y < roi.height; ++y) {
    uint8_t* p = Row(image, roi.y + y) + roi.x;
    for (int x = 0; x < roi.width; ++x) {
      const int d = std::min(std::min(x, y), std::min(roi.width - 1 - x, roi.height - 1 - y));
      const uint8_t g = d < width ? uint8_t(edge + d * (inner - edge) / width) : inner;
      p[x] = mode == REPLACE_IF_GREATER ? std::max(p[x], g) : mode == REPLACE_IF_LESS ? std::min(p[x], g) : g;
    }
  }
}

// The largest circle that fits the image's region, about its centre: a 100 x 60 region at (10, 20)
// gives centre (60, 50) and radius 30.
void FaceSwap::DrawCircle(QvImage* image, uint8_t value) const {
  if (!IsImage(image, 1)) return;
  const QvRect roi = engutil::qvGetImageROI(image);
  engutil::qvFillCircle(image, QvPoint{roi.x + roi.width / 2, roi.y + roi.height / 2},
                        std::min(roi.width, roi.height) / 2, value);
}

// Only the end points go through H and are rounded to whole pixels; the radius is in the mask's
// own pixels and is not scaled.
void FaceSwap::DrawBrushOnMaskUseAlignedPoints(QvImage* mask, const QvPoint2D32f& p1, const QvPoint2D32f& p2,
                                               const float* H, int radius, bool noCapAtP1, bool noCapAtP2) {
  if (!IsImage(mask, 1)) return;
  engutil::qvThickLine(mask, MapPoint(p1, H), MapPoint(p2, H), radius, 255, noCapAtP1, noCapAtP2);
}

}  // namespace yoska
