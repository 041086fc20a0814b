// The working-space context: the retouch core renders in linear ProPhoto
// (ROMM RGB, D50) 16-bit samples and meets images as sRGB, 8-bit values held
// in 16-bit samples (sRGB_SPACE) or full 16-bit values (sRGB64_SPACE). The
// context owns the transfer-curve tables and fixed-point matrices of those
// conversions, per pixel, per region of an interleaved buffer (plain and
// SSE4.1, equal bit for bit) and as exact double-precision references.
//
// Interleaved pixels are blue, green, red, alpha; strides and pixel steps
// count samples. Conversions only read the tables, so one context serves any
// number of threads at once.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <memory>

#include "definitions/VxBaseTypes.h"
#include "imaging/common/RegionRect.h"
#include "platform/VxResult.h"

class CROMMRGBColorContext {
 public:
  CROMMRGBColorContext();
  ~CROMMRGBColorContext();
  CROMMRGBColorContext(const CROMMRGBColorContext&) = delete;
  CROMMRGBColorContext& operator=(const CROMMRGBColorContext&) = delete;

  // Table builders; each frees and rebuilds its own pair of tables and leaves
  // both null on E_OUTOFMEMORY.
  HRESULT GeneratesRGBGammaDecodeMapping(int nCount);
  HRESULT GeneratesRGBGammaEncodeMapping(int nCount);
  HRESULT GeneratesRGB64GammaTable();

  // Per pixel. The reference forms take red, green, blue; the pixel forms
  // read and write blue, green, red at samples 0, 1, 2.
  HRESULT FastPixelProPhotoRGBtoSRGB64(PIXEL& r, PIXEL& g, PIXEL& b) const;
  HRESULT FastPixelProPhotoRGBtoSRGB64(const PIXEL* srcBGR, PIXEL* dstBGR) const;
  HRESULT FastPixelProPhotoRGBtoSRGB(PIXEL& r, PIXEL& g, PIXEL& b) const;
  HRESULT FastProPhotoRGBtoSRGBPixel(const PIXEL* srcBGR, PIXEL* dstBGR) const;
  HRESULT FastPixelSRGB64toProPhotoRGB(PIXEL& r, PIXEL& g, PIXEL& b, int nMax) const;
  HRESULT FastPixelSRGB64toProPhotoRGB(const PIXEL* srcBGR, PIXEL* dstBGR, int nMax) const;
  HRESULT FastPixelSRGBtoProPhotoRGB(PIXEL& r, PIXEL& g, PIXEL& b, int nMax) const;
  HRESULT FastSRGBtoProPhotoRGBPixel(const PIXEL* srcBGR, PIXEL* dstBGR, int nMax) const;

  // Four consecutive pixels (SSE4.1). The vectors are the constants that the
  // caller keeps in registers, in the order the kernels load them
  // (LoadProPhotoToSRGBConstants / LoadSRGBToProPhotoConstants); the last
  // vector of the first form is scratch, zero on entry and on return.
  void FastProPhotoRGBtoSRGBPixel_SSE41(const PIXEL* src, PIXEL* dst, __m128i& vMax, __m128i& vRound8,
                                        __m128i& vRound4096, __m128i& vRR, __m128i& vRG, __m128i& vRB,
                                        __m128i& vGR, __m128i& vGG, __m128i& vGB, __m128i& vBR,
                                        __m128i& vBG, __m128i& vBB, __m128i& vZero) const;
  void FastSRGBtoProPhotoRGBPixel_SSE41(const PIXEL* src, PIXEL* dst, __m128i& vRR, __m128i& vRG,
                                        __m128i& vRB, __m128i& vRound, __m128i& vGR, __m128i& vGG,
                                        __m128i& vGB, __m128i& vBR, __m128i& vBG, __m128i& vBB,
                                        __m128i& vMax, int nUnused1, int nUnused2) const;

  // Region kernels: convert every pixel of the rectangle in place. The
  // SSE4.1 kernels need a pixel step of 4.
  HRESULT FastProPhotoRGBtoSRGB_Accelerator_ROIProc(PIXEL* pInputBuffer, tagVxRECT rect, int nStride,
                                                    int nStep) const;
  HRESULT FastProPhotoRGBtoSRGB64_Accelerator_ROIProc(PIXEL* pInputBuffer, tagVxRECT rect, int nStride,
                                                      int nStep) const;
  HRESULT FastSRGBtoProPhotoRGB_Accelerator_ROIProc(PIXEL* pInputBuffer, int nMax, tagVxRECT rect,
                                                    int nStride, int nStep) const;
  HRESULT FastSRGB64toProPhotoRGB_Accelerator_ROIProc(PIXEL* pInputBuffer, int nMax, tagVxRECT rect,
                                                      int nStride, int nStep) const;
  HRESULT FastProPhotoRGBtoSRGB_SSE41_Accelerator_ROIProc(PIXEL* pInputBuffer, tagVxRECT rect,
                                                          int nStride, int nStep) const;
  HRESULT FastSRGBtoProPhotoRGB_SSE41_Accelerator_ROIProc(PIXEL* pInputBuffer, int nMax, tagVxRECT rect,
                                                          int nStride, int nStep) const;
  // Rows of packed 8-bit BGRA pixels (strides in bytes and in samples)
  // into the working space: the samples the widening copy and
  // FastSRGBtoProPhotoRGB_SSE41_Accelerator_ROIProc would leave, in one pass.
  HRESULT FastSRGB8toProPhotoRGB_SSE41_Rows(const BYTE* pSrc, int nSrcStride, PIXEL* pDst, int nDstStride,
                                            int nWidth, int nHeight, int nMax) const;

  // Exact references; red, green, blue at samples 0, 1, 2. ROMM-encoded
  // input or output on request.
  HRESULT ConvertFromProPhotoRGB(const PIXEL* ProPhotoRGB, PIXEL* RGB, int nOutMax, int nInMax,
                                 bool bEncode, bool bDecodeInput) const;
  HRESULT ConvertToProPhotoRGB(const PIXEL* RGB, PIXEL* ProPhotoRGB, int nInMax, int nOutMax,
                               bool bDecode, bool bEncode) const;

  // The tables, for callers that read them directly (null when missing).
  const double* sRGBGammaDecodeMapping() const { return m_dsRGB_GammaDecodeMapping.get(); }
  const PIXEL* sRGBGammaEncodeMapping() const { return m_pixel_sRGB_GammaEncodeMapping.get(); }
  const PIXEL* SRGBFastGammaDecode() const { return m_pixelSRGBFastGammaDecode.get(); }
  const PIXEL* SRGBFastGammaEncode() const { return m_pixelSRGBFastGammaEncode.get(); }
  const PIXEL* SRGB64FastGammaDecode() const { return m_pixelSRGB64FastGammaDecode.get(); }
  const PIXEL* SRGB64FastGammaEncode() const { return m_pixelSRGB64FastGammaEncode.get(); }
  int EncodeMappingScale() const { return m_nEncodeMappingScale; }

 private:
  std::unique_ptr<double[]> m_dsRGB_GammaDecodeMapping;       // count + 1
  std::unique_ptr<PIXEL[]> m_pixel_sRGB_GammaEncodeMapping;   // count x 16 + 1
  int m_nEncodeMappingScale = 16;
  int m_nEncodeMappingEntries = 0;
  std::unique_ptr<PIXEL[]> m_pixelSRGBFastGammaDecode;        // count + 1, 12-bit linear
  int m_nFastDecodeEntries = 0;
  std::unique_ptr<PIXEL[]> m_pixelSRGBFastGammaEncode;        // 4097
  std::unique_ptr<PIXEL[]> m_pixelSRGB64FastGammaDecode;      // 65536, 0..16383
  std::unique_ptr<PIXEL[]> m_pixelSRGB64FastGammaEncode;      // 65536
};

// One 8-bit sRGB triple to the working space without tables: v / 255,
// sRGB-decoded when bDecode is set, rounded to 12-bit fixed point, then the
// 8-bit fixed-point matrix and the limit to nMax.
HRESULT FastPixelSRGBtoProPhotoRGB(PIXEL& r, PIXEL& g, PIXEL& b, int nMax, bool bDecode);

// Transfer curves of the context (x in 0..1).
double SRGBGammaDecode(double x);
double SRGBGammaEncode(double x);
