// The fixed-point HSL pass four pixels a step: conversions and step
// arithmetic in vectors, curve reads per lane (there is no gather below
// AVX2). The luminance step is the scalar one bit for bit; the saturation
// step blends and scales in single precision, so S or V may differ from the
// scalar pass by one.
#include <smmintrin.h>

#include <cstdint>

#include "retouch/Effect/colour/HSVColorControl.h"
#include "retouch/common/FastHSV.h"
#include "retouch/common/RetouchAssert.h"
#include "retouch/Effect/base/QuadRows.h"

namespace {

// Full scale of S and V. Dividing it by 2040 gives 16, so a V in range selects power-table row 0
// to 16.
constexpr int kMax = 32640;

// The alignment is required: the load and store below are the aligned forms, which fault on an
// address that is not a multiple of 16.
struct alignas(16) Lanes {
  int32_t v[4];
};

__m128i Load(const Lanes& l) { return _mm_load_si128(reinterpret_cast<const __m128i*>(l.v)); }
void Store(Lanes& l, __m128i x) { _mm_store_si128(reinterpret_cast<__m128i*>(l.v), x); }
// Takes a product with a 10-bit weight back to plain units, where 1024 stands for one. Adding 512
// first rounds to nearest with halves going up, for negative values too: 512 gives 1, -512 gives 0
// and -513 gives -1.
__m128i Back(__m128i x) { return _mm_srai_epi32(_mm_add_epi32(x, _mm_set1_epi32(512)), 10); }
// Each step ends with this clamp because the next one uses S and V as table indices.
__m128i Clamp(__m128i x) { return _mm_min_epi32(_mm_max_epi32(x, _mm_setzero_si128()), _mm_set1_epi32(kMax)); }

// The two hue bands each lane draws its curves from, and their weights in 1024ths. It is filled
// once a group and shared by the luminance, saturation and vibrancy steps.
struct Quad {
  Lanes b1, b2, w1, w2;
};

// Each lane may name a different band, so both the curve and the entry are picked per lane.
// Nothing is range-checked here: band and at must already be valid indices.
void Gather(const CBasicAdjuster* const* curves, const Lanes& band, const Lanes& at, Lanes& out) {
  for (int i = 0; i < 4; ++i) out.v[i] = curves[band.v[i]]->GetTable()[at.v[i]];
}

// Luminance step on four lanes (bit-identical to the scalar step).
void Luminance(const ColorAdjuster& a, const Quad& q, const int* pnSatWeight, const int* pnValueWeight, __m128i& vS,
               __m128i& vV) {
  // Both results come from the S and V that entered the step, so vS and vV are replaced only at
  // the end. With V 10000, low curves giving 12000 and 10000, and weights 768 and 256, t is 1500;
  // a saturation weight of 512 halves that, and V becomes 10750.
  Lanes S, V, L1, L2, C1, C2, SW, VW;
  Store(S, vS);
  Store(V, vV);
  Gather(a.pCurveLow, q.b1, V, L1);
  Gather(a.pCurveLow, q.b2, V, L2);
  Gather(a.pCurveCross, q.b1, S, C1);
  Gather(a.pCurveCross, q.b2, S, C2);
  for (int i = 0; i < 4; ++i) SW.v[i] = pnSatWeight[S.v[i]], VW.v[i] = pnValueWeight[V.v[i]];
  const __m128i w1 = Load(q.w1), w2 = Load(q.w2);
  const __m128i t = _mm_add_epi32(Back(_mm_mullo_epi32(_mm_sub_epi32(Load(L1), vV), w1)),
                                  Back(_mm_mullo_epi32(_mm_sub_epi32(Load(L2), vV), w2)));
  const __m128i u = _mm_add_epi32(Back(_mm_mullo_epi32(_mm_sub_epi32(Load(C1), vS), w1)),
                                  Back(_mm_mullo_epi32(_mm_sub_epi32(Load(C2), vS), w2)));
  const __m128i v1 = _mm_add_epi32(vV, Back(_mm_mullo_epi32(t, Load(SW))));
  const __m128i s1 = _mm_add_epi32(vS, Back(_mm_mullo_epi32(u, Load(VW))));
  vS = Clamp(s1);
  vV = Clamp(v1);
}

// Saturation step on four lanes; a decrease reads the power table per lane.
void Saturation(const ColorAdjuster& a, const Quad& q, const float* pfPow, __m128i& vS, __m128i& vV) {
  // Vibrancy runs through this step too, with its own adjuster. Low and high curves are read at S,
  // the cross curve at V.
  Lanes S, V, L1, L2, H1, H2, C1, C2;
  Store(S, vS);
  Store(V, vV);
  Gather(a.pCurveLow, q.b1, S, L1);
  Gather(a.pCurveLow, q.b2, S, L2);
  Gather(a.pCurveHigh, q.b1, S, H1);
  Gather(a.pCurveHigh, q.b2, S, H2);
  Gather(a.pCurveCross, q.b1, V, C1);
  Gather(a.pCurveCross, q.b2, V, C2);
  const __m128i vInv = _mm_sub_epi32(_mm_set1_epi32(kMax), vV);
  const __m128 fMax = _mm_set1_ps(static_cast<float>(kMax));
  // Mixes the low and high curve by V. The two factors add up to kMax, so with curve values up to
  // kMax the sum stays below 2^31. For V 8160, low 10000 and high 14000 it gives 11000.
  auto blend = [&](const Lanes& lo, const Lanes& hi) {
    const __m128i x = _mm_add_epi32(_mm_mullo_epi32(vInv, Load(lo)), _mm_mullo_epi32(vV, Load(hi)));
    return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(x), fMax));
  };
  const __m128i w1 = Load(q.w1), w2 = Load(q.w2);
  const __m128i d = _mm_add_epi32(Back(_mm_mullo_epi32(_mm_sub_epi32(blend(L1, H1), vS), w1)),
                                  Back(_mm_mullo_epi32(_mm_sub_epi32(blend(L2, H2), vS), w2)));
  Lanes D, S1;
  Store(D, d);
  Store(S1, _mm_add_epi32(vS, d));
  for (int i = 0; i < 4; ++i) {
    // An increase keeps the plain sum. A lane with zero weights has D 0 and leaves here too,
    // before the division by S.
    if (D.v[i] >= 0) continue;
    // The column is the share of S to be lost, in 4096ths: S 16000 and D -4000 give column 1024,
    // and V 10200 gives row 5. A table entry of 0.25 there would take S to 12000.
    const int row = V.v[i] / 2040, col = (-D.v[i] * 4096) / S.v[i];
    S1.v[i] = S.v[i] - static_cast<int>(static_cast<float>(S.v[i]) *
                                            pfPow[row * CHSVColorControl::kPowColumns + col] + 0.5f);
  }
  const __m128i u = _mm_add_epi32(Back(_mm_mullo_epi32(_mm_sub_epi32(Load(C1), vV), w1)),
                                  Back(_mm_mullo_epi32(_mm_sub_epi32(Load(C2), vV), w2)));
  // The V change is scaled by S over full scale, using S from before this step: u 1000 at S 16320
  // adds 500.
  const __m128 fv = _mm_add_ps(_mm_cvtepi32_ps(vV),
                               _mm_div_ps(_mm_mul_ps(_mm_cvtepi32_ps(u), _mm_cvtepi32_ps(vS)), fMax));
  vS = Clamp(Load(S1));
  vV = Clamp(_mm_cvttps_epi32(fv));
}

}  // namespace

HRESULT CHSVColorControl::ApplyHSVMappingFastINT_ProPhotoRGB_SSE41_Accelerator_ROIProc(
    const PIXEL* pSrcBGR, PIXEL* pDstBGR, const CHSVData* pHSVData, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
    int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  _ChkPtrRtn_(pHSVData);
  // The four-pixel conversions read and write packed four-channel pixels.
  if (nSrcChannels != 4 || nDstChannels != 4)
    return ApplyHSVMappingFastINT_ProPhotoRGB_Accelerator_ROIProc(pSrcBGR, pDstBGR, pHSVData, rcSrc, rcDst,
                                                                  nSrcStride, nDstStride, nSrcChannels,
                                                                  nDstChannels);
  const CHSVData& data = *pHSVData;
  return ForEachQuad(
      pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride,
      [&](const PIXEL* s, PIXEL* d) {
        __m128i vH, vS, vV;
        FastRGB48toHSV_SSE41(s, vH, vS, vV);
        Lanes H0, S0, V0;
        Store(H0, vH);
        Store(S0, vS);
        Store(V0, vV);
        Quad quad{};
        for (int i = 0; i < 4; ++i) {
          HUE_COLOR_DEF b1 = Hue_Red, b2 = Hue_Red;
          int w1 = 0, w2 = 0;
          // Grey lanes skip the hue lookup. They and lanes whose lookup fails get zero weights,
          // which leave S and V as they are, while Hue_Red still gives the gathers an index to
          // read.
          if (S0.v[i] > 0 && GetHueWeight_INT(H0.v[i], b1, b2, w1, w2) != S_OK) b1 = b2 = Hue_Red, w1 = w2 = 0;
          quad.b1.v[i] = b1, quad.b2.v[i] = b2, quad.w1.v[i] = w1, quad.w2.v[i] = w2;
        }
        if (data.bLuminanceChanged)
          Luminance(data.valueAdjuster, quad, m_nSaturationWeightTable, m_nValueWeightTable, vS, vV);
        if (data.bSaturationChanged) Saturation(data.satAdjuster, quad, m_fSaturationPowTable, vS, vV);
        Lanes H1;
        Store(H1, vH);
        // The new hue is read at the source hue, and the band weights are not recomputed, so a hue
        // shift does not change which bands vibrancy uses.
        if (data.bHueChanged)
          for (int i = 0; i < 4; ++i) H1.v[i] = data.hueAdjuster.GetTable()[H0.v[i]];
        if (data.bVibrancyChanged) Saturation(data.vibrancyAdjuster, quad, m_fSaturationPowTable, vS, vV);
        // Grey lanes take their own H, S, V back.
        const __m128i grey = _mm_cmpgt_epi32(_mm_set1_epi32(1), Load(S0));
        // The mask tests the source S, so a coloured pixel whose S fell to 0 in the steps is not
        // treated as grey. For grey lanes this undoes the hue table's change.
        vH = _mm_blendv_epi8(Load(H1), Load(H0), grey);
        vS = _mm_blendv_epi8(vS, Load(S0), grey);
        vV = _mm_blendv_epi8(vV, Load(V0), grey);
        // The conversion writes 0 into alpha; the destination keeps its own.
        const PIXEL a[4] = {d[3], d[7], d[11], d[15]};
        FastHSVtoRGB48_SSE41(vH, vS, vV, d);
        d[3] = a[0], d[7] = a[1], d[11] = a[2], d[15] = a[3];
      },
      [&](const tagVxRECT& rcTailSrc, const tagVxRECT& rcTailDst) {
        return ApplyHSVMappingFastINT_ProPhotoRGB_Accelerator_ROIProc(pSrcBGR, pDstBGR, pHSVData, rcTailSrc,
                                                                      rcTailDst, nSrcStride, nDstStride, 4, 4);
      });
}
