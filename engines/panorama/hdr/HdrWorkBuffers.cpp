#include "panorama/hdr/HdrWorkBuffers.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace panorama {

namespace {

// Both records keep their samples behind pBuffer and their sizes under the
// same names.
template <class Buffer>
HRESULT CreateBuffer(int nWidth, int nHeight, int nStride, int nColorDepth, int nChannelBoundary, Buffer& buffer) {
  using Sample = std::remove_pointer_t<decltype(buffer.pBuffer)>;
  // Two negative sides would multiply to a positive size and hand out a
  // buffer whose rows do not exist; no rows, no buffer.
  if (nHeight <= 0 || nStride <= 0) return E_INVALIDARG;
  if (buffer.pBuffer && buffer.nHeight == nHeight && buffer.nStride == nStride) return S_OK;
  std::free(buffer.pBuffer);
  buffer.pBuffer = nullptr;
  buffer.nHeight = nHeight;
  buffer.nWidth = nWidth;
  buffer.nStride = nStride;
  buffer.nColorDepth = nColorDepth;
  buffer.nChannelBoundary = nChannelBoundary;
  const size_t nSamples = static_cast<size_t>(nHeight) * static_cast<size_t>(nStride);
  buffer.pBuffer = static_cast<Sample*>(std::malloc(nSamples * sizeof(Sample)));
  return buffer.pBuffer ? S_OK : E_OUTOFMEMORY;
}

template <class Sample>
void CopyRegion(const tagBufferData& source, tagPixelBuffer& target, const RECT& rect) {
  const int64_t nWidth = rect.right - rect.left, nHeight = rect.bottom - rect.top;
  for (int64_t r = 0; r < nHeight; ++r) {
    const BYTE* pRow = source.pBuffer + (rect.top + r) * static_cast<int64_t>(source.nStride) +
                       rect.left * static_cast<int64_t>(4 * sizeof(Sample));
    PIXEL* pOut = target.pBuffer + r * target.nStride;
    for (int64_t x = 0; x < nWidth; ++x) {
      // A caller's stride in bytes need not keep 16-bit values aligned.
      Sample pPixel[3];
      std::memcpy(pPixel, pRow + x * static_cast<int64_t>(4 * sizeof(Sample)), sizeof pPixel);
      pOut[4 * x + 0] = pPixel[0];
      pOut[4 * x + 1] = pPixel[1];
      pOut[4 * x + 2] = pPixel[2];
      pOut[4 * x + 3] = 65535;
    }
  }
}

}  // namespace

HRESULT CreatePixelBuffer(int nWidth, int nHeight, int nStride, int nColorDepth, int nChannelBoundary,
                          tagPixelBuffer& buffer) {
  return CreateBuffer(nWidth, nHeight, nStride, nColorDepth, nChannelBoundary, buffer);
}

HRESULT CreateIntPixelBuffer(int nWidth, int nHeight, int nStride, int nColorDepth, int nChannelBoundary,
                             tagIntPixelBuffer& buffer) {
  return CreateBuffer(nWidth, nHeight, nStride, nColorDepth, nChannelBoundary, buffer);
}

void ReleasePixelBuffer(tagPixelBuffer& buffer) {
  std::free(buffer.pBuffer);
  buffer.pBuffer = nullptr;
}

void ReleaseIntPixelBuffer(tagIntPixelBuffer& buffer) {
  std::free(buffer.pBuffer);
  buffer.pBuffer = nullptr;
}

HRESULT ROIBufferDataPixelBuffer_Transform(const tagBufferData& source, tagPixelBuffer& target, RECT rect) {
  if (!source.pBuffer || !target.pBuffer) return E_INVALIDARG;
  // A region outside the source would be read from beyond its rows, an
  // inverted one would give the target a negative stride; a width whose
  // four samples a row leave 32 bits has no stride. An empty region copies
  // nothing.
  if (rect.left < 0 || rect.top < 0 || rect.right > source.nWidth || rect.bottom > source.nHeight ||
      rect.right < rect.left || rect.bottom < rect.top)
    return E_INVALIDARG;
  const int64_t nWidth = rect.right - rect.left;
  if (4 * nWidth > INT32_MAX) return E_INVALIDARG;
  target.nWidth = static_cast<int>(nWidth);
  target.nHeight = static_cast<int>(rect.bottom - rect.top);
  target.nStride = static_cast<int>(4 * nWidth);
  target.nColorDepth = source.nColorDepth;
  target.nChannelBoundary = source.nChannelBoundary;
  target.eColorSpace = source.eColorSpace;
  switch (source.ePixelFormat) {
    case PIXEL_ARGB32:
      CopyRegion<BYTE>(source, target, rect);
      return S_OK;
    case PIXEL_ARGB64:
      CopyRegion<PIXEL>(source, target, rect);
      return S_OK;
    default:
      return E_NOTIMPL;
  }
}

HRESULT SaveDebugPixelBuffer(const tagPixelBuffer&, const wchar_t*, const wchar_t*) { return S_OK; }

}  // namespace panorama
