/*
 * Converts between ProPhoto RGB and D50 Lab in two ways: in double precision by formula, and for
 * 16-bit pixels through two lookup tables. The constructor fills both tables and the conversions
 * just read them, so WorkingSpaceLAB can hand one shared const instance to several threads. If a
 * table could not be allocated, the fast conversion that needs it returns an error while the
 * double forms still work. The fast Lab values are integers in which an L of 100 is 65535.
 */
#include "retouch/common/LABColorContext.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "LABFixedPoint.h"
#include "imaging/common/ROMMRGBColorMatrices.h"
#include "retouch/common/ColorSelfTest.h"
#include "imaging/common/RetouchAssert.h"

namespace {

// XYZ (D50) back to ProPhoto RGB (rommrgb::kToXYZ the other way); the D50
// white.
constexpr double kFromXYZ[3][3] = {
    {1.3459433, -0.2556075, -0.0511118},
    {-0.5445989, 1.5081673, 0.0205351},
    {0.0, 0.0, 1.2118128},
};
// On a 0 to 100 scale, so the callers bring their values to the same range before dividing.
constexpr double kWhite[3] = {96.422, 100.0, 82.521};

// The cube root is too steep near black, so small values use a straight line that meets it at the
// threshold.
double LabF(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 0.13793103448275862; }
double LabFInverse(double f) {
  const double cube = f * f * f;
  // The test is on the cube, so both directions switch at the same point.
  return cube > 0.008856 ? cube : (f - 0.13793103448275862) / 7.787;
}

}  // namespace

CLABColorContext::CLABColorContext() {
  m_fnGenerateXYZtoLAB();
  m_fnGenerateLABtoXYZ();
}

CLABColorContext::~CLABColorContext() = default;

// Never destroyed: the core stays mapped to the process's end, and pool
// threads of a call still running as the process exits read it.
const CLABColorContext& WorkingSpaceLAB() {
  // The initialisation of a local static runs once even if several threads arrive together.
  static const CLABColorContext& s_context = *new CLABColorContext();
  return s_context;
}

void CLABColorContext::m_fnGenerateXYZtoLAB() {
  m_pnXYZtoLABTable.reset(new (std::nothrow) int32_t[kForwardEntries]);
  _ChkPtrRtnVoid_(m_pnXYZtoLABTable);
  for (int i = 0; i < kForwardEntries; ++i) {
    const double t = i / 65535.0;
    // LabF with its result scaled by 65535: 7.787 * 65535 = 510321.045. Entry 0 is therefore 9039,
    // not 0, and entry 65535 is 65535.
    const double v = t > 0.008856 ? std::cbrt(t) * 65535.0 : t * 510321.045 + 9039.308085;
    m_pnXYZtoLABTable[i] = static_cast<int32_t>(v + 0.5);
  }
}

void CLABColorContext::m_fnGenerateLABtoXYZ() {
  m_pnLAB2XYZTable.reset(new (std::nothrow) int32_t[kInverseEntries]);
  _ChkPtrRtnVoid_(m_pnLAB2XYZTable);
  for (int j = 0; j < kInverseEntries; ++j) m_pnLAB2XYZTable[j] = labfixed::InverseRule(j);
}

HRESULT CLABColorContext::ConvertToLAB_D50(const double* RGB, double* LAB, double dScale) const {
  _ChkPtrRtn_(RGB);
  _ChkPtrRtn_(LAB);
  double rgb[3], f[3];
  for (int c = 0; c < 3; ++c) rgb[c] = RGB[c] / dScale * 100.0;
  for (int r = 0; r < 3; ++r)
    f[r] = LabF((rommrgb::kToXYZ[r][0] * rgb[0] + rommrgb::kToXYZ[r][1] * rgb[1] + rommrgb::kToXYZ[r][2] * rgb[2]) /
                kWhite[r]);
  // White has f = 1 on all three axes, which gives L 100 and a and b 0.
  LAB[0] = 116.0 * f[1] - 16.0;
  LAB[1] = 500.0 * (f[0] - f[1]);
  LAB[2] = 200.0 * (f[1] - f[2]);
  return S_OK;
}

HRESULT CLABColorContext::ConvertFromLAB_D50(const double* LAB, double* RGB, double dScale) const {
  _ChkPtrRtn_(RGB);
  _ChkPtrRtn_(LAB);
  const double fy = (LAB[0] + 16.0) / 116.0;
  const double f[3] = {LAB[1] / 500.0 + fy, fy, fy - LAB[2] / 200.0};
  double xyz[3];
  for (int c = 0; c < 3; ++c) xyz[c] = LabFInverse(f[c]) * kWhite[c] / 100.0;
  for (int r = 0; r < 3; ++r) {
    const double v = kFromXYZ[r][0] * xyz[0] + kFromXYZ[r][1] * xyz[1] + kFromXYZ[r][2] * xyz[2];
    // Colours outside the RGB range are cut per channel; dScale must not be negative, as clamp
    // needs ordered bounds.
    RGB[r] = std::clamp(v * dScale, 0.0, dScale);
  }
  return S_OK;
}

HRESULT CLABColorContext::FastRGB48toLAB(const PIXEL* RGB, int32_t* LAB) const {
  _ChkPtrRtn_(RGB);
  _ChkPtrRtn_(LAB);
  _ChkPtrRtn_(m_pnXYZtoLABTable);
  const int32_t* T = m_pnXYZtoLABTable.get();
  const int32_t r = RGB[0], g = RGB[1], b = RGB[2];
  const int32_t fx =
      T[(labfixed::kX[0] * r + labfixed::kX[1] * g + labfixed::kX[2] * b + labfixed::kRound) >> labfixed::kShift];
  const int32_t fy =
      T[(labfixed::kY[0] * r + labfixed::kY[1] * g + labfixed::kY[2] * b + labfixed::kRound) >> labfixed::kShift];
  // Z depends on blue alone, so it needs no weighted sum.
  const int32_t fz = T[b];
  // The usual 116 * f - 16 in table units, as 0.16 * 65535 = 10485.6. White gives 76020.6 -
  // 10485.6 = 65535.
  LAB[0] = static_cast<int32_t>(std::trunc(fy * 1.16 - 10485.6 + 0.5));
  LAB[1] = 5 * (fx - fy);
  LAB[2] = 2 * (fy - fz);
  return S_OK;
}

HRESULT CLABColorContext::FastLABtoRGB48(const int32_t* LAB, PIXEL* RGB) const {
  _ChkPtrRtn_(RGB);
  _ChkPtrRtn_(LAB);
  _ChkPtrRtn_(m_pnLAB2XYZTable);
  const int32_t* U = m_pnLAB2XYZTable.get();
  const int64_t iy = static_cast<int64_t>(std::trunc((LAB[0] + 10485.6) / 1.16 + 0.5));
  // Undoes the factors 5 and 2 of FastRGB48toLAB; its outputs are exact multiples, so these
  // divisions lose nothing.
  const int64_t ix = iy + LAB[1] / 5;
  const int64_t iz = iy - LAB[2] / 2;
  const double X = labfixed::InverseEntry(U, ix), Y = labfixed::InverseEntry(U, iy), Z = labfixed::InverseEntry(U, iz);
  double r = labfixed::kR[0] * X + labfixed::kR[1] * Y + labfixed::kR[2] * Z;
  double g = labfixed::kG[0] * X + labfixed::kG[1] * Y + labfixed::kG[2] * Z;
  double b = Z;
  // Must run before the casts, which need values from 0 to 65535.
  m_fnNormalizeLAB(r, g, b, 65535);
  RGB[0] = static_cast<PIXEL>(r);
  RGB[1] = static_cast<PIXEL>(g);
  RGB[2] = static_cast<PIXEL>(b);
  return S_OK;
}

void CLABColorContext::m_fnNormalizeLAB(double& r, double& g, double& b, int nMax) const {
  const double largest = std::max({r, g, b});
  if (largest > nMax) {
    // One common factor keeps the channel ratios: 131070, 65535, 0 becomes 65535, 32767.5, 0.
    // Negative values are cut to 0 afterwards.
    const double factor = nMax / largest;
    r *= factor, g *= factor, b *= factor;
  }
  const double top = std::max(nMax, 0);
  r = std::clamp(r, 0.0, top);
  g = std::clamp(g, 0.0, top);
  b = std::clamp(b, 0.0, top);
}

double CLABColorContext::TestFastLABPSNR() const {
  return RoundTripPSNR("TestFastLABPSNR", [this](const PIXEL* in, PIXEL* out) {
    int32_t lab[3];
    // lab is not initialised, so the way back runs just when the way there has filled it.
    if (FastRGB48toLAB(in, lab) == S_OK) FastLABtoRGB48(lab, out);
  });
}
