// The colour transform entry points and the working-space dispatch.
#include "retouch/exec/ColorTransform.h"

#include <algorithm>

#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/common/RetouchModuleInfo.h"

// Bound to a heap object that is never deleted, so it stays usable while other static objects are
// destroyed at process exit.
CColorTransform& g_ColorTransform = *new CColorTransform();

namespace {

// Shifts blue, green and red of every pixel; the fourth sample stays.
template <class TShift>
void ShiftInterleaved(tagPixelBuffer& input, TShift shift) {
  // A buffer of fewer than three samples per pixel has only those to shift:
  // reaching further would write past its last row.
  const int nSamples = std::min(input.nChannelNumber, 3);
  for (int y = 0; y < input.nHeight; ++y) {
    // The stride counts samples, not bytes, because pBuffer points to PIXEL. The cast widens the
    // product before it can overflow: row 50000 with a stride of 50000 is at sample 2500000000,
    // beyond a 32-bit int.
    PIXEL* p = input.pBuffer + static_cast<int64_t>(y) * input.nStride;
    for (int x = 0; x < input.nWidth; ++x, p += input.nChannelNumber)
      for (int c = 0; c < nSamples; ++c) p[c] = shift(p[c]);
  }
}

template <class TShift>
void ShiftPlanes(tagPixelBuffer* pInputBGR, TShift shift) {
  // The size of plane 0 is used for all three planes, so the other two must be at least as large.
  // Each plane keeps its own stride.
  const int nWidth = pInputBGR[0].nWidth;
  const int nHeight = pInputBGR[0].nHeight;
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < nHeight; ++y) {
      PIXEL* p = pInputBGR[c].pBuffer + static_cast<int64_t>(y) * pInputBGR[c].nStride;
      for (int x = 0; x < nWidth; ++x) p[x] = shift(p[x]);
    }
}

// The tag must change together with the samples: DoTransform picks its path from eColorSpace
// alone, and a buffer already tagged with the target is returned as it is.
void SetDepth(tagPixelBuffer& buffer, COLOR_SPACE eTarget, int nDepth, int nBoundary) {
  buffer.eColorSpace = eTarget;
  buffer.nColorDepth = nDepth;
  buffer.nChannelBoundary = nBoundary;
}

// A plain shift, not a rescale: 255 becomes 65280 rather than 65535, and Narrow brings it back to
// exactly 255.
PIXEL Widen(PIXEL v) { return static_cast<PIXEL>(v << 8); }
// Drops the low eight bits without rounding: 511 becomes 1 and 65535 becomes 255.
PIXEL Narrow(PIXEL v) { return static_cast<PIXEL>(v >> 8); }

HRESULT ShiftBuffer(const char* szName, tagPixelBuffer& input, COLOR_SPACE eTarget, bool bWiden);
HRESULT ShiftSplit(const char* szName, tagPixelBuffer* pInputBGR, COLOR_SPACE eTarget, bool bWiden);

}  // namespace

// The working space is tested before the shifts, so any pair that involves it goes to the context
// conversions and the last two cases see only the two sRGB depths. An unsupported pair returns
// E_NOTIMPL with the buffer untouched.
HRESULT CColorTransform::DoTransform(tagPixelBuffer& input, COLOR_SPACE eTarget, bool bFlag) {
  const COLOR_SPACE eSource = input.eColorSpace;
  if (eSource == eTarget) return S_OK;
  if (eSource == ROMMRGB_SPACE || eTarget == ROMMRGB_SPACE) return DoContextTransform(input, eTarget, bFlag);
  if (eSource == sRGB64_SPACE && eTarget == sRGB_SPACE) return Do64To32Transform(input, eTarget);
  if (eSource == sRGB_SPACE && eTarget == sRGB64_SPACE) return Do32To64Transform(input, eTarget);
  return E_NOTIMPL;
}

HRESULT CColorTransform::DoTransformSplitBGR(tagPixelBuffer* pInputBGR, COLOR_SPACE eTarget, bool bFlag) {
  _ChkPtrRtn_(pInputBGR);
  // Only plane 0 is asked for its colour space, so all three planes must be in the same one.
  const COLOR_SPACE eSource = pInputBGR[0].eColorSpace;
  if (eSource == eTarget) return S_OK;
  if (eSource == ROMMRGB_SPACE || eTarget == ROMMRGB_SPACE)
    return DoContextTransformSplitBGR(pInputBGR, eTarget, bFlag);
  if (eSource == sRGB64_SPACE && eTarget == sRGB_SPACE) return Do64To32TransformSplitBGR(pInputBGR, eTarget);
  if (eSource == sRGB_SPACE && eTarget == sRGB64_SPACE) return Do32To64TransformSplitBGR(pInputBGR, eTarget);
  return E_NOTIMPL;
}

// The target is looked at only when the source is the working space. For an sRGB source it is
// taken to be the working space, which DoTransform guarantees by sending only pairs that involve
// it. The number passed on is the output maximum: 255 for 8-bit sRGB, 65535 for 16-bit sRGB and
// for the working space.
HRESULT CColorTransform::DoContextTransform(tagPixelBuffer& input, COLOR_SPACE eTarget, bool bFlag) {
  const bool bSSE41 = RetouchModuleInfo::UseSSE41();
  switch (input.eColorSpace) {
    case sRGB64_SPACE:
      return m_fnFastSRGB64toProPhotoRGB(input, 65535, bFlag);
    case ROMMRGB_SPACE:
      // The 16-bit conversions have one version each; the SSE4.1 choice applies only where one
      // side is 8-bit sRGB.
      if (eTarget == sRGB64_SPACE) return m_fnFastProPhotoRGBtoSRGB64(input, 65535, bFlag);
      if (eTarget == sRGB_SPACE)
        return bSSE41 ? m_fnFastProPhotoRGBtoSRGB_SSE41(input, 255, bFlag) : m_fnFastProPhotoRGBtoSRGB(input, 255, bFlag);
      return E_INVALIDARG;
    case sRGB_SPACE:
      return bSSE41 ? m_fnFastSRGBtoProPhotoRGB_SSE41(input, 65535, bFlag)
                    : m_fnFastSRGBtoProPhotoRGB(input, 65535, bFlag);
    default:
      return E_INVALIDARG;
  }
}

// Makes the same choices as DoContextTransform, from the tag of plane 0, and passes the array on
// whole because each output channel depends on all three input planes.
HRESULT CColorTransform::DoContextTransformSplitBGR(tagPixelBuffer* pInputBGR, COLOR_SPACE eTarget, bool bFlag) {
  _ChkPtrRtn_(pInputBGR);
  const bool bSSE41 = RetouchModuleInfo::UseSSE41();
  switch (pInputBGR[0].eColorSpace) {
    case sRGB64_SPACE:
      return m_fnFastSRGB64toProPhotoRGBSplitBGR(pInputBGR, 65535, bFlag);
    case ROMMRGB_SPACE:
      if (eTarget == sRGB64_SPACE) return m_fnFastProPhotoRGBtoSRGB64SplitBGR(pInputBGR, 65535, bFlag);
      if (eTarget == sRGB_SPACE)
        return bSSE41 ? m_fnFastProPhotoRGBtoSRGBSplitBGR_SSE41(pInputBGR, 255, bFlag)
                      : m_fnFastProPhotoRGBtoSRGBSplitBGR(pInputBGR, 255, bFlag);
      return E_INVALIDARG;
    case sRGB_SPACE:
      return bSSE41 ? m_fnFastSRGBtoProPhotoRGBSplitBGR_SSE41(pInputBGR, 65535, bFlag)
                    : m_fnFastSRGBtoProPhotoRGBSplitBGR(pInputBGR, 65535, bFlag);
    default:
      return E_INVALIDARG;
  }
}

// Converts the rectangle in place by calling the region kernel directly, with pixels four samples
// apart. It gets bare rows rather than a tagged buffer, so recording the new colour space is left
// to the caller.
HRESULT CColorTransform::ToWorkingSpaceRows(PIXEL* pRows, int nStride, tagVxRECT rect, COLOR_SPACE eSource) const {
  // The same kernels, maximum and table checks as DoContextTransform's.
  constexpr int kMax = 65535;
  switch (eSource) {
    case sRGB_SPACE:
      // The decode table is checked before the kernel is called; without it the rows stay
      // unchanged and the caller gets E_POINTER.
      if (!SRGBFastGammaDecode()) return E_POINTER;
      return RetouchModuleInfo::UseSSE41()
                 ? FastSRGBtoProPhotoRGB_SSE41_Accelerator_ROIProc(pRows, kMax, rect, nStride, 4)
                 : FastSRGBtoProPhotoRGB_Accelerator_ROIProc(pRows, kMax, rect, nStride, 4);
    case sRGB64_SPACE:
      if (!SRGB64FastGammaDecode()) return E_POINTER;
      return FastSRGB64toProPhotoRGB_Accelerator_ROIProc(pRows, kMax, rect, nStride, 4);
    default:
      return E_NOTIMPL;
  }
}

HRESULT CColorTransform::ReadToWorkingSpaceRows(const BYTE* pSrc, int nSrcStride, PIXEL* pDst, int nWidth,
                                               int nRows) const {
  // This read has only an SSE4.1 kernel. E_NOTIMPL comes back before anything is written, so the
  // caller can still convert the rows another way.
  if (!RetouchModuleInfo::UseSSE41()) return E_NOTIMPL;
  if (!SRGBFastGammaDecode()) return E_POINTER;
  // Destination rows are packed with no padding: a width of 100 gives a stride of 400 samples, so
  // pDst needs room for 4 * nWidth * nRows samples.
  return FastSRGB8toProPhotoRGB_SSE41_Rows(pSrc, nSrcStride, pDst, 4 * nWidth, nWidth, nRows, 65535);
}

namespace {

// The shifts between 8-bit and 16-bit sRGB, logged under the name of the
// interleaved operation.
HRESULT ShiftBuffer(const char* szName, tagPixelBuffer& input, COLOR_SPACE eTarget, bool bWiden) {
  DebugMsg("[%s] start", szName);
  _ChkPtrRtn_(input.pBuffer);
  // Pixels are nChannelNumber samples apart: a step below one would walk the
  // row in place or backwards out of the buffer.
  if (input.nChannelNumber < 1) return E_INVALIDARG;
  ShiftInterleaved(input, bWiden ? &Widen : &Narrow);
  // Retagged only after the samples are shifted; the checks above return with both samples and tag
  // unchanged.
  SetDepth(input, eTarget, bWiden ? 16 : 8, bWiden ? 65535 : 255);
  DebugMsg("[%s] end", szName);
  return S_OK;
}

HRESULT ShiftSplit(const char* szName, tagPixelBuffer* pInputBGR, COLOR_SPACE eTarget, bool bWiden) {
  DebugMsg("[%s] start", szName);
  _ChkPtrRtn_(pInputBGR);
  // All three plane pointers are checked before the first shift, so a null one cannot leave some
  // planes converted and others not.
  _ChkPtrRtn_(pInputBGR[0].pBuffer);
  _ChkPtrRtn_(pInputBGR[1].pBuffer);
  _ChkPtrRtn_(pInputBGR[2].pBuffer);
  ShiftPlanes(pInputBGR, bWiden ? &Widen : &Narrow);
  for (int c = 0; c < 3; ++c) SetDepth(pInputBGR[c], eTarget, bWiden ? 16 : 8, bWiden ? 65535 : 255);
  DebugMsg("[%s] end", szName);
  return S_OK;
}

}  // namespace

HRESULT CColorTransform::Do32To64Transform(tagPixelBuffer& input, COLOR_SPACE eTarget) {
  return ShiftBuffer("Do32To64Transform", input, eTarget, true);
}

// The low bits are lost for good: 4660 (0x1234) becomes 18 (0x12), and Do32To64Transform turns
// that into 4608 (0x1200).
HRESULT CColorTransform::Do64To32Transform(tagPixelBuffer& input, COLOR_SPACE eTarget) {
  return ShiftBuffer("Do64To32Transform", input, eTarget, false);
}

HRESULT CColorTransform::Do32To64TransformSplitBGR(tagPixelBuffer* pInputBGR, COLOR_SPACE eTarget) {
  return ShiftSplit("Do32To64Transform", pInputBGR, eTarget, true);
}

// No channel count is checked here, unlike the interleaved form, because ShiftPlanes steps one
// sample per pixel in each plane.
HRESULT CColorTransform::Do64To32TransformSplitBGR(tagPixelBuffer* pInputBGR, COLOR_SPACE eTarget) {
  return ShiftSplit("Do64To32Transform", pInputBGR, eTarget, false);
}
