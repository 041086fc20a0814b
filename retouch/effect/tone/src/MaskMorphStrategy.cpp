#include "retouch/effect/tone/MaskMorphStrategy.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "imaging/common/RetouchAssert.h"

HRESULT CMorphStrategy::DilateErode(const unsigned char* pInput, unsigned char* pOutput, int nImgWidth,
                                    int nImgHeight, int nImgStride, int nRadius, const tagVxRECT& rect) {
  if (nRadius == 0) return E_INVALIDARG;
  const IppStatus st = nRadius > 0 ? m_fnDilate(pInput, pOutput, nImgWidth, nImgHeight, nImgStride, nRadius, rect)
                                   : m_fnErode(pInput, pOutput, nImgWidth, nImgHeight, nImgStride, -nRadius, rect);
  return st == ippStsNoErr ? S_OK : E_FAIL;
}

HRESULT CMaskMorphStrategy::m_fnReleaseMask() {
  ippiFree(m_pMask);
  m_pMask = nullptr;
  m_szMask = {0, 0};
  m_nMaskStep = 0;
  return S_OK;
}

HRESULT CMaskMorphStrategy::m_fnGenerateMask(int nRadius) {
  const int n = 2 * nRadius + 1;
  if (!m_pMask || m_szMask.width != n || m_szMask.height != n) {
    m_fnReleaseMask();
    m_pMask = ippiMalloc_8u_C1(n, n, &m_nMaskStep);
    if (!m_pMask) return E_OUTOFMEMORY;
    m_szMask = {n, n};
  }
  m_ptAnchor = {nRadius, nRadius};
  ippiSet_8u_C1R(1, m_pMask, m_nMaskStep, m_szMask);
  // Rows j and 2r - j keep the cells within the circle's half-width there.
  for (int j = 0; j <= nRadius; ++j) {
    const int i = 2 * nRadius - j;
    const int k = nRadius - static_cast<int>(std::floor(std::sqrt(static_cast<double>(j) * (2 * nRadius - j))));
    for (int row : {j, i}) {
      Ipp8u* p = m_pMask + static_cast<long long>(row) * m_nMaskStep;
      for (int c = 0; c < k; ++c) p[c] = p[n - 1 - c] = 0;
    }
  }
  return S_OK;
}

HRESULT CMaskMorphStrategy::m_fnSetInBuffer(Ipp8u* pBuffer, const unsigned char* pInput, int nImgWidth,
                                            int nImgHeight, int nImgStride, int nBufferStride, int nRadius) {
  if (!pBuffer || !pInput) return E_INVALIDARG;
  const int rows = nImgHeight + 2 * nRadius;
  std::memset(pBuffer, 0, static_cast<size_t>(nBufferStride) * rows);
  for (int y = 0; y < nImgHeight; ++y)
    std::memcpy(pBuffer + static_cast<long long>(y + nRadius) * nBufferStride + nRadius,
                pInput + static_cast<long long>(y) * nImgStride, static_cast<size_t>(nImgWidth));
  return S_OK;
}

HRESULT CMaskMorphStrategy::m_fnSetOutBuffer(unsigned char* pOutput, const Ipp8u* pBuffer, int nImgWidth,
                                             int nImgHeight, int nImgStride, int nBufferStride, int nRadius) {
  if (!pOutput || !pBuffer) return E_INVALIDARG;
  if (nImgWidth <= 0) return S_OK;
  for (int y = 0; y < nImgHeight; ++y)
    std::memcpy(pOutput + static_cast<long long>(y) * nImgStride,
                pBuffer + static_cast<long long>(y + nRadius) * nBufferStride + nRadius, static_cast<size_t>(nImgWidth));
  return S_OK;
}

HRESULT CMaskMorphStrategy::m_fnGetROIBuffer(Ipp8u*& pROI, IppiSize& szROI, Ipp8u* pBuffer, int nBufferStride,
                                             int nRadius, const tagVxRECT& rect, int nImgWidth, int nImgHeight) {
  if (!pBuffer) return E_FAIL;
  int left = static_cast<int>(rect.left), top = static_cast<int>(rect.top);
  int right = static_cast<int>(rect.right), bottom = static_cast<int>(rect.bottom);
  szROI = {nImgWidth, nImgHeight};
  pROI = pBuffer + static_cast<long long>(nRadius) * nBufferStride + nRadius;
  if (right - left > 0 && bottom - top > 0) {
    // Kept to the image, so the element never reads past the zero border.
    left = left < 0 ? 0 : left;
    top = top < 0 ? 0 : top;
    right = right > nImgWidth ? nImgWidth : right;
    bottom = bottom > nImgHeight ? nImgHeight : bottom;
    szROI = {right - left > 0 ? right - left : 0, bottom - top > 0 ? bottom - top : 0};
    pROI += static_cast<long long>(top) * nBufferStride + left;
  }
  return S_OK;
}

IppStatus CMaskMorphStrategy::Run(bool bDilate, const unsigned char* pInput, unsigned char* pOutput, int nImgWidth,
                                  int nImgHeight, int nImgStride, int nRadius, const tagVxRECT& rect) {
  _ChkHrNoRtn_(m_fnGenerateMask( nRadius ));
  int nBufferStride = 0;
  Ipp8u* pBuffer = ippiMalloc_8u_C1(nImgWidth + 2 * nRadius, nImgHeight + 2 * nRadius, &nBufferStride);
  if (!pBuffer) return ippStsMemAllocErr;
  // Without a source there is nothing defined to grow or shrink: the call
  // stops here instead of working on memory that was never filled.
  if (!pInput) {
    _ChkHrNoRtn_(m_fnSetInBuffer( pBuffer, pInput, nImgWidth, nImgHeight, nImgStride, nBufferStride, nRadius ));
    ippiFree(pBuffer);
    return ippStsNullPtrErr;
  }
  m_fnSetInBuffer(pBuffer, pInput, nImgWidth, nImgHeight, nImgStride, nBufferStride, nRadius);
  Ipp8u* pROI = nullptr;
  IppiSize szROI{0, 0};
  m_fnGetROIBuffer(pROI, szROI, pBuffer, nBufferStride, nRadius, rect, nImgWidth, nImgHeight);
  // The primitives read the element as packed rows; the allocator pads
  // its rows, so the element is handed over packed.
  std::vector<Ipp8u> element;
  if (m_pMask) {
    element.resize(static_cast<size_t>(m_szMask.width) * m_szMask.height);
    for (int y = 0; y < m_szMask.height; ++y)
      std::memcpy(&element[static_cast<size_t>(y) * m_szMask.width], m_pMask + static_cast<long long>(y) * m_nMaskStep,
                  static_cast<size_t>(m_szMask.width));
  }
  const Ipp8u* pElement = element.empty() ? nullptr : element.data();
  IppStatus st = ippStsNoErr;
  if (szROI.width > 0 && szROI.height > 0)
    st = bDilate ? ippiDilate_8u_C1IR(pROI, nBufferStride, szROI, pElement, m_szMask, m_ptAnchor)
                 : ippiErode_8u_C1IR(pROI, nBufferStride, szROI, pElement, m_szMask, m_ptAnchor);
  _ChkHrNoRtn_(m_fnSetOutBuffer( pOutput, pBuffer, nImgWidth, nImgHeight, nImgStride, nBufferStride, nRadius ));
  ippiFree(pBuffer);
  return st;
}

IppStatus CMaskMorphStrategy::m_fnDilate(const unsigned char* pInput, unsigned char* pOutput, int nImgWidth,
                                         int nImgHeight, int nImgStride, int nRadius, const tagVxRECT& rect) {
  return Run(true, pInput, pOutput, nImgWidth, nImgHeight, nImgStride, nRadius, rect);
}

IppStatus CMaskMorphStrategy::m_fnErode(const unsigned char* pInput, unsigned char* pOutput, int nImgWidth,
                                        int nImgHeight, int nImgStride, int nRadius, const tagVxRECT& rect) {
  return Run(false, pInput, pOutput, nImgWidth, nImgHeight, nImgStride, nRadius, rect);
}
