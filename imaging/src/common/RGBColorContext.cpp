/*
 * Converts colours between an RGB space and HSV, HSL, YUV, XYZ and LAB. Construction turns the
 * chromaticities of the primaries and the white point into an RGB to XYZ matrix and its inverse,
 * which the XYZ conversions and the luminance read later. Most conversions decode RGB through the
 * gamma curve chosen by m_eGammaMode, work on a local triple, and encode again on the way back.
 * The derived classes supply chromaticities and their own curve for GAMMA_SPACE. LAB stands apart
 * with fixed constants, and the Fast pair passes integers straight to the FastHSV functions.
 */
#include "imaging/common/RGBColorContext.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "imaging/common/FastHSV.h"
#include "imaging/common/MatrixCalculation.h"
#include "imaging/common/RetouchAssert.h"

namespace {

// The two exponents are reciprocals, so encoding and then decoding gives the input back apart from
// rounding.
constexpr double kPowerEncode = 0.4547069271758437;  // 256 / 563
constexpr double kPowerDecode = 2.19921875;          // 563 / 256
constexpr double kThird = 0.3333333333333333;

// Applies `curve` to three values; the null messages name the curve's sides.
template <typename Curve>
HRESULT ApplyEncode(const double* linearRGB, double* gammaRGB, Curve curve) {
  _ChkPtrRtn_(linearRGB);
  _ChkPtrRtn_(gammaRGB);
  for (int c = 0; c < 3; ++c) gammaRGB[c] = curve(linearRGB[c]);
  return S_OK;
}

template <typename Curve>
HRESULT ApplyDecode(const double* gammaRGB, double* linearRGB, Curve curve) {
  _ChkPtrRtn_(gammaRGB);
  _ChkPtrRtn_(linearRGB);
  for (int c = 0; c < 3; ++c) linearRGB[c] = curve(gammaRGB[c]);
  return S_OK;
}

// Inputs must not be negative: pow of a negative number with a fractional exponent is NaN.
double PowerEncode(double v) { return std::pow(v, kPowerEncode); }
double PowerDecode(double v) { return std::pow(v, kPowerDecode); }
double Copy(double v) { return v; }

// Keeps the low 32 bits of the pointer, which is what the %08X in the debug messages takes.
unsigned LowAddress(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

// in and out must be different arrays, since out[0] is written before the later rows read in[0].
// The XYZ conversions ensure this by having a local array on one side.
void Multiply(const double m[3][3], const double* in, double* out) {
  for (int r = 0; r < 3; ++r) out[r] = m[r][0] * in[0] + m[r][1] * in[1] + m[r][2] * in[2];
}

}  // namespace

// ---- construction ----------------------------------------------------------

CRGBColorContext::CRGBColorContext(double xr, double yr, double xg, double yg, double xb, double yb, double xw,
                                   double yw, GAMMA_MODE eGammaMode)
    : m_eGammaMode(eGammaMode),
      m_dPrimaryXYZ{xr, yr, 1 - xr - yr, xg, yg, 1 - xg - yg, xb, yb, 1 - xb - yb, xw, yw, 1 - xw - yw},
      m_dRGB2XYZMatrix{},
      m_dXYZ2RGBMatrix{} {
  // The forward matrix has to be filled before it can be inverted.
  GenerateTransformRGB2XYZ();
  InverseMatrix(&m_dRGB2XYZMatrix[0][0], &m_dXYZ2RGBMatrix[0][0]);
}

CRGBColorContext::~CRGBColorContext() = default;

// Column c of the matrix is the XYZ of primary c, scaled so that equal full RGB gives the white
// point with Y = 1. The primaries must not lie on one line, or d is zero. For the sRGB numbers d
// is 0.2241 and Sr about 0.212, so red's share of Y is 0.33 * 0.212 / 0.329, about 0.2126.
void CRGBColorContext::GenerateTransformRGB2XYZ() {
  const double* p = m_dPrimaryXYZ;
  const double xr = p[0], yr = p[1], xg = p[3], yg = p[4], xb = p[6], yb = p[7], xw = p[9], yw = p[10];
  // The white point's barycentric weights in the primaries' triangle.
  const double d = (xr - xb) * (yg - yb) - (yr - yb) * (xg - xb);
  const double Sr = ((yg - yb) * (xw - xb) - (xg - xb) * (yw - yb)) / d;
  const double Sg = ((yw - yb) * (xr - xb) - (xw - xb) * (yr - yb)) / d;
  const double S[3] = {Sr, Sg, 1 - Sr - Sg};
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) m_dRGB2XYZMatrix[r][c] = p[3 * c + r] * S[c] / yw;
}

CSRGBColorContext::CSRGBColorContext(GAMMA_MODE eGammaMode)
    : CRGBColorContext(0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290, eGammaMode) {}

CAdobeRGBColorContext::CAdobeRGBColorContext(GAMMA_MODE eGammaMode)
    : CRGBColorContext(0.64, 0.34, 0.21, 0.71, 0.15, 0.06, 0.3127, 0.3290, eGammaMode) {
  DebugMsg("CAdobeRGBColorContext (0x%08X)::CAdobeRGBColorContext ()\n", LowAddress(this));
}
CAdobeRGBColorContext::~CAdobeRGBColorContext() {
  DebugMsg("CAdobeRGBColorContext (0x%08X)::~CAdobeRGBColorContext ()\n", LowAddress(this));
}

CAdobeWideGamutRGBColorContext::CAdobeWideGamutRGBColorContext(GAMMA_MODE eGammaMode)
    : CRGBColorContext(0.735, 0.265, 0.115, 0.826, 0.157, 0.018, 0.3457, 0.3585, eGammaMode) {
  DebugMsg("CAdobeWideGamutRGBColorContext (0x%08X)::CAdobeWideGamutRGBColorContext ()\n", LowAddress(this));
}
CAdobeWideGamutRGBColorContext::~CAdobeWideGamutRGBColorContext() {
  DebugMsg("CAdobeWideGamutRGBColorContext (0x%08X)::~CAdobeWideGamutRGBColorContext ()\n", LowAddress(this));
}

CCIERGBColorContext::CCIERGBColorContext(GAMMA_MODE eGammaMode)
    : CRGBColorContext(0.7347, 0.2653, 0.2738, 0.7174, 0.1666, 0.0089, 1.0 / 3, 1.0 / 3, eGammaMode) {
  DebugMsg("CCIERGBColorContext (0x%08X)::CCIERGBColorContext ()\n", LowAddress(this));
}
CCIERGBColorContext::~CCIERGBColorContext() {
  DebugMsg("CCIERGBColorContext (0x%08X)::~CCIERGBColorContext ()\n", LowAddress(this));
}

// ---- curves -----------------------------------------------------------------

HRESULT CRGBColorContext::GammaEncode(const double* linearRGB, double* gammaRGB) const {
  // GAMMA_POWER is the one mode with a curve here; in other modes the values are copied unchanged.
  return ApplyEncode(linearRGB, gammaRGB, m_eGammaMode == GAMMA_POWER ? PowerEncode : Copy);
}
HRESULT CRGBColorContext::GammaEncode(const double* linearRGB, double* gammaRGB) {
  // The cast to const selects the const overload above; without it this method would call itself
  // without end.
  return static_cast<const CRGBColorContext*>(this)->GammaEncode(linearRGB, gammaRGB);
}
HRESULT CRGBColorContext::GammaDecode(const double* gammaRGB, double* linearRGB) const {
  return ApplyDecode(gammaRGB, linearRGB, m_eGammaMode == GAMMA_POWER ? PowerDecode : Copy);
}
HRESULT CRGBColorContext::GammaDecode(const double* gammaRGB, double* linearRGB) {
  return static_cast<const CRGBColorContext*>(this)->GammaDecode(gammaRGB, linearRGB);
}

HRESULT CSRGBColorContext::GammaEncode(const double* linearRGB, double* gammaRGB) {
  if (m_eGammaMode != GAMMA_SPACE) return CRGBColorContext::GammaEncode(linearRGB, gammaRGB);
  return ApplyEncode(linearRGB, gammaRGB, [](double v) {
    // Negative values take the straight branch, so pow does not see them. For example, 0.002 gives
    // 0.02584 and 0.5 gives about 0.735.
    return v < 0.00304 ? 12.92 * v : 1.055 * std::pow(v, 0.4166666666666667) - 0.055;
  });
}
HRESULT CSRGBColorContext::GammaDecode(const double* gammaRGB, double* linearRGB) {
  if (m_eGammaMode != GAMMA_SPACE) return CRGBColorContext::GammaDecode(gammaRGB, linearRGB);
  return ApplyDecode(gammaRGB, linearRGB,
                     [](double v) { return v < 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); });
}

namespace {
// Adobe RGB and wide-gamut RGB: the power curve is their own.
HRESULT PowerOrGeneralEncode(CRGBColorContext& ctx, GAMMA_MODE mode, const double* in, double* out) {
  if (mode == GAMMA_SPACE) return ApplyEncode(in, out, PowerEncode);
  return static_cast<const CRGBColorContext&>(ctx).GammaEncode(in, out);
}
HRESULT PowerOrGeneralDecode(CRGBColorContext& ctx, GAMMA_MODE mode, const double* in, double* out) {
  if (mode == GAMMA_SPACE) return ApplyDecode(in, out, PowerDecode);
  return static_cast<const CRGBColorContext&>(ctx).GammaDecode(in, out);
}
}  // namespace

HRESULT CAdobeRGBColorContext::GammaEncode(const double* linearRGB, double* gammaRGB) {
  return PowerOrGeneralEncode(*this, m_eGammaMode, linearRGB, gammaRGB);
}
HRESULT CAdobeRGBColorContext::GammaDecode(const double* gammaRGB, double* linearRGB) {
  return PowerOrGeneralDecode(*this, m_eGammaMode, gammaRGB, linearRGB);
}
HRESULT CAdobeWideGamutRGBColorContext::GammaEncode(const double* linearRGB, double* gammaRGB) {
  return PowerOrGeneralEncode(*this, m_eGammaMode, linearRGB, gammaRGB);
}
HRESULT CAdobeWideGamutRGBColorContext::GammaDecode(const double* gammaRGB, double* linearRGB) {
  return PowerOrGeneralDecode(*this, m_eGammaMode, gammaRGB, linearRGB);
}
// This space has no curve of its own: GAMMA_SPACE copies the values, as the base class does.
HRESULT CCIERGBColorContext::GammaEncode(const double* linearRGB, double* gammaRGB) {
  return CRGBColorContext::GammaEncode(linearRGB, gammaRGB);
}
HRESULT CCIERGBColorContext::GammaDecode(const double* gammaRGB, double* linearRGB) {
  return CRGBColorContext::GammaDecode(gammaRGB, linearRGB);
}

// ---- conversions ------------------------------------------------------------

HRESULT CRGBColorContext::ConvertToHSV(const double* RGB, double* HSV, double dScale) {
  _ChkPtrRtn_(RGB);
  _ChkPtrRtn_(HSV);
  double c[3];
  if (GammaDecode(RGB, c) != S_OK) return E_FAIL;
  for (double& v : c) v /= dScale;
  const double mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
  HSV[2] = mx;
  // Greys get hue 0, unlike the -1 of ConvertToHSL. Black leaves here too, which keeps the
  // division by mx below from being 0 by 0.
  if (mx - mn == 0) {
    HSV[0] = HSV[1] = 0;
    return S_OK;
  }
  const double d = mx - mn;
  HSV[1] = d / mx;
  // Red wins ties, then green. For (0.2, 0.4, 0.8) blue is largest: -0.2 / 0.6 + 4 is about 3.667,
  // so the hue is 220, with saturation 0.75 and value 0.8.
  double h = c[0] == mx ? (c[1] - c[2]) / d : c[1] == mx ? (c[2] - c[0]) / d + 2 : (c[0] - c[1]) / d + 4;
  h *= 60;
  if (h < 0) h += 360;
  HSV[0] = h;
  return S_OK;
}

HRESULT CRGBColorContext::ConvertFromHSV(const double* HSV, double* RGB, double dScale) {
  _ChkPtrRtn_(HSV);
  _ChkPtrRtn_(RGB);
  const double H = HSV[0], S = HSV[1], V = HSV[2];
  double c[3];
  if (S == 0) {
    c[0] = c[1] = c[2] = V;
  } else {
    const double h = (H == 360 ? 0 : H) / 60;
    const double i = std::floor(h), f = h - i;
    const double p = (1 - S) * V, q = (1 - S * f) * V, t = (1 - S * (1 - f)) * V;
    const double sectors[6][3] = {{V, t, p}, {q, V, p}, {p, V, t}, {p, q, V}, {t, p, V}, {V, p, q}};
    // Sector 5 also takes hues outside the circle and NaN, so the index stays within the table.
    // Hue 220 gives i = 3 and f of about 0.667; with S = 0.75 and V = 0.8 that makes p = 0.2 and q
    // = 0.4, and row 3 returns (0.2, 0.4, 0.8).
    const int k = i >= 0 && i <= 4 ? static_cast<int>(i) : 5;
    for (int n = 0; n < 3; ++n) c[n] = sectors[k][n];
  }
  for (double& v : c) v *= dScale;
  return GammaEncode(c, RGB) == S_OK ? S_OK : E_FAIL;
}

HRESULT CRGBColorContext::ConvertToHSL(const double* RGB, double* HSL, double dScale) {
  _ChkPtrRtn_(RGB);
  _ChkPtrRtn_(HSL);
  double c[3];
  if (GammaDecode(RGB, c) != S_OK) return E_FAIL;
  for (double& v : c) v /= dScale;
  const double mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
  const double L = (mx + mn) * 0.5;
  HSL[2] = L;
  // A hue of -1 marks a colour without one; ConvertFromHSL ignores hue when saturation is 0. The
  // test on L also keeps the division by 2 * L from meeting zero.
  if (L == 0 || mx == mn) {
    HSL[0] = -1;
    HSL[1] = 0;
    return S_OK;
  }
  const double d = mx - mn;
  // The divisor is the widest spread possible at this lightness, so in-range colours give a
  // saturation of at most 1. Both forms agree at L = 0.5.
  HSL[1] = L > 0 && L < 0.5 ? d / (2 * L) : d / (2 - 2 * L);
  double h = c[0] == mx ? (c[1] - c[2]) / d : c[1] == mx ? (c[2] - c[0]) / d + 2 : (c[0] - c[1]) / d + 4;
  h *= 60;
  if (h < 0) h += 360;
  HSL[0] = h;
  return S_OK;
}

HRESULT CRGBColorContext::ConvertFromHSL(const double* HSL, double* RGB, double dScale) {
  _ChkPtrRtn_(HSL);
  _ChkPtrRtn_(RGB);
  const double H = HSL[0], S = HSL[1], L = HSL[2];
  double c[3];
  if (S == 0) {
    c[0] = c[1] = c[2] = L;
  } else {
    // q and p are the largest and smallest channel. For hue 220, S = 0.6 and L = 0.5 they are 0.8
    // and 0.2; the three positions are about 0.944, 0.611 and 0.278, which give 0.2, 0.4 and 0.8.
    const double q = L < 0.5 ? L * (1 + S) : L + S - L * S;
    const double p = 2 * L - q;
    const double k = H / 360;
    const double t[3] = {k + kThird, k, k - kThird};
    for (int n = 0; n < 3; ++n) {
      double x = t[n];
      if (x < 0) x += 1;
      if (x > 1) x -= 1;
      if (6 * x < 1)
        c[n] = p + (q - p) * 6 * x;
      else if (2 * x < 1)
        c[n] = q;
      else if (3 * x < 2)
        c[n] = p + (q - p) * (0.6666666666666666 - x) * 6;
      else
        c[n] = p;
    }
  }
  for (double& v : c) v *= dScale;
  return GammaEncode(c, RGB) == S_OK ? S_OK : E_FAIL;
}

HRESULT CRGBColorContext::ConvertToYUV(const double* RGB, double* YUV, double dOffset) const {
  _ChkPtrRtn_(RGB);
  _ChkPtrRtn_(YUV);
  double c[3];
  // Inside a const method this resolves to the const GammaDecode, so the curve is the power one in
  // GAMMA_POWER and a plain copy otherwise.
  if (GammaDecode(RGB, c) != S_OK) return E_FAIL;
  YUV[0] = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
  // dOffset moves the signed colour differences to a positive range. The weights sum to slightly
  // less than zero, so white at 255 with an offset of 128 gives 127.745 here, not exactly 128.
  YUV[1] = -0.169 * c[0] - 0.332 * c[1] + 0.5 * c[2] + dOffset;
  YUV[2] = 0.5 * c[0] - 0.419 * c[1] - 0.0813 * c[2] + dOffset;
  return S_OK;
}
HRESULT CRGBColorContext::ConvertToYUV(const double* RGB, double* YUV, double dOffset) {
  return static_cast<const CRGBColorContext*>(this)->ConvertToYUV(RGB, YUV, dOffset);
}

HRESULT CRGBColorContext::ConvertFromYUV(const double* YUV, double* RGB, double dOffset) const {
  _ChkPtrRtn_(YUV);
  _ChkPtrRtn_(RGB);
  const double Y = YUV[0], U = YUV[1] - dOffset, V = YUV[2] - dOffset;
  double c[3] = {Y + 1.4075 * V, Y - 0.3455 * U - 0.7169 * V, Y + 1.779 * U};
  // The offset is taken as half the channel range: 128 allows 0 to 256 and 0.5 allows 0 to 1. The
  // outer max keeps the upper bound from falling below the lower, which std::clamp requires, and
  // the clamp keeps negative values away from pow.
  const double top = std::max(0.0, 2 * dOffset);
  for (double& v : c) v = std::clamp(v, 0.0, top);
  return GammaEncode(c, RGB) == S_OK ? S_OK : E_FAIL;
}
HRESULT CRGBColorContext::ConvertFromYUV(const double* YUV, double* RGB, double dOffset) {
  return static_cast<const CRGBColorContext*>(this)->ConvertFromYUV(YUV, RGB, dOffset);
}

// The matrix needs linear light, so decoding comes first. Decoding into a local array also lets
// RGB and XYZ be the same array.
HRESULT CRGBColorContext::ConvertToXYZ(const double* RGB, double* XYZ) {
  _ChkPtrRtn_(RGB);
  _ChkPtrRtn_(XYZ);
  double c[3];
  if (GammaDecode(RGB, c) != S_OK) return E_FAIL;
  Multiply(m_dRGB2XYZMatrix, c, XYZ);
  return S_OK;
}

HRESULT CRGBColorContext::ConvertFromXYZ(const double* XYZ, double* RGB) {
  _ChkPtrRtn_(XYZ);
  _ChkPtrRtn_(RGB);
  double c[3];
  Multiply(m_dXYZ2RGBMatrix, XYZ, c);
  return GammaEncode(c, RGB) == S_OK ? S_OK : E_FAIL;
}

// Uses a fixed curve and matrix whatever the context's primaries or gamma mode, so the result
// depends on RGB and dScale alone.
HRESULT CRGBColorContext::ConvertToLAB(const double* RGB, double* LAB, double dScale) {
  _ChkPtrRtn_(RGB);
  _ChkPtrRtn_(LAB);
  double c[3];
  for (int n = 0; n < 3; ++n) {
    const double v = RGB[n] / dScale;
    // The factor 100 puts the channels on the scale of the white point divisors below, whose Y is
    // 100.
    c[n] = (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4)) * 100;
  }
  const double t[3] = {(0.4124 * c[0] + 0.3576 * c[1] + 0.1805 * c[2]) / 95.047,
                       (0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]) / 100,
                       (0.0193 * c[0] + 0.1192 * c[1] + 0.95 * c[2]) / 108.883};
  double f[3];
  // The straight line replaces the cube root near zero and meets it at the threshold, where both
  // give about 0.2069. White has f[1] = 1, hence L = 116 - 16 = 100.
  for (int n = 0; n < 3; ++n) f[n] = t[n] > 0.008856 ? std::cbrt(t[n]) : 7.787 * t[n] + 0.13793103448275862;
  LAB[0] = 116 * f[1] - 16;
  LAB[1] = 500 * (f[0] - f[1]);
  LAB[2] = 200 * (f[1] - f[2]);
  return S_OK;
}

HRESULT CRGBColorContext::ConvertFromLAB(const double* LAB, double* RGB, double dScale) {
  _ChkPtrRtn_(RGB);
  _ChkPtrRtn_(LAB);
  const double fy = (LAB[0] + 16) / 116;
  const double f[3] = {LAB[1] / 500 + fy, fy, fy - LAB[2] / 200};
  const double white[3] = {95.047, 100.0, 108.883};
  double xyz[3];
  for (int n = 0; n < 3; ++n) {
    const double cube = f[n] * f[n] * f[n];
    // The threshold is tested on the cube because that is the ratio the forward step compared.
    // Dividing by 100 returns to a scale where white has Y = 1, as the matrix below expects.
    xyz[n] = (cube > 0.008856 ? cube : (f[n] - 0.13793103448275862) / 7.787) * white[n] / 100;
  }
  const double lin[3] = {3.2406 * xyz[0] - 1.5372 * xyz[1] - 0.4986 * xyz[2],
                         -0.9689 * xyz[0] + 1.8758 * xyz[1] + 0.0415 * xyz[2],
                         0.0557 * xyz[0] - 0.204 * xyz[1] + 1.057 * xyz[2]};
  for (int n = 0; n < 3; ++n) {
    const double v = lin[n];
    const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 0.4166666666666667) - 0.055;
    // Colours that RGB cannot hold are cut to 0..dScale. The inner max keeps the clamp's bounds in
    // order if dScale is negative.
    RGB[n] = std::clamp(e * dScale, 0.0, std::max(dScale, 0.0));
  }
  return S_OK;
}

// Takes the Y row of the matrix with no gamma decoding, so RGB should already be linear. The three
// weights sum to 1, so a grey returns its own level.
HRESULT CRGBColorContext::GetLuminance(const double* RGB, double* pdLuminance) const {
  _ChkPtrRtn_(RGB);
  _ChkPtrRtn_(pdLuminance);
  *pdLuminance = m_dRGB2XYZMatrix[1][0] * RGB[0] + m_dRGB2XYZMatrix[1][1] * RGB[1] + m_dRGB2XYZMatrix[1][2] * RGB[2];
  return S_OK;
}
HRESULT CRGBColorContext::GetLuminance(const double* RGB, double* pdLuminance) {
  return static_cast<const CRGBColorContext*>(this)->GetLuminance(RGB, pdLuminance);
}

HRESULT CRGBColorContext::GetRGB2XYZTransformMatrix(double Matrix[3][3]) const {
  _ChkPtrRtn_(Matrix);
  // Copies nine doubles row by row: rows are X, Y, Z and columns are R, G, B.
  std::copy(&m_dRGB2XYZMatrix[0][0], &m_dRGB2XYZMatrix[0][0] + 9, &Matrix[0][0]);
  return S_OK;
}

HRESULT CRGBColorContext::GetXYZ2RGBTransformMatrix(double Matrix[3][3]) const {
  _ChkPtrRtn_(Matrix);
  std::copy(&m_dXYZ2RGBMatrix[0][0], &m_dXYZ2RGBMatrix[0][0] + 9, &Matrix[0][0]);
  return S_OK;
}

// These integers are on a different scale from ConvertToHSL: hue, saturation and lightness run
// over 0..65532, a grey has hue 43688, and neither gamma mode nor primaries play a part.
HRESULT CRGBColorContext::FastConvertToHSL(BYTE r, BYTE g, BYTE b, int& h, int& s, int& l) {
  FastRGB24toHSL(r, g, b, h, s, l);
  return S_OK;
}

// Expects the scale of FastConvertToHSL; with s = 0 the hue is ignored and l alone sets the grey.
HRESULT CRGBColorContext::FastConvertFromHSL(int h, int s, int l, BYTE& r, BYTE& g, BYTE& b) {
  FastHSLtoRGB24(h, s, l, r, g, b);
  return S_OK;
}
