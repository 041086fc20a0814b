/*
 * Turns a colour temperature and tint into a white point in XYZ and back, and builds from two such
 * whites the matrix that rebalances a picture. Two models share one table of isotemperature lines:
 * the ProPhoto path uses the methods ending in New, while GenerateTransformMatrix and
 * GetDropperWhiteBalance use the other pair, whose tint has a different scale, so their tints must
 * not be mixed. GenerateEffectData stores matrix, gain and tone curve in a data record, which the
 * pixel pass later reads. The droppers and the automatic balance work the other way, from a colour
 * to a temperature and tint.
 */
#include "retouch/effect/colour/ColorTemperature.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "imaging/common/RGBColorContext.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "WhiteBalanceMath.h"

namespace wbmath {

// Takes XYZ to the cone-like responses in which whites are scaled. kCAT02Inverse undoes it, so the
// two must change together.
const double kCAT02[3][3] = {{0.7328, 0.4296, -0.1624}, {-0.7036, 1.6975, 0.0061}, {0.0030, 0.0136, 0.9834}};
const double kCAT02Inverse[3][3] = {{1.096123821, -0.278869, 0.182745179},
                                    {0.454369042, 0.473533154, 0.072097804},
                                    {-0.009627609, -0.005698031, 1.01532564}};
const double kProPhotoToXYZ[3][3] = {
    {0.7976749, 0.1351917, 0.0313534}, {0.2880402, 0.7118741, 0.0000857}, {0, 0, 0.82521}};
const double kXYZToProPhoto[3][3] = {
    {1.3459433, -0.2556075, -0.0511118}, {-0.5445989, 1.5081673, 0.0205351}, {0, 0, 1.2118128}};
const double kD50White[3] = {0.9642, 1.0, 0.8249};

}  // namespace wbmath

namespace {

// Reciprocal temperatures per megakelvin of Robertson's isotemperature
// lines, and u, v, t of each line (v = t·u + c through the locus point).
constexpr double kReciprocalMK[31] = {0,   10,  20,  30,  40,  50,  60,  70,  80,  90,  100,
                                      125, 150, 175, 200, 225, 250, 275, 300, 325, 350, 375,
                                      400, 425, 450, 475, 500, 525, 550, 575, 600};
constexpr double kRobertsonUVT[31][3] = {
    {0.18006, 0.26352, -0.24341}, {0.18066, 0.26589, -0.25479}, {0.18133, 0.26846, -0.27119},
    {0.18208, 0.27119, -0.28792}, {0.18293, 0.27407, -0.30690}, {0.18388, 0.27709, -0.32478},
    {0.18494, 0.28021, -0.34425}, {0.18611, 0.28342, -0.36588}, {0.18740, 0.28668, -0.38970},
    {0.18880, 0.28997, -0.41759}, {0.19032, 0.29326, -0.44914}, {0.19462, 0.30141, -0.55321},
    {0.19962, 0.30921, -0.70395}, {0.20525, 0.31647, -0.86571}, {0.21142, 0.32312, -1.0463},
    {0.21807, 0.32909, -1.2491},  {0.22511, 0.33439, -1.4805},  {0.23247, 0.33904, -1.7436},
    {0.24010, 0.34308, -2.0637},  {0.24792, 0.34655, -2.4681},  {0.25591, 0.34951, -2.9414},
    {0.26400, 0.35200, -3.5470},  {0.27218, 0.35407, -4.3110},  {0.28039, 0.35577, -5.3160},
    {0.28863, 0.35714, -6.7077},  {0.29685, 0.35823, -8.6880},  {0.30505, 0.35907, -11.734},
    {0.31320, 0.35968, -16.916},  {0.32129, 0.36011, -27.112},  {0.32931, 0.36038, -40.770},
    {0.33724, 0.36051, -116.45}};

// Columns of Tables::data: the locus point, slope and intercept of a row's line, the point where
// it crosses the line of the row before, and the distance from the locus point to that crossing.
enum { kU = 0, kV, kT, kC, kCU, kCV, kDist };

double Round6(double x) { return std::round(x * 1e6) / 1e6; }

struct Tables {
  double r[32] = {};
  double data[31][7] = {};
  Tables() {
    // A tiny positive value replaces 0, so that inverting row 0 in InvertCommon gives a huge but
    // finite temperature, which the clamp then limits.
    r[0] = DBL_MIN;
    for (int j = 1; j < 31; ++j) r[j] = kReciprocalMK[j] * 1e-6;
    for (int j = 0; j < 31; ++j) {
      const double u = kRobertsonUVT[j][0], v = kRobertsonUVT[j][1], t = kRobertsonUVT[j][2];
      double* d = data[j];
      d[kU] = u;
      d[kV] = v;
      d[kT] = t;
      d[kC] = Round6(v - t * u);
      // Row 0 has no earlier row to cross. The methods below read crossings from row 1 upwards, so
      // these fillers stay out of their results.
      if (j == 0) {
        d[kCU] = d[kCV] = d[kDist] = DBL_MIN;
        continue;
      }
      // Unrounded intercepts, so the crossing point is the lines' own.
      const double c = v - t * u;
      const double* p = kRobertsonUVT[j - 1];
      const double cPrev = p[1] - p[2] * p[0];
      // Sets the two line equations equal and solves for u. The slopes fall strictly from row to
      // row, so the divisor is never 0.
      const double cu = (cPrev - c) / (t - p[2]);
      const double cv = t * cu + c;
      d[kCU] = Round6(cu);
      d[kCV] = Round6(cv);
      d[kDist] = Round6(std::hypot(u - cu, v - cv));
    }
  }
};

const Tables& Table() {
  static const Tables tables;
  return tables;
}

using wbmath::kCAT02;
using wbmath::kCAT02Inverse;
using wbmath::kProPhotoToXYZ;
using wbmath::kXYZToProPhoto;
using wbmath::MatMul;
using wbmath::MatVec;

// Row j with r_j <= 1/T < r_(j+1), and the weight of row j+1.
HRESULT Bracket(double dTemperature, int& j, double& p) {
  const Tables& tb = Table();
  const double rt = 1.0 / dTemperature;
  // For 6500 K, 1/T is 153.85e-6, between rows 12 (150) and 13 (175), so j is 12 and p is 3.85 /
  // 25 = 0.154. Temperatures of 1666 K and below lie past the last row and fail, as do negative
  // and NaN ones.
  for (j = 0; j < 30; ++j)
    if (tb.r[j] <= rt && rt < tb.r[j + 1]) {
      p = (rt - tb.r[j]) / (tb.r[j + 1] - tb.r[j]);
      return S_OK;
    }
  DebugMsg("  TEMPERATUREDATA_SIZE Exception");
  return E_INVALIDARG;
}

// Offset of (u, v) from row i's isotemperature line.
double LineOffset(double u, double v, int i) {
  const double* d = Table().data[i];
  // Zero on the line and positive above it. This is the vertical gap; InvertCommon divides by
  // sqrt(t * t + 1) to get the perpendicular distance.
  return (v - d[kV]) - (u - d[kU]) * d[kT];
}

// The first row i whose line has (u, v) on the other side from row i-1's;
// -1 when there is none, with the last offset in dLast.
int SignChange(double u, double v, double& dPrev, double& dCur, double& dLast) {
  double prev = LineOffset(u, v, 0);
  for (int i = 1; i < 31; ++i) {
    const double cur = LineOffset(u, v, i);
    // An offset of 0 counts as positive, so a point exactly on a line has a definite side. Both
    // directions matter, because the order reverses beyond the place where the two lines cross.
    if ((cur < 0 && prev >= 0) || (cur >= 0 && prev < 0)) {
      dPrev = prev;
      dCur = cur;
      return i;
    }
    prev = cur;
  }
  dLast = prev;
  return -1;
}

// Steps shared by both inverse models: the bracketing lines and the
// weight of row i. S_FALSE when the colour lies beyond the outermost lines,
// with the nearer end of the range and tint 0 written.
struct Inverse {
  double u = 0, v = 0, ds = 0, p = 0, T = 0;
  double dPrev = 0, dCur = 0;
  int i = -1;
};

// On S_OK the results are in s, with T still unclamped, and the output pointers are not yet
// written. On S_FALSE the outputs hold the final answer and s is incomplete.
HRESULT InvertCommon(const double* XYZ, double* pdTemperature, double* pdTint, Inverse& s, const char* pszWarning) {
  _ChkPtrRtn_(XYZ);
  _ChkPtrRtn_(pdTemperature);
  _ChkPtrRtn_(pdTint);
  if (std::fabs(XYZ[0]) < 1e-20 && std::fabs(XYZ[1]) < 1e-20 && std::fabs(XYZ[2]) < 1e-20) return E_INVALIDARG;
  const double den = XYZ[0] + 15 * XYZ[1] + 3 * XYZ[2];
  s.u = 4 * XYZ[0] / den;
  s.v = 6 * XYZ[1] / den;
  double last = 0;
  s.i = SignChange(s.u, s.v, s.dPrev, s.dCur, last);
  if (s.i < 0) {
    DebugMsg("%s", pszWarning);
    // The slopes are negative, so a colour on the warm side, with larger u, has positive offsets
    // and one on the cool side negative ones. A last offset above 0 therefore means warmer than
    // the table, hence the minimum temperature. Exactly 0 decides neither end.
    if (last == 0) return E_INVALIDARG;
    *pdTemperature = last > 0 ? CWhiteBalanceSetting::kMinTemperature : CWhiteBalanceSetting::kMaxTemperature;
    *pdTint = 0;
    return S_FALSE;
  }
  const Tables& tb = Table();
  const double* di = tb.data[s.i];
  const double* dp = tb.data[s.i - 1];
  s.ds = std::hypot(s.u - di[kCU], s.v - di[kCV]);
  // Perpendicular distance over ds is the sine of the angle, seen from the crossing, between the
  // colour and the line. The two offsets have opposite signs, so negating one gives both angles
  // the same sign. Angles of 1 degree to line i-1 and 3 degrees to line i make p 0.25.
  const double a1 = std::asin(s.dCur / std::sqrt(di[kT] * di[kT] + 1) / s.ds);
  const double a2 = std::asin(-s.dPrev / std::sqrt(dp[kT] * dp[kT] + 1) / s.ds);
  s.p = a2 / (a1 + a2);
  // Interpolates in 1/T, as Bracket does. Halfway between rows 12 and 13 is 162.5e-6, or 6154 K,
  // not the 6190 K halfway in kelvin.
  s.T = 1.0 / (tb.r[s.i - 1] + s.p * (tb.r[s.i] - tb.r[s.i - 1]));
  return S_OK;
}

double ClampTemperature(double T) {
  return std::clamp(T, double(CWhiteBalanceSetting::kMinTemperature), double(CWhiteBalanceSetting::kMaxTemperature));
}

// Sum of the squared differences between channel pairs: 0 for a grey, 200 for (110, 100, 100). It
// grows with the scale of the values, so compare costs of one scale only.
double PixelCost(const double* rgb) {
  return (rgb[0] - rgb[1]) * (rgb[0] - rgb[1]) + (rgb[0] - rgb[2]) * (rgb[0] - rgb[2]) +
         (rgb[1] - rgb[2]) * (rgb[1] - rgb[2]);
}

}  // namespace

// ---- tables ----

const double* CColorTemperature::ReciprocalTemperatures() { return Table().r; }
const double (*CColorTemperature::TemperatureData())[7] { return Table().data; }

// ---- colour models ----

HRESULT CColorTemperature::m_fnXYZtoUV(const double* XYZ, double* uv) {
  _ChkPtrRtn_(XYZ);
  _ChkPtrRtn_(uv);
  const double den = XYZ[0] + 15 * XYZ[1] + 3 * XYZ[2];
  uv[0] = 4 * XYZ[0] / den;
  uv[1] = 6 * XYZ[1] / den;
  return S_OK;
}

HRESULT CColorTemperature::m_fnUVtoXYZ(const double* uv, double* xyz) {
  _ChkPtrRtn_(uv);
  _ChkPtrRtn_(xyz);
  // Gives chromaticities that add up to 1, not an XYZ with Y = 1. For u 0.2092 and v 0.3254, den
  // is 1.8152 and the result about (0.3457, 0.3585, 0.2957).
  const double den = 2 * uv[0] - 8 * uv[1] + 4;
  xyz[0] = 3 * uv[0] / den;
  xyz[1] = 2 * uv[1] / den;
  xyz[2] = 1 - xyz[0] - xyz[1];
  return S_OK;
}

HRESULT CColorTemperature::m_fnCorColorTemptoXYZNew(double T, double dTint, double* XYZ) {
  _ChkPtrRtn_(XYZ);
  // The cubic approximations hold only on this range; a white point outside
  // it has no defined locus point.
  if (!(T >= kSplineMinTemperature && T <= kSplineMaxTemperature)) return E_INVALIDARG;
  // x is a cubic in 1/T and y a cubic in x, with coefficients switched by temperature. 5000 K
  // gives x of about 0.3450 and y of about 0.3516. The table then supplies just the direction of
  // the isotemperature line.
  const double T2 = T * T, T3 = T2 * T;
  const double x = T <= 4000 ? -2.661239e8 / T3 - 234358 / T2 + 877.6956 / T + 0.17991
                             : -3.0258469e9 / T3 + 2107037.9 / T2 + 222.6347 / T + 0.24039;
  const double x2 = x * x, x3 = x2 * x;
  double y;
  if (T <= 2222)
    y = -1.1063814 * x3 - 1.3481102 * x2 + 2.18555832 * x - 0.20219683;
  else if (T <= 4000)
    y = -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867;
  else
    y = 3.081758 * x3 - 5.8733867 * x2 + 3.75112997 * x - 0.37001483;
  int j = 0;
  double p = 0;
  _ChkHrRtn_(Bracket(T, j, p));
  const Tables& tb = Table();
  const double a = std::atan(tb.data[j][kT] + p * (tb.data[j + 1][kT] - tb.data[j][kT]));
  const double den = -2 * x + 12 * y + 3;
  const double uP = 4 * x / den, vP = 6 * y / den;
  // A tint of kTintScale is a shift of kTintStep in the u, v plane; m_fnXYZtoCorColorTempNew
  // applies the reverse ratio.
  const double d = dTint / kTintScale * kTintStep;
  // The slope is negative, so lowering u while raising v moves along the line. Cosine and sine of
  // its angle make the step as long as d.
  const double u = uP - std::fabs(std::cos(a)) * d;
  // The bound keeps v on or under a straight line, for example 0.3765 at u = 0.2. Where it takes
  // effect, the point leaves the isotemperature line.
  const double v = std::min(vP + std::fabs(std::sin(a)) * d, 0.3936 - 0.0857 * u);
  const double den2 = 2 * u - 8 * v + 4;
  const double xs = 3 * u / den2, ys = 2 * v / den2;
  // Dividing by y fixes Y at 1, so two whites from this method differ in colour and not in
  // luminance.
  XYZ[0] = xs / ys;
  XYZ[1] = 1;
  XYZ[2] = (1 - xs - ys) / ys;
  return S_OK;
}

HRESULT CColorTemperature::m_fnXYZtoCorColorTempNew(const double* XYZ, double* pdTemperature, double* pdTint) {
  Inverse s;
  const HRESULT hr = InvertCommon(XYZ, pdTemperature, pdTint, s, " Warning : Not found suitable color temperature !");
  // S_FALSE has already written an end of the range with tint 0, which counts as an answer here.
  if (hr != S_OK) return hr < 0 ? hr : S_OK;
  const double* di = Table().data[s.i];
  const double* dp = Table().data[s.i - 1];
  const double uL = dp[kU] + s.p * (di[kU] - dp[kU]);
  const double vL = dp[kV] + s.p * (di[kV] - dp[kV]);
  double dist = std::hypot(s.u - uL, s.v - vL);
  // A colour below the locus gets a negative tint, matching the forward model, where a positive
  // tint raises v.
  if (vL > s.v) dist = -dist;
  *pdTemperature = ClampTemperature(s.T);
  *pdTint = std::clamp(dist / kTintStep * kTintScale, -kTintScale, kTintScale);
  DebugMsg("  Temperature %+.6f, Tint %+.6f", *pdTemperature, *pdTint);
  return S_OK;
}

// Places the colour on a line through the crossing of rows j and j+1, at (f + 1) times the length
// stored in row j+1. So f = 0 lies close to the locus, f = -1 is the crossing itself, and smaller
// values continue on its far side.
HRESULT CColorTemperature::m_fnCorColorTemptoXYZ(double T, double f, double* xyz) {
  _ChkPtrRtn_(xyz);
  if (!(T >= kSplineMinTemperature)) return E_INVALIDARG;
  DebugMsg("CColorTemperature (0x%08X)::m_fnCorColorTemptoXYZ (Temp %+.6f, Tint %+.6f)\n", 0u, T, f);
  int j = 0;
  double p = 0;
  _ChkHrRtn_(Bracket(T, j, p));
  const Tables& tb = Table();
  const double m = tb.data[j][kT] + p * (tb.data[j + 1][kT] - tb.data[j][kT]);
  const double* n = tb.data[j + 1];
  DebugMsg("  bounds (%+.6f, %+.6f) (%+.6f, %+.6f), cross (%+.6f, %+.6f), slope %+.6f, dist %+.6f\n",
           tb.data[j][kU], tb.data[j][kV], n[kU], n[kV], n[kCU], n[kCV], m, n[kDist]);
  double u;
  if (f > -1) {
    const double g = (f + 1) * n[kDist];
    // A distance g along a line of slope m spans g / sqrt(m * m + 1) in u: for m = -0.75 that is
    // 0.8 g.
    u = n[kCU] - std::sqrt(g * g / (m * m + 1));
  } else {
    const double g = (-1 - f) * n[kDist];
    u = n[kCU] + std::sqrt(g * g / (m * m + 1));
  }
  const double uv[2] = {u, (u - n[kCU]) * m + n[kCV]};
  m_fnUVtoXYZ(uv, xyz);
  DebugMsg("  uv (%+.6f, %+.6f), xyz (%+.6f, %+.6f, %+.6f)\n", uv[0], uv[1], xyz[0], xyz[1], xyz[2]);
  return S_OK;
}

HRESULT CColorTemperature::m_fnXYZtoCorColorTemp(const double* xyz, double* pdTemperature, double* pdTint) {
  Inverse s;
  const HRESULT hr =
      InvertCommon(xyz, pdTemperature, pdTint, s, " Warning : Not found suitable color temperature !\n");
  if (hr != S_OK) return hr < 0 ? hr : S_OK;
  const double dist = Table().data[s.i][kDist];
  // The direction of the sign change tells on which side of the crossing the colour lies. With ds
  // at 1.2 times the stored length, f is 0.2 on the locus side and -2.2 on the far side, which
  // m_fnCorColorTemptoXYZ turns back into the same distance.
  const double f = (s.dCur < 0 && s.dPrev >= 0) ? s.ds / dist - 1 : -1 - s.ds / dist;
  *pdTemperature = ClampTemperature(s.T);
  *pdTint = f;
  DebugMsg("  uv (%+.6f, %+.6f), Temperature %+.6f, Tint %+.6f\n", s.u, s.v, *pdTemperature, *pdTint);
  return S_OK;
}

HRESULT CColorTemperature::m_fnGetChromaticAdaptationTransformMatrix(const double* XYZSource, const double* XYZTarget,
                                                                    double TransformMatrix[3][3],
                                                                    double* pdGain) const {
  _ChkPtrRtn_(XYZSource);
  _ChkPtrRtn_(XYZTarget);
  _ChkPtrRtn_(TransformMatrix);
  double src[3], tgt[3];
  MatVec(m_pCATMatrix, XYZSource, src);
  MatVec(m_pCATMatrix, XYZTarget, tgt);
  double D[3][3] = {};
  // Scales the responses so that the source white lands on the target white. Both whites need the
  // same normalisation, or the matrix also changes brightness.
  for (int k = 0; k < 3; ++k) D[k][k] = tgt[k] / src[k];
  // The gain offsets the strongest reduction: factors 1.25, 1 and 0.8 give 1 / 0.8 = 1.25. It
  // stays 1 when no factor is below 1 and is capped at 3.
  if (pdGain) *pdGain = std::clamp(1.0 / std::min({D[0][0], D[1][1], D[2][2]}), 1.0, 3.0);
  double DM[3][3];
  MatMul(D, m_pCATMatrix, DM);
  MatMul(m_pCATInverseMatrix, DM, TransformMatrix);
  return S_OK;
}

HRESULT CColorTemperature::m_fnGenerateToneCorrectionTable(double dGain, CBasicAdjuster& adjuster) {
  constexpr int kBoundary = 65535;
  constexpr int kMid = 18820;  // 0.28717 of full scale
  _ChkHrRtn_(adjuster.SetCurveStrategy(C1SPLINE_STRATEGY));
  _ChkHrRtn_(adjuster.SetBoundary(kBoundary));
  HRESULT hr;
  if (dGain > 1) {
    // A gain of 1.5 puts the middle pivot at 28230, with slopes 1.5, about 1.149 and 0.475. At the
    // largest gain of 3 the pivot is 56459, still under the boundary, and the last slope is 0.1,
    // still positive.
    const int b = static_cast<int>(0.28717 * dGain * kBoundary + 0.5);
    const int x[] = {0, kMid, kBoundary};
    const int y[] = {0, b, kBoundary};
    const double s0 = static_cast<double>(b) / kMid;
    const double s[] = {s0, (static_cast<double>(kBoundary - b) / (kBoundary - kMid) + s0) / 2,
                        (1 - (dGain - 1) / 2) / 2 + 0.1};
    hr = adjuster.SetPivotPointEx(x, y, s, 3);
  } else {
    const int x[] = {0, kBoundary};
    const double s[] = {1.0, 1.0};
    hr = adjuster.SetPivotPointEx(x, x, s, 2);
  }
  if (hr < 0) return hr;
  // Comes after the pivots, since the pixel pass takes the prepared strategy and does not build
  // one itself.
  adjuster.InitMappingStrategy();
  return S_OK;
}

// ---- effect ----

CColorTemperature::CColorTemperature()
    : CBaseEffect(1, 1),
      m_pRGBColorContext(new (std::nothrow) CSRGBColorContext(GAMMA_LINEAR)),
      m_pCATMatrix(kCAT02),
      m_pCATInverseMatrix(kCAT02Inverse) {}

// The context is owned here. It is null when the constructor's nothrow allocation failed, which
// delete accepts and the methods using it test for.
CColorTemperature::~CColorTemperature() { delete m_pRGBColorContext; }

// Forwards to the matrix builder and neither reads nor writes the blue table.
HRESULT CColorTemperature::m_fnAdaptWhites(const double* XYZSource, const double* XYZTarget, double M[3][3],
                                           double* pdGain, WORD* /*pwBlueTable*/) const {
  return m_fnGetChromaticAdaptationTransformMatrix(XYZSource, XYZTarget, M, pdGain);
}

HRESULT CColorTemperature::m_fnProPhotoAdaptation(const CWhiteBalanceSetting& s, double dMatrix[3][3],
                                                  double* pdGain, WORD* pwBlueTable) const {
  if (!s.HasValidChoice()) return E_INVALIDARG;
  double source[3], target[3], M[3][3];
  _ChkHrRtn_(m_fnCorColorTemptoXYZNew(s.nTemperature, s.nTint, source));
  _ChkHrRtn_(m_fnCorColorTemptoXYZNew(s.nWhitePointTemperature, s.nWhitePointTint, target));
  _ChkHrRtn_(m_fnAdaptWhites(source, target, M, pdGain, pwBlueTable));
  double MP[3][3];
  // The rightmost matrix acts first: ProPhoto to XYZ, then the adaptation, then back to ProPhoto.
  // When source and target agree, the result is close to the identity.
  MatMul(M, kProPhotoToXYZ, MP);
  MatMul(kXYZToProPhoto, MP, dMatrix);
  return S_OK;
}

HRESULT CColorTemperature::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) {
  DebugMsg("[CColorTemperature] GenerateEffectData start");
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(pEffectData);
  // Must come before the casts below, which rely on the ID to tell the real class.
  if (pSetting->nSettingID != CWhiteBalanceSetting::kSettingID ||
      pEffectData->nSettingID != CWhiteBalanceSetting::kSettingID)
    return E_INVALIDARG;
  auto* pWBData = static_cast<CWhiteBalanceData*>(pEffectData);
  double matrix[3][3], gain = 1;
  _ChkHrRtn_(m_fnProPhotoAdaptation(*static_cast<CWhiteBalanceSetting*>(pSetting), matrix, &gain,
                                    pWBData->p_blue_correction_table));
  // Reached once the matrix has succeeded, so an invalid setting leaves the stored matrix as it
  // was.
  std::copy(&matrix[0][0], &matrix[0][0] + 9, &pWBData->dTransformMatrix[0][0]);
  _ChkHrRtn_(m_fnKeepGain(gain, *pWBData));
  DebugMsg("[CColorTemperature] GenerateEffectData end");
  return S_OK;
}

HRESULT CColorTemperature::m_fnKeepGain(double dGain, CWhiteBalanceData& data) const {
  data.dGain = dGain;
  return m_fnGenerateToneCorrectionTable(dGain, data.toneCorrection);
}

HRESULT CColorTemperature::GenerateTransformMatrixProPhotoRGB(const CWhiteBalanceSetting& setting,
                                                              double dRGBTransform[3][3]) const {
  _ChkPtrRtn_(dRGBTransform);
  _ChkPtrRtn_(m_pRGBColorContext);
  return m_fnProPhotoAdaptation(setting, dRGBTransform, nullptr);
}

HRESULT CColorTemperature::GenerateTransformMatrix(const CWhiteBalanceSetting& s, double dRGBTransform[3][3]) const {
  _ChkPtrRtn_(dRGBTransform);
  _ChkPtrRtn_(m_pRGBColorContext);
  if (!s.HasValidChoice()) return E_INVALIDARG;
  double source[3], target[3];
  // This model's tint is the setting's divided by 1000: 50 becomes 0.05.
  _ChkHrRtn_(m_fnCorColorTemptoXYZ(s.nTemperature, s.nTint / 1000.0, source));
  const double grey[3] = {0.5, 0.5, 0.5};
  _ChkHrRtn_(m_pRGBColorContext->ConvertToXYZ(grey, target));
  // Scaled to a sum of 1, like the source from m_fnUVtoXYZ. Otherwise the level of the grey above
  // would enter the matrix as a change of brightness.
  const double sum = target[0] + target[1] + target[2];
  for (double& c : target) c /= sum;
  double M[3][3], toXYZ[3][3], fromXYZ[3][3], MT[3][3];
  _ChkHrRtn_(m_fnGetChromaticAdaptationTransformMatrix(source, target, M, nullptr));
  _ChkHrRtn_(m_pRGBColorContext->GetRGB2XYZTransformMatrix(toXYZ));
  _ChkHrRtn_(m_pRGBColorContext->GetXYZ2RGBTransformMatrix(fromXYZ));
  MatMul(M, toXYZ, MT);
  MatMul(fromXYZ, MT, dRGBTransform);
  DebugMsg("RGB ChromaticAdaptationTransform:\n");
  for (int k = 0; k < 3; ++k)
    DebugMsg("   %+.6f %+.6f %+.6f\n", dRGBTransform[k][0], dRGBTransform[k][1], dRGBTransform[k][2]);
  return S_OK;
}

HRESULT CColorTemperature::GetTemperatureEffectMatrix(const CWhiteBalanceSetting& setting,
                                                      double dRGBTransform[3][3]) const {
  GenerateTransformMatrix(setting, dRGBTransform);
  return S_OK;
}

HRESULT CColorTemperature::TemperatureMatrixMultiplyProPhotoRGB(const tagPixelBuffer& src, tagPixelBuffer& dst,
                                                                CBaseEffectData* pWBData) const {
  const PIXEL* pSrc = src.pBuffer;
  PIXEL* pDst = dst.pBuffer;
  if (!pSrc) {
    DebugMsg("[Assert][_ChkPtrRtn_] pixelBufferSrc.pBuffer is nullptr!");
    return E_POINTER;
  }
  if (!pDst) {
    DebugMsg("[Assert][_ChkPtrRtn_] pixelBufferDst.pBuffer is nullptr!");
    return E_POINTER;
  }
  _ChkPtrRtn_(pWBData);
  if (pWBData->nSettingID != CWhiteBalanceSetting::kSettingID) return E_INVALIDARG;
  const auto* pData = static_cast<const CWhiteBalanceData*>(pWBData);
  // Blocks run this pass at once on one data record: the curve was handed
  // to its strategy at generation and is only read here.
  const CMappingStrategy* pMappingStrategy = pData->toneCorrection.MappingStrategy();
  _ChkPtrRtn_(pMappingStrategy);
  // The pass walks the source's extent; a smaller destination would be
  // written past its end.
  if (dst.nWidth < src.nWidth || dst.nHeight < src.nHeight) return E_INVALIDARG;
  const double(&m)[3][3] = pData->dTransformMatrix;
  const double nMax = src.nChannelBoundary;
  auto channel = [nMax](double x) {
    // Rounds first and limits afterwards: 99.6 becomes 100, and a negative result ends at 0.
    // Limiting before the cast makes the value fit the channel.
    const double t = std::trunc(x + 0.5);
    return static_cast<PIXEL>(std::clamp(t, 0.0, nMax));
  };
  // The pass addresses each buffer's rows by its own stride: the source's
  // would step a destination with shorter rows past its end.
  for (int y = 0; y < src.nHeight; ++y) {
    const PIXEL* s = pSrc + static_cast<std::ptrdiff_t>(y) * src.nStride;
    PIXEL* d = pDst + static_cast<std::ptrdiff_t>(y) * dst.nStride;
    for (int x = 0; x < src.nWidth; ++x, s += 4, d += 4) {
      // Pixels are stored as blue, green, red and a fourth value, while the matrix works in red,
      // green, blue order; hence the reversed rows below.
      const double R = s[2], G = s[1], B = s[0];
      PIXEL bgr[4] = {channel(m[2][0] * R + m[2][1] * G + m[2][2] * B),
                      channel(m[1][0] * R + m[1][1] * G + m[1][2] * B),
                      channel(m[0][0] * R + m[0][1] * G + m[0][2] * B), s[3]};
      if (m_bAvoidHueShift) {
        PIXEL mapped[4] = {bgr[0], bgr[1], bgr[2], bgr[3]};
        // A failure here ends the pass with the earlier pixels already written.
        _ChkHrRtn_(pMappingStrategy->DoMappingAvoidHueShift_Fast(bgr, mapped));
        std::copy(mapped, mapped + 3, bgr);
      }
      // Written after all three results are computed, so source and destination may be the same
      // buffer with the same stride. The destination's fourth value is not touched.
      d[0] = bgr[0];
      d[1] = bgr[1];
      d[2] = bgr[2];
    }
  }
  return S_OK;
}

// ---- droppers ----

HRESULT CColorTemperature::GetWhitePointValue(const double* dXYZ, double* pdTemperature, double* pdTint) const {
  return m_fnXYZtoCorColorTempNew(dXYZ, pdTemperature, pdTint);
}

HRESULT CColorTemperature::GetDropperWhiteBalance(const double* dDropperRGB, double& dTemperature, double& dTint,
                                                  int nChannelBoundary) const {
  if (!dDropperRGB || !m_pRGBColorContext) return S_OK;
  double rgb[3] = {};
  if (nChannelBoundary > 0)
    for (int k = 0; k < 3; ++k) rgb[k] = dDropperRGB[k] / nChannelBoundary;
  double XYZ[3];
  // The tint comes back as this model's f, without the factor of 1000 that GenerateTransformMatrix
  // divides out of a setting. If either step fails, the outputs keep their earlier values.
  if (m_pRGBColorContext->ConvertToXYZ(rgb, XYZ) == S_OK) m_fnXYZtoCorColorTemp(XYZ, &dTemperature, &dTint);
  return S_OK;
}

// Searches a grid around the first estimate for the temperature and tint that bring the dropper
// colour closest to grey, adapting it with the same ProPhoto matrix that the effect uses. The
// pointers supply the start and receive the result.
HRESULT CColorTemperature::m_fnPostDropEnhance(const double* dDropperRGB, double dWhitePointTemperature,
                                               double dWhitePointTint, double* pdTemperature,
                                               double* pdTint) const {
  _ChkPtrRtn_(pdTemperature);
  _ChkPtrRtn_(pdTint);
  const double T0 = *pdTemperature, N0 = *pdTint;
  DebugMsg("[m_fnPostDropEnhance] input: Temp/Tint(%f/%f) RGB(%f, %f, %f) WhitePoint(%f/%f)", T0, N0,
           dDropperRGB[0], dDropperRGB[1], dDropperRGB[2], dWhitePointTemperature, dWhitePointTint);
  CWhiteBalanceSetting s;
  s.nWhitePointTemperature = static_cast<int>(dWhitePointTemperature);
  s.nWhitePointTint = static_cast<int>(dWhitePointTint);
  auto cost = [&](int nTemperature, int nTint, double& c, double* out) {
    s.nTemperature = nTemperature;
    s.nTint = nTint;
    double m[3][3];
    const HRESULT hr = GenerateTransformMatrixProPhotoRGB(s, m);
    if (hr < 0) return hr;
    MatVec(m, dDropperRGB, out);
    c = PixelCost(out);
    return S_OK;
  };
  double best = 0, rgb[3];
  // The start must itself give a matrix: its cost is the one to beat, and a failure ends the
  // search.
  _ChkHrRtn_(cost(static_cast<int>(T0 + 0.5), static_cast<int>(N0 + 0.5), best, rgb));
  // Offsets from the unrounded start, both 0 when nothing beats it. A start of 5012.3 with offset
  // -50 is tested as 4962 but returned as 4962.3.
  double bestT = 0, bestN = 0;
  // 81 temperatures by 150 tints, so up to 12150 matrices are built in one call. Candidates that
  // give no matrix are passed over, and a tie keeps the earlier one.
  for (int dT = -2000; dT <= 2000; dT += 50) {
    for (int dN = -75; dN <= 75; ++dN) {
      if (dN == 0) continue;
      const double n = N0 + dN;
      const int nTint = static_cast<int>(N0 > 0 ? n + 0.5 : n - 0.5);
      double c, out[3];
      if (cost(static_cast<int>(T0 + dT + 0.5), nTint, c, out) < 0) continue;
      if (c < best) {
        best = c;
        bestT = dT;
        bestN = dN;
        std::copy(out, out + 3, rgb);
      }
    }
  }
  *pdTemperature = T0 + bestT;
  *pdTint = N0 + bestN;
  DebugMsg("[m_fnPostDropEnhance] update: Temp/Tint(%f/%f) RGB(%f, %f, %f)", *pdTemperature, *pdTint, rgb[0],
           rgb[1], rgb[2]);
  return S_OK;
}

HRESULT CColorTemperature::GetDropperWhiteBalanceProPhotoRGB(const double* dDropperRGB, double dWhitePointTemperature,
                                                             double dWhitePointTint, double& dTemperature,
                                                             double& dTint, int nChannelBoundary) const {
  _ChkPtrRtn_(dDropperRGB);
  if (!wbmath::IsUsableWhitePoint(dWhitePointTemperature, dWhitePointTint) ||
      !wbmath::IsUsableDropperColour(dDropperRGB))
    return E_INVALIDARG;
  double rgb[3] = {};
  if (nChannelBoundary > 0)
    for (int k = 0; k < 3; ++k) rgb[k] = dDropperRGB[k] / nChannelBoundary;
  double XYZ[3], T = 0, N = 0;
  MatVec(kProPhotoToXYZ, rgb, XYZ);
  HRESULT hr = m_fnXYZtoCorColorTempNew(XYZ, &T, &N);
  // Passing the raw levels instead of rgb does not alter the choice: the matrix is linear, so the
  // scale multiplies all costs alike.
  if (hr == S_OK) hr |= m_fnPostDropEnhance(dDropperRGB, dWhitePointTemperature, dWhitePointTint, &T, &N);
  // The caller's white point is handed back as a fallback together with the error code.
  if (hr != S_OK) {
    dTemperature = dWhitePointTemperature;
    dTint = dWhitePointTint;
    DebugMsg("[Dropper Error] use default WB: (%f/%f)", dTemperature, dTint);
    return hr;
  }
  dTemperature = T;
  dTint = N;
  return S_OK;
}

// ---- automatic white balance ----

HRESULT CColorTemperature::GetAutoWhiteBalance(const tagPixelBuffer& buffer, double* pdTemperature,
                                               double* pdTint) const {
  if (buffer.eColorSpace != ROMMRGB_SPACE) return E_NOTIMPL;
  _ChkPtrRtn_(buffer.pBuffer);
  _ChkPtrRtn_(pdTemperature);
  _ChkPtrRtn_(pdTint);
  const int N = buffer.nChannelBoundary;
  // Without a positive boundary there are no tables to index.
  if (N <= 0) return S_OK;
  std::unique_ptr<WORD[]> TR(new (std::nothrow) WORD[N + 1]);
  std::unique_ptr<WORD[]> TB(new (std::nothrow) WORD[N + 1]);
  if (!TR || !TB) return E_OUTOFMEMORY;
  for (int i = 0; i <= N; ++i) TR[i] = TB[i] = static_cast<WORD>(i);
  const int half = static_cast<int>(N * 0.5 + 0.5);
  const int W = buffer.nWidth, H = buffer.nHeight;
  // Values above the boundary are read as the boundary so they stay in the
  // tables.
  auto at = [&](int x, int y) { return buffer.pBuffer + static_cast<std::ptrdiff_t>(y) * buffer.nStride + 4 * x; };
  auto level = [N](PIXEL v) { return v > N ? N : static_cast<int>(v); };
  int iR = N, iB = N;
  // Each pass measures the picture through the tables of the pass before, so the corrections build
  // up. Green has no table: it is the reference that red and blue are fitted to.
  for (int pass = 0; pass < 4; ++pass) {
    double sG = 0, sR = 0, sR2 = 0, sB = 0, sB2 = 0;
    int maxR = 0, maxG = 0, maxB = 0;
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const PIXEL* p = at(x, y);
        const double r = TR[level(p[2])], b = TB[level(p[0])];
        sG += p[1];
        sR += r;
        sR2 += r * r;
        sB += b;
        sB2 += b * b;
        int mR, mG, mB;
        // Even columns use the mean of a 2 by 2 block for the maxima, so levels 10, 20, 30 and 41
        // give 101 >> 2 = 25. Odd columns and the last row and column use the pixel itself, which
        // keeps the block inside the picture.
        if (x % 2 == 0 && x < W - 1 && y < H - 1) {
          const PIXEL* q[4] = {p, at(x + 1, y), at(x, y + 1), at(x + 1, y + 1)};
          int aR = 0, aG = 0, aB = 0;
          for (const PIXEL* e : q) {
            aR += TR[level(e[2])];
            aG += e[1];
            aB += TB[level(e[0])];
          }
          mR = aR >> 2;
          mG = aG >> 2;
          mB = aB >> 2;
        } else {
          mR = static_cast<int>(r);
          mG = p[1];
          mB = static_cast<int>(b);
        }
        maxR = std::max(maxR, mR);
        maxG = std::max(maxG, mG);
        maxB = std::max(maxB, mB);
      }
    }
    // mu, nu of one channel; a uniform channel (zero denominator) keeps the
    // identity for this pass.
    auto coefficients = [&](int maxC, double sC, double sC2, double& mu, double& nu) {
      // Both stay 0 for a black channel. Its table then becomes all 0, no entry reaches half, and
      // iR or iB ends at N.
      mu = nu = 0;
      if (maxC == 0 || maxC == sC) return;
      const double den = sC2 - maxC * sC;
      if (den == 0) {
        nu = 1;
        return;
      }
      // Solves for mu * c * c + nu * c so that the channel's sum meets green's sum and its maximum
      // meets green's maximum. With sG 340, maxG 120, maxC 100, sC 300 and sC2 26000, den is
      // -4000, mu is 0.005 and nu is 0.7; the fitted sum is 130 + 210 = 340 and the fitted maximum
      // 50 + 70 = 120.
      mu = (sG - maxG * sC / maxC) / den;
      nu = static_cast<double>(maxG) / maxC - mu * maxC;
    };
    double muR, nuR, muB, nuB;
    coefficients(maxR, sR, sR2, muR, nuR);
    coefficients(maxB, sB, sB2, muB, nuB);
    iR = iB = N;
    bool foundR = false, foundB = false;
    // Each new entry is rounded once: a second half added before the clamp
    // would move an identity mapping (mu 0, nu 1) up a level on every pass,
    // where a picture already balanced must keep its tables.
    for (int i = 0; i <= N; ++i) {
      // Read before the entry is overwritten, so the new curve is applied on top of the earlier
      // ones.
      const double r = TR[i], b = TB[i];
      TR[i] = static_cast<WORD>(std::clamp(muR * r * r + nuR * r, 0.0, double(N)) + 0.5);
      TB[i] = static_cast<WORD>(std::clamp(muB * b * b + nuB * b, 0.0, double(N)) + 0.5);
      if (!foundR && TR[i] >= half) {
        iR = i;
        foundR = true;
      }
      if (!foundB && TB[i] >= half) {
        iB = i;
        foundB = true;
      }
    }
  }
  // iR and iB are the lowest original levels that the final tables lift to half or above, so this
  // colour is the one the picture shows for a mid grey. With N 255, iR 150 and iB 100 it is about
  // (0.588, 0.5, 0.392).
  const double grey[3] = {static_cast<double>(iR) / N, 0.5, static_cast<double>(iB) / N};
  DebugMsg("CColorTemperature::GetAutoWhiteBalance - White Point RGB (%+.6f, %+.6f, %+.6f)", grey[0], grey[1],
           grey[2]);
  double XYZ[3];
  MatVec(kProPhotoToXYZ, grey, XYZ);
  m_fnXYZtoCorColorTempNew(XYZ, pdTemperature, pdTint);
  return S_OK;
}
