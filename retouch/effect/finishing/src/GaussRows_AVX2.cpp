// Compiled for AVX2 with FMA; reached after gaussrows::Usable().
#include <immintrin.h>

#include <cmath>

#include "GaussRows.h"

namespace gaussrows {

void RowPass(const float* pExt, float* pOut, int nWidth, const float* pTaps, int r) {
  const int n = 2 * r + 1;
  int x = 0;
  if (n == 1) {
    for (; x < nWidth; ++x) pOut[x] = pExt[x] * pTaps[0];
    return;
  }
  if (n <= 5) {
    // The library's short symmetric rows: the nearest pair's sum times its
    // tap, then the centre, then the outer pair; its last pixel of an odd
    // width goes centre first, then the pairs outwards.
    const float* c = pExt + r;
    const __m256 k0 = _mm256_set1_ps(pTaps[r]), k1 = _mm256_set1_ps(pTaps[r + 1]);
    const __m256 k2 = _mm256_set1_ps(r == 2 ? pTaps[r + 2] : 0.0f);
    for (; x + 8 <= nWidth; x += 8) {
      const __m256 a1 = _mm256_add_ps(_mm256_loadu_ps(c + x - 1), _mm256_loadu_ps(c + x + 1));
      __m256 s = _mm256_fmadd_ps(_mm256_loadu_ps(c + x), k0, _mm256_mul_ps(a1, k1));
      if (r == 2) s = _mm256_fmadd_ps(_mm256_add_ps(_mm256_loadu_ps(c + x - 2), _mm256_loadu_ps(c + x + 2)), k2, s);
      _mm256_storeu_ps(pOut + x, s);
    }
    const int nPaired = nWidth - (nWidth & 1);
    for (; x < nWidth; ++x) {
      const float a1 = c[x - 1] + c[x + 1];
      float s = x < nPaired ? std::fma(c[x], pTaps[r], a1 * pTaps[r + 1]) : std::fma(a1, pTaps[r + 1], c[x] * pTaps[r]);
      if (r == 2) s = std::fma(c[x - 2] + c[x + 2], pTaps[r + 2], s);
      pOut[x] = s;
    }
    return;
  }
  // Four vectors at a time: four independent chains of multiply-adds hide
  // each one's latency; every lane's order stays the same.
  for (; x + 32 <= nWidth; x += 32) {
    const __m256 k0 = _mm256_set1_ps(pTaps[0]);
    __m256 s0 = _mm256_mul_ps(_mm256_loadu_ps(pExt + x), k0);
    __m256 s1 = _mm256_mul_ps(_mm256_loadu_ps(pExt + x + 8), k0);
    __m256 s2 = _mm256_mul_ps(_mm256_loadu_ps(pExt + x + 16), k0);
    __m256 s3 = _mm256_mul_ps(_mm256_loadu_ps(pExt + x + 24), k0);
    for (int k = 1; k < n; ++k) {
      const __m256 kk = _mm256_set1_ps(pTaps[k]);
      const float* p = pExt + x + k;
      s0 = _mm256_fmadd_ps(_mm256_loadu_ps(p), kk, s0);
      s1 = _mm256_fmadd_ps(_mm256_loadu_ps(p + 8), kk, s1);
      s2 = _mm256_fmadd_ps(_mm256_loadu_ps(p + 16), kk, s2);
      s3 = _mm256_fmadd_ps(_mm256_loadu_ps(p + 24), kk, s3);
    }
    _mm256_storeu_ps(pOut + x, s0);
    _mm256_storeu_ps(pOut + x + 8, s1);
    _mm256_storeu_ps(pOut + x + 16, s2);
    _mm256_storeu_ps(pOut + x + 24, s3);
  }
  for (; x + 8 <= nWidth; x += 8) {
    __m256 s = _mm256_mul_ps(_mm256_loadu_ps(pExt + x), _mm256_set1_ps(pTaps[0]));
    for (int k = 1; k < n; ++k) s = _mm256_fmadd_ps(_mm256_loadu_ps(pExt + x + k), _mm256_set1_ps(pTaps[k]), s);
    _mm256_storeu_ps(pOut + x, s);
  }
  for (; x < nWidth; ++x) {
    float s = pExt[x] * pTaps[0];
    for (int k = 1; k < n; ++k) s = std::fma(pExt[x + k], pTaps[k], s);
    pOut[x] = s;
  }
}

namespace {

// The vertical pass of eight lanes from x.
inline __m256 Column8(const float* const* ppRows, int x, const float* pTaps, int r) {
  __m256 s = _mm256_mul_ps(_mm256_loadu_ps(ppRows[r] + x), _mm256_set1_ps(pTaps[r]));
  for (int k = 1; k <= r; ++k)
    s = _mm256_fmadd_ps(_mm256_add_ps(_mm256_loadu_ps(ppRows[r + k] + x), _mm256_loadu_ps(ppRows[r - k] + x)),
                        _mm256_set1_ps(pTaps[r + k]), s);
  return s;
}

// The same for sixteen lanes, as two independent chains.
inline void Column16(const float* const* ppRows, int x, const float* pTaps, int r, __m256& s0, __m256& s1) {
  const __m256 k0 = _mm256_set1_ps(pTaps[r]);
  s0 = _mm256_mul_ps(_mm256_loadu_ps(ppRows[r] + x), k0);
  s1 = _mm256_mul_ps(_mm256_loadu_ps(ppRows[r] + x + 8), k0);
  for (int k = 1; k <= r; ++k) {
    const __m256 kk = _mm256_set1_ps(pTaps[r + k]);
    const float* a = ppRows[r + k] + x;
    const float* b = ppRows[r - k] + x;
    s0 = _mm256_fmadd_ps(_mm256_add_ps(_mm256_loadu_ps(a), _mm256_loadu_ps(b)), kk, s0);
    s1 = _mm256_fmadd_ps(_mm256_add_ps(_mm256_loadu_ps(a + 8), _mm256_loadu_ps(b + 8)), kk, s1);
  }
}

inline float Column1(const float* const* ppRows, int x, const float* pTaps, int r) {
  float s = ppRows[r][x] * pTaps[r];
  for (int k = 1; k <= r; ++k) s = std::fma(ppRows[r + k][x] + ppRows[r - k][x], pTaps[r + k], s);
  return s;
}

// ippiConvert_32f16u_C1R's half-away rounding: 0 below one half (and for
// NaN), else the float plus one half, at most 65535, truncated.
inline float Rounded16(float v) {
  float t = v + 0.5f;
  t = v >= 0.5f ? t : 0.0f;
  return t < 65535.0f ? t : 65535.0f;
}

}  // namespace

void ColumnPass(const float* const* ppRows, float* pOut, int nWidth, const float* pTaps, int r) {
  int x = 0;
  for (; x + 16 <= nWidth; x += 16) {
    __m256 s0, s1;
    Column16(ppRows, x, pTaps, r, s0, s1);
    _mm256_storeu_ps(pOut + x, s0);
    _mm256_storeu_ps(pOut + x + 8, s1);
  }
  for (; x + 8 <= nWidth; x += 8) _mm256_storeu_ps(pOut + x, Column8(ppRows, x, pTaps, r));
  for (; x < nWidth; ++x) pOut[x] = Column1(ppRows, x, pTaps, r);
}

void ColumnPassTo16u(const float* const* ppRows, unsigned short* pOut, int nWidth, const float* pTaps, int r) {
  const __m256 half = _mm256_set1_ps(0.5f), top = _mm256_set1_ps(65535.0f);
  int x = 0;
  for (; x + 16 <= nWidth; x += 16) {
    __m256 v[2];
    Column16(ppRows, x, pTaps, r, v[0], v[1]);
    __m256i q[2];
    for (int j = 0; j < 2; ++j) {
      const __m256 t = _mm256_and_ps(_mm256_add_ps(v[j], half), _mm256_cmp_ps(v[j], half, _CMP_GE_OQ));
      q[j] = _mm256_cvttps_epi32(_mm256_min_ps(t, top));
    }
    // packus works within 128-bit lanes: put the eight words back in order.
    const __m256i w = _mm256_permute4x64_epi64(_mm256_packus_epi32(q[0], q[1]), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + x), w);
  }
  for (; x < nWidth; ++x) pOut[x] = static_cast<unsigned short>(static_cast<int>(Rounded16(Column1(ppRows, x, pTaps, r))));
}

}  // namespace gaussrows
