// Moving pixels between the caller's buffers (tagBufferData: one block of
// rows; tagBufferDataChunk: one pointer per row; nStride in bytes) and the
// retouch core's working buffers (tagPixelBuffer of 16-bit samples,
// tagIntPixelBuffer of 32-bit samples; nStride in samples).
//
// Four-channel pixels keep their memory order blue, green, red, alpha. 8-bit
// values widen by zero extension (v stays v, not v x 257): a working buffer
// made from 8-bit data holds 0..255 with nColorDepth 8 and nChannelBoundary
// 255 taken over from the source.
//
// Pixel memory that these functions allocate comes from malloc and belongs to
// whoever owns the record, who releases it with free() (a chunked buffer's
// row table together with each row). Region views never own memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"

// A rectangle of the caller's buffers: left, top, right, bottom, right and
// bottom exclusive.
typedef struct tagRECT tagWinRect;

// ---- format questions --------------------------------------------------------

// The value for PIXEL_RGB24 ... PIXEL_GRAY16; E_NOTIMPL (result untouched)
// for any other format.
HRESULT GetChannelPerPixel(PIXEL_FORMAT ePixelFormat, int& nChannelPerPixel);
HRESULT GetBytePerChannel(PIXEL_FORMAT ePixelFormat, int& nBytePerChannel);
HRESULT GetBytePerPixel(PIXEL_FORMAT ePixelFormat, int& nBytePerPixel);

// ---- into working buffers ----------------------------------------------------

// Whole buffer into packed rows (nStride = nWidth x 4) of samples the caller
// allocated; ARGB32 and ARGB64 only.
HRESULT BufferDataPixelBuffer_Transform(const tagBufferData& bufferIn, tagPixelBuffer& pixelBufferIn);
HRESULT BufferDataChunkPixelBuffer_Transform(const tagBufferDataChunk& bufferChunkIn, tagPixelBuffer& pixelBufferIn);
// A rectangle of the source into packed rows; it must lie inside the source
// (E_INVALIDARG otherwise).
HRESULT ROIBufferDataPixelBuffer_Transform(const tagBufferData& bufferIn, tagPixelBuffer& pixelBufferIn,
                                           tagWinRect rect);
HRESULT ROIBufferDataChunkPixelBuffer_Transform(const tagBufferDataChunk& bufferChunkIn,
                                                tagPixelBuffer& pixelBufferIn, tagWinRect rect);
// Rows top..bottom-1, columns left..right-1 of a row-pointer buffer into the
// target's rows 0.. (nStride samples apart), into pOclBuffer when bOcl is set.
HRESULT ARGB_BYTE2PIXEL_Transform_Chunk(int nTop, int nLeft, int nRight, int nBottom,
                                        const tagBufferDataChunk& bufferChunkIn, tagPixelBuffer& pixelBufferOut,
                                        bool bOcl);
// The same rectangle split into three one-channel planes (blue, green, red;
// alpha dropped); pPixelBufferBGROut points at three records.
HRESULT ARGB_BYTE2PIXEL_SplitBGR_Transform_Chunk(int nTop, int nLeft, int nRight, int nBottom,
                                                 const tagBufferDataChunk& bufferChunkIn,
                                                 tagPixelBuffer* pPixelBufferBGROut);

// Copies (or widens) rows of four-channel pixels; steps in each side's
// sample units. Instances: 8 to 16 bits and 16 to 16 bits.
template <typename S, typename T>
HRESULT ARGB_Transform(int nWidth, int nHeight, int nSrcStep, int nDstStep, const S* pSrc, T* pDst) {
  if (!pSrc || !pDst) return E_INVALIDARG;
  if (nWidth <= 0 || nHeight <= 0) return S_OK;
  const size_t count = static_cast<size_t>(nWidth) * 4;
  for (int y = 0; y < nHeight; ++y) {
    const S* s = pSrc + static_cast<ptrdiff_t>(y) * nSrcStep;
    T* d = pDst + static_cast<ptrdiff_t>(y) * nDstStep;
    for (size_t i = 0; i < count; ++i) d[i] = static_cast<T>(s[i]);
  }
  return S_OK;
}

// ---- out of working buffers --------------------------------------------------

namespace bufferutility {

// How a sample moves between boundaries: 65535 to 255 divides by 256, 255 to
// 65535 multiplies by 256, every other pair stores the value as it is.
enum class Scaling { None, Down, Up };
inline Scaling ScalingFor(int nSrcBoundary, int nDstBoundary) {
  if (nSrcBoundary == 65535 && nDstBoundary == 255) return Scaling::Down;
  if (nSrcBoundary == 255 && nDstBoundary == 65535) return Scaling::Up;
  return Scaling::None;
}

// Writes `channels` values of each source pixel (of four samples) into the
// target rows; after a scaled store the colour channels (not a fourth) are
// limited to the target boundary.
template <typename S, typename T>
HRESULT WriteRows(int nWidth, int nHeight, int nSrcStride, int nSrcBoundary, const S* pSrc, int nDstWidth,
                  int nDstHeight, int nDstBoundary, T** ppDst, int channels) {
  if (!pSrc || !ppDst) return E_INVALIDARG;
  if (nWidth > nDstWidth || nHeight > nDstHeight) return E_INVALIDARG;
  if (nWidth <= 0 || nHeight <= 0) return S_OK;
  const Scaling scaling = ScalingFor(nSrcBoundary, nDstBoundary);
  const uint32_t limit = static_cast<uint32_t>(std::max(nDstBoundary, 0));
  for (int y = 0; y < nHeight; ++y) {
    const S* s = pSrc + static_cast<ptrdiff_t>(y) * nSrcStride;
    T* d = ppDst[y];
    if (!d) return E_INVALIDARG;
    for (int x = 0; x < nWidth; ++x, s += 4, d += channels) {
      for (int c = 0; c < channels; ++c) {
        uint32_t v = s[c];
        if (scaling == Scaling::None) {
          d[c] = static_cast<T>(v);
          continue;
        }
        v = scaling == Scaling::Down ? static_cast<uint32_t>(v * 0.00390625f) : v * 256;
        d[c] = static_cast<T>(c < 3 ? std::min(v, limit) : v);
      }
    }
  }
  return S_OK;
}

}  // namespace bufferutility

// A four-channel working buffer into the rows of a row-pointer buffer,
// scaled between the boundaries. The target stride is not used: rows are
// reached through their pointers.
template <typename S, typename T>
HRESULT ARGB_Transform_Chunk(int nWidth, int nHeight, int nSrcStride, int nSrcBoundary, const S* pSrc,
                             int nDstWidth, int nDstHeight, int nDstStride, int nDstBoundary, T** ppDst) {
  return bufferutility::WriteRows(nWidth, nHeight, nSrcStride, nSrcBoundary, pSrc, nDstWidth, nDstHeight,
                                  nDstBoundary, ppDst, 4);
}

// The same without scaling (16-bit to 16-bit).
template <typename S, typename T>
HRESULT ARGB_Transform_Chunk(int nWidth, int nHeight, int nSrcStride, const S* pSrc, int nDstWidth,
                             int nDstHeight, int nDstStride, T** ppDst) {
  return bufferutility::WriteRows(nWidth, nHeight, nSrcStride, 0, pSrc, nDstWidth, nDstHeight, 0, ppDst, 4);
}

// Three consecutive values per pixel; the fourth source channel is dropped.
template <typename S, typename T>
HRESULT RGB_Transform_Chunk(int nWidth, int nHeight, int nSrcStride, int nSrcBoundary, const S* pSrc,
                            int nDstWidth, int nDstHeight, int nDstStride, int nDstBoundary, T** ppDst) {
  return bufferutility::WriteRows(nWidth, nHeight, nSrcStride, nSrcBoundary, pSrc, nDstWidth, nDstHeight,
                                  nDstBoundary, ppDst, 3);
}

// ---- region views ------------------------------------------------------------

// Describes the source's rectROI as a buffer of its own sharing the source's
// memory; a rectROI that is not usable gives a copy of the whole record.
HRESULT ROIPixelBuffer_Transform(const tagPixelBuffer& src, tagPixelBuffer& view, int nChannels);
HRESULT ROIIntPixelBuffer_Transform(const tagIntPixelBuffer& src, tagIntPixelBuffer& view, int nChannels);
HRESULT ROIBufferData_Transform(const tagBufferData& src, tagBufferData& view, int nBytesPerPixel);
// A source and its work copy: the source's samples are copied into the work
// record's memory and both views describe the same rectangle.
HRESULT ROIPixelBuffer_Transform(const tagPixelBuffer& src, const tagPixelBuffer& work, tagPixelBuffer& srcView,
                                 tagPixelBuffer& workView);
// True when rect lies inside a width x height buffer and is not empty.
bool IsUsableROI(const RECT& rect, int nWidth, int nHeight);

// ---- buffer management -------------------------------------------------------

// Allocates stride x height samples, or keeps the memory of a buffer that
// already has the same height and stride (its size fields take the new
// values). The flag does not change the result.
HRESULT CreatePixelBuffer(int nWidth, int nHeight, int nStride, int nColorDepth, int nChannelBoundary,
                          tagPixelBuffer& pixelBufferOut, signed char bFlag = 0);
HRESULT CreateIntPixelBuffer(int nWidth, int nHeight, int nStride, int nColorDepth, int nChannelBoundary,
                             tagIntPixelBuffer& pixelBufferOut, signed char bFlag = 0);
// Deep copy: the target's old pBuffer is freed and replaced.
HRESULT CopyPixelBuffer(const tagPixelBuffer& PixelBufferIn, tagPixelBuffer& PixelBufferOut);
// boundary - v for every sample of a grey mask (GRAY8 or GRAY16).
HRESULT InverseMask(tagBufferData& mask);
// Widens a buffer by nMargin columns on each side for 360-degree images: the
// margins wrap around (the mask's are zero). The record receives new memory
// and sizes; the old memory stays with the caller. 0 <= nMargin <= nWidth.
HRESULT Expand360Mask(tagBufferData& bufData, int nMargin);
HRESULT Expand360Buffer(tagBufferData& bufData, int nMargin);
HRESULT Expand360BufferChunk(tagBufferDataChunk& bufDataChunk, int nMargin);
