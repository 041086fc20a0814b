/*
 * Repaints the pixels around a red pupil in place, by one of three methods that a stored mode
 * selects. RedEyeRecovery copies the source's first three samples into the target and then lets
 * the chosen method work on the target alone. The perceptual method divides by dAveLumi, which
 * RedEyeRecoveryInfo measures and leaves in the setting, so that call has to come first with the
 * same setting object. The darken method measures its own threshold on each run. Pixels lie four
 * samples apart in the order blue, green, red, and the fourth sample is left as it was.
 */
#include "retouch/effect/face/RedEyeRecover.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "imaging/common/RGBColorContext.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/face/FaceSettingFields.h"

namespace {

// The rotation into the ellipse's own frame.
struct EllipseFrame {
  explicit EllipseFrame(const tagRedEyeRecoverySetting& s) : cx(s.nCx), cy(s.nCy) {
    const double dRad = RedEyeAngleRadians(s.fAngle);
    dDegrees = std::fmod(static_cast<double>(s.fAngle), 360.0);
    dSin = std::sin(dRad);
    dCos = std::cos(dRad);
    // A turn of up to 0.001 radian, about 0.057 degree, counts as none, and so does a full 360,
    // which reduces to 0. NaN fails this comparison too, so a non-finite angle leaves the ellipse
    // upright.
    bRotate = std::fabs(dRad) > 0.001;
  }
  // Turns a picture position about the centre, so that Distance can treat the ellipse as upright.
  // At 90 degrees the point (cx + 10, cy) becomes (cx, cy - 10).
  void Map(long long x, long long y, double& u, double& v) const {
    if (!bRotate) {
      u = static_cast<double>(x);
      v = static_cast<double>(y);
      return;
    }
    // Rounded half up, not toward zero: a block of the picture sees the
    // pupil at other coordinates, and must round the frame the same way.
    const double dx = static_cast<double>(x - cx), dy = static_cast<double>(y - cy);
    u = std::floor(cx + dy * dSin + dx * dCos + 0.5);
    v = std::floor(cy + dy * dCos - dx * dSin + 0.5);
  }
  // Gives the squared distance relative to the axes: 1.0 on the edge, but 0.25 halfway out. A zero
  // axis yields infinity or, on the centre line, NaN; callers write !(x <= 1.0) so that NaN counts
  // as outside.
  double Distance(double u, double v, int nA, int nB) const {
    const double du = u - cx, dv = v - cy;
    return du * du / (static_cast<double>(nA) * nA) + dv * dv / (static_cast<double>(nB) * nB);
  }

  // Held in 64 bits so that centre minus or plus a radius cannot overflow.
  long long cx, cy;
  // dDegrees serves the debug messages alone; the mapping uses dSin and dCos.
  double dDegrees = 0, dSin = 0, dCos = 1;
  bool bRotate = false;
};

// The outer ellipse must enclose the inner one. Equal axes pass, and so do zero axes, which
// Distance then turns into an ellipse holding no pixel.
bool AxesValid(const tagRedEyeRecoverySetting& s) {
  return s.nOuterSemiMajor >= s.nSemiMajor && s.nOuterSemiMinor >= s.nSemiMinor && s.nSemiMajor >= 0 &&
         s.nSemiMinor >= 0 && s.nOuterSemiMajor >= 0 && s.nOuterSemiMinor >= 0;
}

// The stride counts PIXEL values, not bytes. Nothing is checked here, so callers clip x and y
// first.
PIXEL* At(const tagPixelBuffer& b, long long x, long long y) {
  return b.pBuffer + y * static_cast<long long>(b.nStride) + x * 4;
}

// Rounds half up for values from zero on, 12.5 to 13 and 12.4 to 12. It does not clamp: the value
// has to fit PIXEL already.
PIXEL Store(double dValue) { return static_cast<PIXEL>(std::trunc(dValue + 0.5)); }

// Every position of the square of half-size nRadius around the centre that
// lies inside the buffer, rows first.
template <class F>
void ForSquare(const tagPixelBuffer& b, long long cx, long long cy, long long nRadius, F&& f) {
  // Clipping the bounds once spares a test per pixel. With cx 3 and radius 5, x runs from 0 to 8;
  // a square wholly outside gives an end below its start, and f is not called.
  const long long y0 = std::max(0LL, cy - nRadius), y1 = std::min<long long>(b.nHeight - 1, cy + nRadius);
  const long long x0 = std::max(0LL, cx - nRadius), x1 = std::min<long long>(b.nWidth - 1, cx + nRadius);
  for (long long y = y0; y <= y1; ++y)
    for (long long x = x0; x <= x1; ++x) f(x, y);
}

// The disc of the darken method: offsets within nRadius + 0.5 of the centre.
template <class F>
void ForDisc(const tagPixelBuffer& b, const tagRedEyeRecoverySetting& s, F&& f) {
  const long long n = s.nSemiMajor;
  // The extra half pixel rounds off the disc's rim. For n = 2 the offset (1, 2) at 2.24 is in and
  // (2, 2) at 2.83 is out. The minor axis and the angle play no part here.
  const double dLimit = n + 0.5;
  for (long long j = -n; j <= n; ++j)
    for (long long i = -n; i <= n; ++i) {
      if (std::sqrt(static_cast<double>(i * i + j * j)) > dLimit) continue;
      const long long x = s.nCx + i, y = s.nCy + j;
      if (x < 0 || y < 0 || x >= b.nWidth || y >= b.nHeight) continue;
      f(At(b, x, y));
    }
}

}  // namespace

// fmod gives what stepping by 360 gives, and turns a non-finite angle into
// NaN instead of a stepping loop that never ends.
double RedEyeAngleRadians(float fAngle) {
  // The sign survives the reduction: 450 becomes 90 and -450 becomes -90.
  return std::fmod(static_cast<double>(fAngle), 360.0) * 3.141592654 / 180.0;
}

// ---------------------------------------------------------------- setting

CRedEyeRecoverySetting::CRedEyeRecoverySetting() {
  eFunctionID = FUNCTION_SET_REDEYERECOVERY;
  nSettingID = kSettingID;
}

CRedEyeRecoverySetting::CRedEyeRecoverySetting(const tagRedEyeRecoverySetting& setting) : CRedEyeRecoverySetting() {
  TakeRecord(*this, setting);
}

CRedEyeRecoverySetting::CRedEyeRecoverySetting(const CRedEyeRecoverySetting* pRedEyeRecoverySetting)
    : CRedEyeRecoverySetting() {
  // A null source ends the constructor here and leaves a default setting with its ids in place.
  _ChkPtrRtnVoid_(pRedEyeRecoverySetting);
  eEffectVersion = pRedEyeRecoverySetting->eEffectVersion;
  CopyValues(*this, *pRedEyeRecoverySetting);
}

CBaseTaskInfo* CRedEyeRecoverySetting::DeepCopy() const { return CopySetting(*this); }

// Null or an object of another class fails the cast and compares unequal.
bool CRedEyeRecoverySetting::IsEqual(const CBaseTaskInfo* pOther) const {
  const auto* p = dynamic_cast<const CRedEyeRecoverySetting*>(pOther);
  return p && p->eFunctionID == eFunctionID && SameValues(*this, *p);
}

HRESULT CRedEyeRecoverySetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  PutRecord(*this, taskInfo.tagRedEyeRecoverySetting);
  return S_OK;
}

// ---------------------------------------------------------------- effect

CRedEyeRecover::CRedEyeRecover() : CBaseEffect(1, 1), m_pColorContext(new CSRGBColorContext(GAMMA_LINEAR)) {}

CRedEyeRecover::~CRedEyeRecover() = default;

// Takes any value; RedEyeRecovery is where an unknown mode turns into E_FAIL.
HRESULT CRedEyeRecover::SetRecoveryMethod(eRecoveryMethod eMethod) {
  m_eRecoveryMethod = eMethod;
  return S_OK;
}

// Tells how far from the centre the luma measurement reads. It must stay in step with the radius
// in m_fnRedEyeAveLumi; the other methods measure nothing beforehand and get 0.
int CRedEyeRecover::GetInnerRadiusSize(const CRedEyeRecoverySetting& setting) const {
  if (m_eRecoveryMethod != RECOVERY_METHOD_PERCEPTUAL) return 0;
  return std::max(setting.m_Setting.nSemiMajor, setting.m_Setting.nSemiMinor);
}

// Does nothing but succeed for the other two methods. The target is checked for null but neither
// read nor written.
HRESULT CRedEyeRecover::RedEyeRecoveryInfo(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                           CRedEyeRecoverySetting& setting) {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  if (m_eRecoveryMethod != RECOVERY_METHOD_PERCEPTUAL) return S_OK;
  return m_fnRedEyeAveLumi(pixelBufferSrc, setting);
}

HRESULT CRedEyeRecover::RedEyeRecovery(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                       CRedEyeRecoverySetting& setting) {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  // Every method addresses four samples per pixel of the target over the
  // source's extent.
  if (pixelBufferSrc.nChannelNumber != 4 || pixelBufferDst.nChannelNumber != 4 ||
      pixelBufferDst.nWidth < pixelBufferSrc.nWidth || pixelBufferDst.nHeight < pixelBufferSrc.nHeight)
    return E_INVALIDARG;
  // Equal pointers mean the caller works in place, and the picture is already where the methods
  // expect it.
  if (pixelBufferSrc.pBuffer != pixelBufferDst.pBuffer) {
    for (long long y = 0; y < pixelBufferSrc.nHeight; ++y)
      for (long long x = 0; x < pixelBufferSrc.nWidth; ++x) std::copy_n(At(pixelBufferSrc, x, y), 3, At(pixelBufferDst, x, y));
  }
  switch (m_eRecoveryMethod) {
    case RECOVERY_METHOD_DARKEN:
      return m_fnRedEyeDarken(pixelBufferDst, setting);
    case RECOVERY_METHOD_PERCEPTUAL:
      return m_fnRedEyePerceptual(pixelBufferDst, setting);
    case RECOVERY_METHOD_GRAY:
      return m_fnGrayRedEye(pixelBufferDst, setting);
  }
  DebugMsg("CRedEyeRecover : RedeyeRecovery incorrect recovery mode \n");
  return E_FAIL;
}

// Fades each pixel of the outer ellipse toward one neutral value N, which takes the colour out:
// fully in the core, along a ramp up to the inner edge, and by 5 percent in the ring beyond.
HRESULT CRedEyeRecover::m_fnGrayRedEye(tagPixelBuffer& pixelBufferDst, CRedEyeRecoverySetting& setting) {
  tagRedEyeRecoverySetting& s = setting.m_Setting;
  if (s.nDarkenLevel < 0 || s.nDarkenLevel > 100) return E_INVALIDARG;
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  if (!AxesValid(s)) {
    DebugMsg("m_fnGrayRedEye incorrect parameters");
    return E_INVALIDARG;
  }
  const EllipseFrame frame(s);
  const double dLevel = s.nDarkenLevel / 100.0;
  DebugMsg("m_fnRedEyeGray m_fnGrayRedEye (%f) nCx(%d) nCy(%d) nMajor(%d) nMinor(%d) nOutMajor(%d) nOutMinor(%d) "
           "fAngle(%f) nDarkenLevel(%f)",
           s.dAveLumi, s.nCx, s.nCy, s.nSemiMajor, s.nSemiMinor, s.nOuterSemiMajor, s.nOuterSemiMinor,
           frame.dDegrees, dLevel);
  // Grows the inner ellipse by half, rounding half up: 5 becomes 8, 4 becomes 6. s refers to the
  // caller's setting, so the grown axes are still there after the call. They may now exceed the
  // outer axes, which is why the outer test below comes first and bounds the painting.
  s.nSemiMajor = static_cast<int>(std::trunc(s.nSemiMajor * 1.5 + 0.5));
  s.nSemiMinor = static_cast<int>(std::trunc(s.nSemiMinor * 1.5 + 0.5));
  const long long nRadius = std::max(s.nOuterSemiMajor, s.nOuterSemiMinor);
  // Runs from 4 at level 0 down to 1 at level 100, so a higher level feeds less red into the
  // luminance and gives a darker N.
  const double k = 5.0 - (3.0 * s.nDarkenLevel / 100.0 + 1.0);
  const double dBoundary = pixelBufferDst.nChannelBoundary;
  ForSquare(pixelBufferDst, frame.cx, frame.cy, nRadius, [&](long long x, long long y) {
    double u, v;
    frame.Map(x, y, u, v);
    if (!(frame.Distance(u, v, s.nOuterSemiMajor, s.nOuterSemiMinor) <= 1.0)) return;
    const double d = frame.Distance(u, v, s.nSemiMajor, s.nSemiMinor);
    PIXEL* p = At(pixelBufferDst, x, y);
    const double B = p[0], G = p[1], R = p[2];
    const double M = std::max(B, G);
    // Replaces red by the point a third of the way from M to R * k. With R 200, G 60, B 40 and k 1
    // this is 140 / 3 + 60, about 106.7; with k 4 it is about 306.7.
    const double rgb[3] = {(R * k - M) / 3.0 + M, G, B};
    double Y = 0;
    m_pColorContext->GetLuminance(rgb, &Y);
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow.
    const double N = std::clamp(0.25 * Y, 0.0, std::max(0.0, dBoundary));
    double o, n;  // weights of the channel and of N
    if (d <= 0.5) {
      o = 0.0;
      n = 1.0;
    } else if (d <= 1.0) {
      // d is a squared ratio, so the ramp starts at about 0.71 of the axis. At d = 0.75 the
      // weights are 0.45 and 0.55: a sample of 200 with N = 20 becomes 90 + 11 = 101.
      o = (d - 0.5) * 2.0 * 0.9;
      n = 1.0 - o;
    } else {
      // A zero inner axis also ends up here, because an infinite or NaN d fails both tests above.
      o = 0.95;
      n = 0.05;
    }
    for (int c = 0; c < 3; ++c) p[c] = Store(p[c] * o + N * n);
  });
  return S_OK;
}

// Pulls luma down and chroma to neutral in YUV, by a weight that falls off toward the edge. It
// relies on dAveLumi from m_fnRedEyeAveLumi and leaves the setting unchanged.
HRESULT CRedEyeRecover::m_fnRedEyePerceptual(tagPixelBuffer& pixelBufferDst, CRedEyeRecoverySetting& setting) {
  const tagRedEyeRecoverySetting& s = setting.m_Setting;
  if (s.nDarkenLevel < 0 || s.nDarkenLevel > 100) return E_INVALIDARG;
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  if (!AxesValid(s)) {
    DebugMsg("m_fnRedEyePerceptual incorrect parameters");
    return E_INVALIDARG;
  }
  const EllipseFrame frame(s);
  // The neutral chroma value, half the sample range; 127.5 for a boundary of 255.
  const double h = pixelBufferDst.nChannelBoundary * 0.5;
  const double l = s.nDarkenLevel / 100.0;
  // For a boundary of 255 this is 204. Pixels with all three colours above it, such as a glint in
  // the pupil, skip the correction and merely pass through the conversion and back.
  const int T = static_cast<int>(std::trunc(pixelBufferDst.nChannelBoundary * 0.8 + 0.5));
  DebugMsg("m_fnRedEyePerceptual dAveLumi (%f) nCx(%d) nCy(%d) nMajor(%d) nMinor(%d) nOutMajor(%d) nOutMinor(%d) "
           "fAngle(%f) nDarkenLevel(%f)",
           s.dAveLumi, s.nCx, s.nCy, s.nSemiMajor, s.nSemiMinor, s.nOuterSemiMajor, s.nOuterSemiMinor,
           frame.dDegrees, l);
  const long long nRadius = std::max(s.nOuterSemiMajor, s.nOuterSemiMinor);
  ForSquare(pixelBufferDst, frame.cx, frame.cy, nRadius, [&](long long x, long long y) {
    double u, v;
    frame.Map(x, y, u, v);
    const double L = frame.Distance(u, v, s.nOuterSemiMajor, s.nOuterSemiMinor);
    if (!(L <= 1.0)) return;
    const double d = frame.Distance(u, v, s.nSemiMajor, s.nSemiMinor);
    PIXEL* p = At(pixelBufferDst, x, y);
    const double rgb[3] = {static_cast<double>(p[2]), static_cast<double>(p[1]), static_cast<double>(p[0])};
    double yuv[3];
    m_pColorContext->ConvertToYUV(rgb, yuv, h);
    if (!(p[2] > T && p[1] > T && p[0] > T)) {
      // Level 100 gives 0.9 throughout the inner ellipse, while level 0 fades from 0.9 at the
      // centre to 0 at its edge. At d = 0.5 and level 50 the weight is (0.25 + 0.5) * 0.9 = 0.675.
      // The ring gets at most 0.1, reaching 0 at the outer edge.
      const double P = d <= 1.0 ? ((1.0 - d) * (1.0 - l) + l) * 0.9 : (1.0 - L) * 0.1;
      const double w = std::max(0.0, P);
      // With an average of 100, w = 0.675 and luma 80 the result is 26 + 0.19. An average of zero
      // cannot be divided by, so the inner ellipse goes to black and the ring keeps its luma.
      if (s.dAveLumi != 0.0)
        yuv[0] = (1.0 - w) * yuv[0] + (11.523 / s.dAveLumi + 0.167) * w;
      else if (d <= 1.0)
        yuv[0] = 0.0;
      // Shrinks the offset from neutral: 187.5 with h 127.5 and w 0.675 becomes 147.
      yuv[1] = (yuv[1] - h) * (1.0 - w) + h;
      yuv[2] = (yuv[2] - h) * (1.0 - w) + h;
    }
    double out[3];
    m_pColorContext->ConvertFromYUV(yuv, out, h);
    p[0] = Store(out[2]);
    p[1] = Store(out[1]);
    p[2] = Store(out[0]);
  });
  return S_OK;
}

// Averages the luma over the inner ellipse and stores it in the setting for m_fnRedEyePerceptual.
HRESULT CRedEyeRecover::m_fnRedEyeAveLumi(const tagPixelBuffer& pixelBuffer, CRedEyeRecoverySetting& setting) {
  _ChkPtrRtn_(pixelBuffer.pBuffer);
  tagRedEyeRecoverySetting& s = setting.m_Setting;
  if (!AxesValid(s)) {
    DebugMsg("m_fnRedEyePerceptual incorrect parameters");
    return E_INVALIDARG;
  }
  const EllipseFrame frame(s);
  const long long r = m_eRecoveryMethod == RECOVERY_METHOD_PERCEPTUAL ? std::max(s.nSemiMajor, s.nSemiMinor) : 0;
  const double h = pixelBuffer.nChannelBoundary * 0.5;
  double dLumiSum = 0;
  int nLumiCount = 0;
  ForSquare(pixelBuffer, frame.cx, frame.cy, r, [&](long long x, long long y) {
    double u, v;
    frame.Map(x, y, u, v);
    if (!(frame.Distance(u, v, s.nOuterSemiMajor, s.nOuterSemiMinor) <= 1.0)) return;
    if (!(frame.Distance(u, v, s.nSemiMajor, s.nSemiMinor) <= 1.0)) return;
    const PIXEL* p = At(pixelBuffer, x, y);
    const double rgb[3] = {static_cast<double>(p[2]), static_cast<double>(p[1]), static_cast<double>(p[0])};
    double yuv[3];
    m_pColorContext->ConvertToYUV(rgb, yuv, h);
    dLumiSum += yuv[0];
    ++nLumiCount;
  });
  // With no pixel counted, as for an eye off the picture or a zero inner axis, the earlier
  // dAveLumi stays.
  if (nLumiCount > 0) s.dAveLumi = dLumiSum / nLumiCount;
  DebugMsg("m_fnRedEyeAveLumi dAveLumi(%f) dLumiSum(%f) nLumiCount(%d)", s.dAveLumi, dLumiSum, nLumiCount);
  return S_OK;
}

HRESULT CRedEyeRecover::m_fnRedEyeDarken(tagPixelBuffer& pixelBufferDst, CRedEyeRecoverySetting& setting) {
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  tagRedEyeRecoverySetting& s = setting.m_Setting;
  if (s.nSemiMajor == 0) {
    DebugMsg("Redeye_Darken do nothing \n");
    return S_OK;
  }
  DebugMsg("Redeye_Darken DarkenLevel ( %d )\n", s.nDarkenLevel);
  // Has to run before the next line, which reads the dThreshold and dStepunit it stores.
  m_fnRedEyeDistr(pixelBufferDst, setting);
  // Each level scales the threshold by the same factor: 8 with a step of 2 and level 3 gives 8 *
  // 0.75^3 = 3.375. A zero dThreshold with a level above 0 makes t NaN, and the test below then
  // leaves each pixel alone.
  const double t = s.dThreshold * std::pow((s.dThreshold - s.dStepunit) / s.dThreshold, s.nDarkenLevel);
  DebugMsg("Redeye_Darken Threshold ( %f )\n", t);
  const double dBoundary = std::max(0, pixelBufferDst.nChannelBoundary);
  ForDisc(pixelBufferDst, s, [&](PIXEL* p) {
    if (!(RedEyeRedness(p[0], p[1], p[2]) > t)) return;
    // An odd number of steps below a threshold under one step turns t
    // negative; the red sample stays within the sample range.
    const double dRed = std::trunc((0.65 * p[1] + 0.1 * p[0] + 1.0) * t / (25.0 - 0.25 * t));
    p[2] = static_cast<PIXEL>(std::clamp(dRed, 0.0, dBoundary));
  });
  return S_OK;
}

// Sorts the redness of the disc into 20 bins and takes the lower edge of the bin that holds the
// median as the threshold.
HRESULT CRedEyeRecover::m_fnRedEyeDistr(const tagPixelBuffer& pixelBuffer, CRedEyeRecoverySetting& setting) {
  tagRedEyeRecoverySetting& s = setting.m_Setting;
  double dMin = 100.0, dMax = 0.0;
  ForDisc(pixelBuffer, s, [&](const PIXEL* p) {
    const double m = RedEyeRedness(p[0], p[1], p[2]);
    dMin = std::min(dMin, m);
    dMax = std::max(dMax, m);
  });
  // Dividing by 19.99 rather than 20 puts the largest value at 19.99, inside bin 19.
  const double dStep = (dMax - dMin) / 19.99;
  long long nBins[20] = {};
  long long n = 0;
  ForDisc(pixelBuffer, s, [&](const PIXEL* p) {
    int nBin = 0;
    // A step of zero means equal redness throughout; everything then goes into bin 0 without a
    // division.
    if (dStep != 0.0) nBin = std::clamp(static_cast<int>((RedEyeRedness(p[0], p[1], p[2]) - dMin) / dStep), 0, 19);
    ++nBins[nBin];
    ++n;
  });
  const long long nHalf = static_cast<long long>(n * 0.5);
  int i = 20;
  long long nRunning = 0;
  for (int b = 0; b < 20; ++b) {
    nRunning += nBins[b];
    // Bins of 4, 3 and 3 have half 5 and running sums 4 and 7, so i is 1. A disc with at least one
    // pixel always stops here; i stays 20 for an empty one.
    if (nRunning > nHalf) {
      i = b;
      break;
    }
  }
  s.dThreshold = i * dStep + dMin;
  s.dStepunit = dStep;
  return S_OK;
}

bool CRedEyeRecover::Overlap(const tagPixelBuffer& picture, const CRedEyeRecoverySetting& setting) const {
  const tagRedEyeRecoverySetting& s = setting.m_Setting;
  const long long R = std::max(s.nOuterSemiMajor, s.nOuterSemiMinor);
  const long long cx = s.nCx, cy = s.nCy;
  // Cheap rejection by the bounding square, before the scan that stops at the first pixel inside
  // the turned ellipse.
  if (cy + R < 0 || picture.nHeight - 1 < cy - R || cx + R < 0 || picture.nWidth - 1 < cx - R) return false;
  const EllipseFrame frame(s);
  for (long long y = cy - R; y <= cy + R; ++y)
    for (long long x = cx - R; x <= cx + R; ++x) {
      if (!(y > 0 && y < picture.nHeight && x > 0 && x < picture.nWidth)) continue;
      double u, v;
      frame.Map(x, y, u, v);
      if (frame.Distance(u, v, s.nOuterSemiMajor, s.nOuterSemiMinor) <= 1.0) return true;
    }
  return false;
}
