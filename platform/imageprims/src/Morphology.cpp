// Aligned one-channel image memory, filling, and dilation and erosion over
// cv::dilate / cv::erode: the plain forms on a view that takes in the
// neighbourhood the caller leaves around the region, the border forms on the
// region alone with its edge replicated.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/ImagePrimitives.h"

extern "C" {

// Hands out and fills aligned image memory, and runs dilation and erosion through one shared path.
// The plain forms go through Morph, which builds the kernel on each call and reads pixels around
// the region. The border forms need a state first, made by InitState for one depth and a greatest
// width, then used by MorphBorder and released with ippiMorphologyFree. Both end in Apply, which
// decides whether OpenCV may write straight into the destination, and OpenCV's exceptions are
// turned into status codes before they reach a C caller.
Ipp8u* ippiMalloc_8u_C1(int widthPixels, int heightPixels, int* pStepBytes) {
  if (widthPixels <= 0 || heightPixels <= 0 || !pStepBytes) return nullptr;
  // Rounds the row up to a multiple of 64 so that each row starts aligned: 1 gives 64, 64 stays
  // 64, 65 gives 128.
  const int64_t step = (int64_t(widthPixels) + 63) / 64 * 64;
  // The step is handed back as an int, and rounding up can carry a width near the int limit past
  // it.
  if (step > INT32_MAX) return nullptr;
  void* p = nullptr;
  // The step is written only after this succeeds. The memory is not initialised, and ippiFree must
  // release it.
  if (posix_memalign(&p, 64, size_t(step) * size_t(heightPixels)) != 0) return nullptr;
  *pStepBytes = int(step);
  return static_cast<Ipp8u*>(p);
}

void ippiFree(void* ptr) { std::free(ptr); }

IppStatus ippiSet_8u_C1R(Ipp8u value, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  if (!pDst) return ippStsNullPtrErr;
  if (roiSize.width <= 0 || roiSize.height <= 0) return ippStsSizeErr;
  if (dstStep < roiSize.width) return ippStsStepErr;
  // Row by row, so the bytes between the region's width and the step keep their values. The 64-bit
  // offset keeps large images from overflowing int.
  for (int y = 0; y < roiSize.height; ++y) std::memset(pDst + int64_t(y) * dstStep, value, size_t(roiSize.width));
  return ippStsNoErr;
}

}  // extern "C"

// Read-only once InitState has filled it, so one state can serve many calls, erosions and
// dilations alike.
struct IppiMorphState {
  // The widest region MorphBorder accepts with this state; narrower ones are fine.
  int roiWidth;
  int depth;  // CV_8U or CV_32F
  // Holds its own data, so the caller's mask need not outlive the init call.
  cv::Mat kernel;
  cv::Point anchor;
};

namespace {

// The element as OpenCV takes it: ones where the mask is not zero.
IppStatus MakeKernel(const Ipp8u* pMask, IppiSize maskSize, IppiPoint anchor, cv::Mat* kernel) {
  if (!pMask) return ippStsNullPtrErr;
  if (maskSize.width <= 0 || maskSize.height <= 0) return ippStsSizeErr;
  if (anchor.x < 0 || anchor.y < 0 || anchor.x >= maskSize.width || anchor.y >= maskSize.height)
    return ippStsBadArgErr;
  // Only a header over the caller's mask, whose rows must be packed without padding. The
  // comparison below allocates the kernel's own memory.
  const cv::Mat element(maskSize.height, maskSize.width, CV_8UC1, const_cast<Ipp8u*>(pMask));
  *kernel = element != 0;
  // An OpenCV comparison yields 255 for true, so this scales 255 to 1 and leaves 0.
  kernel->convertTo(*kernel, CV_8U, 1.0 / 255);
  return ippStsNoErr;
}

// Whether the bytes that the rows of two matrices span meet.
bool Overlap(const cv::Mat& a, const cv::Mat& b) {
  const auto a0 = reinterpret_cast<uintptr_t>(a.data), b0 = reinterpret_cast<uintptr_t>(b.data);
  // The last row counts only up to its width, not its full step. The test errs towards overlap:
  // two regions side by side in one image meet here although they share no pixel.
  const uintptr_t aEnd = a0 + (a.rows - 1) * a.step + a.cols * a.elemSize();
  const uintptr_t bEnd = b0 + (b.rows - 1) * b.step + b.cols * b.elemSize();
  return a0 < bEnd && b0 < aEnd;
}

// `source` may share memory with the region that `destination` covers: the
// result is then formed apart and copied in. A whole source that shares
// nothing with the destination is worked straight into it.
void Apply(bool bDilate, const cv::Mat& source, const cv::Mat& kernel, cv::Point anchor, cv::Mat destination,
           cv::Rect taken) {
  // The sizes must match as well, because OpenCV would otherwise allocate a new matrix and leave
  // the caller's pixels unwritten.
  if (taken == cv::Rect(0, 0, source.cols, source.rows) && destination.size() == source.size() &&
      !Overlap(source, destination)) {
    if (bDilate)
      cv::dilate(source, destination, kernel, anchor, 1, cv::BORDER_REPLICATE);
    else
      cv::erode(source, destination, kernel, anchor, 1, cv::BORDER_REPLICATE);
    return;
  }
  cv::Mat out;
  if (bDilate)
    cv::dilate(source, out, kernel, anchor, 1, cv::BORDER_REPLICATE);
  else
    cv::erode(source, out, kernel, anchor, 1, cv::BORDER_REPLICATE);
  // Size and type equal the destination's, so copyTo fills the caller's rows rather than
  // allocating.
  out(taken).copyTo(destination);
}

IppStatus Morph(bool bDilate, const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi,
                const Ipp8u* pMask, IppiSize maskSize, IppiPoint anchor) {
  if (!pSrc || !pDst || !pMask) return ippStsNullPtrErr;
  if (roi.width <= 0 || roi.height <= 0) return ippStsSizeErr;
  try {
    cv::Mat kernel;
    // Must come before the margins are computed: it makes sure the anchor lies inside the mask,
    // which keeps all four from being negative.
    const IppStatus status = MakeKernel(pMask, maskSize, anchor, &kernel);
    if (status != ippStsNoErr) return status;
    // How far the mask reaches from its anchor on each side. A mask 5 wide with anchor.x 1 gives
    // left 1 and right 3, so a region 10 wide is read as 14. The caller must have readable pixels
    // there.
    const int left = anchor.x, top = anchor.y;
    const int right = maskSize.width - 1 - anchor.x, bottom = maskSize.height - 1 - anchor.y;
    if (srcStep < roi.width + left + right || dstStep < roi.width) return ippStsStepErr;
    // The region with its neighbourhood; the result replaces only the region.
    const Ipp8u* pOrigin = pSrc - int64_t(top) * srcStep - left;
    const cv::Mat whole(roi.height + top + bottom, roi.width + left + right, CV_8UC1, const_cast<Ipp8u*>(pOrigin),
                        size_t(srcStep));
    // The neighbourhood of each region pixel lies inside `whole`, so the replicated edge affects
    // only the margin, which is cut away.
    Apply(bDilate, whole, kernel, cv::Point(anchor.x, anchor.y),
          cv::Mat(roi.height, roi.width, CV_8UC1, pDst, size_t(dstStep)), cv::Rect(left, top, roi.width, roi.height));
  } catch (const cv::Exception&) {
    return ippStsBadArgErr;
  } catch (const std::bad_alloc&) {
    return ippStsMemAllocErr;
  }
  return ippStsNoErr;
}

IppStatus InitState(int depth, int roiWidth, const Ipp8u* pMask, IppiSize maskSize, IppiPoint anchor,
                    IppiMorphState** ppState) {
  // The output is set to null next, so a later failure leaves a pointer that ippiMorphologyFree
  // accepts.
  if (!ppState) return ippStsNullPtrErr;
  *ppState = nullptr;
  if (roiWidth <= 0) return ippStsSizeErr;
  try {
    // Owned here until the final release, so a refused mask or an exception frees it.
    auto state = std::make_unique<IppiMorphState>();
    const IppStatus status = MakeKernel(pMask, maskSize, anchor, &state->kernel);
    if (status != ippStsNoErr) return status;
    state->roiWidth = roiWidth;
    state->depth = depth;
    state->anchor = cv::Point(anchor.x, anchor.y);
    *ppState = state.release();
  } catch (const std::bad_alloc&) {
    return ippStsMemAllocErr;
  } catch (const cv::Exception&) {
    // The mask and anchor were checked before OpenCV was called, so its exceptions are reported as
    // a failed allocation.
    return ippStsMemAllocErr;
  }
  return ippStsNoErr;
}

IppStatus MorphBorder(bool bDilate, int depth, const void* pSrc, int srcStep, void* pDst, int dstStep,
                      IppiSize roi, IppiBorderType border, const IppiMorphState* state) {
  if (!pSrc || !pDst || !state) return ippStsNullPtrErr;
  // A state made for 8-bit samples is refused for float images and the other way round.
  // Replication is the one border supported.
  if (state->depth != depth || border != ippBorderRepl) return ippStsBadArgErr;
  if (roi.width <= 0 || roi.height <= 0 || roi.width > state->roiWidth) return ippStsSizeErr;
  const int64_t rowBytes = int64_t(roi.width) * (depth == CV_32F ? 4 : 1);
  if (srcStep < rowBytes || dstStep < rowBytes) return ippStsStepErr;
  try {
    const cv::Mat source(roi.height, roi.width, depth, const_cast<void*>(pSrc), size_t(srcStep));
    // The whole source is taken, so Apply writes directly unless source and destination overlap.
    Apply(bDilate, source, state->kernel, state->anchor, cv::Mat(roi.height, roi.width, depth, pDst, size_t(dstStep)),
          cv::Rect(0, 0, roi.width, roi.height));
  } catch (const cv::Exception&) {
    return ippStsBadArgErr;
  } catch (const std::bad_alloc&) {
    return ippStsMemAllocErr;
  }
  return ippStsNoErr;
}

}  // namespace

extern "C" {

IppStatus ippiDilate_8u_C1IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, const Ipp8u* pMask,
                             IppiSize maskSize, IppiPoint anchor) {
  // Source and destination are the same memory, so Apply forms the result apart; otherwise later
  // pixels would read neighbours already changed.
  return Morph(true, pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize, pMask, maskSize, anchor);
}

IppStatus ippiErode_8u_C1IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, const Ipp8u* pMask,
                            IppiSize maskSize, IppiPoint anchor) {
  return Morph(false, pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize, pMask, maskSize, anchor);
}

IppStatus ippiErode_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                           const Ipp8u* pMask, IppiSize maskSize, IppiPoint anchor) {
  return Morph(false, pSrc, srcStep, pDst, dstStep, roiSize, pMask, maskSize, anchor);
}

IppStatus ippiMorphologyInitAlloc_8u_C1R(int roiWidth, const Ipp8u* pMask, IppiSize maskSize, IppiPoint anchor,
                                         IppiMorphState** ppState) {
  return InitState(CV_8U, roiWidth, pMask, maskSize, anchor, ppState);
}

IppStatus ippiMorphologyInitAlloc_32f_C1R(int roiWidth, const Ipp8u* pMask, IppiSize maskSize, IppiPoint anchor,
                                          IppiMorphState** ppState) {
  return InitState(CV_32F, roiWidth, pMask, maskSize, anchor, ppState);
}

IppStatus ippiMorphologyFree(IppiMorphState* pState) {
  // Deleting null does nothing, so a state that failed to initialise may be passed.
  delete pState;
  return ippStsNoErr;
}

IppStatus ippiErodeBorderReplicate_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                          IppiSize roiSize, IppiBorderType borderType, IppiMorphState* pState) {
  return MorphBorder(false, CV_8U, pSrc, srcStep, pDst, dstStep, roiSize, borderType, pState);
}

IppStatus ippiDilateBorderReplicate_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                           IppiSize roiSize, IppiBorderType borderType, IppiMorphState* pState) {
  return MorphBorder(true, CV_8U, pSrc, srcStep, pDst, dstStep, roiSize, borderType, pState);
}

IppStatus ippiDilateBorderReplicate_32f_C1R(const float* pSrc, int srcStep, float* pDst, int dstStep,
                                            IppiSize roiSize, IppiBorderType borderType, IppiMorphState* pState) {
  return MorphBorder(true, CV_32F, pSrc, srcStep, pDst, dstStep, roiSize, borderType, pState);
}

}  // extern "C"
