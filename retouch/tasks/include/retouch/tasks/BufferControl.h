// Every move of pixels between the buffers callers hand to the retouch core
// (tagBufferData / tagBufferDataChunk, strides in bytes, ARGB32 or ARGB64)
// and the 16-bit BGRA working buffer (tagPixelBuffer, stride in elements).
//
// Values keep the caller's range: 8-bit data widens without scaling and
// narrows to its low byte (plain buffers) or through the chunk writer's
// boundary scaling (chunked buffers). A working buffer either aliases the
// caller's 16-bit memory or owns a malloc block that the matching
// post-processing frees (the region reads into a caller's block leave its
// ownership with the caller). No state: tiles on different threads may convert
// at once into their own records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "definitions/BufferDescriptors.h"
#include "retouch/exec/OclMemoryPool.h"
#include "imaging/common/RegionRect.h"
#include "platform/VxResult.h"

// Copies a region of four-element pixels, narrowing or copying each element;
// strides in elements of each side. The destination rectangle must be at
// least as large as the source region.
template <typename S, typename T>
HRESULT ARGB_Transform_ROI(int64_t sl, int64_t st, int64_t sr, int64_t sb, int nSrcStride, const S* pSrc,
                           int64_t dl, int64_t dt, int64_t dr, int64_t db, int nDstStride, T* pDst) {
  if (!pSrc || !pDst) return E_INVALIDARG;
  const int64_t w = sr - sl, h = sb - st;
  if (w <= 0 || h <= 0) return S_OK;
  if (dr - dl < w || db - dt < h) return E_INVALIDARG;
  for (int64_t y = 0; y < h; ++y) {
    const S* s = pSrc + (st + y) * nSrcStride + sl * 4;
    T* d = pDst + (dt + y) * nDstStride + dl * 4;
    for (int64_t i = 0; i < w * 4; ++i) d[i] = static_cast<T>(s[i]);
  }
  return S_OK;
}

class CBufferControl {
 public:
  virtual ~CBufferControl() = default;

  // ---- caller buffer to working buffer ----
  HRESULT m_fnPreProcessInputBuffer(const tagBufferData& bufferIn, tagPixelBuffer& pixelBufferIn,
                                    bool bCopy = false);
  HRESULT m_fnPreProcessInputBufferChunk(const tagBufferDataChunk& bufferChunkIn, tagPixelBuffer& pixelBufferIn);
  HRESULT m_fnPreProcessInputBufferROI(const tagBufferData& bufferIn, tagPixelBuffer& pixelBufferIn,
                                       tagVxRECT rect, bool bFlag = true, bool bOcl = false,
                                       double* pdTime = nullptr);
  HRESULT m_fnPreProcessInputBufferROI(const tagBufferDataChunk& bufferChunkIn, tagPixelBuffer& pixelBufferIn,
                                       tagVxRECT rect, bool bFlag = true, bool bOcl = false,
                                       double* pdTime = nullptr);
  // Pooled forms: with OpenCL the pixels go into a memory object of the
  // calling owner's pool, which pMemObj receives.
  HRESULT m_fnPreProcessInputBufferROI(const tagBufferData& bufferIn, tagPixelBuffer& pixelBufferIn,
                                       tagVxRECT rect, MemoryObj*& pMemObj, bool bFlag, bool bOcl,
                                       double* pdTime);
  HRESULT m_fnPreProcessInputBufferROI(const tagBufferDataChunk& bufferChunkIn, tagPixelBuffer& pixelBufferIn,
                                       tagVxRECT rect, MemoryObj*& pMemObj, bool bFlag, bool bOcl,
                                       double* pdTime);
  HRESULT m_fnPreProcessInputBufferROI(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                       tagVxRECT rect, bool bFlag = true, double* pdTime = nullptr);
  // The region into pBlock, a block of at least the region's pixels that
  // the caller owns (nothing is allocated or freed here); every element of
  // the region's packed rows is written.
  HRESULT m_fnReadInputRegion(const tagBufferData& bufferIn, tagPixelBuffer& pixelBufferIn, tagVxRECT rect,
                              PIXEL* pBlock, double* pdTime = nullptr);
  HRESULT m_fnReadInputRegion(const tagBufferDataChunk& bufferChunkIn, tagPixelBuffer& pixelBufferIn,
                              tagVxRECT rect, PIXEL* pBlock, double* pdTime = nullptr);
  // The whole plain buffer, 8-bit or 16-bit sRGB, converted into the working
  // space in pBlock (the caller's, at least the buffer's packed 16-bit
  // pixels): the pixels DoTransform gives for m_fnPreProcessInputBuffer's
  // copy, in one pass. Row stripes, each read and converted while in cache,
  // spread over the owner's pool like the region reads. E_NOTIMPL for other
  // sources (nothing written); the record describes the block on success.
  HRESULT m_fnReadToWorkingSpace(const tagBufferData& bufferIn, tagPixelBuffer& pixelBufferIn, PIXEL* pBlock);
  // The same conversion of a region of such a buffer into pBlock (the
  // caller's, at least the region's packed 16-bit pixels), on the calling
  // thread: each pixel as the whole buffer's conversion gives it. E_NOTIMPL
  // for other sources, E_INVALIDARG for a region not inside the buffer.
  HRESULT m_fnReadRegionToWorkingSpace(const tagBufferData& bufferIn, tagPixelBuffer& pixelBufferIn, tagVxRECT rect,
                                       PIXEL* pBlock);
  // Three planes (blue, green, red) of a region; pPlanes points at three records.
  HRESULT m_fnPreProcessInputBufferROISplitBGR(const tagBufferData& bufferIn, tagPixelBuffer* pPixelBufferBGRIn,
                                               tagVxRECT rect, bool bFlag = true);
  HRESULT m_fnPreProcessInputBufferROISplitBGR(const tagBufferDataChunk& bufferChunkIn,
                                               tagPixelBuffer* pPixelBufferDstBGR, tagVxRECT rect,
                                               bool bFlag = true);
  HRESULT m_fnPreProcessInputBufferROISplitBGR(const tagPixelBuffer& pixelBufferSrc,
                                               tagPixelBuffer* pPixelBufferDstBGR, tagVxRECT rect,
                                               bool bFlag = true);
  // RGB[0] red, RGB[1] green, RGB[2] blue, unscaled.
  HRESULT m_fnPreProcessInputPixel(const tagBufferData& bufferIn, int x, int y, int* RGB);
  HRESULT m_fnPreProcessInputPixel(const tagBufferDataChunk& bufferChunkIn, int x, int y, int* RGB);

  // ---- working buffers a processor will write ----
  HRESULT m_fnPreProcessOutputBuffer(const tagBufferData& bufferOut, tagPixelBuffer& pixelBufferOut,
                                     bool bForceCreateBuffer = false);
  HRESULT m_fnPreProcessOutputBufferROI(const tagBufferData& bufferOut, tagPixelBuffer& pixelBufferOut,
                                        tagVxRECT dstROI, bool bForceCreateBuffer = false);

  // ---- write-back and release ----
  // The working buffer into the caller's; the working buffer stays as it is.
  HRESULT m_fnWriteOutputBuffer(tagBufferData& bufferOut, const tagPixelBuffer& pixelBufferOut);
  HRESULT m_fnPostProcessOutputBuffer(tagBufferData& bufferOut, tagPixelBuffer& pixelBufferOut);
  HRESULT m_fnPostProcessOutputBufferROI(tagBufferData& bufferOut, tagPixelBuffer& pixelBufferOut);
  HRESULT m_fnPostProcessOutputBufferChunk(tagBufferDataChunk& bufferChunkOut, tagPixelBuffer& pixelBufferOut);
  HRESULT m_fnPostProcessInputBuffer(const tagBufferData& bufferIn, tagPixelBuffer& pixelBufferIn);
  HRESULT m_fnPostProcessInputBufferChunk(const tagBufferDataChunk& bufferChunkIn, tagPixelBuffer& pixelBufferIn);

  // ---- combined ----
  HRESULT m_fnPreProcessBuffer(const tagBufferData& bufferIn, const tagBufferData& bufferOut,
                               tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut);
  HRESULT m_fnPreProcessBuffer(const tagBufferDataChunk& bufferChunkIn, const tagBufferDataChunk& bufferChunkOut,
                               tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut);
  HRESULT m_fnPreProcessBufferROI(const tagBufferData& bufferIn, const tagBufferData& bufferOut,
                                  tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut);
  HRESULT m_fnPostProcessBuffer(const tagBufferData& bufferIn, tagBufferData& bufferOut,
                                tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut);
  HRESULT m_fnPostProcessBuffer(const tagBufferDataChunk& bufferChunkIn, tagBufferDataChunk& bufferChunkOut,
                                tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut);
  HRESULT m_fnPostProcessBufferROI(const tagBufferData& bufferIn, tagBufferData& bufferOut,
                                   tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut);
};
