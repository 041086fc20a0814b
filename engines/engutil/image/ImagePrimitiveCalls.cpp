/*
 * Wrappers that check QvImage arguments, turn their regions of interest into pointer, step and
 * size, and pick the image primitive for the channel count. The usual path is a channel test, then
 * RegionInside or RoomFrom, then RegionOf and the primitive call. Most of the int results are 0
 * for success and -1 for refusal; ippiImageEqualization instead answers 1 when it has worked and 0
 * when it has not. Morphology goes through one template that owns the primitive's state, resizing
 * through one function that owns the work buffer, and the two concatenations through Join, which
 * reuses ippiCopy.
 */
#include "engutil/image/ImagePrimitiveCalls.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// The weights stand in the byte order of the pixel, so the two tables hold the same numbers
// reversed. They add up to 1, which keeps white at 255.
const float ipp_bgr_to_gray_coeff[3] = {0.114f, 0.587f, 0.299f};
const float ipp_rgb_to_gray_coeff[3] = {0.299f, 0.587f, 0.114f};

namespace {

// A region in the primitives' terms. `data` is null when the image has no
// pixels (no offset is formed from a null pointer).
struct Region {
  Ipp8u* data;
  int step;
  IppiSize size;
};

// Does no checking, so callers pair it with RegionInside or RoomFrom before the pointer is used.
// With a stride of 100 and 3 channels, a roi at (4, 2) starts at 200 + 12 = 212.
Region RegionOf(const QvImage* image) {
  const QvRect& r = image->roi;
  Ipp8u* data = nullptr;
  if (image->imageData)
    data = image->imageData + int64_t{r.y} * image->rowStride + int64_t{r.x} * image->channels;
  return Region{data, image->rowStride, IppiSize{r.width, r.height}};
}

bool SameSize(IppiSize a, IppiSize b) { return a.width == b.width && a.height == b.height; }

// Rois are kept as given (qvSetImageROI does not clip them), so a wrapper
// checks every region it forms a pointer from: one that reaches past its
// image, or has no pixels behind it, is refused.
bool RegionInside(const QvImage* image) {
  // The sums are made in 64 bits so that a huge roi cannot wrap round and pass. An empty roi
  // inside the image is accepted here, unlike in RegionInsideImage.
  const QvRect& r = image->roi;
  return image->imageData && r.x >= 0 && r.y >= 0 && r.width >= 0 && r.height >= 0 &&
         int64_t{r.x} + r.width <= image->width && int64_t{r.y} + r.height <= image->height;
}

// A null image answers false, so this doubles as the callers' null check. Leaving out `b` gives
// -1, which stands for no second choice.
bool Channels(const QvImage* image, int a, int b = -1) {
  return image && (image->channels == a || image->channels == b);
}

// Whether a block of `size` starting at the destination region's origin
// stays inside the destination image: the copies take their size from the
// source, so an origin too near the edge would write past the image.
bool RoomFrom(const QvImage* dst, IppiSize size) {
  // The roi's own width and height are not consulted. In an image 100 wide with roi.x = 60, a
  // block 40 wide fits and one of 41 does not.
  const QvRect& r = dst->roi;
  return dst->imageData && r.x >= 0 && r.y >= 0 && int64_t{r.x} + size.width <= dst->width &&
         int64_t{r.y} + size.height <= dst->height;
}

// Takes a rectangle apart from the image's roi, and refuses an empty one. It does not look at
// imageData, so callers test that themselves.
bool RegionInsideImage(const QvRect& rect, const QvImage* image) {
  return rect.width > 0 && rect.height > 0 && rect.x >= 0 && rect.y >= 0 &&
         int64_t{rect.x} + rect.width <= image->width && int64_t{rect.y} + rect.height <= image->height;
}

// The primitives report errors as negative values and warnings as positive ones, so a warning
// counts as success here. Wrappers that compare with ippStsNoErr refuse warnings too.
int Passed(IppStatus status) { return status >= ippStsNoErr ? 0 : -1; }

using ColorToGrayFn = IppStatus (*)(const Ipp8u*, int, Ipp8u*, int, IppiSize, const float*);

// Works on whole images and ignores both rois. The size comes from the source, so a larger
// destination keeps its pixels beyond that area.
int ToGray(const QvImage* src, QvImage* dst, int channels, ColorToGrayFn fn,
           const float* coefficients = ipp_bgr_to_gray_coeff) {
  if (!Channels(src, channels) || !Channels(dst, 1)) return -1;
  if (dst->width < src->width || dst->height < src->height) return -1;
  return Passed(fn(src->imageData, src->rowStride, dst->imageData, dst->rowStride,
                   IppiSize{src->width, src->height}, coefficients));
}

using PlainFn = IppStatus (*)(const Ipp8u*, int, Ipp8u*, int, IppiSize);

// Region to region of equal size, the primitive chosen by the caller. A
// primitive that refuses the region (the 4:2:2 forms take whole pixel pairs
// only) has written nothing, so its refusal is the wrapper's failure.
int RegionToRegion(const QvImage* src, QvImage* dst, PlainFn fn) {
  if (!RegionInside(src) || !RegionInside(dst)) return -1;
  const Region s = RegionOf(src), d = RegionOf(dst);
  // The primitive gets a single size for both sides, so unequal regions are refused rather than
  // cropped.
  if (!SameSize(s.size, d.size)) return -1;
  if (fn && fn(s.data, s.step, d.data, d.step, s.size) != ippStsNoErr) return -1;
  return 0;
}

// For other channel counts there is no primitive; the copy wrappers then write nothing and still
// return 0.
PlainFn CopyFor(int channels) {
  switch (channels) {
    case 1: return ippiCopy_8u_C1R;
    case 3: return ippiCopy_8u_C3R;
    case 4: return ippiCopy_8u_C4R;
    default: return nullptr;
  }
}

IppiRect RectOf(const QvRect& r) { return IppiRect{r.x, r.y, r.width, r.height}; }

enum class Morph { kErode, kDilate };

template <typename T>
int SafeMorph(Morph op, const T* pSrc, int srcStep, T* pDst, int dstStep, IppiSize roi, const Ipp8u* pMask,
              IppiSize maskSize, IppiPoint anchor) {
  IppiMorphState* state = nullptr;
  IppStatus status;
  // The choice has to be made at compile time: the 8-bit and float primitives take different
  // pointer types, so the branch not taken would not compile for T.
  if constexpr (sizeof(T) == 1) {
    // The state is built for this region width and kernel, so it is made afresh for each call. The
    // replicated border supplies values beyond the region's edge, which lets the pixels along the
    // edge be computed as well.
    status = ippiMorphologyInitAlloc_8u_C1R(roi.width, pMask, maskSize, anchor, &state);
    if (status >= ippStsNoErr)
      status = op == Morph::kErode
                   ? ippiErodeBorderReplicate_8u_C1R(pSrc, srcStep, pDst, dstStep, roi, ippBorderRepl, state)
                   : ippiDilateBorderReplicate_8u_C1R(pSrc, srcStep, pDst, dstStep, roi, ippBorderRepl, state);
  } else {
    // The float branch has only a dilation and does not look at `op`; its callers pass kDilate.
    status = ippiMorphologyInitAlloc_32f_C1R(roi.width, pMask, maskSize, anchor, &state);
    if (status >= ippStsNoErr)
      status = ippiDilateBorderReplicate_32f_C1R(pSrc, srcStep, pDst, dstStep, roi, ippBorderRepl, state);
  }
  // Reached whether the set-up or the operation failed, so no path returns without freeing the
  // state.
  ippiMorphologyFree(state);
  return status == ippStsNoErr ? 0 : -1;
}

// A size x size square anchored at its middle (rounded towards the top left).
template <typename T>
int SafeMorphSquare(Morph op, const T* pSrc, int srcStep, T* pDst, int dstStep, IppiSize roi, int size) {
  // Every cell of the kernel is set. The anchor is (size - 1) / 2: size 5 gives 2, the exact
  // middle, and size 4 gives 1. The widening to size_t comes before the product, which so cannot
  // overflow an int.
  const std::vector<Ipp8u> square(size_t(size) * size_t(size), 1);
  return SafeMorph(op, pSrc, srcStep, pDst, dstStep, roi, square.data(), IppiSize{size, size},
                   IppiPoint{(size - 1) / 2, (size - 1) / 2});
}

bool Positive(IppiSize size) { return size.width > 0 && size.height > 0; }

// A region narrower or lower than the square kernel, which the engines
// with kMorphRefusesSmallRegion refuse, leaving the destination unwritten.
bool SmallerThan(IppiSize roi, int size) {
  // When the setting is off this answers false, and a small region goes on to the primitive with
  // its replicated border.
  if constexpr (settings::kMorphRefusesSmallRegion) return roi.width < size || roi.height < size;
  return false;
}

// The 8-bit forms' own checks (the element's shape is the primitive's).
bool SafeArguments(const void* pSrc, const void* pDst, IppiSize roi) { return pSrc && pDst && Positive(roi); }

// Usable for joining: pixels, a served channel count and a roi inside it.
bool Joinable(const QvImage* image) {
  return image && image->imageData && (Channels(image, 1, 3) || Channels(image, 4)) && image->width > 0 &&
         image->height > 0 && RegionInsideImage(image->roi, image);
}

// Joins the two rois, not the whole images. Side by side, 30 x 20 and 50 x 10 give 80 x 20; the
// part next to the shorter picture is not written by the copies.
QvImage* Join(const QvImage* first, const QvImage* second, bool sideBySide) {
  if (!Joinable(first) || !Joinable(second) || first->channels != second->channels) return nullptr;
  const QvRect& a = first->roi;
  const QvRect& b = second->roi;
  const QvSize size = sideBySide ? QvSize{a.width + b.width, std::max(a.height, b.height)}
                                 : QvSize{std::max(a.width, b.width), a.height + b.height};
  // The smart pointer owns the new image until release() at the end hands it to the caller.
  QvImagePtr joined(qvCreateImage(size, 8, first->channels));
  if (!joined) return nullptr;
  // ippiCopy takes its size from the source and only the origin from this roi, so moving the roi
  // is what places each picture.
  qvSetImageROI(joined.get(), QvRect{0, 0, a.width, a.height});
  ippiCopy(first, joined.get());
  qvSetImageROI(joined.get(), sideBySide ? QvRect{a.width, 0, b.width, b.height} : QvRect{0, a.height, b.width, b.height});
  ippiCopy(second, joined.get());
  // Without this the caller would receive an image whose roi still covers the second picture
  // alone.
  qvResetImageROI(joined.get());
  return joined.release();
}

}  // namespace

IppStatus ResizeWith(ResizeFn fn, int channels, const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRect,
                     Ipp8u* pDst, int dstStep, IppiSize dstSize, double xFactor, double yFactor, int interpolation) {
  // pDst already points at the region's first pixel, so the destination rectangle starts at 0, 0.
  const IppiRect dstRect{0, 0, dstSize.width, dstSize.height};
  int bytes = 0;
  // The work buffer's size depends on both rectangles, the channel count and the interpolation, so
  // it is asked for on each call.
  ippiResizeGetBufSize(srcRect, dstRect, channels, interpolation, &bytes);
  Ipp8u* buffer = ippsMalloc_8u(bytes);
  // The primitive maps a source column x to x * xFactor + shift. The negative shift brings the
  // source rectangle's corner to the destination's origin: with srcRect.x = 10 and a factor of 2,
  // column 10 goes to 20 - 20 = 0.
  const IppStatus status = fn(pSrc, srcSize, srcStep, srcRect, pDst, dstStep, dstRect, xFactor, yFactor,
                              -srcRect.x * xFactor, -srcRect.y * yFactor, interpolation, buffer);
  ippsFree(buffer);
  return status;
}

int ippiBGRToGray(const QvImage* src, QvImage* dst) { return ToGray(src, dst, 3, ippiColorToGray_8u_C3C1R); }

// The AC4 primitive takes four-byte pixels but weighs just the first three channels, so the three
// coefficients are enough.
int ippiBGRAToGray(const QvImage* src, QvImage* dst) { return ToGray(src, dst, 4, ippiColorToGray_8u_AC4C1R); }

// Differs from ippiBGRAToGray only in the weights, because red comes first in the pixel here.
int ippiRGBAToGray(const QvImage* src, QvImage* dst) {
  return ToGray(src, dst, 4, ippiColorToGray_8u_AC4C1R, ipp_rgb_to_gray_coeff);
}

int ippiGrayToBGR(const QvImage* src, QvImage* dst) {
  if (!Channels(src, 1) || !Channels(dst, 3)) return -1;
  return RegionToRegion(src, dst, ippiDup_8u_C1C3R);
}

// The fourth channel receives the grey value as well, not a constant.
int ippiGrayToBGRA(const QvImage* src, QvImage* dst) {
  if (!Channels(src, 1) || !Channels(dst, 4)) return -1;
  return RegionToRegion(src, dst, ippiDup_8u_C1C4R);
}

// In 4:2:2 each pixel has its own luma byte and two neighbours share one Cb and one Cr, which
// makes two bytes a pixel and so a two-channel destination.
int ippiBGRToYCbCr422(const QvImage* src, QvImage* dst) {
  if (!Channels(src, 3, 4) || !Channels(dst, 2)) return -1;
  return RegionToRegion(src, dst, src->channels == 3 ? ippiBGRToYCbCr422_8u_C3C2R : ippiBGRToYCbCr422_8u_AC4C2R);
}

int ippiBGRToYCbCr422_P3(const QvImage* src, QvImage* y, QvImage* cb, QvImage* cr) {
  if (!Channels(src, 3, 4) || !Channels(y, 1) || !Channels(cb, 1) || !Channels(cr, 1)) return -1;
  // The casts give the list a single element type, which the compiler needs to deduce it.
  for (const QvImage* image : {src, static_cast<const QvImage*>(y), static_cast<const QvImage*>(cb),
                               static_cast<const QvImage*>(cr)})
    if (!RegionInside(image)) return -1;
  const Region s = RegionOf(src), py = RegionOf(y), pcb = RegionOf(cb), pcr = RegionOf(cr);
  // The chroma planes must be exactly half as wide as the source and just as high. Doubling the
  // chroma width instead of halving the source's refuses odd widths: 7 matches no whole number.
  for (const Region& chroma : {pcb, pcr})
    if (int64_t{chroma.size.width} * 2 != s.size.width || chroma.size.height != s.size.height) return -1;
  if (!SameSize(s.size, py.size)) return -1;
  // Planes and steps must stay in the same order, Y, Cb, Cr, as the primitive pairs them by index.
  Ipp8u* planes[3] = {py.data, pcb.data, pcr.data};
  int steps[3] = {py.step, pcb.step, pcr.step};
  const IppStatus status = src->channels == 3 ? ippiBGRToYCbCr422_8u_C3P3R(s.data, s.step, planes, steps, s.size)
                                               : ippiBGRToYCbCr422_8u_AC4P3R(s.data, s.step, planes, steps, s.size);
  return status == ippStsNoErr ? 0 : -1;
}

int ippiYCbCr422ToBGR(const QvImage* src, QvImage* dst) {
  if (!Channels(src, 2) || !Channels(dst, 3, 4)) return -1;
  if (!RegionInside(src) || !RegionInside(dst)) return -1;
  const Region s = RegionOf(src), d = RegionOf(dst);
  if (!SameSize(s.size, d.size)) return -1;
  // The four-channel form needs a value for the byte that has no source; 255 makes it opaque.
  const IppStatus status = dst->channels == 3 ? ippiYCbCr422ToBGR_8u_C2C3R(s.data, s.step, d.data, d.step, s.size)
                                               : ippiYCbCr422ToBGR_8u_C2C4R(s.data, s.step, d.data, d.step, s.size, 255);
  return status == ippStsNoErr ? 0 : -1;
}

namespace {

// The destination's region sets the size, so a larger source region is converted from its top-left
// corner and the rest ignored. With four channels the AC4 primitives leave the destination's
// fourth byte as it was.
int HSVPair(const QvImage* src, QvImage* dst, PlainFn three, PlainFn four) {
  if (!Channels(src, 3, 4) || !dst || dst->channels != src->channels) return -1;
  if (!RegionInside(src) || !RegionInside(dst)) return -1;
  const Region s = RegionOf(src), d = RegionOf(dst);
  if (s.size.width < d.size.width || s.size.height < d.size.height) return -1;
  (src->channels == 3 ? three : four)(s.data, s.step, d.data, d.step, d.size);
  return 0;
}

}  // namespace

int ippiRGBToHSV(const QvImage* src, QvImage* dst) {
  return HSVPair(src, dst, ippiRGBToHSV_8u_C3R, ippiRGBToHSV_8u_AC4R);
}

int ippiHSVToRGB(const QvImage* src, QvImage* dst) {
  return HSVPair(src, dst, ippiHSVToRGB_8u_C3R, ippiHSVToRGB_8u_AC4R);
}

int ippiResize(const QvImage* src, QvImage* dst, int interpolation) {
  // The primitive keeps its reads inside the source image; the destination
  // region it is given is trusted.
  if (!src || !dst || src->channels != dst->channels || !RegionInside(dst)) return -1;
  const Region d = RegionOf(dst);
  // The factors come from the two rois, not from the image sizes: a roi 100 wide going into one
  // 200 wide gives 2.
  const double xFactor = double(dst->roi.width) / src->roi.width;
  const double yFactor = double(dst->roi.height) / src->roi.height;
  ResizeFn fn = nullptr;
  switch (src->channels) {
    case 1: fn = ippiResizeSqrPixel_8u_C1R; break;
    case 3: fn = ippiResizeSqrPixel_8u_C3R; break;
    // The AC4 form leaves the destination's fourth channel untouched; the C4 form resizes it like
    // the others.
    case 4: fn = settings::kResizeKeepsFourthChannel ? ippiResizeSqrPixel_8u_AC4R : ippiResizeSqrPixel_8u_C4R; break;
    default: return 0;
  }
  // A resize that fails inside (its work buffer not had among them) is
  // refused as the checks above are.
  return Passed(ResizeWith(fn, src->channels, src->imageData, IppiSize{src->width, src->height}, src->rowStride,
                           RectOf(src->roi), d.data, d.step, d.size, xFactor, yFactor, interpolation));
}

// The raw-pointer forms use the caller's factors as given and do not derive them from the sizes.
// pDst must already point at the first pixel to be written.
int ippiResize_8u_C1R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRect, Ipp8u* pDst,
                      int dstStep, IppiSize dstSize, double xFactor, double yFactor, int interpolation) {
  return Passed(ResizeWith(ippiResizeSqrPixel_8u_C1R, 1, pSrc, srcSize, srcStep, srcRect, pDst, dstStep, dstSize,
                           xFactor, yFactor, interpolation));
}

int ippiResize_8u_C3R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRect, Ipp8u* pDst,
                      int dstStep, IppiSize dstSize, double xFactor, double yFactor, int interpolation) {
  return Passed(ResizeWith(ippiResizeSqrPixel_8u_C3R, 3, pSrc, srcSize, srcStep, srcRect, pDst, dstStep, dstSize,
                           xFactor, yFactor, interpolation));
}

int ippiResize_8u_C4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRect, Ipp8u* pDst,
                      int dstStep, IppiSize dstSize, double xFactor, double yFactor, int interpolation) {
  return Passed(ResizeWith(ippiResizeSqrPixel_8u_C4R, 4, pSrc, srcSize, srcStep, srcRect, pDst, dstStep, dstSize,
                           xFactor, yFactor, interpolation));
}

// The source's roi sets the size and the destination's roi gives only the origin. Join relies on
// this to place its pictures.
int ippiCopy(const QvImage* src, QvImage* dst) {
  if (!src || !dst || src->channels != dst->channels || !RegionInside(src)) return -1;
  const Region s = RegionOf(src), d = RegionOf(dst);
  if (!RoomFrom(dst, s.size)) return -1;
  if (const PlainFn copy = CopyFor(src->channels)) copy(s.data, s.step, d.data, d.step, s.size);
  return 0;
}

// The same rectangle is used in both images and their rois are not consulted, so it must fit in
// each of them.
int ippiROICopy(const QvImage* src, QvImage* dst, const QvRect& rect) {
  if (!src || !dst || src->channels != dst->channels) return -1;
  if (!RegionInsideImage(rect, src) || !RegionInsideImage(rect, dst) || !src->imageData || !dst->imageData) return -1;
  const int64_t sOffset = int64_t{rect.y} * src->rowStride + int64_t{rect.x} * src->channels;
  const int64_t dOffset = int64_t{rect.y} * dst->rowStride + int64_t{rect.x} * dst->channels;
  if (const PlainFn copy = CopyFor(src->channels))
    copy(src->imageData + sOffset, src->rowStride, dst->imageData + dOffset, dst->rowStride,
         IppiSize{rect.width, rect.height});
  return 0;
}

int ippiCopyROIInfo(const QvROIInfo& info, QvImage* dst) {
  if (!info.data || !dst || info.channels != dst->channels) return -1;
  const IppiSize size{info.width, info.height};
  // The size comes from `info`, so the test is whether that block fits from the destination roi's
  // origin.
  if (!RoomFrom(dst, size)) return -1;
  const Region d = RegionOf(dst);
  if (const PlainFn copy = CopyFor(dst->channels)) copy(info.data, info.rowStride, d.data, d.step, size);
  return 0;
}

int ippiMaskCopy(const QvImage* src, const QvImage* mask, QvImage* dst) {
  if (!src || !dst || src->channels != dst->channels || !Channels(mask, 1)) return -1;
  if (!RegionInside(src) || !RegionInside(mask)) return -1;
  const Region s = RegionOf(src), m = RegionOf(mask), d = RegionOf(dst);
  // The mask's region is matched to the source's pixel by pixel. Destination pixels whose mask
  // byte is 0 keep their values.
  if (!SameSize(s.size, m.size) || !RoomFrom(dst, s.size)) return -1;
  switch (src->channels) {
    case 1: ippiCopy_8u_C1MR(s.data, s.step, d.data, d.step, s.size, m.data, m.step); break;
    case 3: ippiCopy_8u_C3MR(s.data, s.step, d.data, d.step, s.size, m.data, m.step); break;
    case 4: ippiCopy_8u_C4MR(s.data, s.step, d.data, d.step, s.size, m.data, m.step); break;
    default: break;
  }
  return 0;
}

// The axis is the line mirrored about, so the horizontal axis swaps top and bottom rows.
int ippiMirrorI(QvImage* image, IppiAxis axis) {
  if (!image || !RegionInside(image)) return -1;
  const Region r = RegionOf(image);
  switch (image->channels) {
    case 1: ippiMirror_8u_C1IR(r.data, r.step, r.size, axis); break;
    case 3: ippiMirror_8u_C3IR(r.data, r.step, r.size, axis); break;
    case 4: ippiMirror_8u_C4IR(r.data, r.step, r.size, axis); break;
    default: break;
  }
  return 0;
}

int ippiMirror(const QvImage* src, QvImage* dst, IppiAxis axis) {
  if (!src || !dst || src->channels != dst->channels || !RegionInside(src)) return -1;
  const Region s = RegionOf(src), d = RegionOf(dst);
  // As in ippiCopy, the size is the source region's, so room is measured from the destination's
  // origin.
  if (!RoomFrom(dst, s.size)) return -1;
  switch (src->channels) {
    case 1: ippiMirror_8u_C1R(s.data, s.step, d.data, d.step, s.size, axis); break;
    case 3: ippiMirror_8u_C3R(s.data, s.step, d.data, d.step, s.size, axis); break;
    case 4: ippiMirror_8u_C4R(s.data, s.step, d.data, d.step, s.size, axis); break;
    default: break;
  }
  return 0;
}

int ippiRotate(const QvImage* src, QvImage* dst, double angle, double xShift, double yShift) {
  // As for the resize, only the destination region needs the check.
  if (!src || !dst || src->channels != dst->channels || !RegionInside(dst)) return -1;
  using RotateFn = IppStatus (*)(const Ipp8u*, IppiSize, int, IppiRect, Ipp8u*, int, IppiRect, double, double,
                                 double, int);
  // The primitive rotates about the image's origin (0, 0) and then shifts. It therefore gets whole
  // images with rectangles rather than pointers to the regions, which would move that origin.
  const RotateFn rotate = src->channels == 1   ? ippiRotate_8u_C1R
                          : src->channels == 3 ? ippiRotate_8u_C3R
                          : src->channels == 4 ? ippiRotate_8u_C4R
                                               : nullptr;
  if (rotate)
    rotate(src->imageData, IppiSize{src->width, src->height}, src->rowStride, RectOf(src->roi), dst->imageData,
           dst->rowStride, RectOf(dst->roi), angle, xShift, yShift, IPPI_INTER_LINEAR);
  return 0;
}

int ippiRotateCenter(const QvImage* src, QvImage* dst, double angle, double centerX, double centerY) {
  double xShift = 0, yShift = 0;
  // Works out the shift that brings the centre back to its own place after a rotation about the
  // origin.
  ippiGetRotateShift(centerX, centerY, angle, &xShift, &yShift);
  return ippiRotate(src, dst, angle, xShift, yShift);
}

int ippiWarpBilinearQuad(const QvImage* src, const double srcQuad[4][2], QvImage* dst, const double dstQuad[4][2]) {
  if (!src || !dst || src->channels != dst->channels) return -1;
  using WarpFn = IppStatus (*)(const Ipp8u*, IppiSize, int, IppiRect, const double[4][2], Ipp8u*, int, IppiRect,
                               const double[4][2], int);
  // Both rectangles cover their whole images and the rois play no part; the quads are in image
  // coordinates. A channel count without a primitive is refused with -1 here, unlike in
  // ippiRotate.
  const WarpFn warp = src->channels == 1   ? ippiWarpBilinearQuad_8u_C1R
                      : src->channels == 3 ? ippiWarpBilinearQuad_8u_C3R
                      : src->channels == 4 ? ippiWarpBilinearQuad_8u_C4R
                                           : nullptr;
  if (!warp) return -1;
  warp(src->imageData, IppiSize{src->width, src->height}, src->rowStride, IppiRect{0, 0, src->width, src->height},
       srcQuad, dst->imageData, dst->rowStride, IppiRect{0, 0, dst->width, dst->height}, dstQuad, IPPI_INTER_LINEAR);
  return 0;
}

int ippiImageEqualization(QvImage* image) {
  if (!image || image->channels != 1 || !image->imageData || image->width <= 0 || image->height <= 0) return 0;
  uint32_t histogram[256] = {};
  for (int y = 0; y < image->height; ++y) {
    const Ipp8u* row = image->imageData + int64_t{y} * image->rowStride;
    for (int x = 0; x < image->width; ++x) ++histogram[row[x]];
  }
  // Turns a running count into a grey level: in a 100-pixel image a cumulative count of 25 gives
  // 63.75, rounded to 64 by the + 0.5 below. The min there holds the result to a byte should float
  // rounding overshoot.
  const float scale = 255.0f / static_cast<float>(int64_t{image->width} * image->height);
  Ipp8u table[256];
  uint64_t cumulative = 0;
  for (int k = 0; k < 256; ++k) {
    cumulative += histogram[k];
    table[k] = static_cast<Ipp8u>(std::min(255, static_cast<int>(static_cast<float>(cumulative) * scale + 0.5f)));
  }
  // Keeps black black. Without it, 40 zeros among 100 pixels would be lifted to 102.
  table[0] = 0;
  for (int y = 0; y < image->height; ++y) {
    Ipp8u* row = image->imageData + int64_t{y} * image->rowStride;
    for (int x = 0; x < image->width; ++x) row[x] = table[row[x]];
  }
  return 1;
}

void ippiGetEnlargeRotateCenterInfo(QvSize& canvas, double& xShift, double& yShift, const QvRect& rect,
                                    double angle, double centerX, double centerY) {
  // Starts from the shift that leaves the centre where it is; the last two lines then move it to
  // the canvas.
  ippiGetRotateShift(centerX, centerY, angle, &xShift, &yShift);
  double bound[2][2] = {{0, 0}, {0, 0}};
  ippiGetRotateBound(RectOf(rect), bound, angle, xShift, yShift);
  // bound[0] is the smallest corner of the rotated rectangle and bound[1] the largest; the cast
  // drops any fraction of a pixel.
  canvas.width = int32_t(bound[1][0] - bound[0][0]);
  canvas.height = int32_t(bound[1][1] - bound[0][1]);
  // Moves the centre of rotation to the middle of the canvas. With a canvas 300 wide, centerX 100
  // and a shift of 20, the new shift is 20 - 100 + 150 = 70, which carries the centre from 100 to
  // 150.
  xShift = xShift - centerX + canvas.width * 0.5;
  yShift = yShift - centerY + canvas.height * 0.5;
}

int ippiSafeErode(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi, const Ipp8u* pMask,
                  IppiSize maskSize, IppiPoint anchor) {
  if (!SafeArguments(pSrc, pDst, roi) || !pMask) return -1;
  return SafeMorph(Morph::kErode, pSrc, srcStep, pDst, dstStep, roi, pMask, maskSize, anchor);
}

int ippiSafeErode(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi, int size) {
  // Only odd sizes are taken, so the anchor is the true centre of the square. A refusal comes
  // before any write.
  if (!SafeArguments(pSrc, pDst, roi) || size <= 0 || size % 2 == 0 || SmallerThan(roi, size)) return -1;
  return SafeMorphSquare(Morph::kErode, pSrc, srcStep, pDst, dstStep, roi, size);
}

int ippiSafeDilate(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi, const Ipp8u* pMask,
                   IppiSize maskSize, IppiPoint anchor) {
  if (!SafeArguments(pSrc, pDst, roi) || !pMask) return -1;
  return SafeMorph(Morph::kDilate, pSrc, srcStep, pDst, dstStep, roi, pMask, maskSize, anchor);
}

int ippiSafeDilate(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi, int size) {
  if (!SafeArguments(pSrc, pDst, roi) || size <= 0 || size % 2 == 0 || SmallerThan(roi, size)) return -1;
  return SafeMorphSquare(Morph::kDilate, pSrc, srcStep, pDst, dstStep, roi, size);
}

int ippiSafeDilate(const float* pSrc, int srcStep, float* pDst, int dstStep, IppiSize roi, int size) {
  // Unlike the 8-bit form this accepts even sizes, and it refuses a region smaller than the kernel
  // whatever the setting says. A positive size also makes the region positive.
  if (size <= 0 || !pSrc || !pDst || roi.width < size || roi.height < size) return -1;
  return SafeMorphSquare(Morph::kDilate, pSrc, srcStep, pDst, dstStep, roi, size);
}

int ippiSafeDilate(const float* pSrc, int srcStep, float* pDst, int dstStep, IppiSize roi, const Ipp8u* pMask,
                   IppiSize maskSize, IppiPoint anchor) {
  if (!pSrc || !pDst || !pMask || roi.width < maskSize.width || roi.height < maskSize.height) return -1;
  return SafeMorph(Morph::kDilate, pSrc, srcStep, pDst, dstStep, roi, pMask, maskSize, anchor);
}

// The boundary is the mask with its erosion taken away. The destination is cleared before the
// source is read, so the two must be separate buffers.
int ippiMaskToBoundary(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize size,
                       int connectivity) {
  if (!pSrc || !pDst || !Positive(size) || srcStep < size.width || dstStep < size.width) return -1;
  // The kernels look swapped but are not. The cross drops a pixel with a zero beside, above or
  // below it, which leaves an 8-connected line; the square also drops one with a zero at a
  // diagonal, which closes the corners into a 4-connected line.
  static const Ipp8u kCross[9] = {0, 1, 0, 1, 1, 1, 0, 1, 0};
  static const Ipp8u kSquare[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  // The erosion below does not write the outermost rows and columns. Their zeros make the xor
  // return the source there, so mask pixels on the image's edge count as boundary.
  ippiSet_8u_C1R(0, pDst, dstStep, size);
  // Smaller images have no interior for a 3 x 3 kernel, so the whole mask is its own boundary.
  if (size.width >= 3 && size.height >= 3)
    ippiErode_8u_C1R(pSrc + srcStep + 1, srcStep, pDst + dstStep + 1, dstStep,
                     IppiSize{size.width - 2, size.height - 2}, connectivity == 4 ? kSquare : kCross,
                     IppiSize{3, 3}, IppiPoint{1, 1});
  // Surviving pixels cancel out, which relies on the mask using a single non-zero value. A full 5
  // x 5 mask keeps 3 x 3 after erosion, leaving 25 - 9 = 16 boundary pixels.
  ippiXor_8u_C1IR(pSrc, srcStep, pDst, dstStep, size);
  return 0;
}

// Takes whole images of equal size; the rois are not consulted.
int ippiMaskToBoundary(const QvImage* src, QvImage* dst, int connectivity) {
  if (!src || !dst || !src->imageData || !dst->imageData) return -1;
  if (src->width != dst->width || src->height != dst->height) return -1;
  return ippiMaskToBoundary(src->imageData, src->rowStride, dst->imageData, dst->rowStride,
                            IppiSize{src->width, src->height}, connectivity);
}

// The caller owns the returned image. It is null when an input cannot be joined, the channel
// counts differ or the new image cannot be created.
QvImage* qvCreateHorizontalConcatenateImage(const QvImage* left, const QvImage* right) {
  return Join(left, right, true);
}

QvImage* qvCreateVerticalConcatenateImage(const QvImage* upper, const QvImage* lower) {
  return Join(upper, lower, false);
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
