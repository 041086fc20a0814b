// Compiled for AVX2 without FMA; reached after the run-time check.
#include <immintrin.h>

#include "retouch/Effect/tone/ChannelOrderAVX2.h"
#include "retouch/Effect/tone/HueLineRows.h"
#include "retouch/common/RetouchModuleInfo.h"

bool HueRowsHaveAVX2() { return RetouchModuleInfo::UseSSE41() && __builtin_cpu_supports("avx2"); }

namespace {

// trunc(num / n) of four lanes, num and n whole numbers in double precision
// with num < 2^33 and 0 < n < 2^16: a quotient that is not whole is at
// least 1 / n from the next whole number, far more than its rounding error.
inline __m128i Quotient(__m256d num, __m256d n) { return _mm256_cvttpd_epi32(_mm256_div_pd(num, n)); }

inline __m256d Low4(__m256i v) { return _mm256_cvtepi32_pd(_mm256_castsi256_si128(v)); }
inline __m256d High4(__m256i v) { return _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)); }

template <HueRowForm eForm>
int Run(const int* T, const PIXEL* s, PIXEL* d, int nPixels) {
  const int nGroups = nPixels / 8;
  const __m256i zero = _mm256_setzero_si256(), levels = _mm256_set1_epi32(~0xFFFF);
  const __m256d dzero = _mm256_setzero_pd();
  for (int k = 0; k < nGroups; ++k, s += 32, d += 32) {
    const EightMapped e = MapEight(T, s);
    const __m256i vmax = e.vmax, vmin = e.vmin, vmid = e.vmid, Tmax = e.Tmax, Tmin = e.Tmin, Tmid = e.Tmid;
    if (!_mm256_testz_si256(_mm256_or_si256(Tmax, Tmin), levels)) return k * 8;
    const __m256i r = _mm256_sub_epi32(vmax, vmin);
    const __m256i grey = _mm256_cmpeq_epi32(r, zero);
    const __m256i dT = _mm256_sub_epi32(Tmax, Tmin);
    const __m256i a = _mm256_sub_epi32(vmid, vmin);
    const __m256i n = _mm256_sub_epi32(r, grey);  // a grey lane's share is not used
    const __m256i h = _mm256_srli_epi32(r, 1);
    const __m256i absT = _mm256_abs_epi32(dT);
    // |dT| * a, then + r / 2 (a falling kLine: - r / 2, at least 0).
    __m128i q[2];
    for (int half = 0; half < 2; ++half) {
      const auto part = [half](__m256i v) { return half ? High4(v) : Low4(v); };
      const __m256d m = _mm256_mul_pd(part(absT), part(a));
      __m256d num = _mm256_add_pd(m, part(h));
      if constexpr (eForm == HueRowForm::kLine) {
        const __m256d falling = _mm256_cmp_pd(part(dT), dzero, _CMP_LT_OQ);
        num = _mm256_blendv_pd(num, _mm256_max_pd(_mm256_sub_pd(m, part(h)), dzero), falling);
      }
      q[half] = Quotient(num, part(n));
    }
    const __m256i share = _mm256_sign_epi32(_mm256_set_m128i(q[1], q[0]), dT);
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

int HueRowRunAVX2(HueRowForm eForm, const int* T, const PIXEL* s, PIXEL* d, int nPixels) {
  if (!HueRowsHaveAVX2()) return 0;
  return eForm == HueRowForm::kLine ? Run<HueRowForm::kLine>(T, s, d, nPixels)
                                    : Run<HueRowForm::kFixed>(T, s, d, nPixels);
}
