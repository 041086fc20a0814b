/*
 * Builds a destination block by looking up, for each pixel, a displacement in a coarser or finer
 * vector field and resampling the source at the displaced position. ApplyWarp chooses the paired
 * or the single-pixel routine once, then offers RunStripesOrInline a stripe job and a whole-block
 * call that both end in that same routine. Source coordinates stay those of the whole picture
 * throughout, so a pixel's result does not depend on which stripe it falls in. The block's size
 * comes from the destination buffer and only its position from the caller's rectangle.
 */
#include "retouch/effect/geometry/WarpingHandler.h"

#include <algorithm>
#include <cstdint>

#include "WarpApply.h"
#include "imaging/effect/StripeJob.h"
#include "retouch/common/ImageInterpolation.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/common/RetouchModuleInfo.h"

namespace warpapply {

namespace {
// A source one pixel wide or high has no span to scale by.
double Scale(int nField, int nSource) {
  // Maps first pixel to first vector and last to last: a field 101 wide over a source 1001 wide
  // gives 100 / 1000 = 0.1, so source column 1000 lands on field column 100.
  return nSource > 1 ? static_cast<double>(nField - 1) / static_cast<double>(nSource - 1) : 1.0;
}
}  // namespace

// Holds plain pointers into the caller's vector data, which must outlive the frame.
Frame::Frame(const CWarpInfoData& info, int nSrcWidth, int nSrcHeight)
    : sx(Scale(info.warpVectorData.nWidth, nSrcWidth)), sy(Scale(info.warpVectorData.nHeight, nSrcHeight)) {
  full.pVector = info.warpVectorData.pWarpVector;
  full.nStride = info.warpVectorData.nStride;
  full.rect = tagVxRECT{0, 0, info.warpVectorData.nWidth, info.warpVectorData.nHeight};
  area.pVector = info.warpAreaVectorData.pWarpVector;
  area.nStride = info.warpAreaVectorData.nStride;
  area.rect = info.warpAreaVectorData.rectWarpArea;
  // A null area vector is a valid state meaning that the full field serves the whole picture.
  bArea = area.pVector != nullptr;
}

const Field& Frame::Choose(double X, double Y) const {
  // The area field is used only when the right and lower neighbours are inside it too. With left
  // 10 and right 20, X = 18.5 qualifies because 19.5 < 20, while X = 19 falls back to the full
  // field. The result refers to a member of the frame, so callers may compare addresses to see
  // whether two pixels share a field.
  if (bArea && area.rect.left <= X && area.rect.top <= Y && X + 1 < area.rect.right && Y + 1 < area.rect.bottom)
    return area;
  return full;
}

// Blends up to 2 x 2 vectors around (X, Y). The position must lie within rect and must not be
// negative, because the casts truncate towards zero and nothing here checks the range.
template <class T>
void BilinearVector(T X, T Y, const WarpVector* pVector, int nStride, const tagVxRECT& rect, T& dx, T& dy) {
  const int ix = static_cast<int>(X), iy = static_cast<int>(Y);
  const T fx = X - static_cast<T>(ix), fy = Y - static_cast<T>(iy);
  // The last column has no right neighbour to read. With rect.right 5, X = 3.5 uses columns 3 and
  // 4, but X = 4 uses column 4 alone.
  const int nCols = X + 1 < static_cast<T>(rect.right) ? 2 : 1;
  const int nRows = Y + 1 < static_cast<T>(rect.bottom) ? 2 : 1;
  const T wx[2] = {1 - fx, fx}, wy[2] = {1 - fy, fy};
  T sumX = 0, sumY = 0, sumRowW = 0;
  for (int j = 0; j < nRows; ++j) {
    // The first stored vector belongs to (rect.left, rect.top), so both offsets are subtracted.
    // The row offset is widened to 64 bits before the multiplication to keep large fields from
    // overflowing int.
    const WarpVector* row = pVector + static_cast<int64_t>(iy + j - rect.top) * nStride + (ix - rect.left);
    T rowX = 0, rowY = 0, sumColW = 0;
    for (int i = 0; i < nCols; ++i) {
      rowX += wx[i] * static_cast<T>(row[i].x);
      rowY += wx[i] * static_cast<T>(row[i].y);
      sumColW += wx[i];
    }
    // Restores full strength when a neighbour was left out: at X = 4.25 in a field 5 wide the
    // single column weighs 0.75, and dividing by 0.75 gives back its vector unchanged.
    if (sumColW > 0) {
      rowX /= sumColW;
      rowY /= sumColW;
    }
    sumX += wy[j] * rowX;
    sumY += wy[j] * rowY;
    sumRowW += wy[j];
  }
  if (sumRowW > 0) {
    sumX /= sumRowW;
    sumY /= sumRowW;
  }
  dx = sumX;
  dy = sumY;
}

// The template body is in this source file, so other sources can link only to the types
// instantiated here. The paired routine uses both.
template void BilinearVector<float>(float, float, const WarpVector*, int, const tagVxRECT&, float&, float&);
template void BilinearVector<double>(double, double, const WarpVector*, int, const tagVxRECT&, double&, double&);

// Writes one destination pixel; x and y are source picture coordinates, and strides and steps
// count PIXEL elements.
HRESULT WarpPixel(const Frame& frame, const PIXEL* pSourceBuf, int nSrcWidth, int nSrcHeight, int nSrcStride,
                  int nSrcStep, int x, int y, PIXEL* pDst) {
  const double X = x * frame.sx, Y = y * frame.sy;
  const Field& field = frame.Choose(X, Y);
  double dx = 0.0, dy = 0.0;
  BilinearVector(X, Y, field.pVector, field.nStride, field.rect, dx, dy);
  // Vectors are in field units, and dividing by the scale turns them into source pixels: at scale
  // 0.1 a dx of 2 moves 20 pixels. The clamp makes positions beyond the picture repeat its border.
  const double sX = std::clamp(x + dx / frame.sx, 0.0, static_cast<double>(nSrcWidth - 1));
  const double sY = std::clamp(y + dy / frame.sy, 0.0, static_cast<double>(nSrcHeight - 1));
  // An unmoved pixel is copied exactly, without resampling. This also covers a border pixel pushed
  // outwards and clamped back to its own place.
  if (sX == x && sY == y) {
    const PIXEL* s = pSourceBuf + static_cast<int64_t>(y) * nSrcStride + static_cast<int64_t>(x) * nSrcStep;
    std::copy(s, s + 4, pDst);
    return S_OK;
  }
  // The fourth channel comes from the nearest pixel. Adding 0.5 and truncating rounds correctly
  // because the clamp left no negatives, and it cannot pass the last column or row.
  const int ax = static_cast<int>(sX + 0.5), ay = static_cast<int>(sY + 0.5);
  pDst[3] = pSourceBuf[static_cast<int64_t>(ay) * nSrcStride + static_cast<int64_t>(ax) * nSrcStep + 3];
  return Bicubic_BGRA16b(pSourceBuf, nSrcWidth, nSrcHeight, nSrcStride, sX, sY, pDst, 0.5f);
}

HRESULT CheckStripe(const PIXEL* pSrc, const PIXEL* pDst, const PIXEL* pSourceBuf,
                    const CWarpInfoData* pWarpInfoData) {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  _ChkPtrRtn_(pSourceBuf);
  _ChkPtrRtn_(pWarpInfoData);
  _ChkPtrRtn_(pWarpInfoData->warpVectorData.pWarpVector);
  return S_OK;
}

}  // namespace warpapply

namespace {

using WholeRoutine = decltype(&CWarpingHandler::ApplyWarp_Acceleator_ROIProc);

// Compares the destination's size, placed at rect's left and top, with the source; rect's right
// and bottom are not consulted. Left 10 with a destination 100 wide fits a source 110 wide, left
// 11 does not.
bool BlockInside(const tagPixelBuffer& src, const tagPixelBuffer& dst, const tagVxRECT& rect) {
  return rect.left >= 0 && rect.top >= 0 && dst.nWidth >= 0 && dst.nHeight >= 0 &&
         rect.left + dst.nWidth <= src.nWidth && rect.top + dst.nHeight <= src.nHeight;
}

tagVxRECT SourceBlock(const tagPixelBuffer& dst, const tagVxRECT& rect) {
  return tagVxRECT{rect.left, rect.top, rect.left + dst.nWidth, rect.top + dst.nHeight};
}

tagVxRECT DestinationBlock(const tagPixelBuffer& dst) { return tagVxRECT{0, 0, dst.nWidth, dst.nHeight}; }

// The whole-block forms are their stripe routine over the whole block.
HRESULT ApplyWhole(const CWarpingHandler& handler, WholeRoutine fnRoutine, const tagPixelBuffer& src,
                   tagPixelBuffer& dst, const CWarpInfoData* pWarpInfoData, const tagVxRECT& rect) {
  _ChkPtrRtn_(pWarpInfoData);
  _ChkPtrRtn_(pWarpInfoData->warpVectorData.pWarpVector);
  const PIXEL* pSrc = src.pBuffer;
  PIXEL* pDst = dst.pBuffer;
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  if (!BlockInside(src, dst, rect)) return E_INVALIDARG;
  // The source pointer is passed twice, as the block and as the buffer to sample, since a
  // displaced position may lie outside the block.
  return (handler.*fnRoutine)(pSrc, pDst, src.nWidth, src.nHeight, pWarpInfoData, pSrc, SourceBlock(dst, rect),
                              DestinationBlock(dst), src.nStride, dst.nStride, src.nChannelNumber,
                              dst.nChannelNumber);
}

template <class TJob>
HRESULT WorkerProcess(const TJob& job, WholeRoutine fnRoutine, const PIXEL* pSrc, PIXEL* pDst) {
  _ChkPtrRtn_(job.m_pAlgorithm);
  _ChkPtrRtn_(job.m_pParam);
  // The parameter carries no type of its own, so a job must have been built with an
  // ApplyWarpParam.
  const auto* p = static_cast<const ApplyWarpParam*>(job.m_pParam);
  return (job.m_pAlgorithm->*fnRoutine)(pSrc, pDst, p->nSrcWidth, p->nSrcHeight, p->pWarpInfoData, p->pSourceBuf,
                                        job.m_rectSrcPart, job.m_rectDstPart, job.m_nSrcStride, job.m_nDstStride,
                                        job.m_nSrcStep, job.m_nDstStep);
}

}  // namespace

HRESULT Accelerator_ApplyWarp::m_fnProcess(const PIXEL* pSrc, PIXEL* pDst) {
  return WorkerProcess(*this, &CWarpingHandler::ApplyWarp_Acceleator_ROIProc, pSrc, pDst);
}

HRESULT Accelerator_ApplyWarp_SSE4_V2::m_fnProcess(const PIXEL* pSrc, PIXEL* pDst) {
  return WorkerProcess(*this, &CWarpingHandler::ApplyWarp_SSE4_V2_Acceleator_ROIProc, pSrc, pDst);
}

HRESULT CWarpingHandler::ApplyWarp(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                   const CWarpInfoData* pWarpInfoData, const tagVxRECT& rectROI) const {
  _ChkPtrRtn_(pWarpInfoData);
  const bool bPairs = RetouchModuleInfo::UseSSE41();
  auto stripes = [&]() -> HRESULT {
    // The stripe path does not go through ApplyWhole, so it needs its own bounds test before a job
    // is built.
    if (!BlockInside(pixelBufferSrc, pixelBufferDst, rectROI)) return E_INVALIDARG;
    // Lives on this lambda's stack and is passed by address, so the job must be done with it when
    // RunStripeJob returns.
    ApplyWarpParam param;
    param.nSrcWidth = pixelBufferSrc.nWidth;
    param.nSrcHeight = pixelBufferSrc.nHeight;
    param.pWarpInfoData = pWarpInfoData;
    param.pSourceBuf = pixelBufferSrc.pBuffer;
    const tagVxRECT rectSrc = SourceBlock(pixelBufferDst, rectROI), rectDst = DestinationBlock(pixelBufferDst);
    auto run = [&](auto job) { return RunStripeJob(job); };
    if (bPairs)
      return run(Accelerator_ApplyWarp_SSE4_V2(this, pixelBufferSrc.pBuffer, pixelBufferDst.pBuffer,
                                               pixelBufferSrc.nStride, pixelBufferDst.nStride,
                                               pixelBufferSrc.nChannelNumber, pixelBufferDst.nChannelNumber,
                                               rectSrc, rectDst, &param, true));
    return run(Accelerator_ApplyWarp(this, pixelBufferSrc.pBuffer, pixelBufferDst.pBuffer, pixelBufferSrc.nStride,
                                     pixelBufferDst.nStride, pixelBufferSrc.nChannelNumber,
                                     pixelBufferDst.nChannelNumber, rectSrc, rectDst, &param, true));
  };
  auto whole = [&]() -> HRESULT {
    return bPairs ? m_fnApplyWarp_SSE4_V2(pixelBufferSrc, pixelBufferDst, pWarpInfoData, rectROI)
                  : m_fnApplyWarp(pixelBufferSrc, pixelBufferDst, pWarpInfoData, rectROI);
  };
  return RunStripesOrInline(stripes, whole);
}

HRESULT CWarpingHandler::m_fnApplyWarp(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                       const CWarpInfoData* pWarpInfoData, const tagVxRECT& rectROI) const {
  return ApplyWhole(*this, &CWarpingHandler::ApplyWarp_Acceleator_ROIProc, pixelBufferSrc, pixelBufferDst,
                    pWarpInfoData, rectROI);
}

HRESULT CWarpingHandler::m_fnApplyWarp_SSE4_V2(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                               const CWarpInfoData* pWarpInfoData, const tagVxRECT& rectROI) const {
  return ApplyWhole(*this, &CWarpingHandler::ApplyWarp_SSE4_V2_Acceleator_ROIProc, pixelBufferSrc,
                    pixelBufferDst, pWarpInfoData, rectROI);
}

// Pixels are read from pSourceBuf, while pSrc is only checked. The destination must not overlap
// that buffer, because later pixels may sample places already written.
HRESULT CWarpingHandler::ApplyWarp_Acceleator_ROIProc(const PIXEL* pSrc, PIXEL* pDst, int nSrcWidth,
                                                      int nSrcHeight, const CWarpInfoData* pWarpInfoData,
                                                      const PIXEL* pSourceBuf, const tagVxRECT& rectSrc,
                                                      const tagVxRECT& rectDst, int nSrcStride, int nDstStride,
                                                      int nSrcStep, int nDstStep) const {
  HRESULT hr = warpapply::CheckStripe(pSrc, pDst, pSourceBuf, pWarpInfoData);
  if (hr < 0 || IsEmptyVxRect(rectSrc)) return hr;
  const warpapply::Frame frame(*pWarpInfoData, nSrcWidth, nSrcHeight);
  for (int y = static_cast<int>(rectSrc.top); y < rectSrc.bottom; ++y) {
    // Source row y goes to the same distance below rectDst.top: with rectSrc.top 60 and
    // rectDst.top 10, row 63 is written to row 13.
    PIXEL* d = pDst + static_cast<int64_t>(rectDst.top + y - rectSrc.top) * nDstStride +
               static_cast<int64_t>(rectDst.left) * nDstStep;
    for (int x = static_cast<int>(rectSrc.left); x < rectSrc.right; ++x, d += nDstStep) {
      const HRESULT hrPixel =
          warpapply::WarpPixel(frame, pSourceBuf, nSrcWidth, nSrcHeight, nSrcStride, nSrcStep, x, y, d);
      // A failed pixel does not stop the loop; the last failure is returned and later successes do
      // not clear it.
      if (hrPixel < 0) hr = hrPixel;
    }
  }
  return hr;
}

// Takes a position and returns a vector in field units; the caller must keep the position inside
// rect.
HRESULT CWarpingHandler::m_fnBilinear_WarpVector(double x, double y, const WarpVector* pWarpVector, int nStride,
                                                 const tagVxRECT& rect, double& dx, double& dy) {
  _ChkPtrRtn_(pWarpVector);
  warpapply::BilinearVector(x, y, pWarpVector, nStride, rect, dx, dy);
  return S_OK;
}
