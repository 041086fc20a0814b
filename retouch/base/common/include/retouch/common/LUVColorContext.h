// CIE LUV (D50) against the working space, the LUV counterpart of the LAB
// context: exact double-precision conversions, an integer pair driven by two
// tables, and SSE4.1 forms of that pair for four pixels at a time. L, u and v
// are scaled by 655.35 (L 0..100 is 0..65535). Read-only after
// construction.
#pragma once

#include <cstdint>
#include <memory>

#include "definitions/VxBaseTypes.h"
#include "platform/VxResult.h"

class CLUVColorContext {
 public:
  static constexpr int kTableEntries = 65536;

  CLUVColorContext();
  ~CLUVColorContext();
  CLUVColorContext(const CLUVColorContext&) = delete;
  CLUVColorContext& operator=(const CLUVColorContext&) = delete;

  HRESULT ConvertToLUV_D50(const double* RGB, double* LUV, double dScale) const;
  HRESULT ConvertFromLUV_D50(const double* LUV, double* RGB, double dScale) const;

  // A missing table is logged and nothing is written.
  void FastRGB48toLUV(PIXEL R, PIXEL G, PIXEL B, int32_t& L, int32_t& u, int32_t& v) const;
  void FastLUVtoRGB48(int32_t L, int32_t u, int32_t v, PIXEL& R, PIXEL& G, PIXEL& B) const;
  // Four BGRA pixels (alpha ignored) to four L, u, v; and back, each output
  // pixel receiving blue, green, red and 0.
  void FastRGB48toLUV_SSE41(const PIXEL* pSrc, int32_t* L, int32_t* U, int32_t* V) const;
  void FastLUVtoRGB48_SSE41(const int32_t* L, const int32_t* U, const int32_t* V, PIXEL* pDst) const;

  // Accuracy self-test over the whole 8-bit cube; logs and returns the PSNR.
  double TestFastLUVPSNR() const;

  const int32_t* Y2LTable() const { return m_pnY2LTable.get(); }
  const double* L2YTable() const { return m_pdL2YTable.get(); }

 private:
  void m_fnGenerateY2L();
  const double* m_fnGenerateL2Y();

  double m_dWhiteXYZ[3] = {96.422, 100.0, 82.521};
  double m_dWhiteU = 0.20916005282038627;
  double m_dWhiteV = 0.4880733845448851;
  std::unique_ptr<int32_t[]> m_pnY2LTable;  // luminance to L
  std::unique_ptr<double[]> m_pdL2YTable;   // L to relative luminance
};
