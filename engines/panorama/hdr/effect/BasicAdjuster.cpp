/*
 * Applies a loaded mapping table to 16-bit images through the strategy object that the shared
 * adjuster holds. The hue-preserving pass wraps both images in a unit and hands it to the
 * adjuster's own pool; duplicates of that unit split the pixels by interleaving, and Exec walks
 * one such share. The mask-weighted pass stays on the calling thread.
 * ApplyMappingAvoidHueShift_PSNR loads the table, which has to happen before the hue-preserving
 * pass.
 */
#include "panorama/hdr/effect/BasicAdjuster.h"

#include <new>

#include "imaging/common/RetouchAssert.h"

namespace panorama {

AdjusterForm HdrAdjusterForm() {
  AdjusterForm form;
  form.pfnNewMappingStrategy = &NewMappingStrategy;
  form.bTableAsSaturation = true;
  form.bTableBeforeCurve = true;
  form.bSourceLayoutPasses = true;
  return form;
}

// The unit lives on this stack frame and points at both images, so the run has to finish before
// return. A failure from the pool outranks the failed-copy check.
HRESULT CRGBColorAdjuster::ApplyMappingAvoidHueShift(const tagPixelBuffer& source, tagPixelBuffer& destination) {
  _ChkPtrRtn_(source.pBuffer);
  _ChkPtrRtn_(destination.pBuffer);
  _ChkPtrRtn_(m_pMappingStrategy);
  Accelerator_DoMappingAvoidHueShift_Fast pass(m_pMappingStrategy, source, destination);
  const HRESULT hr = m_threadPool.RunThreadTasks(&pass, 1);
  // A copy the pool could not have leaves its share of the pixels unmapped,
  // and the run still answers success: that is reported, not passed on.
  if (hr >= 0 && pass.DuplicateFailed()) return E_OUTOFMEMORY;
  return hr;
}

HRESULT CRGBColorAdjuster::ApplyMappingAvoidHueShift_PSNR(const tagPixelBuffer& source) {
  _ChkPtrRtn_(source.pBuffer);
  _ChkPtrRtn_(m_pMappingStrategy);
  m_pMappingStrategy->SetMappingTable(m_pnMappingTable, kTableSize, m_nBoundary);
  return S_OK;
}

HRESULT CRGBDetailColorAdjuster::ApplyMapping(const tagPixelBuffer& source, tagPixelBuffer& destination,
                                              double dAmount, double, const tagPixelBuffer& mask) const {
  _ChkPtrRtn_(source.pBuffer);
  _ChkPtrRtn_(destination.pBuffer);
  _ChkPtrRtn_(mask.pBuffer);
  _ChkPtrRtn_(m_pMappingStrategy);
  // The mask holds one sample per pixel against the images' four. With dAmount 8, a mask sample
  // equal to m_nBoundary gives a gain of 1.
  const double dScale = 0.125 * dAmount / m_nBoundary;
  for (int64_t i = 0; i < source.nHeight; ++i)
    for (int64_t j = 0; j < source.nWidth; ++j) {
      // The offset comes from the source's stride and serves both images, so the destination must
      // share that layout.
      const int64_t k = i * source.nStride + 4 * j;
      const double w = mask.pBuffer[i * mask.nStride + j] * dScale;
      m_pMappingStrategy->DoMappingWeightAndSaturationEx(source.pBuffer + k, destination.pBuffer + k, w);
    }
  return S_OK;
}

template <class Strategy, class Sample>
HRESULT BufferThreadProc<Strategy, Sample>::Exec() {
  // A step shorter than one pixel would divide down to 0 and the walk would never end.
  if (m_nChannels <= 0 || m_nStep < m_nChannels) return E_INVALIDARG;
  const int64_t nStep = m_nStep / m_nChannels;
  const int64_t nTotal = static_cast<int64_t>(m_nWidth) * m_nHeight;
  // The region shifts only the source position; destination rows and columns count from 0.
  const int64_t nLeft = HasRegion() ? m_rcRegion.left : 0, nTop = HasRegion() ? m_rcRegion.top : 0;
  const int64_t nFirst = m_nDstIndex / m_nChannels;
  // Covers an empty image and a copy whose first pixel lies past the end, such as copy 3 of a
  // two-pixel image.
  if (m_nWidth <= 0 || nFirst >= nTotal) return S_OK;
  // The column and row walked forward: no division per pixel.
  int64_t nX = nFirst % m_nWidth, nY = nFirst / m_nWidth;
  for (int64_t p = nFirst; p < nTotal; p += nStep) {
    const int64_t nSrcIndex = (nTop + nY) * m_nSrcStride + (nLeft + nX) * m_nChannels;
    const int64_t nDstIndex = nY * m_nDstStride + nX * m_nChannels;
    const HRESULT hr = m_fnProcess(pSrc + nSrcIndex, pDst + nDstIndex, static_cast<int>(nX), static_cast<int>(nY));
    if (hr < 0) {
      DebugMsg("[Assert] m_fnProcess( (pSrc + m_nSrcIndex), (pDst + m_nDstIndex), nX, nY ) , Error! hr=%x",
               static_cast<unsigned>(hr));
      return hr;
    }
    nX += nStep;
    // With width 10 and step 4, column 9 moves to 13, which becomes column 3 of the next row. The
    // quotient matters when a step spans several rows.
    if (nX >= m_nWidth) {
      nY += nX / m_nWidth;
      nX %= m_nWidth;
    }
  }
  return S_OK;
}

template class BufferThreadProc<CMappingStrategy, unsigned short>;

// The destination sets the size and channel count; the empty rectangle means no region.
Accelerator_DoMappingAvoidHueShift_Fast::Accelerator_DoMappingAvoidHueShift_Fast(const CMappingStrategy* pStrategy,
                                                                                 const tagPixelBuffer& source,
                                                                                 tagPixelBuffer& destination)
    : BufferThreadProc(pStrategy, source.pBuffer, destination.pBuffer, destination.nChannelNumber, source.nStride,
                       destination.nStride, destination.nWidth, destination.nHeight, RECT{0, 0, 0, 0}),
      m_pSource(&source),
      m_pDestination(&destination) {}

ThreadProc* Accelerator_DoMappingAvoidHueShift_Fast::m_fnDuplicate(int nIndex, int nCount) {
  auto* pCopy = new (std::nothrow) Accelerator_DoMappingAvoidHueShift_Fast(m_pStrategy, *m_pSource, *m_pDestination);
  if (!pCopy) {
    m_bDuplicateFailed.store(true);
    return nullptr;
  }
  pCopy->m_rcRegion = m_rcRegion;
  // Copy 1 of 4 with four channels starts at sample 4 and steps 16, which Exec turns back into
  // pixel 1 and step 4.
  pCopy->m_nDstIndex = static_cast<int64_t>(nIndex) * m_nChannels;
  pCopy->m_nStep = static_cast<int64_t>(nCount) * m_nChannels;
  pCopy->m_nSrcIndex = HasRegion() ? m_rcRegion.top * m_nSrcStride + m_nChannels * (nIndex + m_rcRegion.left)
                                   : static_cast<int64_t>(nIndex) * m_nChannels;
  return pCopy;
}

HRESULT Accelerator_DoMappingAvoidHueShift_Fast::m_fnProcess(const unsigned short* pSrcPixel,
                                                             unsigned short* pDstPixel, int, int) {
  if (!m_pStrategy) return E_POINTER;
  return m_pStrategy->DoMappingAvoidHueShift_Fast(pSrcPixel, pDstPixel);
}

}  // namespace panorama
