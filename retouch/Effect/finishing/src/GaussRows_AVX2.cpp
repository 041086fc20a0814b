// Compiled for AVX2 with FMA; reached after gaussrows::Usable().
#include <immintrin.h>

#include <cmath>

#include "GaussRows.h"

namespace gaussrows {

// pExt must hold nWidth + 2 * r samples: pOut[x] is the weighted sum of pExt[x] to pExt[x + 2 *
// r], centred on pExt[x + r].
void RowPass(const float* pExt, float* pOut, int nWidth, const float* pTaps, int r) {
  const int n = 2 * r + 1;
  int x = 0;
  if (n <= 5) {
    // The library's short symmetric rows: the nearest pair's sum times its
    // tap, then the centre, then the outer pair; its last pixel of an odd
    // width goes centre first, then the pairs outwards.
    const float* c = pExt + r;
    const __m256 k0 = _mm256_set1_ps(pTaps[r]), k1 = _mm256_set1_ps(pTaps[r + 1]);
    // With r = 1 there are three taps and pTaps[3] would lie past them, so the outer tap is read
    // just for r = 2.
    const __m256 k2 = _mm256_set1_ps(r == 2 ? pTaps[r + 2] : 0.0f);
    for (; x + 8 <= nWidth; x += 8) {
      const __m256 a1 = _mm256_add_ps(_mm256_loadu_ps(c + x - 1), _mm256_loadu_ps(c + x + 1));
      __m256 s = _mm256_fmadd_ps(_mm256_loadu_ps(c + x), k0, _mm256_mul_ps(a1, k1));
      if (r == 2) s = _mm256_fmadd_ps(_mm256_add_ps(_mm256_loadu_ps(c + x - 2), _mm256_loadu_ps(c + x + 2)), k2, s);
      _mm256_storeu_ps(pOut + x, s);
    }
    // The order decides which product is rounded before the fused add. For width 11 the vector
    // loop does pixels 0 to 7, pixels 8 and 9 keep its order, and pixel 10 goes centre first.
    const int nPaired = nWidth - (nWidth & 1);
    for (; x < nWidth; ++x) {
      const float a1 = c[x - 1] + c[x + 1];
      float s = x < nPaired ? std::fma(c[x], pTaps[r], a1 * pTaps[r + 1]) : std::fma(a1, pTaps[r + 1], c[x] * pTaps[r]);
      if (r == 2) s = std::fma(c[x - 2] + c[x + 2], pTaps[r + 2], s);
      pOut[x] = s;
    }
    return;
  }
  for (; x + 8 <= nWidth; x += 8) {
    __m256 s = _mm256_mul_ps(_mm256_loadu_ps(pExt + x), _mm256_set1_ps(pTaps[0]));
    for (int k = 1; k < n; ++k) s = _mm256_fmadd_ps(_mm256_loadu_ps(pExt + x + k), _mm256_set1_ps(pTaps[k]), s);
    _mm256_storeu_ps(pOut + x, s);
  }
  // std::fma rounds once like the vector instruction, so a pixel's value does not depend on
  // whether it falls in the tail.
  for (; x < nWidth; ++x) {
    float s = pExt[x] * pTaps[0];
    for (int k = 1; k < n; ++k) s = std::fma(pExt[x + k], pTaps[k], s);
    pOut[x] = s;
  }
}

// ppRows holds 2 * r + 1 row pointers with the centre at index r. The rows k above and k below
// share pTaps[r + k], so the taps must be symmetric; the first r taps are not read.
void ColumnPass(const float* const* ppRows, float* pOut, int nWidth, const float* pTaps, int r) {
  const float* c = ppRows[r];
  int x = 0;
  for (; x + 8 <= nWidth; x += 8) {
    __m256 s = _mm256_mul_ps(_mm256_loadu_ps(c + x), _mm256_set1_ps(pTaps[r]));
    for (int k = 1; k <= r; ++k)
      s = _mm256_fmadd_ps(_mm256_add_ps(_mm256_loadu_ps(ppRows[r + k] + x), _mm256_loadu_ps(ppRows[r - k] + x)),
                          _mm256_set1_ps(pTaps[r + k]), s);
    _mm256_storeu_ps(pOut + x, s);
  }
  for (; x < nWidth; ++x) {
    float s = c[x] * pTaps[r];
    for (int k = 1; k <= r; ++k) s = std::fma(ppRows[r + k][x] + ppRows[r - k][x], pTaps[r + k], s);
    pOut[x] = s;
  }
}

}  // namespace gaussrows
