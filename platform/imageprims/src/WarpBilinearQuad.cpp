// Bilinear quadrangle warps of interleaved 8-bit images. Each destination
// pixel is taken back to its (u, v) parameters in the destination
// quadrangle (the root of a quadratic) and forward through the source one.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/ImagePrimitives.h"

namespace {
namespace quadwarp {

struct Vec {
  double x, y;
};

// The 2-D cross product in Cross is zero for parallel vectors, and InverseBilinear uses that to
// remove u from its equation.
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
double Cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }

// Parameters slightly outside [0, 1] count as on the edge: pixel centres on
// an edge of the quadrangle then belong to it despite rounding.
constexpr double kEdge = 1e-9;

// A NaN fails both comparisons, so it counts as outside.
bool Inside01(double t) { return t >= -kEdge && t <= 1.0 + kEdge; }

// u of p = a + u e + v f + u v g for a known v, from the better-conditioned
// coordinate.
bool SolveU(Vec h, Vec e, Vec f, Vec g, double v, double& u) {
  // From h - v f = u (e + v g), either coordinate gives u. Dividing by the larger component keeps
  // rounding error small, and if both are zero no u can be found. u is written even when the
  // result is false.
  const double dx = e.x + v * g.x, dy = e.y + v * g.y;
  if (std::fabs(dx) >= std::fabs(dy)) {
    if (dx == 0.0) return false;
    u = (h.x - v * f.x) / dx;
  } else {
    u = (h.y - v * f.y) / dy;
  }
  return Inside01(u);
}

// (u, v) in [0, 1] x [0, 1] with p = (1-u)(1-v) q0 + u(1-v) q1 + uv q2 + (1-u)v q3.
bool InverseBilinear(const Vec q[4], Vec p, double& u, double& v) {
  // g is zero for a parallelogram, which leaves a linear equation in v. With corners (0,0), (4,0),
  // (4,2), (0,2) and p = (1,1), k2 = 0, k1 = 8 and k0 = -4, so v = 0.5 and then u = 1/4.
  const Vec e = q[1] - q[0], f = q[3] - q[0], h = p - q[0];
  const Vec g = {q[0].x - q[1].x + q[2].x - q[3].x, q[0].y - q[1].y + q[2].y - q[3].y};
  // (h - v f) x (e + v g) = 0.
  const double k2 = Cross(g, f), k1 = Cross(e, f) + Cross(h, g), k0 = Cross(h, e);
  const double scale = std::fabs(k1) + std::fabs(k0) + std::fabs(k2);
  if (scale == 0.0) return false;
  // The test is relative to the size of the coefficients, so it does not depend on the
  // quadrangle's scale. Dividing by a k2 this small would ruin the roots below.
  if (std::fabs(k2) <= 1e-12 * scale) {
    if (k1 == 0.0) return false;
    v = -k0 / k1;
    return Inside01(v) && SolveU(h, e, f, g, v, u);
  }
  // A negative discriminant means that no real v reaches p.
  double w = k1 * k1 - 4.0 * k0 * k2;
  if (w < 0.0) return false;
  w = std::sqrt(w);
  // The root without cancellation, then the other by Vieta.
  const double t = -0.5 * (k1 + std::copysign(w, k1));
  // For k2 = 1, k1 = -3, k0 = 2, t is 2 and the roots are 2 and 1. t is zero when k1 and w both
  // are, and then the double root is 0.
  const double roots[2] = {t / k2, t != 0.0 ? k0 / t : t / k2};
  // In a folded quadrangle both roots may fit; the first in this order wins.
  for (double r : roots)
    if (Inside01(r) && SolveU(h, e, f, g, r, u)) {
      v = r;
      return true;
    }
  return false;
}

// pSrc and pDst point at the image origins, not at the rectangles' corners. Destination pixels
// outside dstQuad, or whose source position falls outside the clipped srcRoi, keep their old
// values.
IppStatus WarpQuad(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, const double srcQuad[4][2],
                   Ipp8u* pDst, int dstStep, IppiRect dstRoi, const double dstQuad[4][2], int interpolation,
                   int channels) {
  if (!pSrc || !pDst || !srcQuad || !dstQuad) return ippStsNullPtrErr;
  if (srcSize.width < 1 || srcSize.height < 1 || srcRoi.width < 1 || srcRoi.height < 1 || dstRoi.width < 1 ||
      dstRoi.height < 1)
    return ippStsSizeErr;
  if (dstRoi.x < 0 || dstRoi.y < 0) return ippStsRectErr;
  if (srcStep < int64_t{srcSize.width} * channels || dstStep < (int64_t{dstRoi.x} + dstRoi.width) * channels)
    return ippStsStepErr;
  if (interpolation != IPPI_INTER_NN && interpolation != IPPI_INTER_LINEAR) return ippStsInterpolationErr;
  Vec s[4], d[4];
  for (int i = 0; i < 4; ++i) {
    s[i] = {srcQuad[i][0], srcQuad[i][1]};
    d[i] = {dstQuad[i][0], dstQuad[i][1]};
    if (!std::isfinite(s[i].x) || !std::isfinite(s[i].y) || !std::isfinite(d[i].x) || !std::isfinite(d[i].y))
      return ippStsCoeffErr;
  }
  // The bounds are inclusive: srcRoi.x = -2 and width 10 on an image 6 wide give x0 = 0 and x1 =
  // 5.
  const int64_t x0 = std::max(srcRoi.x, 0), y0 = std::max(srcRoi.y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t{srcRoi.x} + srcRoi.width, srcSize.width) - 1;
  const int64_t y1 = std::min<int64_t>(int64_t{srcRoi.y} + srcRoi.height, srcSize.height) - 1;
  if (x1 < x0 || y1 < y0) return ippStsNoOperation;
  const auto at = [&](int64_t x, int64_t y) { return pSrc + y * srcStep + x * channels; };

  for (int64_t Y = dstRoi.y; Y < int64_t{dstRoi.y} + dstRoi.height; ++Y) {
    Ipp8u* row = pDst + Y * dstStep;
    for (int64_t X = dstRoi.x; X < int64_t{dstRoi.x} + dstRoi.width; ++X) {
      double u = 0, v = 0;
      if (!InverseBilinear(d, Vec{double(X), double(Y)}, u, v)) continue;
      // Takes off the kEdge slack, so the four corner weights are never negative and sum to 1.
      u = std::clamp(u, 0.0, 1.0);
      v = std::clamp(v, 0.0, 1.0);
      const double a = (1 - u) * (1 - v), b = u * (1 - v), c = u * v, e = (1 - u) * v;
      const double sx = a * s[0].x + b * s[1].x + c * s[2].x + e * s[3].x;
      const double sy = a * s[0].y + b * s[1].y + c * s[2].y + e * s[3].y;
      // Written as a negated conjunction so that a NaN position is skipped too.
      if (!(sx >= x0 - kEdge && sx <= x1 + kEdge && sy >= y0 - kEdge && sy <= y1 + kEdge)) continue;
      Ipp8u* out = row + X * channels;
      if (interpolation == IPPI_INTER_NN) {
        // Halves round up, so 2.5 takes pixel 3.
        const int64_t nx = std::clamp<int64_t>(int64_t(std::floor(sx + 0.5)), x0, x1);
        const int64_t ny = std::clamp<int64_t>(int64_t(std::floor(sy + 0.5)), y0, y1);
        std::copy(at(nx, ny), at(nx, ny) + channels, out);
        continue;
      }
      // Within the slack sx may lie just below x0, where floor gives x0 - 1; the clamp prevents a
      // read outside the rectangle.
      const int64_t ix = std::clamp<int64_t>(int64_t(std::floor(sx)), x0, x1);
      const int64_t iy = std::clamp<int64_t>(int64_t(std::floor(sy)), y0, y1);
      const double fx = std::clamp(sx - double(ix), 0.0, 1.0), fy = std::clamp(sy - double(iy), 0.0, 1.0);
      // On the last column or row the neighbour is the pixel itself, so nothing past the rectangle
      // is read.
      const int64_t jx = std::min(ix + 1, x1), jy = std::min(iy + 1, y1);
      const Ipp8u *p00 = at(ix, iy), *p10 = at(jx, iy), *p01 = at(ix, jy), *p11 = at(jx, jy);
      for (int k = 0; k < channels; ++k) {
        const double top = p00[k] + fx * (p10[k] - p00[k]);
        const double bottom = p01[k] + fx * (p11[k] - p01[k]);
        const double value = top + fy * (bottom - top);
        // Samples 10, 20 above 30, 40 with fx = 0.25 and fy = 0.5 give 12.5 and 32.5, then 22.5,
        // stored as 23.
        out[k] = Ipp8u(std::clamp(std::floor(value + 0.5), 0.0, 255.0));
      }
    }
  }
  return ippStsNoErr;
}

}  // namespace quadwarp
}  // namespace

using quadwarp::WarpQuad;

IppStatus ippiWarpBilinearQuad_8u_C1R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi,
                                      const double srcQuad[4][2], Ipp8u* pDst, int dstStep, IppiRect dstRoi,
                                      const double dstQuad[4][2], int interpolation) {
  return WarpQuad(pSrc, srcSize, srcStep, srcRoi, srcQuad, pDst, dstStep, dstRoi, dstQuad, interpolation, 1);
}

IppStatus ippiWarpBilinearQuad_8u_C3R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi,
                                      const double srcQuad[4][2], Ipp8u* pDst, int dstStep, IppiRect dstRoi,
                                      const double dstQuad[4][2], int interpolation) {
  return WarpQuad(pSrc, srcSize, srcStep, srcRoi, srcQuad, pDst, dstStep, dstRoi, dstQuad, interpolation, 3);
}

// The fourth channel is interpolated like the others, with no weighting by alpha.
IppStatus ippiWarpBilinearQuad_8u_C4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi,
                                      const double srcQuad[4][2], Ipp8u* pDst, int dstStep, IppiRect dstRoi,
                                      const double dstQuad[4][2], int interpolation) {
  return WarpQuad(pSrc, srcSize, srcStep, srcRoi, srcQuad, pDst, dstStep, dstRoi, dstQuad, interpolation, 4);
}
