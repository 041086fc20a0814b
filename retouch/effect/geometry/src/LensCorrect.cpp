/*
 * Holds the lens correction setting as a comparable task object and does the coordinate
 * mathematics of the manual correction: perspective tilt, radial distortion and the red and blue
 * radial scales. m_fnGetMLCInfo must run first, since it builds the matrices and radial settings,
 * keeps them in members and reports through the effect flags which of them to use. The point
 * functions then map single positions, either from output back to source or forward from source to
 * output. The projection is cached by tilt values and image size, while the radial settings depend
 * on the centre and are rebuilt.
 */
#include "retouch/effect/geometry/LensCorrect.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/ImagePrimitives.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/geometry/GeometrySettingFields.h"

// ---------------------------------------------------------------------------
// CLensCorrectSetting

CLensCorrectSetting::CLensCorrectSetting() {
  eFunctionID = FUNCTION_INTERNAL_LENSCORRECT;
  nSettingID = kSettingID;
}

// Delegating to the default constructor sets the two identifiers before the values are copied in.
CLensCorrectSetting::CLensCorrectSetting(const tagLensCorrectSetting& setting) : CLensCorrectSetting() {
  m_LensCorrectSetting = setting;
}

// Only the function and the effect version come from info; nSettingID keeps the value of the
// default constructor.
CLensCorrectSetting::CLensCorrectSetting(const tagLensCorrectSetting& setting, const CSettingInfo& info)
    : CLensCorrectSetting(setting) {
  eFunctionID = info.eFunctionID;
  eEffectVersion = info.eEffectVersion;
}

CLensCorrectSetting::CLensCorrectSetting(const CLensCorrectSetting* pLensSetting) {
  _ChkPtrRtnVoid_(pLensSetting);
  eFunctionID = pLensSetting->eFunctionID;
  nSettingID = pLensSetting->nSettingID;
  eEffectVersion = pLensSetting->eEffectVersion;
  m_LensCorrectSetting = pLensSetting->m_LensCorrectSetting;
}

CBaseTaskInfo* CLensCorrectSetting::DeepCopy() const { return CopySetting(*this); }

bool CLensCorrectSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->eFunctionID != eFunctionID) return false;
  const auto* other = dynamic_cast<const CLensCorrectSetting*>(pOther);
  // The sensor factors scale the profiles, so they take part with them.
  return other && SameValues(*this, *other);
}

// The sensor factors are not tested: they only scale profiles, so with zero polynomials they
// change nothing.
bool CLensCorrectSetting::IsNoEffect() const {
  const tagLensCorrectSetting& s = m_LensCorrectSetting;
  const tagAutoLensCorrectSetting& a = s.autoSetting1;
  return s.nDistortion == 0 && s.nVertical == 0 && s.nHorizontal == 0 && s.nCARed == 0 && s.nCABlue == 0 &&
         a.DistortParams.bIsZeroParams() && a.VignetteParams.bIsZeroParams() && a.CARedParams.bIsZeroParams() &&
         a.CABlueParams.bIsZeroParams();
}

HRESULT CLensCorrectSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  taskInfo.tagLensCorrectSetting = m_LensCorrectSetting;
  return S_OK;
}

// ---------------------------------------------------------------------------
// CLensCorrect: the manual model

CLensCorrect::~CLensCorrect() {
  // The object owns these tables; delete[] accepts a slot that is still null.
  delete[] m_pdAutoDistortionTable;
  delete[] m_pdVignetteTable;
  delete[] m_pdAutoCARedTable;
  delete[] m_pdAutoCABlueTable;
}

namespace {

// s(1) = a + b + c + d = 1 for every sign of k, so the corners stay put.
void SetRadial(RadialSetting& setting, double cx, double cy, double k) {
  // Radii are measured in units of the distance from the centre to the corner (0, 0), so that
  // corner lies at radius 1.
  setting.dR = std::sqrt(cx * cx + cy * cy);
  setting.dA = setting.dB = setting.dC = k;
  setting.dD = 1.0 - 3.0 * k;
}

// x and y are taken by value, so a caller may pass the same variables for the result, as
// m_fnGetReferencePoint does. A zero n gives a non-finite result, which the callers catch with
// Finite.
void ApplyMatrix(const double m[3][3], double x, double y, double& X, double& Y) {
  const double n = m[2][0] * x + m[2][1] * y + m[2][2];
  X = (m[0][0] * x + m[0][1] * y + m[0][2]) / n;
  Y = (m[1][0] * x + m[1][1] * y + m[1][2]) / n;
}

bool Finite(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

}  // namespace

// Brings the cached projection and radial settings up to date for one image and fills in the
// effect flags. A zero amount leaves the old radial setting in its member, so later calls must
// follow the flags and not the members.
HRESULT CLensCorrect::m_fnGetMLCInfo(int w, int h, double cx, double cy, const CLensCorrectSetting& setting,
                                     LensCorrectEffects& effects) {
  const tagLensCorrectSetting& s = setting.m_LensCorrectSetting;
  tagLensCorrectSetting& recorded = m_LensSetting.m_LensCorrectSetting;
  HRESULT hr = S_OK;

  effects.bPerspective = 0;
  if (s.nVertical != 0 || s.nHorizontal != 0) {
    // cx and cy are missing from this test because the projection turns about the middle of the
    // image, whatever centre is passed in.
    if (!m_bProjectionValid || s.nVertical != recorded.nVertical || s.nHorizontal != recorded.nHorizontal ||
        w != m_nImageWidth || h != m_nImageHeight) {
      // Recorded only on success, so a failed projection is tried again
      // rather than taken for the one of these values.
      hr = m_fnGetProjectMatrixIPP(w, h, s.nVertical, s.nHorizontal);
      if (hr == S_OK) {
        recorded.nVertical = s.nVertical;
        recorded.nHorizontal = s.nHorizontal;
        m_nImageWidth = w;
        m_nImageHeight = h;
      }
    }
    // After a failure the last projection that could be computed stays in
    // use; with none yet there is nothing to map with.
    effects.bPerspective = m_bProjectionValid ? 1 : 0;
    // An older projection hides the failure from the caller; an error is returned only when no
    // projection has ever been computed.
    if (m_bProjectionValid) hr = S_OK;
  }

  // The radial settings are a few operations each: they are remade on every
  // call, so none can be left over from another centre.
  effects.bDistortion = s.nDistortion != 0 ? 1 : 0;
  // A positive amount gives a negative k: 50 gives k = -0.08 and dD = 1.24, so positions near the
  // centre are read from about 1.24 times as far out.
  if (effects.bDistortion) SetRadial(m_DistortionSetting, cx, cy, -0.0016 * s.nDistortion);
  // m_fnRadialWarp_Forward reads the sign of this recorded value to choose its root, so it must
  // match m_DistortionSetting.
  recorded.nDistortion = s.nDistortion;

  effects.bCARed = s.nCARed != 0 ? 1 : 0;
  if (effects.bCARed) SetRadial(m_CARedSetting, cx, cy, s.nCARed * 0.00002);
  recorded.nCARed = s.nCARed;

  effects.bCABlue = s.nCABlue != 0 ? 1 : 0;
  // The sign is opposite to red: an amount of 100 gives k = 0.002 for red and -0.002 for blue.
  if (effects.bCABlue) SetRadial(m_CABlueSetting, cx, cy, -0.00002 * s.nCABlue);
  recorded.nCABlue = s.nCABlue;

  m_dCenterX = cx;
  m_dCenterY = cy;
  return hr;
}

// Tilts a centred half-size rectangle in space, projects its corners back onto the image plane and
// derives the matrix from the four corner pairs. The members are written only at the end, so a
// failure leaves the previous pair of matrices usable.
HRESULT CLensCorrect::m_fnGetProjectMatrixIPP(int w, int h, int nVertical, int nHorizontal) {
  const double cx = (w - 1) * 0.5, cy = (h - 1) * 0.5;
  const double left = -cx / 2, right = ((w - 1) - cx) / 2;
  const double top = -cy / 2, bottom = ((h - 1) - cy) / 2;
  double X[4] = {left, right, right, left};
  double Y[4] = {top, top, bottom, bottom};
  double Z[4] = {0.0, 0.0, 0.0, 0.0};
  if (nVertical != 0) {
    // An amount of 100 is a tilt of 35 degrees, and 50 is 17.5.
    const double theta = nVertical / 100.0 * 35.0 * 3.141592654 / 180.0;
    const double c = std::cos(theta), s = std::sin(theta);
    for (int i = 0; i < 4; ++i) {
      const double y = Y[i], z = Z[i];
      Y[i] = y * c - z * s;
      Z[i] = z * c + y * s;
    }
  }
  if (nHorizontal != 0) {
    const double phi = nHorizontal / 100.0 * 35.0 * 3.141592654 / 180.0;
    const double c = std::cos(phi), s = std::sin(phi);
    for (int i = 0; i < 4; ++i) {
      // Z already carries the vertical tilt here, so swapping the two rotations would change the
      // result when both are set.
      const double x = X[i], z = Z[i];
      X[i] = x * c + z * s;
      Z[i] = z * c - x * s;
    }
  }
  const int nFocus = std::max(w, h) / 2;
  double quad[4][2];
  for (int i = 0; i < 4; ++i) {
    // With w = h = 4001 and nVertical = 100, the top corners have Z of about -574, so f = 2000 /
    // 2574, about 0.78, and the top edge shrinks; the bottom edge grows by about 1.40.
    const double f = nFocus / (nFocus - Z[i]);
    quad[i][0] = X[i] * f + cx;
    quad[i][1] = Y[i] * f + cy;
  }

  double proj[3][3];
  // The middle half of the image, given as x, y, width and height. The quad lists its corners in
  // the matching order: top left, top right, bottom right, bottom left.
  const IppiRect roi = {w / 4, h / 4, w / 2, h / 2};
  const IppStatus status = ippiGetPerspectiveTransform(roi, quad, proj);
  if (status != ippStsNoErr) {
    DebugMsg("[CLensCorrect] GetPerspectiveTransform failed. (error %d)", status);
    DebugMsg("[CLensCorrect] dQuad2D = (%+.6f, %+.6f), (%+.6f, %+.6f), (%+.6f, %+.6f), (%+.6f, %+.6f)", quad[0][0],
             quad[0][1], quad[1][0], quad[1][1], quad[2][0], quad[2][1], quad[3][0], quad[3][1]);
    DebugMsg("[CLensCorrect] FocusDistance = %d, dQuad3D = (%+.6f, %+.6f, %+.6f, %+.6f)", nFocus, Z[0], Z[1], Z[2],
             Z[3]);
    return E_FAIL;
  }

  const double(&m)[3][3] = proj;
  // Cofactors of the first row; they give the determinant and are reused as the first column of
  // the inverse.
  const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  if (det == 0.0) {
    DebugMsg("[CLensCorrect] Inverse matrix doesn't exist.");
    return E_FAIL;
  }
  const double inv[3][3] = {
      {c00 / det, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det, (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det},
      {c01 / det, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det, (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det},
      {c02 / det, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det, (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det},
  };
  std::copy(&proj[0][0], &proj[0][0] + 9, &m_dProjMat[0][0]);
  std::copy(&inv[0][0], &inv[0][0] + 9, &m_dInvProjMat[0][0]);
  m_bProjectionValid = true;
  return S_OK;
}

// Scales the offset from the centre by the cubic s(r). With k = -0.08, r = 0.5 gives s = 1.17, so
// the point moves to radius 0.585.
void LensRadialWarp_Backward(const RadialSetting& setting, double cx, double cy, double& x, double& y) {
  const double xn = (x - cx) / setting.dR, yn = (y - cy) / setting.dR;
  const double q = xn * xn + yn * yn;
  // The small margin above 1 keeps a corner from being lost to rounding. The negated test also
  // rejects NaN, and rejected points stay where they are.
  if (!(q > 0.0 && q < 1.000001)) return;
  const double r = std::sqrt(q);
  const double s = setting.dA * r * r * r + setting.dB * r * r + setting.dC * r + setting.dD;
  x = cx + xn * s * setting.dR;
  y = cy + yn * s * setting.dR;
}

HRESULT CLensCorrect::m_fnGetReferencePoint_Backward(double x, double y, signed char bPerspective,
                                                     signed char bDistortion, double cx, double cy, double& sx,
                                                     double& sy) const {
  double px = x, py = y;
  // The perspective is undone before the distortion, the reverse of the order in the forward path.
  if (bPerspective) ApplyMatrix(m_dInvProjMat, x, y, px, py);
  if (bDistortion) LensRadialWarp_Backward(m_DistortionSetting, cx, cy, px, py);
  if (!Finite(px, py)) px = x, py = y;
  sx = px;
  sy = py;
  return S_OK;
}

HRESULT CLensCorrect::m_fnGetReferencePoint(double x, double y, signed char bPerspective, signed char bDistortion,
                                            double cx, double cy, double& sx, double& sy, WarpStyle eStyle) const {
  if (eStyle != Ref_Forward)
    return m_fnGetReferencePoint_Backward(x, y, bPerspective, bDistortion, cx, cy, sx, sy);
  double px = x, py = y;
  // The returned error can be ignored, because a failed warp leaves px and py unchanged.
  if (bDistortion) m_fnRadialWarp_Forward(px, py, cx, cy);
  if (bPerspective) ApplyMatrix(m_dProjMat, px, py, px, py);
  if (!Finite(px, py)) px = x, py = y;
  sx = px;
  sy = py;
  return S_OK;
}

// Inverts LensRadialWarp_Backward by solving a r^4 + b r^3 + c r^2 + d r = f for r, where f is the
// normalised radius of the point. It divides by dA, so the distortion amount must be nonzero. For
// k = -0.08, f = 0.585 leads back to r = 0.5.
HRESULT CLensCorrect::m_fnRadialWarp_Forward(double& x, double& y, double cx, double cy) const {
  const RadialSetting& rs = m_DistortionSetting;
  const double xn = (x - cx) / rs.dR, yn = (y - cy) / rs.dR;
  const double f = std::sqrt(xn * xn + yn * yn);
  if (!(f > 0.0 && f <= 1.0)) return S_OK;

  // Ferrari: the depressed quartic's resolvent cubic gives y, and y the two
  // quadratics whose real roots are the candidates.
  const double a = rs.dA;
  const double B = rs.dB / a, C = rs.dC / a, D = rs.dD / a, E = -f / a;
  const double alpha = -3.0 * B * B / 8.0 + C;
  const double beta = B * B * B / 8.0 - B * C / 2.0 + D;
  const double gamma = -3.0 * B * B * B * B / 256.0 + C * B * B / 16.0 - B * D / 4.0 + E;
  const double P = -alpha * alpha / 12.0 - gamma;
  const double Q = -alpha * alpha * alpha / 108.0 + alpha * gamma / 3.0 - beta * beta / 8.0;
  const double U = std::pow(-Q / 2.0 + std::sqrt(Q * Q / 4.0 + P * P * P / 27.0), 1.0 / 3.0);
  const double yr = U != 0.0 ? -5.0 * alpha / 6.0 + U - P / (3.0 * U) : -5.0 * alpha / 6.0 - std::pow(Q, 1.0 / 3.0);
  // The negated comparison also sends a NaN from the roots above to the failure branch.
  if (!(alpha + 2.0 * yr > 0.0)) {
    DebugMsg("[CLensCorrect] No real roots.");
    return E_FAIL;
  }
  const double W = std::sqrt(alpha + 2.0 * yr);
  const double l = -B / 4.0;
  double candidates[4];
  int n = 0;
  const double t1 = 3.0 * alpha + 2.0 * yr + 2.0 * beta / W;
  if (t1 < 0.0) {
    const double e1 = std::sqrt(-t1);
    candidates[n++] = l + (W - e1) / 2.0;
    candidates[n++] = l + (W + e1) / 2.0;
  }
  const double t2 = 3.0 * alpha + 2.0 * yr - 2.0 * beta / W;
  if (t2 < 0.0) {
    const double e2 = std::sqrt(-t2);
    candidates[n++] = l + (-W - e2) / 2.0;
    candidates[n++] = l + (-W + e2) / 2.0;
  }
  // A negative amount makes s(r) less than 1 inside the unit radius, so the wanted root is at
  // least f; a positive amount makes it at most f. If no candidate fits, rho stays f and the point
  // does not move.
  const bool bOutward = m_LensSetting.m_LensCorrectSetting.nDistortion < 0;
  double rho = f;
  for (int i = 0; i < n; ++i) {
    const double c = candidates[i];
    if (c >= 0.0 && (bOutward ? c >= f : c <= f)) rho = c;
  }
  x = cx + (x - cx) * rho / f;
  y = cy + (y - cy) * rho / f;
  return S_OK;
}

// Writes 24 floats in groups of four: first, for each column, rows 0 and 1 as x, y, x, y, which
// suits two points per vector, then each element of row 2 repeated four times for the divisor.
HRESULT CLensCorrect::setup_m_dInvProjMat_float(float* mat) const {
  _ChkPtrRtn_(mat);
  for (int j = 0; j < 3; ++j) {
    mat[4 * j + 0] = static_cast<float>(m_dInvProjMat[0][j]);
    mat[4 * j + 1] = static_cast<float>(m_dInvProjMat[1][j]);
    mat[4 * j + 2] = static_cast<float>(m_dInvProjMat[0][j]);
    mat[4 * j + 3] = static_cast<float>(m_dInvProjMat[1][j]);
  }
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 4; ++k) mat[12 + 4 * j + k] = static_cast<float>(m_dInvProjMat[2][j]);
  return S_OK;
}
