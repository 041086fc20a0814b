/*
 * Reads an image at fractional positions with bilinear, cubic and Lanczos kernels. The bilinear
 * samplers split a coordinate into an integer part and an 8-bit fraction and sum in integers,
 * while the cubic ones work in float and hand positions too near the border to their bilinear
 * counterpart. Positions outside the image are not errors: depending on the sampler, they yield a
 * fixed value, the nearest edge or an untouched output, with S_OK. The spline functions at the end
 * are also the scalar reference for the SSE4.1 lanes.
 */
#include "retouch/common/ImageInterpolation.h"

#include <algorithm>
#include <cmath>

#include "InterpolationDetail.h"
#include "imaging/common/RetouchAssert.h"

namespace {

// Clamping comes before the 0.5 is added, so the largest value becomes 65535.5 and still truncates
// to 65535 instead of wrapping to 0.
inline PIXEL RoundClamped(float v) { return PIXEL(std::min(std::max(v, 0.0f), 65535.0f) + 0.5f); }

template <typename Coord>
HRESULT BilinearSample(const PIXEL* pSrc, int nWidth, int nHeight, int nStep, int nStride, Coord x,
                       Coord y, PIXEL* pDst) {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  if (!vxinterp::Inside(x, y, nWidth, nHeight)) {
    *pDst = 0x8000;
    return S_OK;
  }
  // The sum is scaled by 65536 and the shift drops the rest. Halfway between 100 and 200 the
  // fraction is 128, the sum (100 * 128 + 200 * 128) * 256 = 9830400, and the sample 150.
  const vxinterp::Split sx = vxinterp::SplitCoord(x), sy = vxinterp::SplitCoord(y);
  const vxinterp::Quad q = vxinterp::QuadAt(sx.i, sy.i, nWidth, nHeight, nStep, nStride);
  *pDst = PIXEL(vxinterp::BilinearSum(pSrc, q, sx.f, sy.f) >> 16);
  return S_OK;
}

// The horizontal pass over four rows, then the vertical one, in float.
template <typename Coord>
float BicubicValue(const PIXEL* pSrc, int64_t step, int64_t stride, Coord x, Coord y,
                   float fTension) {
  // The position must lie in the cubic domain: the taps run from ix - 1 to ix + 2 and likewise in
  // y, with no bounds check here. Since x and y are at least 1, truncation equals the floor.
  const int ix = int(x), iy = int(y);
  const float tx = float(x - Coord(ix)), ty = float(y - Coord(iy));
  float rows[4];
  for (int r = 0; r < 4; ++r) {
    const PIXEL* p = pSrc + int64_t(iy - 1 + r) * stride + int64_t(ix - 1) * step;
    rows[r] = CardinalInterpolate(p[0], p[step], p[2 * step], p[3 * step], tx, fTension);
  }
  return CardinalInterpolate(rows[0], rows[1], rows[2], rows[3], ty, fTension);
}

template <typename Coord>
HRESULT BicubicSample(const PIXEL* pSrc, int nWidth, int nHeight, int nStep, int nStride, Coord x,
                      Coord y, PIXEL* pDst, float fTension) {
  if (!vxinterp::InCubicDomain(x, y, nWidth, nHeight))
    return Bilinear(pSrc, nWidth, nHeight, nStep, nStride, x, y, pDst);
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  *pDst = RoundClamped(BicubicValue(pSrc, nStep, nStride, x, y, fTension));
  return S_OK;
}

}  // namespace

HRESULT Bilinear_BGRA16b(const PIXEL* pSrc, int nWidth, int nHeight, int nStride, double x,
                         double y, PIXEL* pDst) {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  // An empty image has no edge to clamp to: nWidth - 1 would be -1. The output stays as it was.
  if (nWidth <= 0 || nHeight <= 0) return S_OK;
  // Callers keep the position inside; anything else reads the nearest edge
  // rather than memory outside the image.
  x = std::min(x >= 0 ? x : 0.0, double(nWidth - 1));
  y = std::min(y >= 0 ? y : 0.0, double(nHeight - 1));
  const vxinterp::Split sx = vxinterp::SplitCoord(x), sy = vxinterp::SplitCoord(y);
  const vxinterp::Quad q = vxinterp::QuadAt(sx.i, sy.i, nWidth, nHeight, 4, nStride);
  for (int c = 0; c < 3; ++c) pDst[c] = PIXEL(vxinterp::BilinearSum(pSrc + c, q, sx.f, sy.f) >> 16);
  return S_OK;
}

HRESULT Bicubic_BGRA16b(const PIXEL* pSrc, int nWidth, int nHeight, int nStride, double x,
                        double y, PIXEL* pDst, float fTension) {
  if (!vxinterp::InCubicDomain(x, y, nWidth, nHeight))
    return Bilinear_BGRA16b(pSrc, nWidth, nHeight, nStride, x, y, pDst);
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  // The fourth sample of pDst is left alone, as in the bilinear fallback.
  for (int c = 0; c < 3; ++c) pDst[c] = RoundClamped(BicubicValue(pSrc + c, 4, nStride, x, y, fTension));
  return S_OK;
}

HRESULT Bilinear(const PIXEL* pSrc, int nWidth, int nHeight, int nStep, int nStride, float x,
                 float y, PIXEL* pDst) {
  return BilinearSample(pSrc, nWidth, nHeight, nStep, nStride, x, y, pDst);
}

HRESULT Bilinear(const PIXEL* pSrc, int nWidth, int nHeight, int nStep, int nStride, double x,
                 double y, PIXEL* pDst) {
  return BilinearSample(pSrc, nWidth, nHeight, nStep, nStride, x, y, pDst);
}

// Samples here may be negative, so the scale is removed by division, which rounds toward zero:
// -1.5 becomes -1, where a right shift would give -2. A position outside leaves pDst unchanged,
// unlike the PIXEL forms, which store 0x8000.
HRESULT Bilinear(const int* pSrc, int nWidth, int nHeight, int nStep, int nStride, double x,
                 double y, int* pDst) {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  if (!vxinterp::Inside(x, y, nWidth, nHeight)) return S_OK;
  const vxinterp::Split sx = vxinterp::SplitCoord(x), sy = vxinterp::SplitCoord(y);
  const vxinterp::Quad q = vxinterp::QuadAt(sx.i, sy.i, nWidth, nHeight, nStep, nStride);
  *pDst = int(vxinterp::BilinearSum(pSrc, q, sx.f, sy.f) / 65536);
  return S_OK;
}

HRESULT Bicubic(const PIXEL* pSrc, int nWidth, int nHeight, int nStep, int nStride, float x,
                float y, PIXEL* pDst, float fTension) {
  return BicubicSample(pSrc, nWidth, nHeight, nStep, nStride, x, y, pDst, fTension);
}

HRESULT Bicubic(const PIXEL* pSrc, int nWidth, int nHeight, int nStep, int nStride, double x,
                double y, PIXEL* pDst, float fTension) {
  return BicubicSample(pSrc, nWidth, nHeight, nStep, nStride, x, y, pDst, fTension);
}

HRESULT Lanczos3_BGRA16b(const PIXEL* pSrc, int nWidth, int nHeight, int nStride, double x,
                         double y, PIXEL* pDst) {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  // Written as a negated test so that NaN also leaves here, before the conversion to int.
  if (!(x > -1 && x < nWidth && y > -1 && y < nHeight)) return S_OK;
  const int ix = int(x), iy = int(y);
  // With the rounded pi the kernel is not exactly 0 at whole offsets; on a
  // whole coordinate the other taps would pull the truncated result one
  // below the pixel, so there the axis takes its own sample alone.
  auto weight = [](double at, int i, int tap) {
    return at == double(i) ? double(tap == i) : Lanczos3(at - tap);
  };
  for (int c = 0; c < 3; ++c) {
    double sum = 0, weights = 0;
    for (int row = iy - 3; row <= iy + 1; ++row) {
      // Taps beyond the border are dropped, not replaced by the edge; the division by the summed
      // weights makes up for them.
      if (row < 0 || row >= nHeight) continue;
      const double wy = weight(y, iy, row);
      for (int col = ix - 3; col <= ix + 1; ++col) {
        if (col < 0 || col >= nWidth) continue;
        const double w = weight(x, ix, col) * wy;
        weights += w;
        sum += w * pSrc[int64_t(row) * nStride + int64_t(col) * 4 + c];
      }
    }
    if (weights != 0) sum /= weights;
    pDst[c] = PIXEL(std::min(std::max(sum, 0.0), 65535.0));
  }
  return S_OK;
}

namespace {

// The cubic Hermite basis at t; the SSE4.1 lanes repeat these operations.
struct Hermite {
  float h00, h10, h01, h11;
  explicit Hermite(float t) {
    const float t2 = t * t, t3 = t2 * t;
    // h01 comes first because h00 is its complement, which keeps the two value weights adding up
    // to 1. At t = 0.5 both are 0.5, with h10 = 0.125 and h11 = -0.125.
    h01 = 3 * t2 - 2 * t3;
    h00 = 1 - h01;
    h10 = t3 - 2 * t2 + t;
    h11 = t3 - t2;
  }
};

}  // namespace

// m0 and m1 are slopes per unit of x, so they are multiplied by the interval length d; x0 and x1
// must differ, as d is also the divisor.
float HermiteBasis(float x0, float y0, float x1, float y1, float m0, float m1, float x) {
  const float d = x1 - x0;
  const Hermite h((x - x0) / d);
  return h.h00 * y0 + h.h10 * d * m0 + h.h01 * y1 + h.h11 * d * m1;
}

// Interpolates between p1 and p2; the outer points just set the slopes. Tension 1 gives
// Catmull-Rom and 0 gives flat ends. For 0, 10, 20, 30 at t = 0.5 and tension 1, both slopes are
// 10, their terms cancel and the result is 15.
float CardinalInterpolate(float p0, float p1, float p2, float p3, float t, float tension) {
  const float e = 0.5f * tension;
  const Hermite h(t);
  return h.h00 * p1 + h.h10 * (e * (p2 - p0)) + h.h01 * p2 + h.h11 * (e * (p3 - p1));
}

float CubicInterpolate(float p0, float p1, float p2, float p3, float t, float tension) {
  return CardinalInterpolate(p0, p1, p2, p3, t, tension);
}

double Lanczos3(double d) {
  // The formula below is 0 / 0 here, and 1 is its limit.
  if (d == 0) return 1;
  if (d < -3 || d > 3) return 0;
  const double a = d * 3.141592654;
  return std::sin(a) * std::sin(a / 3) / (a * a / 3);
}
