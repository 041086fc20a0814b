/*
 * Blurs a colour image, a luminance plane or an alpha plane with a box filter. The three methods
 * differ in sample type, blurred channels, samples per pixel and copy width, and one template does
 * the rest. Nothing is kept between calls, as the working buffer lives for one call.
 */
#include "panorama/HDR/Effect/BoxBlurStrategy.h"

#include <memory>
#include <new>

#include "panorama/HDR/Effect/BoxWindow.h"

namespace panorama {

namespace {

template <class T, int kChannels, int kStep>
HRESULT PlainBlur(const T* pSrc, T* pDst, int nWidth, int nHeight, int64_t nSrcStride, int64_t nDstStride,
                  int nRadius, int64_t nCopySamples) {
  // The pointers are checked before the size, so an empty image with a null buffer still gives
  // E_POINTER.
  if (!pSrc || !pDst) return E_POINTER;
  if (nWidth <= 0 || nHeight <= 0) return S_OK;
  if (nRadius <= 0) {
    CopyRows(pSrc, pDst, nHeight, nSrcStride, nDstStride, nCopySamples);
    return S_OK;
  }
  const int r = ClampRadius(nRadius, nWidth, nHeight);
  // One zeroed entry per blurred channel of each column: a colour image 100 pixels wide takes 300.
  // The width is widened before the product, so it cannot overflow an int.
  std::unique_ptr<int32_t[]> pnCol(new (std::nothrow) int32_t[static_cast<size_t>(nWidth) * kChannels]());
  if (!pnCol) return E_POINTER;
  BoxBlur<T, kChannels, kStep>(pSrc, pDst, nWidth, nHeight, nSrcStride, nDstStride, r, pnCol.get(),
                               [](int, int) { return NoInterior{}; });
  return S_OK;
}

}  // namespace

HRESULT CFastBlurStrategy::BlurARGB(const PIXEL* pSrc, PIXEL* pDst, int nWidth, int nHeight, int nSrcStride,
                                    int nDstStride, int nRadius, signed char) {
  // The radius-0 copy takes a destination row's worth, never more than a
  // source row holds.
  return PlainBlur<PIXEL, 3, 4>(pSrc, pDst, nWidth, nHeight, nSrcStride, nDstStride, nRadius,
                                std::min(nSrcStride, nDstStride));
}

HRESULT CFastBlurStrategy::BlurLuminance(const PIXEL* pSrc, PIXEL* pDst, int nWidth, int nHeight, int nStride,
                                         int nRadius, signed char) {
  return PlainBlur<PIXEL, 1, 1>(pSrc, pDst, nWidth, nHeight, nStride, nStride, nRadius, nStride);
}

HRESULT CFastBlurStrategy::BlurAlpha(const BYTE* pSrc, BYTE* pDst, int nWidth, int nHeight, int nStride, int nRadius,
                                     signed char) {
  return PlainBlur<BYTE, 1, 1>(pSrc, pDst, nWidth, nHeight, nStride, nStride, nRadius, nStride);
}

}  // namespace panorama
