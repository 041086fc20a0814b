// The two-sample samplers and the four-lane cubic basis. Compiled for
// SSE4.1; callers take these only after the processor check.
#include <smmintrin.h>

#include <algorithm>

#include "retouch/common/ImageInterpolation.h"
#include "InterpolationDetail.h"
#include "imaging/common/RetouchAssert.h"

using namespace vxinterp;

namespace {

// Reads eight bytes from any alignment and widens them without sign, so 65535 stays positive in
// its lane. Four samples must be readable at p.
inline __m128i LoadPixel(const PIXEL* p) {
  return _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// All four channels of one pixel: the sum is below 2^32, so the 32-bit lane
// products and sums, read as unsigned, are exact.
inline void BilinearPixel(const PIXEL* pSrc, int w, int h, int stride, float x, float y,
                          PIXEL* pDst) {
  // The caller has already tested the position with Inside; QuadAt clamps just the right and lower
  // neighbours.
  const Split sx = SplitCoord(x), sy = SplitCoord(y);
  const Quad q = QuadAt(sx.i, sy.i, w, h, 4, stride);
  // The two weights add up to 256 on each axis, so a flat area comes back unchanged after the
  // shift by 16.
  const __m128i wx0 = _mm_set1_epi32(256 - sx.f), wx1 = _mm_set1_epi32(sx.f);
  const __m128i top = _mm_add_epi32(_mm_mullo_epi32(LoadPixel(pSrc + q.p00), wx0),
                                    _mm_mullo_epi32(LoadPixel(pSrc + q.p00 + q.dx), wx1));
  const __m128i bottom =
      _mm_add_epi32(_mm_mullo_epi32(LoadPixel(pSrc + q.p00 + q.dy), wx0),
                    _mm_mullo_epi32(LoadPixel(pSrc + q.p00 + q.dx + q.dy), wx1));
  const __m128i sum = _mm_add_epi32(_mm_mullo_epi32(top, _mm_set1_epi32(256 - sy.f)),
                                    _mm_mullo_epi32(bottom, _mm_set1_epi32(sy.f)));
  // The shift must be the logical one: the sum can reach 65535 * 65536 = 4294901760, which has the
  // top bit set and would turn negative under an arithmetic shift.
  const __m128i v = _mm_srli_epi32(sum, 16);
  // The lanes are at most 65535 by now, so the pack does not saturate. Storing the low half writes
  // exactly one pixel, its fourth sample interpolated like the others.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(pDst), _mm_packus_epi32(v, v));
}

// The four row interpolations of one sample in one vector (lane r: row
// iy - 1 + r), horizontally adjacent samples `step` apart.
inline __m128 CubicRows(const PIXEL* pSrc, int64_t step, int64_t stride, int ix, int iy, float tx,
                        float fTension) {
  // p[k] gathers column ix - 1 + k from the four rows, one row per lane, so a single spline call
  // does the horizontal pass for all four rows. Nothing is checked here; the position must lie in
  // the cubic domain.
  __m128 p[4];
  const PIXEL* base = pSrc + int64_t(iy - 1) * stride + int64_t(ix - 1) * step;
  for (int k = 0; k < 4; ++k)
    p[k] = _mm_setr_ps(base[k * step], base[stride + k * step], base[2 * stride + k * step],
                       base[3 * stride + k * step]);
  return _CardinalInterpolate_4_SSE4(p[0], p[1], p[2], p[3], _mm_set1_ps(tx),
                                     _mm_set1_ps(fTension));
}

// The Hermite basis at t, operation for operation the plain one.
struct HermiteLanes {
  __m128 h00, h10, h01, h11;
  // Each lane has its own t. Reordering these steps could change the last bits of a float and part
  // the lanes from the scalar Hermite.
  explicit HermiteLanes(__m128 t) {
    const __m128 t2 = _mm_mul_ps(t, t), t3 = _mm_mul_ps(t2, t);
    const __m128 two = _mm_set1_ps(2);
    h01 = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(3), t2), _mm_mul_ps(two, t3));
    h00 = _mm_sub_ps(_mm_set1_ps(1), h01);
    h10 = _mm_add_ps(_mm_sub_ps(t3, _mm_mul_ps(two, t2)), t);
    h11 = _mm_sub_ps(t3, t2);
  }
};

// Integer parts and fractions of position k of a two-position vector.
struct CubicPos {
  // ix and iy must stay declared before tx and ty: members are initialised in declaration order
  // and the fractions are computed from the integer parts. With xy = {5.25, 7.5, 9, 3}, position 0
  // gives ix 5, tx 0.25, iy 7 and ty 0.5.
  int ix, iy;
  float tx, ty;
  CubicPos(const float* xy, int k)
      : ix(int(xy[2 * k])), iy(int(xy[2 * k + 1])), tx(xy[2 * k] - float(ix)),
        ty(xy[2 * k + 1] - float(iy)) {}
};

inline float Lane(__m128 v, int k) {
  alignas(16) float f[4];
  // This store requires the 16-byte alignment given to the array.
  _mm_store_ps(f, v);
  return f[k];
}

// The spline can overshoot its samples in both directions, and converting an out-of-range float to
// PIXEL would be undefined, so this runs before the cast.
inline float Clamp16(float v) { return std::min(std::max(v, 0.0f), 65535.0f); }

}  // namespace

// dxy holds x0, y0, x1, y1, and the two results go nStep samples apart, to pixelDst[0] and
// pixelDst[nStep].
HRESULT Bilinear_2pix_SSE4(const PIXEL* pixelSrc, int nWidth, int nHeight, int nStep, int nStride,
                           const float* dxy, PIXEL* pixelDst) {
  _ChkPtrRtn_(pixelSrc);
  _ChkPtrRtn_(pixelDst);
  _ChkPtrRtn_(dxy);
  const bool in0 = Inside(dxy[0], dxy[1], nWidth, nHeight);
  const bool in1 = Inside(dxy[2], dxy[3], nWidth, nHeight);
  // The vector path reads both neighbourhoods at once, so a single outside position sends the pair
  // to the scalar form. Both outputs are preset first and the inside one, if there is one, is then
  // overwritten.
  if (!in0 || !in1) {
    pixelDst[0] = pixelDst[nStep] = 0x8000;
    if (in0) return Bilinear(pixelSrc, nWidth, nHeight, nStep, nStride, dxy[0], dxy[1], pixelDst);
    if (in1)
      return Bilinear(pixelSrc, nWidth, nHeight, nStep, nStride, dxy[2], dxy[3], pixelDst + nStep);
    return S_OK;
  }
  const Split x0 = SplitCoord(dxy[0]), y0 = SplitCoord(dxy[1]);
  const Split x1 = SplitCoord(dxy[2]), y1 = SplitCoord(dxy[3]);
  const Quad q0 = QuadAt(x0.i, y0.i, nWidth, nHeight, nStep, nStride);
  const Quad q1 = QuadAt(x1.i, y1.i, nWidth, nHeight, nStep, nStride);
  const PIXEL* s = pixelSrc;
  // Lanes: top and bottom row of sample 0, then of sample 1.
  const __m128i left = _mm_setr_epi32(s[q0.p00], s[q0.p00 + q0.dy], s[q1.p00], s[q1.p00 + q1.dy]);
  const __m128i right = _mm_setr_epi32(s[q0.p00 + q0.dx], s[q0.p00 + q0.dx + q0.dy],
                                       s[q1.p00 + q1.dx], s[q1.p00 + q1.dx + q1.dy]);
  // The weights follow the lane order of left and right: the two rows of a sample share its x
  // weights, while in wy its top row gets 256 - f and its bottom row f.
  const __m128i wl = _mm_setr_epi32(256 - x0.f, 256 - x0.f, 256 - x1.f, 256 - x1.f);
  const __m128i wr = _mm_setr_epi32(x0.f, x0.f, x1.f, x1.f);
  const __m128i wy = _mm_setr_epi32(256 - y0.f, y0.f, 256 - y1.f, y1.f);
  // A horizontal sum is at most 65535 * 256 = 16776960, and times a y weight of up to 256 it still
  // fits an unsigned 32-bit lane.
  const __m128i rows = _mm_add_epi32(_mm_mullo_epi32(left, wl), _mm_mullo_epi32(right, wr));
  // The top and bottom parts are shifted separately and added afterwards, so the fraction is
  // dropped once per row and not once per sample.
  const __m128i parts = _mm_srli_epi32(_mm_mullo_epi32(rows, wy), 16);
  pixelDst[0] = PIXEL(_mm_extract_epi32(parts, 0) + _mm_extract_epi32(parts, 1));
  pixelDst[nStep] = PIXEL(_mm_extract_epi32(parts, 2) + _mm_extract_epi32(parts, 3));
  return S_OK;
}

HRESULT Bilinear_BGRA16b_2pix_SSE4(const PIXEL* pSrc, int nWidth, int nHeight, int nStride,
                                   const float* dxy, PIXEL* pDst) {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  _ChkPtrRtn_(dxy);
  // Callers align the coordinates; an unaligned load costs nothing more.
  alignas(16) float c[4];
  _mm_store_ps(c, _mm_loadu_ps(dxy));
  // The two positions are handled independently, so one outside the image does not affect the
  // other.
  for (int k = 0; k < 2; ++k) {
    PIXEL* out = pDst + 4 * k;
    if (Inside(c[2 * k], c[2 * k + 1], nWidth, nHeight)) {
      BilinearPixel(pSrc, nWidth, nHeight, nStride, c[2 * k], c[2 * k + 1], out);
    } else {
      // An outside position gets mid-range colour and a full fourth sample, and the call still
      // returns S_OK.
      out[0] = out[1] = out[2] = 0x8000;
      out[3] = 0xFFFF;
    }
  }
  return S_OK;
}

HRESULT Bicubic_BGRA16b_2pix_SSE4(const PIXEL* pSrc, int nWidth, int nHeight, int nStride,
                                  const float* fxy, PIXEL* pDst, float fTension) {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  _ChkPtrRtn_(fxy);
  // One position outside the cubic domain switches both to bilinear, so a sample's kernel can
  // depend on its partner. The fallback also writes the fourth sample of a pixel, which the cubic
  // loop leaves untouched.
  if (!InCubicDomain(fxy[0], fxy[1], nWidth, nHeight) ||
      !InCubicDomain(fxy[2], fxy[3], nWidth, nHeight))
    return Bilinear_BGRA16b_2pix_SSE4(pSrc, nWidth, nHeight, nStride, fxy, pDst);
  for (int k = 0; k < 2; ++k) {
    const CubicPos q(fxy, k);
    for (int c = 0; c < 3; ++c) {
      const __m128 r = CubicRows(pSrc + c, 4, nStride, q.ix, q.iy, q.tx, fTension);
      // Lane r holds the already interpolated row iy - 1 + r, so the vertical pass is one scalar
      // spline over the four lanes.
      const float v =
          CardinalInterpolate(Lane(r, 0), Lane(r, 1), Lane(r, 2), Lane(r, 3), q.ty, fTension);
      pDst[4 * k + c] = PIXEL(Clamp16(v));
    }
  }
  return S_OK;
}

HRESULT Bicubic_2pix_SSE4(const PIXEL* pixelSrc, int nWidth, int nHeight, int nStep, int nStride,
                          const float* fxy, PIXEL* pixelDst, float fTension) {
  _ChkPtrRtn_(pixelSrc);
  _ChkPtrRtn_(pixelDst);
  _ChkPtrRtn_(fxy);
  // As in the four-channel form, both positions must qualify; the bilinear call then does its own
  // outside test.
  if (!InCubicDomain(fxy[0], fxy[1], nWidth, nHeight) ||
      !InCubicDomain(fxy[2], fxy[3], nWidth, nHeight))
    return Bilinear_2pix_SSE4(pixelSrc, nWidth, nHeight, nStep, nStride, fxy, pixelDst);
  for (int k = 0; k < 2; ++k) {
    const CubicPos q(fxy, k);
    const __m128 r = CubicRows(pixelSrc, nStep, nStride, q.ix, q.iy, q.tx, fTension);
    const float v =
        CubicInterpolate(Lane(r, 0), Lane(r, 1), Lane(r, 2), Lane(r, 3), q.ty, fTension);
    // The half is added after the clamp, so 65535 becomes 65535.5 and truncates back to 65535.
    pixelDst[k * nStep] = PIXEL(Clamp16(v) + 0.5f);
  }
  return S_OK;
}

// Four independent intervals, one per lane; x0 and x1 must differ in each, since their difference
// is the divisor.
__m128 _HermiteBasis_4_SSE4(const __m128& x0, const __m128& y0, const __m128& x1,
                            const __m128& y1, const __m128& m0, const __m128& m1,
                            const __m128& x) {
  const __m128 d = _mm_sub_ps(x1, x0);
  const HermiteLanes h(_mm_div_ps(_mm_sub_ps(x, x0), d));
  __m128 v = _mm_mul_ps(h.h00, y0);
  // The basis value is multiplied by d before the slope, the same grouping as in HermiteBasis.
  v = _mm_add_ps(v, _mm_mul_ps(_mm_mul_ps(h.h10, d), m0));
  v = _mm_add_ps(v, _mm_mul_ps(h.h01, y1));
  return _mm_add_ps(v, _mm_mul_ps(_mm_mul_ps(h.h11, d), m1));
}

// Operation for operation the plain CardinalInterpolate, so lanes agree
// with it exactly.
__m128 _CardinalInterpolate_4_SSE4(const __m128& p0, const __m128& p1, const __m128& p2,
                                   const __m128& p3, const __m128& t, const __m128& tension) {
  const __m128 e = _mm_mul_ps(_mm_set1_ps(0.5f), tension);
  const HermiteLanes h(t);
  __m128 v = _mm_mul_ps(h.h00, p1);
  // The slope is formed before the basis value is applied, matching the brackets in the scalar
  // form; another grouping could round differently.
  v = _mm_add_ps(v, _mm_mul_ps(h.h10, _mm_mul_ps(e, _mm_sub_ps(p2, p0))));
  v = _mm_add_ps(v, _mm_mul_ps(h.h01, p2));
  return _mm_add_ps(v, _mm_mul_ps(h.h11, _mm_mul_ps(e, _mm_sub_ps(p3, p1))));
}

__m128 __CubicInterpolate_4_SSE4(const __m128& p0, const __m128& p1, const __m128& p2,
                                 const __m128& p3, const __m128& t, const __m128& tension) {
  return _CardinalInterpolate_4_SSE4(p0, p1, p2, p3, t, tension);
}
