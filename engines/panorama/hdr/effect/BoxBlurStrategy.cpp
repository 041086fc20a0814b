#include "panorama/hdr/effect/BoxBlurStrategy.h"

#include <algorithm>
#include <memory>
#include <new>

#include "panorama/hdr/effect/BoxWindow.h"

namespace panorama {

namespace {

// Rows nFirst ... nFirst + nRows - 1 of the blur (all of them by default).
template <class T, int kChannels, int kStep>
HRESULT PlainBlur(const T* pSrc, T* pDst, int nWidth, int nHeight, int64_t nSrcStride, int64_t nDstStride,
                  int nRadius, int64_t nCopySamples, int nFirst = 0, int nRows = -1) {
  if (!pSrc || !pDst) return E_POINTER;
  // An empty image has no row 0 for the first window to read.
  if (nWidth <= 0 || nHeight <= 0) return S_OK;
  if (nRows < 0) nRows = nHeight;
  nFirst = std::clamp(nFirst, 0, nHeight);
  const int nEnd = static_cast<int>(std::min<int64_t>(nHeight, static_cast<int64_t>(nFirst) + nRows));
  if (nFirst >= nEnd) return S_OK;
  // A negative radius would run the windows backwards, past the rows and
  // columns the image has; it copies as radius 0 does.
  if (nRadius <= 0) {
    CopyRows(pSrc + nFirst * nSrcStride, pDst + nFirst * nDstStride, nEnd - nFirst, nSrcStride, nDstStride,
             nCopySamples);
    return S_OK;
  }
  const int r = ClampRadius(nRadius, nWidth, nHeight);
  std::unique_ptr<int32_t[]> pnCol(new (std::nothrow) int32_t[static_cast<size_t>(nWidth) * kChannels]());
  if (!pnCol) return E_POINTER;
  BoxBlur<T, kChannels, kStep>(pSrc, pDst, nWidth, nHeight, nSrcStride, nDstStride, r, pnCol.get(),
                               [](int, int) { return NoInterior{}; }, nFirst, nEnd);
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

HRESULT CFastBlurStrategy::BlurLuminanceRows(const PIXEL* pSrc, PIXEL* pDst, int nWidth, int nHeight, int nStride,
                                             int nRadius, int nFirst, int nRows) {
  return PlainBlur<PIXEL, 1, 1>(pSrc, pDst, nWidth, nHeight, nStride, nStride, nRadius, nStride, nFirst,
                                std::max(nRows, 0));
}

HRESULT CFastBlurStrategy::BlurAlpha(const BYTE* pSrc, BYTE* pDst, int nWidth, int nHeight, int nStride, int nRadius,
                                     signed char) {
  return PlainBlur<BYTE, 1, 1>(pSrc, pDst, nWidth, nHeight, nStride, nStride, nRadius, nStride);
}

}  // namespace panorama
