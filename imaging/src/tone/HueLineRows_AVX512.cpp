// Compiled for AVX-512 F without FMA; reached only through HueRowRunAVX512,
// which checks the processor in HueLineRows.cpp.
// The eight-pixel forms' arithmetic (HueLineRows_AVX2.cpp) on sixteen
// lanes: the same integers and the same single-precision steps.
#include <immintrin.h>

// GCC 12's AVX-512 intrinsics start some results from
// _mm512_undefined_epi32(), which it then reports as uninitialised (in the
// sanitizer builds) or maybe uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "imaging/tone/ChannelOrderAVX512.h"
#include "imaging/tone/HueLineRows.h"

namespace {

// trunc(num / n) as Quotient of the eight-pixel form finds it: the
// single-precision estimate moved by one where the remainder shows it off.
inline __m512i Quotient16(__m512i num, __m512 numF, __m512i n) {
  const __m512i one = _mm512_set1_epi32(1);
  __m512i q = _mm512_cvttps_epi32(_mm512_div_ps(numF, _mm512_cvtepi32_ps(n)));
  const __m512i rem = _mm512_sub_epi32(num, _mm512_mullo_epi32(q, n));
  q = _mm512_mask_sub_epi32(q, _mm512_cmplt_epi32_mask(rem, _mm512_setzero_si512()), q, one);  // one over
  return _mm512_mask_add_epi32(q, _mm512_cmpgt_epi32_mask(rem, _mm512_sub_epi32(n, one)), q, one);  // one under
}

template <HueRowForm eForm>
int RunSixteen(const int* T, const PIXEL* s, PIXEL* d, int nPixels) {
  const __m512i zero = _mm512_setzero_si512(), one = _mm512_set1_epi32(1), levels = _mm512_set1_epi32(~0xFFFF);
  return MapSixteenRun(T, s, d, nPixels, [&](const SixteenMapped& e, PIXEL* out16) {
    const __m512i vmax = e.vmax, vmin = e.vmin, vmid = e.vmid, Tmax = e.Tmax, Tmin = e.Tmin, Tmid = e.Tmid;
    if (_mm512_test_epi32_mask(_mm512_or_si512(Tmax, Tmin), levels)) return false;
    const __m512i r = _mm512_sub_epi32(vmax, vmin);
    const __mmask16 grey = _mm512_cmpeq_epi32_mask(r, zero);
    const __m512i dT = _mm512_sub_epi32(Tmax, Tmin);
    const __m512i a = _mm512_sub_epi32(vmid, vmin);
    const __m512i n = _mm512_mask_add_epi32(r, grey, r, one);  // a grey lane's share is not used
    const __m512i h = _mm512_srli_epi32(r, 1);
    const __m512i absT = _mm512_abs_epi32(dT);
    const __m512 mF = _mm512_mul_ps(_mm512_cvtepi32_ps(absT), _mm512_cvtepi32_ps(a));
    const __m512 hF = _mm512_cvtepi32_ps(h);
    const __m512i m = _mm512_mullo_epi32(absT, a);
    __m512i num = _mm512_add_epi32(m, h);
    __m512 numF = _mm512_add_ps(mF, hF);
    const __mmask16 falling = _mm512_cmplt_epi32_mask(dT, zero);
    if constexpr (eForm == HueRowForm::kLine) {
      num = _mm512_mask_sub_epi32(num, falling, _mm512_max_epu32(m, h), h);
      numF = _mm512_mask_max_ps(numF, falling, _mm512_sub_ps(mF, hF), _mm512_setzero_ps());
    }
    // The quotient with the sign of dT (none where dT is 0).
    __m512i share = Quotient16(num, numF, n);
    share = _mm512_maskz_mov_epi32(_mm512_test_epi32_mask(dT, dT), _mm512_mask_sub_epi32(share, falling, zero, share));
    __m512i middle = _mm512_add_epi32(Tmin, share);
    if constexpr (eForm == HueRowForm::kLine)
      middle = _mm512_min_epi32(_mm512_max_epi32(middle, _mm512_min_epi32(vmid, Tmid)), _mm512_max_epi32(vmid, Tmid));
    middle = _mm512_mask_blend_epi32(grey, middle, Tmid);
    __m512i out[3];
    for (int c = 0; c < 3; ++c) out[c] = _mm512_mask_blend_epi32(e.mid[c], e.t[c], middle);
    StoreSixteenPixels(out16, out);
    return true;
  });
}

}  // namespace

int HueRowKernelAVX512(HueRowForm eForm, const int* T, const PIXEL* s, PIXEL* d, int nPixels) {
  return eForm == HueRowForm::kLine ? RunSixteen<HueRowForm::kLine>(T, s, d, nPixels)
                                    : RunSixteen<HueRowForm::kFixed>(T, s, d, nPixels);
}
