/*
 * Converts between RGB and LUV in two ways. The D50 pair computes in double precision at a scale
 * the caller gives, while the Fast pair works on 16-bit samples through two lookup tables that the
 * constructor fills. Both go through XYZ and the u', v' ratios, taken relative to the white's own.
 * The round-trip test runs the Fast pair back to back on each sample it is handed.
 */
#include "retouch/common/LUVColorContext.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "LUVFixedPoint.h"
#include "imaging/common/ROMMRGBColorMatrices.h"
#include "retouch/common/ColorSelfTest.h"
#include "imaging/common/RetouchAssert.h"

namespace {

// A limited sample; a value that is not a number (a zero chroma divisor from
// outside values) becomes 0.
PIXEL ToSample(double v) {
  // Comparisons with NaN are false, so the negated test catches it together with zero and
  // negatives; v <= 0 would let it through to the cast.
  if (!(v > 0)) return 0;
  return static_cast<PIXEL>(std::min(v, 65535.0));
}

}  // namespace

CLUVColorContext::CLUVColorContext() {
  m_fnGenerateY2L();
  m_fnGenerateL2Y();
}

CLUVColorContext::~CLUVColorContext() = default;

void CLUVColorContext::m_fnGenerateY2L() {
  // A failed allocation leaves the pointer null instead of throwing, so the object still exists
  // and FastRGB48toLUV has to check the table on each call.
  m_pnY2LTable.reset(new (std::nothrow) int32_t[kTableEntries]);
  _ChkPtrRtnVoid_(m_pnY2LTable);
  for (int i = 0; i < kTableEntries; ++i) {
    const double y = i / 65535.0;
    // Indices up to 580 take the linear branch; index 100 gives 9.032963 * 100 + 0.5, stored as
    // 903.
    const double L = y > 0.008856 ? 116.0 * std::cbrt(y) - 16.0 : 903.2963 * y;
    m_pnY2LTable[i] = static_cast<int32_t>(std::trunc(L / 100.0 * 65535.0 + 0.5));
  }
}

const double* CLUVColorContext::m_fnGenerateL2Y() {
  m_pdL2YTable.reset(new (std::nothrow) double[kTableEntries]);
  if (!m_pdL2YTable) {
    DebugMsg("[Assert][_ChkPtrRtnVoid_] m_pdL2YTable is nullptr!");
    return nullptr;
  }
  for (int i = 0; i < kTableEntries; ++i) {
    const double x = i / 65535.0 * 100.0;
    const double f = (x + 16.0) / 116.0;
    // Both branches give about 0.008856 at x = 8, so the curve has no jump there.
    m_pdL2YTable[i] = x > 8 ? f * f * f : x * 0.001107056;
  }
  return m_pdL2YTable.get();
}

HRESULT CLUVColorContext::ConvertToLUV_D50(const double* RGB, double* LUV, double dScale) const {
  _ChkPtrRtn_(RGB);
  _ChkPtrRtn_(LUV);
  double rgb[3], xyz[3];
  for (int c = 0; c < 3; ++c) rgb[c] = RGB[c] / dScale * 100.0;
  for (int r = 0; r < 3; ++r)
    xyz[r] = rommrgb::kToXYZ[r][0] * rgb[0] + rommrgb::kToXYZ[r][1] * rgb[1] + rommrgb::kToXYZ[r][2] * rgb[2];
  const double d = xyz[0] + 15 * xyz[1] + 3 * xyz[2];
  const double t = xyz[1] / 100.0;
  const double L = 116.0 * (t > 0.008856 ? std::cbrt(t) : 7.787 * t + 0.13793103448275862) - 16.0;
  LUV[0] = L;
  if (d == 0) {
    LUV[1] = LUV[2] = 0;
  } else {
    LUV[1] = 13 * L * (4 * xyz[0] / d - m_dWhiteU);
    LUV[2] = 13 * L * (9 * xyz[1] / d - m_dWhiteV);
  }
  return S_OK;
}

HRESULT CLUVColorContext::ConvertFromLUV_D50(const double* LUV, double* RGB, double dScale) const {
  _ChkPtrRtn_(RGB);
  _ChkPtrRtn_(LUV);
  const double L = LUV[0];
  // L is a divisor below, so black has to leave first.
  if (L == 0) {
    RGB[0] = RGB[1] = RGB[2] = 0;
    return S_OK;
  }
  const double fy = (16 + L) / 116;
  double Y = fy * fy * fy > 0.008856 ? fy * fy * fy : (fy - 0.13793103448275862) / 7.787;
  Y *= 100;
  const double up = LUV[1] / (13 * L) + m_dWhiteU;
  const double vp = LUV[2] / (13 * L) + m_dWhiteV;
  // The divisor reduces to -4 * vp, so X = 9 * Y * up / (4 * vp). With Y = 1, up = 0.2 and vp =
  // 0.5, X is 0.9 and Z is (9 - 7.5 - 0.45) / 1.5 = 0.7.
  double X = -9 * Y * up / ((up - 4) * vp - up * vp);
  double Z = (9 * Y - 15 * vp * Y - vp * X) / (3 * vp);
  const double xyz[3] = {X / 100, Y / 100, Z / 100};
  // std::clamp needs a low bound that is not above the high one, so a negative scale gets 0 as its
  // top.
  const double top = std::max(dScale, 0.0);
  for (int r = 0; r < 3; ++r) {
    const double v =
        (luvfixed::kInverse[r][0] * xyz[0] + luvfixed::kInverse[r][1] * xyz[1] + luvfixed::kInverse[r][2] * xyz[2]) *
        dScale;
    RGB[r] = std::isnan(v) ? 0 : std::clamp(v, 0.0, top);
  }
  return S_OK;
}

void CLUVColorContext::FastRGB48toLUV(PIXEL R, PIXEL G, PIXEL B, int32_t& L, int32_t& u, int32_t& v) const {
  _ChkPtrRtnVoid_(m_pnY2LTable);
  const int32_t X =
      (luvfixed::kX[0] * R + luvfixed::kX[1] * G + luvfixed::kX[2] * B + luvfixed::kRound) >> luvfixed::kShift;
  const int32_t Y =
      (luvfixed::kY[0] * R + luvfixed::kY[1] * G + luvfixed::kY[2] * B + luvfixed::kRound) >> luvfixed::kShift;
  const int32_t Zs = (luvfixed::kZB * B + luvfixed::kRound) >> luvfixed::kShift;
  const int32_t d = X + 3 * Zs + 15 * Y;
  // Black keeps these values, but its L is 0, so u and v still come out as 0.
  double du = -m_dWhiteU, dv = -m_dWhiteV;
  if (d != 0) {
    du = 4.0 * X / d - m_dWhiteU;
    dv = 9.0 * Y / d - m_dWhiteV;
  }
  L = m_pnY2LTable[Y];
  u = static_cast<int32_t>(std::trunc(L * 13 * du + 0.5));
  v = static_cast<int32_t>(std::trunc(L * 13 * dv + 0.5));
}

void CLUVColorContext::FastLUVtoRGB48(int32_t L, int32_t u, int32_t v, PIXEL& R, PIXEL& G, PIXEL& B) const {
  _ChkPtrRtnVoid_(m_pdL2YTable);
  const double Y = m_pdL2YTable[luvfixed::TableIndex(L)];
  double X, Z;
  if (u == 0 && v == 0) {
    X = m_dWhiteXYZ[0] / 100 * Y;
    Z = m_dWhiteXYZ[2] / 100 * Y;
  } else {
    double up = m_dWhiteU, vp = m_dWhiteV;
    // For L = 0 the ratios stay at the white's; the table gives Y = 0, so the pixel is black
    // whatever u and v hold.
    if (L != 0) {
      up = u / (13.0 * L) + m_dWhiteU;
      vp = v / (13.0 * L) + m_dWhiteV;
    }
    X = -9 * Y * up / ((up - 4) * vp - up * vp);
    Z = (9 * Y - 15 * vp * Y - vp * X) / (3 * vp);
  }
  const double xyz[3] = {X, Y, Z};
  PIXEL* out[3] = {&R, &G, &B};
  for (int r = 0; r < 3; ++r)
    *out[r] = ToSample(std::trunc(
        (luvfixed::kInverse[r][0] * xyz[0] + luvfixed::kInverse[r][1] * xyz[1] + luvfixed::kInverse[r][2] * xyz[2]) *
            65535.0 +
        0.5));
}

double CLUVColorContext::TestFastLUVPSNR() const {
  return RoundTripPSNR("TestFastLUVPSNR", [this](const PIXEL* in, PIXEL* out) {
    int32_t L = 0, u = 0, v = 0;
    FastRGB48toLUV(in[0], in[1], in[2], L, u, v);
    FastLUVtoRGB48(L, u, v, out[0], out[1], out[2]);
  });
}
