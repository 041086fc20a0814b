/*
 * Resizes images through the IPP resize primitives, after mapping the caller's mode and pixel
 * format to an interpolation code and a sample layout. Two overloads of StretchImage resize a
 * contiguous buffer in a single call, and StretchImageROI does the same for a region of a
 * one-channel image. The overload for a source held as separate row pointers cannot do that, so it
 * copies a few rows at a time into a contiguous band and produces one destination row from each
 * band. The work buffer is sized before the resize and freed on leaving the function.
 */
#include "retouch/common/ImageStretch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/ImagePrimitives.h"
#include "imaging/common/RetouchAssert.h"

namespace {

// An unknown mode is not refused but falls back to linear.
int InterpolationOf(int nMode) {
  switch (nMode) {
    case Vx_STRETCH_IPP_CUBIC: return IPPI_INTER_CUBIC;
    case Vx_STRETCH_IPP_SUPER: return IPPI_INTER_SUPER;
    case Vx_STRETCH_IPP_LANCZOS: return IPPI_INTER_LANCZOS;
    default: return IPPI_INTER_LINEAR;
  }
}

// The sample layouts the primitives resize.
enum class Layout { k8u1, k8u4, k16u1, k16u4 };

int ChannelsOf(Layout l) { return (l == Layout::k8u1 || l == Layout::k16u1) ? 1 : 4; }

// Formats not listed are handled as four 16-bit channels, so their buffers must really hold eight
// bytes per pixel.
Layout LayoutOf(PIXEL_FORMAT format) {
  switch (format) {
    case PIXEL_GRAY8: return Layout::k8u1;
    case PIXEL_ARGB32: return Layout::k8u4;
    case PIXEL_GRAY16: return Layout::k16u1;
    default: return Layout::k16u4;
  }
}

// Frees the work buffer on each way out, including the returns hidden in the check macros. It must
// not be copied, as both copies would free the same pointer.
struct IppBuffer {
  Ipp8u* p = nullptr;
  ~IppBuffer() { ippFree(p); }
};

// Steps are in bytes for the 16-bit layouts too; just the data pointers are cast. The two zeros
// are the x and y shifts.
IppStatus Resize(Layout l, const BYTE* pSrc, IppiSize size, int srcStep, IppiRect srcRect,
                 BYTE* pDst, int dstStep, IppiRect dstRect, double fx, double fy, int interp,
                 Ipp8u* pBuf) {
  switch (l) {
    case Layout::k8u1:
      return ippiResizeSqrPixel_8u_C1R(pSrc, size, srcStep, srcRect, pDst, dstStep, dstRect, fx,
                                       fy, 0, 0, interp, pBuf);
    case Layout::k8u4:
      return ippiResizeSqrPixel_8u_C4R(pSrc, size, srcStep, srcRect, pDst, dstStep, dstRect, fx,
                                       fy, 0, 0, interp, pBuf);
    case Layout::k16u1:
      return ippiResizeSqrPixel_16u_C1R(reinterpret_cast<const Ipp16u*>(pSrc), size, srcStep,
                                        srcRect, reinterpret_cast<Ipp16u*>(pDst), dstStep,
                                        dstRect, fx, fy, 0, 0, interp, pBuf);
    case Layout::k16u4:
    default:
      return ippiResizeSqrPixel_16u_C4R(reinterpret_cast<const Ipp16u*>(pSrc), size, srcStep,
                                        srcRect, reinterpret_cast<Ipp16u*>(pDst), dstStep,
                                        dstRect, fx, fy, 0, 0, interp, pBuf);
  }
}

// The work buffer for one pair of rectangles; null when it cannot be had.
Ipp8u* WorkBuffer(IppiRect srcRect, IppiRect dstRect, int channels, int interp, int* pSize) {
  int size = 0;
  if (ippiResizeGetBufSize(srcRect, dstRect, channels, interp, &size) != ippStsNoErr) return nullptr;
  // Written once the size is known, before the allocation, so it can be set even when null is
  // returned.
  if (pSize) *pSize = size;
  return static_cast<Ipp8u*>(ippMalloc(size));
}

// The whole-buffer forms: row steps in bytes.
HRESULT StretchWhole(Layout l, const BYTE* pSrc, int srcW, int srcH, int srcStep, BYTE* pDst,
                     int dstW, int dstH, int dstStep, int nMode) {
  // Checked before the factors are computed, because the source sizes are divisors.
  if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) {
    DebugMsg("CImageStretch StretchImage empty size (%d, %d) -> (%d, %d)", srcW, srcH, dstW, dstH);
    return E_INVALIDARG;
  }
  const int interp = InterpolationOf(nMode);
  // Factors are destination over source: 400 columns shrunk to 100 give 0.25.
  const double fx = double(dstW) / srcW, fy = double(dstH) / srcH;
  DebugMsg("CImageStretch StretchImage nMode(%d) dXFactor(%f) dYFactor(%f)", interp, fx, fy);
  const IppiRect srcRect{0, 0, srcW, srcH}, dstRect{0, 0, dstW, dstH};
  IppBuffer buf;
  // Stored in buf first, so the null check and the later return both leave the freeing to its
  // destructor.
  Ipp8u* pBuf = buf.p = WorkBuffer(srcRect, dstRect, ChannelsOf(l), interp, nullptr);
  _ChkPtrRtnNoMemory_(pBuf);
  const IppStatus st =
      Resize(l, pSrc, {srcW, srcH}, srcStep, srcRect, pDst, dstStep, dstRect, fx, fy, interp, pBuf);
  // Any status other than ippStsNoErr counts as failure, warnings included.
  return st == ippStsNoErr ? S_OK : E_FAIL;
}

}  // namespace

// Buffers without samples are refused before anything is read or written
// through their null pointers.
HRESULT CImageStretch::StretchImage(const tagBufferData& src, tagBufferData& dst, int nMode) {
  _ChkPtrRtn_(src.pBuffer);
  _ChkPtrRtn_(dst.pBuffer);
  // The layout comes from the source alone, so the destination must have the same sample size and
  // channel count.
  return StretchWhole(LayoutOf(src.ePixelFormat), src.pBuffer, src.nWidth, src.nHeight,
                      src.nStride, dst.pBuffer, dst.nWidth, dst.nHeight, dst.nStride, nMode);
}

HRESULT CImageStretch::StretchImage(const tagPixelBuffer& src, tagPixelBuffer& dst, int nMode) {
  _ChkPtrRtn_(src.pBuffer);
  _ChkPtrRtn_(dst.pBuffer);
  // The stride of this buffer type counts 16-bit samples, hence the factor of 2 to get bytes.
  return StretchWhole(Layout::k16u4, reinterpret_cast<const BYTE*>(src.pBuffer), src.nWidth,
                      src.nHeight, src.nStride * 2, reinterpret_cast<BYTE*>(dst.pBuffer),
                      dst.nWidth, dst.nHeight, dst.nStride * 2, nMode);
}

HRESULT CImageStretch::StretchImage(const tagBufferDataChunk& src, tagBufferData& dst, int nMode) {
  _ChkPtrRtn_(src.ppBuffer);
  _ChkPtrRtn_(dst.pBuffer);
  const int srcW = src.nWidth, srcH = src.nHeight, dstW = dst.nWidth, dstH = dst.nHeight;
  // The stride is tested as well, since it sets the size of the band allocation and of the row
  // copies.
  if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0 || src.nStride <= 0) {
    DebugMsg("CImageStretch StretchImage empty size (%d, %d) -> (%d, %d)", srcW, srcH, dstW, dstH);
    return E_INVALIDARG;
  }
  const int interp = InterpolationOf(nMode);
  const double fy = double(dstH) / srcH, fx = double(dstW) / srcW;
  // Source rows consumed per destination row: 1000 rows shrunk to 300 advance by 3.33, which makes
  // a band of 4.
  const double advance = 1.0 / fy;
  const int band = int(std::ceil(advance));
  const size_t rowBytes = size_t(src.nStride);
  // One row more than the band, because a window that starts inside a row can touch band + 1 rows:
  // with an advance of 3.6 the band is 4, and the window from 3.6 to 7.2 touches rows 3 to 7.
  std::unique_ptr<BYTE[]> bandBuffer(new (std::nothrow) BYTE[(size_t(band) + 1) * rowBytes]);
  if (!bandBuffer) return E_OUTOFMEMORY;
  const Layout l = src.ePixelFormat == PIXEL_ARGB32 ? Layout::k8u4 : Layout::k16u4;
  DebugMsg("CImageStretch StretchImage nMode(%d) dXFactor(%f) dYFactor(%f)", interp, fx, fy);
  const IppiRect bandRect{0, 0, srcW, band}, rowRect{0, 0, dstW, 1};
  IppBuffer buf;
  // Sized once for a full band and one output row, then reused for every destination row.
  buf.p = WorkBuffer(bandRect, rowRect, 4, interp, nullptr);
  if (!buf.p) return E_OUTOFMEMORY;

  IppStatus st = ippStsNoErr;
  double s = 0.0;
  for (int r = 0; r < dstH; ++r) {
    double e = s + advance;
    // Adding up advance gathers rounding error, so the last window is cut at the source height.
    if (r == dstH - 1) e = std::min(e, double(srcH));
    // Rows floor(s) .. ceil(e) - 1, never past the source or the band buffer.
    const int first = std::min(int(s), srcH - 1);
    const int end = std::min({int(std::ceil(e)), srcH, first + band + 1});
    // At least one row is copied, so the resize has input even if rounding leaves the window
    // empty.
    const int rows = std::max(end - first, 1);
    for (int i = 0; i < rows; ++i) {
      const BYTE* row = src.ppBuffer[first + i];
      // A null row ends the call with the destination rows above already written.
      _ChkPtrRtn_(row);
      std::memcpy(bandBuffer.get() + size_t(i) * rowBytes, row, rowBytes);
    }
    // Only the rows this pass copied are resized: the others hold an earlier
    // band's rows (or, on the first pass, memory never written), which would
    // be blended into this destination row.
    const int height = std::min(band, rows);
    // The source rectangle starts at the top of the band each time, since the rows of the window
    // were copied there.
    st = Resize(l, bandBuffer.get(), {srcW, height}, src.nStride, {0, 0, srcW, height},
                dst.pBuffer + int64_t(r) * dst.nStride, dst.nStride, rowRect, fx, fy, interp,
                buf.p);
    if (st != ippStsNoErr) return E_FAIL;
    s = e;
  }
  return st == ippStsNoErr ? S_OK : E_FAIL;
}

HRESULT CImageStretch::StretchImageROI(const tagBufferData& src, tagBufferData& dst, tagROI roi,
                                       int nMode) {
  const int interp = InterpolationOf(nMode);
  // One-channel formats only; the work buffer below is sized for a single channel.
  if (src.ePixelFormat != PIXEL_GRAY16 && src.ePixelFormat != PIXEL_GRAY8) return E_INVALIDARG;
  _ChkPtrRtn_(src.pBuffer);
  _ChkPtrRtn_(dst.pBuffer);
  // The region must start inside the source: the resize reads from its
  // corner on. A region reaching past the right or lower edge is clipped.
  if (roi.nLeft < 0 || roi.nTop < 0 || roi.nLeft >= src.nWidth || roi.nTop >= src.nHeight ||
      roi.nWidth <= 0 || roi.nHeight <= 0 || dst.nWidth <= 0 || dst.nHeight <= 0)
    return E_INVALIDARG;
  const Layout l = src.ePixelFormat == PIXEL_GRAY16 ? Layout::k16u1 : Layout::k8u1;
  const int sample = l == Layout::k16u1 ? 2 : 1;
  // Moving the pointer to the corner lets the source rectangle start at 0, 0. For 16-bit samples,
  // top 2, left 10 and a stride of 200 bytes give an offset of 400 + 20 = 420.
  const BYTE* pData = src.pBuffer + int64_t(roi.nTop) * src.nStride + int64_t(roi.nLeft) * sample;
  // What is left of the image from that corner on, which is the limit the region is clipped to.
  const IppiSize size{src.nWidth - roi.nLeft, src.nHeight - roi.nTop};
  const IppiRect srcRect{0, 0, roi.nWidth, roi.nHeight}, dstRect{0, 0, dst.nWidth, dst.nHeight};
  int bufferSize = 0;
  IppBuffer buf;
  Ipp8u* pBuffer = buf.p = WorkBuffer(srcRect, dstRect, 1, interp, &bufferSize);
  _ChkPtrRtnNoMemory_(pBuffer);
  // Taken from the region as requested, even where it reaches past the edge, so clipping does not
  // change the scale.
  const double fx = double(dst.nWidth) / roi.nWidth, fy = double(dst.nHeight) / roi.nHeight;
  DebugMsg("StretchImageROI nMode(%d) xFactor(%f) yFactor(%f) BufferSize: (%d)", interp, fx, fy,
           bufferSize);
  const IppStatus st = Resize(l, pData, size, src.nStride, srcRect, dst.pBuffer, dst.nStride,
                              dstRect, fx, fy, interp, pBuffer);
  return st == ippStsNoErr ? S_OK : E_FAIL;
}
