// Bicubic samplers of two positions at once for the warp and the lens
// correction: operation for operation the samplers of ImageInterpolation.h
// they stand for, so their bytes are the same, with fewer loads and no
// scalar pass. Built with SSE4.1; reached after the run-time check.
#include <smmintrin.h>

#include <cstdint>

#include "CubicPair.h"
#include "retouch/common/ImageInterpolation.h"
#include "imaging/common/RetouchAssert.h"

namespace {

inline __m128 PixelLanes(const PIXEL* p) {
  return _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// The Hermite basis at t in every lane, as the per-channel sampler forms it.
struct Basis {
  __m128 h00, h10, h01, h11;
  explicit Basis(float fT) : Basis(_mm_set1_ps(fT)) {}
  explicit Basis(__m128 t) {
    const __m128 t2 = _mm_mul_ps(t, t), t3 = _mm_mul_ps(t2, t), two = _mm_set1_ps(2);
    h01 = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(3), t2), _mm_mul_ps(two, t3));
    h00 = _mm_sub_ps(_mm_set1_ps(1), h01);
    h10 = _mm_add_ps(_mm_sub_ps(t3, _mm_mul_ps(two, t2)), t);
    h11 = _mm_sub_ps(t3, t2);
  }
};

// The cardinal spline through p0..p3 at the basis' t, e half the tension.
inline __m128 Cardinal(const Basis& h, __m128 e, __m128 p0, __m128 p1, __m128 p2, __m128 p3) {
  __m128 v = _mm_mul_ps(h.h00, p1);
  v = _mm_add_ps(v, _mm_mul_ps(h.h10, _mm_mul_ps(e, _mm_sub_ps(p2, p0))));
  v = _mm_add_ps(v, _mm_mul_ps(h.h01, p2));
  return _mm_add_ps(v, _mm_mul_ps(h.h11, _mm_mul_ps(e, _mm_sub_ps(p3, p1))));
}

// One pixel inside the cubic domain: the four rows across, then down.
void CubicPixel(const PIXEL* pSrc, int nStride, float x, float y, __m128 e, PIXEL* pDst) {
  const int ix = static_cast<int>(x), iy = static_cast<int>(y);
  const Basis across(x - static_cast<float>(ix)), down(y - static_cast<float>(iy));
  const PIXEL* base = pSrc + static_cast<int64_t>(iy - 1) * nStride + static_cast<int64_t>(ix - 1) * 4;
  __m128 rows[4];
  for (int r = 0; r < 4; ++r) {
    const PIXEL* q = base + static_cast<int64_t>(r) * nStride;
    rows[r] = Cardinal(across, e, PixelLanes(q), PixelLanes(q + 4), PixelLanes(q + 8), PixelLanes(q + 12));
  }
  const __m128 v = _mm_min_ps(_mm_max_ps(Cardinal(down, e, rows[0], rows[1], rows[2], rows[3]), _mm_setzero_ps()),
                              _mm_set1_ps(65535.0f));
  const __m128i n = _mm_cvttps_epi32(v);
  alignas(16) int32_t c[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(c), n);
  pDst[0] = static_cast<PIXEL>(c[0]);
  pDst[1] = static_cast<PIXEL>(c[1]);
  pDst[2] = static_cast<PIXEL>(c[2]);
}

bool InCubicDomain(float x, float y, int w, int h) { return x >= 1 && x < w - 2 && y >= 1 && y < h - 2; }

}  // namespace

HRESULT cubicpair::BGRA16(const PIXEL* pSrc, int nWidth, int nHeight, int nStride, const float* fxy, PIXEL* pDst,
                          float fTension) {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  _ChkPtrRtn_(fxy);
  if (!InCubicDomain(fxy[0], fxy[1], nWidth, nHeight) || !InCubicDomain(fxy[2], fxy[3], nWidth, nHeight))
    return Bicubic_BGRA16b_2pix_SSE4(pSrc, nWidth, nHeight, nStride, fxy, pDst, fTension);
  const __m128 e = _mm_mul_ps(_mm_set1_ps(0.5f), _mm_set1_ps(fTension));
  CubicPixel(pSrc, nStride, fxy[0], fxy[1], e, pDst);
  CubicPixel(pSrc, nStride, fxy[2], fxy[3], e, pDst + 4);
  return S_OK;
}

HRESULT cubicpair::Channel16(const PIXEL* pSrc, int nWidth, int nHeight, int nStep, int nStride, const float* fxy,
                             PIXEL* pDst, float fTension) {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  _ChkPtrRtn_(fxy);
  if (!InCubicDomain(fxy[0], fxy[1], nWidth, nHeight) || !InCubicDomain(fxy[2], fxy[3], nWidth, nHeight))
    return Bicubic_2pix_SSE4(pSrc, nWidth, nHeight, nStep, nStride, fxy, pDst, fTension);
  const __m128 e = _mm_mul_ps(_mm_set1_ps(0.5f), _mm_set1_ps(fTension));
  // Across: the four rows of each sample in the lanes of one vector.
  __m128 rows[2];
  float fDown[2];
  for (int k = 0; k < 2; ++k) {
    const int ix = static_cast<int>(fxy[2 * k]), iy = static_cast<int>(fxy[2 * k + 1]);
    const Basis across(fxy[2 * k] - static_cast<float>(ix));
    fDown[k] = fxy[2 * k + 1] - static_cast<float>(iy);
    const int64_t step = nStep, stride = nStride;
    const PIXEL* base = pSrc + (iy - 1) * stride + (ix - 1) * step;
    __m128 p[4];
    for (int c = 0; c < 4; ++c)
      p[c] = _mm_setr_ps(base[c * step], base[stride + c * step], base[2 * stride + c * step],
                         base[3 * stride + c * step]);
    rows[k] = Cardinal(across, e, p[0], p[1], p[2], p[3]);
  }
  // Down: row r of both samples in lanes 0 and 1.
  const __m128 lo = _mm_unpacklo_ps(rows[0], rows[1]), hi = _mm_unpackhi_ps(rows[0], rows[1]);
  const Basis down(_mm_setr_ps(fDown[0], fDown[1], fDown[0], fDown[1]));
  const __m128 v = Cardinal(down, e, lo, _mm_movehl_ps(lo, lo), hi, _mm_movehl_ps(hi, hi));
  const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(65535.0f));
  alignas(16) int32_t n[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(n), _mm_cvttps_epi32(_mm_add_ps(clamped, _mm_set1_ps(0.5f))));
  pDst[0] = static_cast<PIXEL>(n[0]);
  pDst[nStep] = static_cast<PIXEL>(n[1]);
  return S_OK;
}
