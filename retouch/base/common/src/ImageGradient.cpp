/*
 * Computes forward differences of an image inside a mask, and from such differences their
 * divergence by backward differences. Run one after the other, Gradient and Divergent give a
 * discrete Laplacian: a row 10, 30, 25 has x gradients 20 and -5, and x adds -5 - 20 = -25 to the
 * divergence at the middle. Both clear their outputs first, so pixels they skip read as 0.
 */
#include "retouch/common/ImageGradient.h"

#include <algorithm>
#include <cstring>

#include "imaging/common/RetouchAssert.h"

namespace {
// Mask value of pixels that take no part; other values count as inside.
constexpr PIXEL kOutside = 2;

inline size_t Values(int nChannels, int nWidth, int nHeight) {
  // Keeps negative sizes from turning into huge unsigned counts in the memset calls.
  if (nChannels <= 0 || nWidth <= 0 || nHeight <= 0) return 0;
  return static_cast<size_t>(nChannels) * nWidth * nHeight;
}
}  // namespace

HRESULT Gradient(const PIXEL* pSrc, const PIXEL* pMask, int nChannels, int nWidth, int nHeight, int32_t* pDstGradX,
                 int32_t* pDstGradY) {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pMask);
  _ChkPtrRtn_(pDstGradX);
  _ChkPtrRtn_(pDstGradY);
  const size_t n = Values(nChannels, nWidth, nHeight);
  std::memset(pDstGradX, 0, n * sizeof(int32_t));
  std::memset(pDstGradY, 0, n * sizeof(int32_t));
  if (n == 0 || nHeight - 1 <= 0 || nWidth - 1 <= 0) return S_OK;
  // Three colour channels at most: fewer channels must not reach into the
  // next pixel.
  const int colours = std::min(nChannels, 3);
  const size_t row = static_cast<size_t>(nWidth);
  for (int y = 0; y + 1 < nHeight; ++y)
    for (int x = 0; x + 1 < nWidth; ++x) {
      const size_t p = y * row + x;
      if (pMask[p] == kOutside) continue;
      // A difference needs both ends inside the mask; otherwise it stays 0 and nothing flows
      // across the border.
      const bool right = pMask[p + 1] != kOutside, down = pMask[p + row] != kOutside;
      for (int c = 0; c < colours; ++c) {
        const size_t i = p * nChannels + c;
        if (right) pDstGradX[i] = int32_t(pSrc[i + nChannels]) - int32_t(pSrc[i]);
        if (down) pDstGradY[i] = int32_t(pSrc[i + row * nChannels]) - int32_t(pSrc[i]);
      }
    }
  return S_OK;
}

HRESULT Divergent(const PIXEL* pMask, const int32_t* pSrcGradX, const int32_t* pSrcGradY, int nChannels, int nWidth,
                  int nHeight, int32_t* pDstDiv) {
  _ChkPtrRtn_(pMask);
  _ChkPtrRtn_(pSrcGradX);
  _ChkPtrRtn_(pSrcGradY);
  _ChkPtrRtn_(pDstDiv);
  const size_t n = Values(nChannels, nWidth, nHeight);
  std::memset(pDstDiv, 0, n * sizeof(int32_t));
  if (n == 0 || nHeight <= 1 || nWidth <= 1) return S_OK;
  const size_t row = static_cast<size_t>(nWidth);
  // Starts at 1 because the backward difference reads the left and upper neighbours, so row 0 and
  // column 0 stay 0.
  for (int y = 1; y < nHeight; ++y)
    for (int x = 1; x < nWidth; ++x) {
      const size_t p = y * row + x;
      if (pMask[p] == kOutside) continue;
      for (int c = 0; c < nChannels; ++c) {
        const size_t i = p * nChannels + c;
        pDstDiv[i] = pSrcGradX[i] - pSrcGradX[i - nChannels] + pSrcGradY[i] - pSrcGradY[i - row * nChannels];
      }
    }
  return S_OK;
}
