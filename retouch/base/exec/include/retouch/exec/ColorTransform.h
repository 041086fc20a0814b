// Colour-space changes of whole working buffers, in place. CColorTransform
// is the working-space context together with its whole-buffer conversions
// and the entry points that pick one: the process holds one, g_ColorTransform,
// and every change of a whole buffer's colour space goes through it. The
// operations keep no state; different buffers may be converted at the same
// time from different threads, a buffer must not be touched while it is.
//
// Interleaved buffers are blue, green, red, alpha (alpha is never touched);
// split buffers are three plane records, blue, green, red, one sample per
// pixel, whose width and height come from the blue plane. The colour fields
// of a record change only when its conversion succeeded.
#pragma once

#include "definitions/BufferDescriptors.h"
#include "imaging/common/ROMMRGBColorContext.h"
#include "platform/VxResult.h"

class CColorTransform : public CROMMRGBColorContext {
 public:
  CColorTransform() = default;

  // Entry points: equal spaces S_OK untouched; to or from the working space
  // through the context's dispatch; 8-bit and 16-bit sRGB by bit shifts;
  // anything else E_NOTIMPL.
  HRESULT DoTransform(tagPixelBuffer& input, COLOR_SPACE eTarget, bool bFlag);
  HRESULT DoTransformSplitBGR(tagPixelBuffer* pInputBGR, COLOR_SPACE eTarget, bool bFlag);
  HRESULT Do32To64Transform(tagPixelBuffer& input, COLOR_SPACE eTarget);
  HRESULT Do64To32Transform(tagPixelBuffer& input, COLOR_SPACE eTarget);
  HRESULT Do32To64TransformSplitBGR(tagPixelBuffer* pInputBGR, COLOR_SPACE eTarget);
  HRESULT Do64To32TransformSplitBGR(tagPixelBuffer* pInputBGR, COLOR_SPACE eTarget);

  // The working-space context's own dispatch (plain or SSE4.1 by
  // RetouchModuleInfo::s_nSSEVersion); E_INVALIDARG for pairs it has no
  // operation for. The flag goes to the chosen operation unchanged.
  HRESULT DoContextTransform(tagPixelBuffer& input, COLOR_SPACE eTarget, bool bFlag);
  HRESULT DoContextTransformSplitBGR(tagPixelBuffer* pInputBGR, COLOR_SPACE eTarget, bool bFlag);

  // The conversion DoTransform makes of an 8-bit or 16-bit sRGB buffer into
  // the working space, over rows of packed four-sample pixels on the calling
  // thread (callers split a buffer into row stripes themselves); no record
  // changes. The buffer then reads ROMMRGB_SPACE, depth 16, boundary 65535.
  // E_NOTIMPL for any other source.
  HRESULT ToWorkingSpaceRows(PIXEL* pRows, int nStride, tagVxRECT rect, COLOR_SPACE eSource) const;
  // The same conversion of rows of an 8-bit sRGB buffer (stride in bytes)
  // read straight into packed rows of dst, alpha copied: what the widening
  // copy and ToWorkingSpaceRows leave. E_NOTIMPL where SSE4.1 is off (the
  // caller then takes those two steps).
  HRESULT ReadToWorkingSpaceRows(const BYTE* pSrc, int nSrcStride, PIXEL* pDst, int nWidth, int nRows) const;

  // Fast whole-buffer conversions. The interleaved ones run as one job on
  // the owner's pool while RetouchModuleInfo::s_bEnableSBMT is set. nMax is
  // the largest output value, recorded as the buffer's boundary; the bool
  // has no effect on them.
  HRESULT m_fnFastProPhotoRGBtoSRGB(tagPixelBuffer& input, int nMax, bool bFlag);
  HRESULT m_fnFastProPhotoRGBtoSRGB_SSE41(tagPixelBuffer& input, int nMax, bool bFlag);
  HRESULT m_fnFastProPhotoRGBtoSRGB64(tagPixelBuffer& input, int nMax, bool bFlag);
  HRESULT m_fnFastSRGBtoProPhotoRGB(tagPixelBuffer& input, int nMax, bool bFlag);
  HRESULT m_fnFastSRGBtoProPhotoRGB_SSE41(tagPixelBuffer& input, int nMax, bool bFlag);
  HRESULT m_fnFastSRGB64toProPhotoRGB(tagPixelBuffer& input, int nMax, bool bFlag);
  HRESULT m_fnFastProPhotoRGBtoSRGBSplitBGR(tagPixelBuffer* pInputBGR, int nMax, bool bFlag);
  HRESULT m_fnFastProPhotoRGBtoSRGBSplitBGR_SSE41(tagPixelBuffer* pInputBGR, int nMax, bool bFlag);
  HRESULT m_fnFastProPhotoRGBtoSRGB64SplitBGR(tagPixelBuffer* pInputBGR, int nMax, bool bFlag);
  HRESULT m_fnFastSRGBtoProPhotoRGBSplitBGR(tagPixelBuffer* pInputBGR, int nMax, bool bFlag);
  HRESULT m_fnFastSRGBtoProPhotoRGBSplitBGR_SSE41(tagPixelBuffer* pInputBGR, int nMax, bool bFlag);
  HRESULT m_fnFastSRGB64toProPhotoRGBSplitBGR(tagPixelBuffer* pInputBGR, int nMax, bool bFlag);

  // Exact (double precision) references. With bEncode set nMax must be 255.
  HRESULT m_fnProPhotoRGBtoSRGB(tagPixelBuffer& input, int nMax, bool bEncode);
  HRESULT m_fnSRGBtoProPhotoRGB(tagPixelBuffer& input, int nMax, bool bDecode);

  // Diagnostics: convert with the fast path and log the PSNR against the
  // exact conversion ("PSNR: (%f) MSE: (%f) Sum: (%f)").
  HRESULT m_fnTestProPhotoRGBtoSRGBPSNR(tagPixelBuffer& input, int nMax, bool bEncode);
  HRESULT m_fnTestSRGBtoProPhotoRGBPSNR(tagPixelBuffer& input, int nMax, bool bDecode);
  HRESULT m_fnTestsRGB64TransformPSNR();
};

// The round trip of the fast 16-bit HSV pair over every 8-bit triple.
void TestFastHSV48Transform();

// The process's working-space context, built when the core is loaded and
// never destroyed: the core stays mapped to the process's end, and pool
// threads of a render still running as the process exits read it.
extern CColorTransform& g_ColorTransform;
