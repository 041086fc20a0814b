// Compiled for AVX2 without FMA; reached only through HueRowRunAVX2, which
// checks the processor in HueLineRows.cpp.
#include <immintrin.h>

#include "imaging/tone/ChannelOrderAVX2.h"
#include "imaging/tone/HueLineRows.h"

namespace {

// trunc(num / n) of eight lanes, num and n whole numbers with num < 2^32
// (as unsigned 32-bit lanes) and 0 < n < 2^16, from its single-precision
// estimate numF / n: numF is num within a few rounding errors, so with a
// quotient below 2^17 the estimate's cut is at most one off the true
// quotient. The remainder num - q n, exact in wrapping 32-bit arithmetic
// since its true value lies within (-n, 2n), then moves it by that one.
inline __m256i Quotient(__m256i num, __m256 numF, __m256i n) {
  __m256i q = _mm256_cvttps_epi32(_mm256_div_ps(numF, _mm256_cvtepi32_ps(n)));
  const __m256i rem = _mm256_sub_epi32(num, _mm256_mullo_epi32(q, n));
  q = _mm256_add_epi32(q, _mm256_cmpgt_epi32(_mm256_setzero_si256(), rem));                  // one over
  return _mm256_sub_epi32(q, _mm256_cmpgt_epi32(rem, _mm256_sub_epi32(n, _mm256_set1_epi32(1))));  // one under
}

template <HueRowForm eForm>
int Run(const int* T, const PIXEL* s, PIXEL* d, int nPixels) {
  const int nGroups = nPixels / 8;
  const __m256i zero = _mm256_setzero_si256(), levels = _mm256_set1_epi32(~0xFFFF);
  if (nGroups == 0) return 0;
  // The next group's reads are issued before this group's arithmetic: the
  // pass is bound by the latency of its chain of reads and arithmetic, and
  // so two groups' chains overlap.
  EightMapped next = MapEight(T, s);
  for (int k = 0; k < nGroups; ++k, s += 32, d += 32) {
    const EightMapped e = next;
    if (k + 1 < nGroups) next = MapEight(T, s + 32);
    const __m256i vmax = e.vmax, vmin = e.vmin, vmid = e.vmid, Tmax = e.Tmax, Tmin = e.Tmin, Tmid = e.Tmid;
    if (!_mm256_testz_si256(_mm256_or_si256(Tmax, Tmin), levels)) return k * 8;
    const __m256i r = _mm256_sub_epi32(vmax, vmin);
    const __m256i grey = _mm256_cmpeq_epi32(r, zero);
    const __m256i dT = _mm256_sub_epi32(Tmax, Tmin);
    const __m256i a = _mm256_sub_epi32(vmid, vmin);
    const __m256i n = _mm256_sub_epi32(r, grey);  // a grey lane's share is not used
    const __m256i h = _mm256_srli_epi32(r, 1);
    const __m256i absT = _mm256_abs_epi32(dT);
    // |dT| * a (below 2^32), then + r / 2 (a falling kLine: - r / 2, at
    // least 0), exactly as unsigned lanes and approximately in single precision.
    const __m256 mF = _mm256_mul_ps(_mm256_cvtepi32_ps(absT), _mm256_cvtepi32_ps(a));
    const __m256 hF = _mm256_cvtepi32_ps(h);
    const __m256i m = _mm256_mullo_epi32(absT, a);
    __m256i num = _mm256_add_epi32(m, h);
    __m256 numF = _mm256_add_ps(mF, hF);
    if constexpr (eForm == HueRowForm::kLine) {
      const __m256i falling = _mm256_cmpgt_epi32(zero, dT);
      num = _mm256_blendv_epi8(num, _mm256_sub_epi32(_mm256_max_epu32(m, h), h), falling);
      numF = _mm256_blendv_ps(numF, _mm256_max_ps(_mm256_sub_ps(mF, hF), _mm256_setzero_ps()),
                              _mm256_castsi256_ps(falling));
    }
    const __m256i share = _mm256_sign_epi32(Quotient(num, numF, n), dT);
    __m256i middle = _mm256_add_epi32(Tmin, share);
    if constexpr (eForm == HueRowForm::kLine)
      middle = _mm256_min_epi32(_mm256_max_epi32(middle, _mm256_min_epi32(vmid, Tmid)), _mm256_max_epi32(vmid, Tmid));
    middle = _mm256_blendv_epi8(middle, Tmid, grey);
    __m256i out[3];
    for (int c = 0; c < 3; ++c) out[c] = _mm256_blendv_epi8(e.t[c], middle, e.mid[c]);
    StoreEightPixels(d, out);
  }
  return nGroups * 8;
}

}  // namespace

int HueRowKernelAVX2(HueRowForm eForm, const int* T, const PIXEL* s, PIXEL* d, int nPixels) {
  return eForm == HueRowForm::kLine ? Run<HueRowForm::kLine>(T, s, d, nPixels)
                                    : Run<HueRowForm::kFixed>(T, s, d, nPixels);
}
