/*
 * Denoises one region of a picture into a temporary buffer and lends that buffer to a callback.
 * The region is widened by a margin that depends on the detail settings, and the callback is told
 * where the requested rectangle lies inside it. Both PreDenoise overloads share one template, and
 * the noise remover is created on first use and stays with the caller for later calls.
 */
#include "RegionDenoise.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "imaging/common/RetouchAssert.h"

namespace generator {

// The lower of the two detail values decides, and less detail means a wider margin: 0 gives 150,
// 25 gives 100, and 50 or more gives 50.
int DenoiseMargin(const CNoiseSetting& noise) {
  const int d = std::min(noise.nLDetail, noise.nCDetail);
  if (d >= 50) return 50;
  return static_cast<int>(d / 50.0 * -100.0 + 150.0 + 0.5);
}

namespace {

template <class TSource>
HRESULT Denoise(std::unique_ptr<CVxNoiseRemove>& pRemover, const TSource& source, tagVxRECT rect,
                const CNoiseSetting& noise, const TakeDenoised& take) {
  if (!pRemover) pRemover.reset(new (std::nothrow) CVxNoiseRemove());
  _ChkPtrRtnNoMemory_(pRemover);
  const int64_t W = source.nWidth, H = source.nHeight;
  if (IsEmptyVxRect(rect)) rect = tagVxRECT{0, 0, W, H};
  const int64_t m = DenoiseMargin(noise);
  // Near an edge the margin is cut off: with a margin of 100, a left of 400 starts the region at
  // 300, but a left of 30 starts it at 0.
  const tagVxRECT region{std::max<int64_t>(rect.left - m, 0), std::max<int64_t>(rect.top - m, 0),
                         std::min<int64_t>(rect.right + m, W), std::min<int64_t>(rect.bottom + m, H)};
  HRESULT hr = pRemover->PreProcessNoiseInfo(source, region, noise);
  if (hr < 0) {
    DebugMsg("[Assert] m_pNoiseRemove->PreProcessNoiseInfo( bufferDataSrc, denoiseROI, m_LastNoiseSetting ) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  tagBufferData denoised;
  denoised.nWidth = static_cast<int>(region.right - region.left);
  denoised.nHeight = static_cast<int>(region.bottom - region.top);
  // Rows are packed without padding, at 8 bytes per pixel for PIXEL_ARGB64 and 4 for the rest.
  denoised.nStride = denoised.nWidth * (source.ePixelFormat == PIXEL_ARGB64 ? 8 : 4);
  denoised.nColorDepth = source.nColorDepth;
  denoised.nChannelBoundary = source.nChannelBoundary;
  denoised.ePixelFormat = source.ePixelFormat;
  denoised.eColorSpace = source.eColorSpace;
  denoised.pBuffer = static_cast<BYTE*>(std::malloc(static_cast<size_t>(denoised.nStride) * denoised.nHeight));
  if (!denoised.pBuffer) {
    DebugMsg("[Assert][_ChkPtrRtnNoMemory_] bufferDataDst.pBuffer is nullptr!");
    pRemover->ResetBuffer();
    return E_OUTOFMEMORY;
  }
  hr = pRemover->NoiseRemove(denoised, region, noise);
  if (hr < 0)
    DebugMsg("[Assert] m_pNoiseRemove->NoiseRemove( bufferDataDst, denoiseROI, m_LastNoiseSetting ) , Error! hr=%x",
             static_cast<unsigned>(hr));
  // The callback must copy what it needs, because the buffer is freed right after it. Its result
  // becomes the result of the call.
  if (hr >= 0)
    hr = take(denoised, tagVxRECT{rect.left - region.left, rect.top - region.top, rect.right - region.left,
                                  rect.bottom - region.top});
  pRemover->ResetBuffer();
  std::free(denoised.pBuffer);
  return hr;
}

}  // namespace

HRESULT PreDenoise(std::unique_ptr<CVxNoiseRemove>& pRemover, const tagBufferData& source, tagVxRECT rect,
                   const CNoiseSetting& noise, const TakeDenoised& take) {
  return Denoise(pRemover, source, rect, noise, take);
}

HRESULT PreDenoise(std::unique_ptr<CVxNoiseRemove>& pRemover, const tagBufferDataChunk& source, tagVxRECT rect,
                   const CNoiseSetting& noise, const TakeDenoised& take) {
  return Denoise(pRemover, source, rect, noise, take);
}

}  // namespace generator
