// CIE LAB (D50) against the working space (linear ProPhoto, 16-bit samples):
// exact double-precision conversions of single colours, an integer pair
// driven by two tables for whole images, and SSE4.1 forms of that pair for
// four pixels at a time.
//
// Integer LAB: L, a and b scaled by 655.35 (L 0..100 is 0..65535); a and b
// are signed. Read-only after construction: one context serves any number of
// threads at once.
#pragma once

#include <xmmintrin.h>

#include <cstdint>
#include <memory>

#include "definitions/VxBaseTypes.h"
#include "platform/VxResult.h"

class CLABColorContext {
 public:
  static constexpr int kForwardEntries = 65536;
  static constexpr int kInverseEntries = 166458;

  CLABColorContext();
  ~CLABColorContext();
  CLABColorContext(const CLABColorContext&) = delete;
  CLABColorContext& operator=(const CLABColorContext&) = delete;

  // RGB 0..scale to L, a, b in their natural units, and back (limited to
  // 0..scale).
  HRESULT ConvertToLAB_D50(const double* RGB, double* LAB, double dScale) const;
  HRESULT ConvertFromLAB_D50(const double* LAB, double* RGB, double dScale) const;

  // Integer pair: R, G, B in that order; L, a, b in that order.
  HRESULT FastRGB48toLAB(const PIXEL* RGB, int32_t* LAB) const;
  HRESULT FastLABtoRGB48(const int32_t* LAB, PIXEL* RGB) const;

  // Four BGRA pixels in, four L, a, b out (alpha ignored); and back, each
  // output pixel receiving blue, green, red and 0. They differ from the
  // integer pair by single-precision rounding only.
  HRESULT FastRGB48toLAB_SSE41(const PIXEL* pSrcBuffer, PIXEL* pLBufferDst, int32_t* pC1BufferDst,
                               int32_t* pC2BufferDst) const;
  HRESULT FastLABtoRGB48_SSE41(const PIXEL* pLBufferSrc, const int32_t* pC1BufferSrc,
                               const int32_t* pC2BufferSrc, PIXEL* pDestBuffer) const;

  // Scales a colour whose largest channel exceeds the maximum down to it
  // (the hue stays), then limits every channel to 0..maximum.
  void m_fnNormalizeLAB(double& r, double& g, double& b, int nMax) const;
  // The same for four colours with the maximum 65535.
  void m_fnNormalizeLAB_SSE41(__m128& r, __m128& g, __m128& b) const;

  // Accuracy self-test over the whole 8-bit cube; logs its PSNR. Returns the
  // PSNR in decibels for callers that want it.
  double TestFastLABPSNR() const;

  const int32_t* XYZtoLABTable() const { return m_pnXYZtoLABTable.get(); }
  const int32_t* LAB2XYZTable() const { return m_pnLAB2XYZTable.get(); }

 private:
  void m_fnGenerateXYZtoLAB();
  void m_fnGenerateLABtoXYZ();

  std::unique_ptr<int32_t[]> m_pnXYZtoLABTable;  // 65536 entries
  std::unique_ptr<int32_t[]> m_pnLAB2XYZTable;   // 166458 entries
};

// The one context of the working space the effects share, built on first
// use and read-only after that.
const CLABColorContext& WorkingSpaceLAB();
