/*
 * Warps a byte mask by working out, for each output pixel, the input position it is taken from and
 * copying the nearest byte there. TransformMask checks the buffers; m_fnTransformMask then
 * prepares the radial coefficients and matrices once through m_fnGetWarpInfo and asks
 * m_fnGetReferencePoint for each pixel. The backward and forward chains run the radial and
 * perspective steps in opposite orders. The prepared values live in the object and are rewritten
 * by later warps, so one object must not serve two warps at the same time.
 */
#include "MaskLensCorrect.h"

#include <cmath>

#include "platform/ImagePrimitives.h"
#include "ModuleLog.h"

namespace selkit {

namespace {

// 0.35 degrees a unit of the vertical and horizontal settings.
constexpr double kPerspectiveRadiansPerUnit = 0.006108652382777778;
// The radial coefficient a unit of the distortion setting.
constexpr double kDistortionPerUnit = 0.0016;

// Homogeneous mapping with a divide by g. x and y come by value, so a caller may pass the same
// variables as input and result. A g of 0 gives infinity or NaN, which the bounds test in
// m_fnTransformMask turns into an unselected pixel.
void Project(const double m[9], double x, double y, double& px, double& py) {
  const double g = m[6] * x + m[7] * y + m[8];
  px = (m[0] * x + m[1] * y + m[2]) / g;
  py = (m[3] * x + m[4] * y + m[5]) / g;
}

}  // namespace

// The first-row cofactors serve both the determinant and the first column of N. M and N must be
// different arrays, since N[0] is written before M[0] is last read. On failure N is left
// untouched.
HRESULT MaskLensCorrect::InvertMatrix(const double M[9], double N[9]) {
  const double c00 = M[4] * M[8] - M[5] * M[7], c01 = M[5] * M[6] - M[3] * M[8], c02 = M[3] * M[7] - M[4] * M[6];
  const double det = M[0] * c00 + M[1] * c01 + M[2] * c02;
  if (det == 0) {
    dprintf(" Inverse matrix doesn't exist.");
    return E_FAIL;
  }
  N[0] = c00 / det;
  N[1] = (M[2] * M[7] - M[1] * M[8]) / det;
  N[2] = (M[1] * M[5] - M[2] * M[4]) / det;
  N[3] = c01 / det;
  N[4] = (M[0] * M[8] - M[2] * M[6]) / det;
  N[5] = (M[2] * M[3] - M[0] * M[5]) / det;
  N[6] = c02 / det;
  N[7] = (M[1] * M[6] - M[0] * M[7]) / det;
  N[8] = (M[0] * M[4] - M[1] * M[3]) / det;
  return S_OK;
}

// Tilts a half-size rectangle centred on the origin in 3D, projects it back to the picture plane,
// and takes the transform from the upright rectangle to that quad. For 101 x 101 and nVertical 100
// (35 degrees), the top corners go from x = -25 and 25 to about -19.4 and 19.4, the bottom ones to
// about -35.1 and 35.1.
HRESULT MaskLensCorrect::m_fnGetProjectMatrix(int nWidth, int nHeight, int nVertical, int nHorizontal) {
  const double cx = (nWidth - 1) * 0.5, cy = (nHeight - 1) * 0.5;
  double corner[4][3] = {{-cx / 2, -cy / 2, 0}, {cx / 2, -cy / 2, 0}, {cx / 2, cy / 2, 0}, {-cx / 2, cy / 2, 0}};
  if (nVertical != 0) {
    const double s = std::sin(nVertical * kPerspectiveRadiansPerUnit), c = std::cos(nVertical * kPerspectiveRadiansPerUnit);
    for (auto& p : corner) {
      p[2] = p[1] * s;
      p[1] = p[1] * c;
    }
  }
  // Runs after the vertical tilt and turns the depth that tilt left in p[2], so swapping the two
  // blocks changes the result when both settings are used. The old x is kept because p[0] is
  // overwritten before p[2] needs it.
  if (nHorizontal != 0) {
    const double s = std::sin(nHorizontal * kPerspectiveRadiansPerUnit),
                 c = std::cos(nHorizontal * kPerspectiveRadiansPerUnit);
    for (auto& p : corner) {
      const double x = p[0];
      p[0] = x * c + p[2] * s;
      p[2] = p[2] * c - x * s;
    }
  }
  // The viewing distance is half the longer side, in whole pixels: 50 for 101 x 101.
  const int nFocus = nHeight < nWidth ? nWidth / 2 : nHeight / 2;
  const double D = nFocus;
  double quad[4][2];
  for (int i = 0; i < 4; ++i) {
    quad[i][0] = corner[i][0] * D / (D - corner[i][2]) + cx;
    quad[i][1] = corner[i][1] * D / (D - corner[i][2]) + cy;
  }
  const IppiRect source = {nWidth / 4, nHeight / 4, nWidth / 2, nHeight / 2};
  double M[3][3];
  const IppStatus status = ippiGetPerspectiveTransform(source, quad, M);
  if (status != ippStsNoErr) {
    dprintf(" GetPerspectiveTransform failed. (error %d)", int(status));
    dprintf(" dQuad2D = (%+.6f, %+.6f), (%+.6f, %+.6f), (%+.6f, %+.6f), (%+.6f, %+.6f)", quad[0][0], quad[0][1],
            quad[1][0], quad[1][1], quad[2][0], quad[2][1], quad[3][0], quad[3][1]);
    dprintf(" FocusDistance = %d, dQuad3D = (%+.6f, %+.6f, %+.6f, %+.6f)", nFocus, corner[0][2], corner[1][2],
            corner[2][2], corner[3][2]);
    return E_FAIL;
  }
  // Built in locals and copied to the members once both matrices exist, so a failure never leaves
  // a new forward matrix beside an old inverse.
  double forward[9], inverse[9];
  for (int i = 0; i < 9; ++i) forward[i] = M[i / 3][i % 3];
  if (InvertMatrix(forward, inverse) != S_OK) return E_FAIL;
  for (int i = 0; i < 9; ++i) {
    m_dForward[i] = forward[i];
    m_dInverse[i] = inverse[i];
  }
  return S_OK;
}

void MaskLensCorrect::m_fnGetWarpInfo(int nWidth, int nHeight, double cx, double cy,
                                      const tagLensCorrectSetting& setting, bool& bRadial, bool& bPerspective) {
  bRadial = bPerspective = false;
  if (setting.nDistortion != 0) {
    m_dR = std::sqrt(cx * cx + cy * cy);
    // Equal a, b and c with d = 1 + 3kn make s(1) = 1, which keeps the corners in place. A
    // distortion of 100 gives a = b = c = -0.16 and d = 1.48: radius 0.5 is scaled by 1.34 to
    // 0.67.
    m_dA = m_dB = m_dC = -kDistortionPerUnit * setting.nDistortion;
    m_dD = 1 + 3 * kDistortionPerUnit * setting.nDistortion;
    // A 1 x 1 mask has radius 0, and the radial step would divide by it.
    bRadial = m_dR > 0;
  }
  if (setting.nVertical != 0 || setting.nHorizontal != 0)
    bPerspective = m_fnGetProjectMatrix(nWidth, nHeight, setting.nVertical, setting.nHorizontal) == S_OK;
}

void MaskLensCorrect::m_fnRadialWarp_Backward(const RadialSetting& k, double cx, double cy, double& x, double& y) {
  const double u = (x - cx) / k.R, v = (y - cy) / k.R, q = u * u + v * v;
  // The centre needs no scaling. The slack above 1 keeps corner pixels in when rounding lifts them
  // just past the radius. Points the perspective threw further out, and NaN, stay as they are.
  if (!(q > 0 && q < 1.000001)) return;
  const double r = std::sqrt(q);
  const double s = k.a * r * r * r + k.b * r * r + k.c * r + k.d;
  x = cx + (x - cx) * s;
  y = cy + (y - cy) * s;
}

// Solves a rho^4 + b rho^3 + c rho^2 + d rho = r for the radius rho that the backward warp would
// carry to r. k.a must not be 0, which holds because m_fnGetWarpInfo turns the radial step on for
// a non-zero distortion alone. Where no usable root exists, the point stays put.
void MaskLensCorrect::m_fnRadialWarp_Forward(const RadialSetting& k, bool bNegative, double cx, double cy, double& x,
                                             double& y) {
  const double u = (x - cx) / k.R, v = (y - cy) / k.R, r = std::sqrt(u * u + v * v);
  if (!(r > 0 && r <= 1)) return;
  const double p = k.b / k.a, t = k.c / k.a;
  // Substituting rho = z - p / 4 removes the cubic term and leaves z^4 + alpha z^2 + beta z +
  // gamma = 0.
  const double alpha = -0.375 * p * p + t;
  const double gamma = 0.0625 * p * p * t - 0.01171875 * p * p * p * p - r / k.a - 0.25 * p * k.d / k.a;
  const double beta = 0.125 * p * p * p + k.d / k.a - 0.5 * p * t;
  const double P = -alpha * alpha / 12 - gamma;
  const double Q = alpha * gamma / 3 - alpha * alpha * alpha / 108 - beta * beta / 8;
  // std::pow of a negative base with a fractional power gives NaN: no root.
  const double U = std::pow(std::sqrt(P * P * P / 27 + Q * Q / 4) - Q / 2, 1.0 / 3.0);
  // The separate case for U == 0 avoids dividing by U.
  const double yr = U == 0 ? -5 * alpha / 6 + U - std::pow(Q, 1.0 / 3.0) : -5 * alpha / 6 + U - P / (3 * U);
  // W is a divisor below, so its square must be strictly positive; a NaN from the cube root ends
  // here too.
  if (!std::isfinite(yr) || !(alpha + 2 * yr > 0)) return;
  const double W = std::sqrt(alpha + 2 * yr);
  const double o = -0.25 * p;
  const double e1 = 3 * alpha + 2 * yr + 2 * beta / W, e2 = 3 * alpha + 2 * yr - 2 * beta / W;
  double rho = r;
  // Keeps a root on the expected side of r; a later match replaces an earlier one. For distortion
  // 100 and r = 0.67 the real roots are about 0.5 and 1.42, and 0.5 is taken because it does not
  // exceed r.
  auto consider = [&](double candidate) {
    if (candidate >= 0 && (bNegative ? candidate >= r : candidate <= r)) rho = candidate;
  };
  if (e1 < 0) {
    consider((W - std::sqrt(-e1)) / 2 + o);
    consider((W + std::sqrt(-e1)) / 2 + o);
  }
  if (e2 < 0) {
    consider((-W - std::sqrt(-e2)) / 2 + o);
    consider((std::sqrt(-e2) - W) / 2 + o);
  }
  x = cx + (x - cx) * rho / r;
  y = cy + (y - cy) * rho / r;
}

void MaskLensCorrect::m_fnGetReferencePoint_Backward(double x, double y, double cx, double cy, bool bRadial,
                                                     bool bPerspective, double& sx, double& sy) const {
  sx = x;
  sy = y;
  // Perspective is undone before the radial step, mirroring the forward chain, which applies the
  // radial step first. Changing the order in one of them stops the two from being inverses.
  if (bPerspective) Project(m_dInverse, x, y, sx, sy);
  if (bRadial) m_fnRadialWarp_Backward(Radial(), cx, cy, sx, sy);
}

void MaskLensCorrect::m_fnGetReferencePoint_Forward(double x, double y, double cx, double cy, bool bNegative,
                                                    bool bRadial, bool bPerspective, double& sx, double& sy) const {
  sx = x;
  sy = y;
  if (bRadial) m_fnRadialWarp_Forward(Radial(), bNegative, cx, cy, sx, sy);
  if (bPerspective) Project(m_dForward, sx, sy, sx, sy);
}

void MaskLensCorrect::m_fnGetReferencePoint(double x, double y, double cx, double cy, int32_t nWarpStyle,
                                            bool bNegative, bool bRadial, bool bPerspective, double& sx,
                                            double& sy) const {
  if (nWarpStyle == 1)
    m_fnGetReferencePoint_Forward(x, y, cx, cy, bNegative, bRadial, bPerspective, sx, sy);
  else
    m_fnGetReferencePoint_Backward(x, y, cx, cy, bRadial, bPerspective, sx, sy);
}

// Writes the input's width and height into the output and leaves the rest of it alone. The two
// buffers must not overlap, as source positions can lie anywhere in the input, including rows
// already written.
void MaskLensCorrect::m_fnTransformMask(const tagSelectData& in, const tagLensCorrectSetting& setting,
                                        int32_t nWarpStyle, const tagSelectData& out) {
  const int64_t w = in.nWidth, h = in.nHeight, stride = in.nStride;
  const double cx = (w + 1) * 0.5 - 1, cy = (h + 1) * 0.5 - 1;
  bool bRadial = false, bPerspective = false;
  m_fnGetWarpInfo(in.nWidth, in.nHeight, cx, cy, setting, bRadial, bPerspective);
  const bool bNegative = setting.nDistortion < 0;
  for (int64_t y = 0; y < h; ++y) {
    unsigned char* pOut = out.pBuffer + y * out.nStride;
    for (int64_t x = 0; x < w; ++x) {
      double sx = 0, sy = 0;
      m_fnGetReferencePoint(double(x), double(y), cx, cy, nWarpStyle, bNegative, bRadial, bPerspective, sx, sy);
      // A source point off the mask, left and right as above and below, is
      // unselected: its offset alone would land in a neighbouring row.
      const double col = std::trunc(sx + 0.5), row = std::trunc(sy + 0.5);
      // Tested while still double, before the conversion to int64_t, which is undefined for NaN or
      // huge values. Bytes are copied without blending, so sx = 2.5 takes column 3 whole.
      const bool bInside = col >= 0 && col < double(w) && row >= 0 && row < double(h);  // false for NaN
      pOut[x] = bInside ? in.pBuffer[int64_t(row) * stride + int64_t(col)] : 0;
    }
  }
}

// The output must be at least as large as the input; SelectionMaskOperation checks that before
// calling.
HRESULT MaskLensCorrect::TransformMask(const tagSelectData& inputMask, const tagLensCorrectSetting& setting,
                                       int32_t nWarpStyle, const tagSelectData& outputMask) {
  if (!inputMask.pBuffer) {
    PrintNullPointer("inputMask.pBuffer");
    return E_POINTER;
  }
  if (!outputMask.pBuffer) {
    PrintNullPointer("outputMask.pBuffer");
    return E_POINTER;
  }
  m_fnTransformMask(inputMask, setting, nWarpStyle, outputMask);
  return S_OK;
}

}  // namespace selkit
