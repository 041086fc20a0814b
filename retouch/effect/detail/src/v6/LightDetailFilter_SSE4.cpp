// The SSE4.1 stripe bodies of the light-detail filter, four pixels (or the
// four remapped images of one pixel) a step. The luminance and the colours
// take the plain forms' operations in the same order, so they give the same
// values; the remapping takes its four exponentials directly, four lanes
// at once, and may differ from the plain form's products in the last bits.
#include <smmintrin.h>

#include <algorithm>
#include <cmath>

#include "LightDetailFilterJobs.h"
#include "imaging/common/RetouchAssert.h"

HRESULT CLightDetailFilter::GetLumi_SSE4_Accelerator_ROIProc(const PIXEL* pSrc, float* pDst, const LumiParam* pParam,
                                                             const tagVxRECT&, const tagVxRECT& rcDst,
                                                             int nSrcStride, int nDstStride, int, int) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  // The weights sum to 1, so a grey pixel at fBoundary gives about 1. With a boundary of 1000, B =
  // 100, G = 200 and R = 300 give (89.7 + 117.4 + 11.4) / 1000 = 0.2185.
  const __m128 wR = _mm_set1_ps(0.299f), wG = _mm_set1_ps(0.587f), wB = _mm_set1_ps(0.114f);
  const __m128 bound = _mm_set1_ps(pParam->fBoundary);
  for (int64_t y = rcDst.top; y < rcDst.bottom; ++y) {
    const PIXEL* s = pSrc + y * nSrcStride;
    float* d = pDst + y * nDstStride;
    int x = rcDst.left;
    for (; x + 4 <= rcDst.right; x += 4) {
      // Two pixels of four 16-bit elements in each half.
      const __m128i p01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
      const __m128i p23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x + 8));
      // Zero extension keeps elements above 32767 positive; the shift by 8 bytes below brings the
      // second pixel of each half into the low four elements.
      const __m128 f0 = _mm_cvtepi32_ps(_mm_cvtepu16_epi32(p01));
      const __m128 f1 = _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_srli_si128(p01, 8)));
      const __m128 f2 = _mm_cvtepi32_ps(_mm_cvtepu16_epi32(p23));
      const __m128 f3 = _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_srli_si128(p23, 8)));
      // Rows B G R A of the four pixels into columns.
      __m128 b = f0, g = f1, r = f2, a = f3;
      // Afterwards each register holds one channel of the four pixels; the fourth channel isn't
      // used.
      _MM_TRANSPOSE4_PS(b, g, r, a);
      // Red and green are added first and blue last, as in the scalar loop below, because another
      // order could round differently.
      const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(wR, r), _mm_mul_ps(wG, g)), _mm_mul_ps(wB, b));
      _mm_storeu_ps(d + x, _mm_div_ps(sum, bound));
    }
    // Takes the up to three pixels left over, or the whole row when it is narrower than four.
    for (; x < rcDst.right; ++x) {
      const PIXEL* p = s + 4 * x;
      d[x] = (0.299f * p[2] + 0.587f * p[1] + 0.114f * p[0]) / pParam->fBoundary;
    }
  }
  return S_OK;
}

namespace {

// e^x in four lanes for the small negative arguments of the remapping
// (-0.5 .. 0), within two units in the last place: x = n ln 2 + r, a
// polynomial in r, scaled by 2^n.
inline __m128 Exp4(__m128 x) {
  const __m128 log2e = _mm_set1_ps(1.44269504088896341f);
  const __m128 c1 = _mm_set1_ps(0.693359375f), c2 = _mm_set1_ps(-2.12194440e-4f);
  x = _mm_max_ps(_mm_min_ps(x, _mm_set1_ps(88.0f)), _mm_set1_ps(-88.0f));
  // n is the whole number nearest to x / ln 2, which leaves r within about -0.35 .. 0.35, where
  // the short polynomial is accurate. For x = -0.5, n is -1 and r is 0.193; the polynomial gives
  // 1.213, and half of that is 0.6065.
  const __m128 n = _mm_floor_ps(_mm_add_ps(_mm_mul_ps(x, log2e), _mm_set1_ps(0.5f)));
  const __m128 r = _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(n, c1)), _mm_mul_ps(n, c2));
  __m128 y = _mm_set1_ps(1.9875691500e-4f);
  // Horner steps from the r^7 coefficient down to that of r^2; the last step adds the plain r and
  // 1.
  y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(1.3981999507e-3f));
  y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(8.3334519073e-3f));
  y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(4.1665795894e-2f));
  y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(1.6666665459e-1f));
  y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(5.0000001201e-1f));
  y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(y, r), r), r), _mm_set1_ps(1.0f));
  // Builds 2^n directly as a float by placing n + 127 in the exponent bits: n = -1 gives 126,
  // which is 0.5. n is already whole, so the conversion rounds nothing.
  const __m128i e = _mm_slli_epi32(_mm_add_epi32(_mm_cvtps_epi32(n), _mm_set1_epi32(127)), 23);
  return _mm_mul_ps(y, _mm_castsi128_ps(e));
}

}  // namespace

// Writes four floats per pixel, one for each gamma: the pixel's luminance, moved by the curves if
// there are any, plus a bump around that gamma. pfGamma must hold at least four values. The AVX2
// form calls this for its last columns, so a change to the arithmetic here has to be made there as
// well.
HRESULT CLightDetailFilter::ProcessImg_SSE4_Accelerator_ROIProc(const float* pSrc, float* pDst,
                                                                const RemapParam* pParam, const tagVxRECT&,
                                                                const tagVxRECT& rcDst, int nSrcStride,
                                                                int nDstStride, int, int) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  const RemapParam& p = *pParam;
  // All four gammas in one register serve the single-pixel loop at the end; g below holds each one
  // repeated, for the loop that takes four pixels at once.
  const __m128 gamma = _mm_loadu_ps(p.pfGamma);
  const __m128 alpha = _mm_set1_ps(p.fAlpha);
  const __m128 half = _mm_set1_ps(-0.5f);
  const __m128 bound = _mm_set1_ps(p.fBoundary);
  const __m128i last = _mm_set1_epi32(p.nTableLast);
  const __m128 signBit = _mm_set1_ps(-0.0f);
  __m128 g[4];
  for (int k = 0; k < 4; ++k) g[k] = _mm_set1_ps(p.pfGamma[k]);
  for (int64_t y = rcDst.top; y < rcDst.bottom; ++y) {
    const float* l = pSrc + y * nSrcStride;
    float* d = pDst + y * nDstStride;
    int x = rcDst.left;
    // Four pixels a step, a lane each: the move and spread of each pixel,
    // then each image for all four, turned back into pixel order.
    for (; x + 4 <= rcDst.right; x += 4) {
      const __m128 vL = _mm_loadu_ps(l + x);
      // Without curves these values stand: the pixel isn't moved and each lane spreads by the full
      // alpha.
      __m128 base = vL, amount = alpha;
      if (p.pnFillLight) {
        // MoveOf in four lanes: the same single-precision operations, the
        // two table entries read lane by lane.
        const __m128 fx = _mm_mul_ps(vL, bound);
        // Truncates, then limits to 0 .. nTableLast, so that a luminance below 0 or above the
        // boundary still reads an existing entry.
        const __m128i j = _mm_min_epi32(_mm_max_epi32(_mm_cvttps_epi32(fx), _mm_setzero_si128()), last);
        alignas(16) int idx[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(idx), j);
        const __m128 dF = _mm_sub_ps(
            _mm_cvtepi32_ps(_mm_setr_epi32(p.pnFillLight[idx[0]], p.pnFillLight[idx[1]], p.pnFillLight[idx[2]],
                                           p.pnFillLight[idx[3]])),
            fx);
        const __m128 dR = _mm_sub_ps(
            _mm_cvtepi32_ps(_mm_setr_epi32(p.pnRecovery[idx[0]], p.pnRecovery[idx[1]], p.pnRecovery[idx[2]],
                                           p.pnRecovery[idx[3]])),
            fx);
        const __m128 t = _mm_div_ps(_mm_add_ps(dF, dR), bound);
        const __m128 zero = _mm_setzero_ps();
        // A pixel spreads when the fill curve lifts it and the total move is up, or the recovery
        // curve lowers it and the total is down. With dF = 10 and dR = -40 the total is negative
        // and dR < 0, so it spreads. With dF = -40 and dR = 0 neither case holds, and the pixel
        // just moves.
        const __m128 spread = _mm_or_ps(_mm_and_ps(_mm_cmpgt_ps(dF, zero), _mm_cmpgt_ps(t, zero)),
                                        _mm_and_ps(_mm_cmplt_ps(dR, zero), _mm_cmplt_ps(t, zero)));
        base = _mm_add_ps(vL, t);
        // Clearing the sign bit gives |t|, so the amount doesn't change sign with the direction of
        // the move.
        amount = _mm_and_ps(spread, _mm_mul_ps(alpha, _mm_andnot_ps(signBit, t)));
      }
      __m128 o[4];
      // Where no lane spreads, the exponential only scales a product that
      // is a signed zero whichever it is: dl gives the same sign.
      const bool bNone = _mm_movemask_ps(_mm_cmpneq_ps(amount, _mm_setzero_ps())) == 0;
      for (int k = 0; k < 4; ++k) {
        // The distance is taken from the unmoved luminance, not from base. With no curves, L =
        // 0.6, gamma = 0.2 and alpha = 0.5, dl is 0.4, the exponential of -0.08 is 0.923 and the
        // image gets 0.6 + 0.5 * 0.4 * 0.923 = 0.785.
        const __m128 dl = _mm_sub_ps(vL, g[k]);
        o[k] = bNone ? _mm_add_ps(base, _mm_mul_ps(amount, dl))
                     : _mm_add_ps(base, _mm_mul_ps(amount, _mm_mul_ps(dl, Exp4(_mm_mul_ps(half, _mm_mul_ps(dl, dl))))));
      }
      // Before this o[k] is image k of four pixels; afterwards o[i] is pixel i with its four
      // images, ready to be stored as one group.
      _MM_TRANSPOSE4_PS(o[0], o[1], o[2], o[3]);
      for (int i = 0; i < 4; ++i) _mm_storeu_ps(d + int64_t{x + i} * 4, o[i]);
    }
    // Here the lanes are the four images of one pixel instead of four pixels of one image. The
    // products are nested as above, so a pixel's value doesn't depend on which loop reaches it.
    for (; x < rcDst.right; ++x) {
      const float L = l[x];
      const __m128 vL = _mm_set1_ps(L);
      const __m128 dl = _mm_sub_ps(vL, gamma);
      const __m128 arg = _mm_mul_ps(half, _mm_mul_ps(dl, dl));
      float* out = d + int64_t{x} * 4;
      if (!p.pnFillLight) {
        _mm_storeu_ps(out, _mm_add_ps(vL, _mm_mul_ps(alpha, _mm_mul_ps(dl, Exp4(arg)))));
        continue;
      }
      const lightdetail::RemapMove m = lightdetail::MoveOf(p, L);
      const __m128 u = _mm_set1_ps(L + m.t);
      if (m.bSpread) {
        const __m128 spread = _mm_set1_ps(p.fAlpha * std::fabs(m.t));
        _mm_storeu_ps(out, _mm_add_ps(u, _mm_mul_ps(spread, _mm_mul_ps(dl, Exp4(arg)))));
      } else {
        // No spread: all four images get the moved luminance.
        _mm_storeu_ps(out, u);
      }
    }
  }
  return S_OK;
}

HRESULT CLightDetailFilter::ReintroduceColor_SSE4_Accelerator_ROIProc(const PIXEL* pSrc, PIXEL* pDst,
                                                                      const ColorParam* pParam, const tagVxRECT&,
                                                                      const tagVxRECT& rcDst, int nSrcStride,
                                                                      int nDstStride, int, int) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  const ColorParam& p = *pParam;
  // eps is added to both the new and the old luminance, so an old value of 0 divides by 0.03
  // instead of 0, and equal values up to 0.97 still give a ratio of 1.
  const __m128 eps = _mm_set1_ps(0.03f), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m128 floor7 = _mm_set1_ps(0.7f), bound = _mm_set1_ps(p.fBoundary);
  for (int64_t y = rcDst.top; y < rcDst.bottom; ++y) {
    const PIXEL* s = pSrc + y * nSrcStride;
    PIXEL* d = pDst + y * nDstStride;
    // Both luminance planes have their own strides and are indexed by the same absolute row and
    // column as the pixels.
    const float* lo = p.pfNew + y * p.nNewStride;
    const float* li = p.pfOld + y * p.nOldStride;
    int x = rcDst.left;
    for (; x + 4 <= rcDst.right; x += 4) {
      // The numerator is limited to 0 .. 1. From old 0.5 to new 0.3 the ratio is 0.33 / 0.53 =
      // 0.62, which the next statement raises to 0.7, the strongest darkening by the ratio. From
      // old 0 to new 0.1 it is 0.13 / 0.03 = 4.33.
      const __m128 r = _mm_div_ps(_mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_loadu_ps(lo + x), eps), zero), one),
                                  _mm_add_ps(_mm_loadu_ps(li + x), eps));
      const __m128 sc = _mm_max_ps(r, floor7);
      const __m128i p01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
      const __m128i p23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x + 8));
      __m128 b = _mm_cvtepi32_ps(_mm_cvtepu16_epi32(p01));
      __m128 g = _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_srli_si128(p01, 8)));
      __m128 rr = _mm_cvtepi32_ps(_mm_cvtepu16_epi32(p23));
      __m128 a = _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_srli_si128(p23, 8)));
      _MM_TRANSPOSE4_PS(b, g, rr, a);
      b = _mm_mul_ps(b, sc), g = _mm_mul_ps(g, sc), rr = _mm_mul_ps(rr, sc);
      // When the largest channel passes the boundary, all three shrink by the same factor, which
      // keeps their proportions where clipping one channel would shift the hue. With a boundary of
      // 1000, (1200, 600, 300) becomes about (1000, 500, 250).
      const __m128 m = _mm_max_ps(b, _mm_max_ps(g, rr));
      const __m128 over = _mm_cmpgt_ps(m, bound);
      // For a black pixel this divides by zero, but the blends below take the product with c just
      // where m exceeds the boundary, so the infinity is not used.
      const __m128 c = _mm_div_ps(bound, m);
      b = _mm_blendv_ps(b, _mm_mul_ps(b, c), over);
      g = _mm_blendv_ps(g, _mm_mul_ps(g, c), over);
      rr = _mm_blendv_ps(rr, _mm_mul_ps(rr, c), over);
      alignas(16) int vb[4], vg[4], vr[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(vb), _mm_cvttps_epi32(b));
      _mm_store_si128(reinterpret_cast<__m128i*>(vg), _mm_cvttps_epi32(g));
      _mm_store_si128(reinterpret_cast<__m128i*>(vr), _mm_cvttps_epi32(rr));
      // Three elements are written per pixel; this loop leaves the destination's fourth as it was.
      for (int k = 0; k < 4; ++k) {
        PIXEL* pd = d + 4 * (x + k);
        pd[0] = static_cast<PIXEL>(vb[k]);
        pd[1] = static_cast<PIXEL>(vg[k]);
        pd[2] = static_cast<PIXEL>(vr[k]);
      }
    }
    if (x < rcDst.right) {
      // A rectangle of one row, since the leftover columns are finished before the next row
      // starts. The coordinates are absolute, so the plane pointers go on unchanged.
      const tagVxRECT rest{x, static_cast<int>(y), rcDst.right, static_cast<int>(y) + 1};
      ReintroduceColor_Accelerator_ROIProc(pSrc, pDst, pParam, rest, rest, nSrcStride, nDstStride, 4, 4);
    }
  }
  return S_OK;
}

// Works in place: pDst holds the value that picks the two images to mix, and is then overwritten
// with the mix. Running it twice over the same rows would therefore pick by the results of the
// first run.
HRESULT CLightDetailFilter::PyrBlending_SSE4_Accelerator_ROIProc(const float* pSrc, float* pDst,
                                                                 const BlendParam* pParam, const tagVxRECT& rcSrc,
                                                                 const tagVxRECT& rcDst, int nSrcStride,
                                                                 int nDstStride, int nSrcStep, int nDstStep) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  // The loop below loads and stores four neighbouring floats of the target, which are four pixels
  // just when the target step is 1.
  if (nDstStep != 1) return PyrBlending_Accelerator_ROIProc(pSrc, pDst, pParam, rcSrc, rcDst, nSrcStride, nDstStride,
                                                            nSrcStep, nDstStep);
  const BlendParam& p = *pParam;
  const int nLast = p.nIntensity - 1;
  const __m128 step = _mm_set1_ps(p.fStep), one = _mm_set1_ps(1.0f), signBit = _mm_set1_ps(-0.0f);
  const __m128i maxIndex = _mm_set1_epi32(p.nMaxIndex), lastIndex = _mm_set1_epi32(nLast);
  for (int64_t y = rcDst.top; y < rcDst.bottom; ++y) {
    const float* s = pSrc + y * nSrcStride;
    float* d = pDst + y * nDstStride;
    int x = rcDst.left;
    // The plain form's operations in four lanes; the two images of each
    // pixel read lane by lane.
    for (; x + 4 <= rcDst.right; x += 4) {
      // The value counted in image steps. With a step of 0.25, a value of 0.6 gives r = 2.4, so
      // (given nMaxIndex of at least 2) k is 2, f is 0.4 and the result is 0.6 of image 2 plus 0.4
      // of image 3.
      const __m128 r = _mm_div_ps(_mm_loadu_ps(d + x), step);
      const __m128i k = _mm_min_epi32(_mm_max_epi32(_mm_cvttps_epi32(r), _mm_setzero_si128()), maxIndex);
      // The absolute distance from k: for a value below 0, r = -0.2 gives k = 0 and f = 0.2.
      const __m128 f = _mm_andnot_ps(signBit, _mm_sub_ps(r, _mm_cvtepi32_ps(k)));
      alignas(16) int ka[4], kb[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(ka), k);
      // The upper image is limited to the last one. Where k is already the last, both reads give
      // the same image, and the mix returns it, within rounding, whatever f is.
      _mm_store_si128(reinterpret_cast<__m128i*>(kb), _mm_min_epi32(_mm_add_epi32(k, _mm_set1_epi32(1)), lastIndex));
      const float* im = s + int64_t{x} * nSrcStep;
      const int64_t st = nSrcStep;
      // Pixel i of the four starts i * st floats after im, and its own index then selects the
      // image within that pixel.
      const __m128 a = _mm_setr_ps(im[ka[0]], im[st + ka[1]], im[2 * st + ka[2]], im[3 * st + ka[3]]);
      const __m128 b = _mm_setr_ps(im[kb[0]], im[st + kb[1]], im[2 * st + kb[2]], im[3 * st + kb[3]]);
      _mm_storeu_ps(d + x, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, f), a), _mm_mul_ps(f, b)));
    }
    if (x < rcDst.right) {
      // The last one to three columns of this row go to the plain form, with the source step
      // passed on because it still has to find each pixel's images.
      const tagVxRECT rest{x, static_cast<int>(y), rcDst.right, static_cast<int>(y) + 1};
      PyrBlending_Accelerator_ROIProc(pSrc, pDst, pParam, rest, rest, nSrcStride, nDstStride, nSrcStep, nDstStep);
    }
  }
  return S_OK;
}
