// The fixed-point HSL pass four pixels a step: conversions and step
// arithmetic in vectors, curve reads per lane (there is no gather below
// AVX2). The luminance step is the scalar one bit for bit; the saturation
// step blends and scales in single precision, so S or V may differ from the
// scalar pass by one.
#include <smmintrin.h>

#include <cstdint>

#include "retouch/effect/colour/HSVColorControl.h"
#include "imaging/common/FastHSV.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/effect/base/QuadRows.h"

namespace {

// Full scale of S and V. Results are clamped to it, and it is the divisor wherever S or V acts as
// a fraction.
constexpr int kMax = 32640;

// The alignment is required: the load and store helpers use the aligned SSE instructions, which
// fault on an address that isn't a multiple of 16.
struct alignas(16) Lanes {
  int32_t v[4];
};

__m128i LoadQuad(const Lanes& l) { return _mm_load_si128(reinterpret_cast<const __m128i*>(l.v)); }
void StoreQuad(Lanes& l, __m128i x) { _mm_store_si128(reinterpret_cast<__m128i*>(l.v), x); }
// Takes a product with a 10-bit weight (1024 is one) back to plain units. Half is added before the
// arithmetic shift, so ties go upwards: 1536 becomes 2 and -1536 becomes -1.
__m128i BackQuad(__m128i x) { return _mm_srai_epi32(_mm_add_epi32(x, _mm_set1_epi32(512)), 10); }
__m128i ClampQuad(__m128i x) { return _mm_min_epi32(_mm_max_epi32(x, _mm_setzero_si128()), _mm_set1_epi32(kMax)); }

// For each lane, the two hue bands the pixel lies between and their 10-bit weights. The steps
// share one Quad, so it must be filled before the first of them.
struct Quad {
  Lanes b1, b2, w1, w2;
};

// Each lane may read a different band's curve at a different level. Nothing is range checked: band
// must be a valid band index and at must lie within the table, which the clamp at the end of each
// step keeps true for the next one.
void Gather(const CBasicAdjuster* const* curves, const Lanes& band, const Lanes& at, Lanes& out) {
  for (int i = 0; i < 4; ++i) out.v[i] = curves[band.v[i]]->GetTable()[at.v[i]];
}

// The luminance step from its reads: the two bands' low curves at V (l1,
// l2) and cross curves at S (c1, c2), the saturation weight at S and the
// value weight at V.
inline void EndLuminance(__m128i l1, __m128i l2, __m128i c1, __m128i c2, __m128i sw, __m128i vw, __m128i w1,
                         __m128i w2, __m128i& vS, __m128i& vV) {
  // Each band's pull on V is rounded on its own before the sum. With differences of 1 and both
  // weights 512, each term rounds to 1 and the sum is 2, where rounding once would give 1, so
  // joining the two shifts would break the match with the scalar step.
  const __m128i t = _mm_add_epi32(BackQuad(_mm_mullo_epi32(_mm_sub_epi32(l1, vV), w1)),
                                  BackQuad(_mm_mullo_epi32(_mm_sub_epi32(l2, vV), w2)));
  // The same form for S, pulled towards the cross curves.
  const __m128i u = _mm_add_epi32(BackQuad(_mm_mullo_epi32(_mm_sub_epi32(c1, vS), w1)),
                                  BackQuad(_mm_mullo_epi32(_mm_sub_epi32(c2, vS), w2)));
  // The shift of V is scaled by the saturation weight, and that of S by the value weight. With a
  // weight of 512, a shift of 100 becomes 50.
  const __m128i v1 = _mm_add_epi32(vV, BackQuad(_mm_mullo_epi32(t, sw)));
  const __m128i s1 = _mm_add_epi32(vS, BackQuad(_mm_mullo_epi32(u, vw)));
  // S and V are overwritten only here, because both sums above need the values from before the
  // step.
  vS = ClampQuad(s1);
  vV = ClampQuad(v1);
}

// Luminance step on four lanes (bit-identical to the scalar step).
void LuminanceQuad(const ColorAdjuster& a, const Quad& q, const int* pnSatWeight, const int* pnValueWeight, __m128i& vS,
               __m128i& vV) {
  Lanes S, V, L1, L2, C1, C2, SW, VW;
  // Spilled to memory because the lanes serve as table indexes. All reads of this step use S and V
  // as they came in.
  StoreQuad(S, vS);
  StoreQuad(V, vV);
  Gather(a.pCurveLow, q.b1, V, L1);
  Gather(a.pCurveLow, q.b2, V, L2);
  Gather(a.pCurveCross, q.b1, S, C1);
  Gather(a.pCurveCross, q.b2, S, C2);
  for (int i = 0; i < 4; ++i) SW.v[i] = pnSatWeight[S.v[i]], VW.v[i] = pnValueWeight[V.v[i]];
  EndLuminance(LoadQuad(L1), LoadQuad(L2), LoadQuad(C1), LoadQuad(C2), LoadQuad(SW), LoadQuad(VW), LoadQuad(q.w1), LoadQuad(q.w2), vS, vV);
}

// The end of the saturation step from its shift d: a decrease scales S by
// the power table per lane, and V moves by the two bands' cross curve reads
// c1, c2 weighted by S.
inline void EndSaturation(__m128i d, __m128i c1, __m128i c2, __m128i w1, __m128i w2, const float* pfPow, __m128i& vS,
                          __m128i& vV) {
  // This sum is the result for lanes whose shift is zero or positive; lanes with a decrease are
  // replaced below.
  __m128i s1 = _mm_add_epi32(vS, d);
  // Collects the four sign bits, so the lane loop runs only when at least one lane loses
  // saturation.
  if (_mm_movemask_ps(_mm_castsi128_ps(d))) {
    Lanes S, V, D, S1;
    StoreQuad(S, vS);
    StoreQuad(V, vV);
    StoreQuad(D, d);
    StoreQuad(S1, s1);
    for (int i = 0; i < 4; ++i) {
      if (D.v[i] >= 0) continue;
      // The row is the brightness in steps of 2040, so 0 to 16, and the column is the relative
      // decrease in 4096ths. V = 20400, S = 16320 and D = -4080 give row 10 and column 4080 * 4096
      // / 16320 = 1024. A grey lane has zero weights and so D = 0, and is skipped before the
      // division by S.
      const int row = V.v[i] / 2040, col = (-D.v[i] * 4096) / S.v[i];
      S1.v[i] = S.v[i] - static_cast<int>(static_cast<float>(S.v[i]) *
                                              pfPow[row * CHSVColorControl::kPowColumns + col] + 0.5f);
    }
    s1 = LoadQuad(S1);
  }
  const __m128 fMax = _mm_set1_ps(static_cast<float>(kMax));
  // The cross curves are read at V here and pull V itself, in contrast to the luminance step,
  // where they are read at S and pull S.
  const __m128i u = _mm_add_epi32(BackQuad(_mm_mullo_epi32(_mm_sub_epi32(c1, vV), w1)),
                                  BackQuad(_mm_mullo_epi32(_mm_sub_epi32(c2, vV), w2)));
  // Uses S from before the step, since vS is replaced only afterwards: with S = 16320, a shift of
  // 200 moves V by 100.
  const __m128 fv = _mm_add_ps(_mm_cvtepi32_ps(vV),
                               _mm_div_ps(_mm_mul_ps(_mm_cvtepi32_ps(u), _mm_cvtepi32_ps(vS)), fMax));
  vS = ClampQuad(s1);
  vV = ClampQuad(_mm_cvttps_epi32(fv));
}

// Grey lanes take their own H, S, V back (vH0, vS0, vV0); the conversion
// writes 0 into alpha, and the destination keeps its own.
inline void StoreQuad(__m128i vH, __m128i vS, __m128i vV, __m128i vH0, __m128i vS0, __m128i vV0, PIXEL* d) {
  // All bits are set where the original S is below 1. The test uses the input and not the stepped
  // S, so a colour that was faded to grey still takes its computed values.
  const __m128i grey = _mm_cmpgt_epi32(_mm_set1_epi32(1), vS0);
  // Read before the conversion, which overwrites all sixteen channels of the four pixels.
  const PIXEL a[4] = {d[3], d[7], d[11], d[15]};
  FastHSVtoRGB48_SSE41(_mm_blendv_epi8(vH, vH0, grey), _mm_blendv_epi8(vS, vS0, grey), _mm_blendv_epi8(vV, vV0, grey),
                       d);
  d[3] = a[0], d[7] = a[1], d[11] = a[2], d[15] = a[3];
}

// Saturation step on four lanes; a decrease reads the power table per lane.
void SaturationQuad(const ColorAdjuster& a, const Quad& q, const float* pfPow, __m128i& vS, __m128i& vV) {
  Lanes S, V, L1, L2, H1, H2, C1, C2;
  StoreQuad(S, vS);
  StoreQuad(V, vV);
  Gather(a.pCurveLow, q.b1, S, L1);
  Gather(a.pCurveLow, q.b2, S, L2);
  Gather(a.pCurveHigh, q.b1, S, H1);
  Gather(a.pCurveHigh, q.b2, S, H2);
  Gather(a.pCurveCross, q.b1, V, C1);
  Gather(a.pCurveCross, q.b2, V, C2);
  // V and this complement add up to full scale, so they serve as the weights of the high and low
  // curves.
  const __m128i vInv = _mm_sub_epi32(_mm_set1_epi32(kMax), vV);
  const __m128 fMax = _mm_set1_ps(static_cast<float>(kMax));
  // Mixes the low and high curves by brightness. At V = 8160, a quarter of full scale, reads of
  // 1000 and 2000 give 1250. For curve values up to 32640 the sum stays at or below 32640 * 32640
  // = 1065369600, which fits 32 bits.
  auto blend = [&](const Lanes& lo, const Lanes& hi) {
    const __m128i x = _mm_add_epi32(_mm_mullo_epi32(vInv, LoadQuad(lo)), _mm_mullo_epi32(vV, LoadQuad(hi)));
    return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(x), fMax));
  };
  const __m128i w1 = LoadQuad(q.w1), w2 = LoadQuad(q.w2);
  // The shift of S is the weighted distance to each band's blended target. Zero weights give a
  // shift of exactly 0, which leaves S alone.
  const __m128i d = _mm_add_epi32(BackQuad(_mm_mullo_epi32(_mm_sub_epi32(blend(L1, H1), vS), w1)),
                                  BackQuad(_mm_mullo_epi32(_mm_sub_epi32(blend(L2, H2), vS), w2)));
  EndSaturation(d, LoadQuad(C1), LoadQuad(C2), w1, w2, pfPow, vS, vV);
}

}  // namespace

// Converts four pixels at a time, finds their bands once, runs the enabled steps and converts
// back. Other channel layouts go to the scalar routine whole, and pixels left over from the groups
// of four go there through the second callback.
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
        // The input values are kept because the band weights, the hue map and the grey test all
        // work from them, whatever the steps do to vS and vV.
        Lanes H0, S0, V0;
        StoreQuad(H0, vH);
        StoreQuad(S0, vS);
        StoreQuad(V0, vV);
        Quad quad{};
        for (int i = 0; i < 4; ++i) {
          HUE_COLOR_DEF b1 = Hue_Red, b2 = Hue_Red;
          int w1 = 0, w2 = 0;
          // A grey has no meaningful hue, so its lookup is skipped. A hue that finds no bands is
          // reset to band Hue_Red with zero weights, which keeps the curve reads on a valid index
          // while adding no shift.
          if (S0.v[i] > 0 && GetHueWeight_INT(H0.v[i], b1, b2, w1, w2) != S_OK) b1 = b2 = Hue_Red, w1 = w2 = 0;
          quad.b1.v[i] = b1, quad.b2.v[i] = b2, quad.w1.v[i] = w1, quad.w2.v[i] = w2;
        }
        // The order matters: saturation reads the S and V left by luminance, and vibrancy those
        // left by saturation. The band weights stay those of the original hue throughout.
        if (data.bLuminanceChanged)
          LuminanceQuad(data.valueAdjuster, quad, m_nSaturationWeightTable, m_nValueWeightTable, vS, vV);
        if (data.bSaturationChanged) SaturationQuad(data.satAdjuster, quad, m_fSaturationPowTable, vS, vV);
        Lanes H1;
        StoreQuad(H1, vH);
        // Only the output hue changes here. The vibrancy step after it still uses the bands found
        // from H0.
        if (data.bHueChanged)
          for (int i = 0; i < 4; ++i) H1.v[i] = data.hueAdjuster.GetTable()[H0.v[i]];
        if (data.bVibrancyChanged) SaturationQuad(data.vibrancyAdjuster, quad, m_fSaturationPowTable, vS, vV);
        StoreQuad(LoadQuad(H1), vS, vV, LoadQuad(H0), LoadQuad(S0), LoadQuad(V0), d);
      },
      [&](const tagVxRECT& rcTailSrc, const tagVxRECT& rcTailDst) {
        return ApplyHSVMappingFastINT_ProPhotoRGB_Accelerator_ROIProc(pSrcBGR, pDstBGR, pHSVData, rcTailSrc,
                                                                      rcTailDst, nSrcStride, nDstStride, 4, 4);
      });
}

namespace {

// The record's curve tables of one adjuster, [low, high, cross][band], and
// the four lanes' reads of one row of them.
struct AdjusterTables {
  // Borrowed pointers, first index as in the enum below. They are valid only while the record
  // keeps its tables.
  const int* t[3][Hue_COLOR_COUNT];
};

// Fetches the table pointers once before the pixel loop, so that a read inside it needs no
// GetTable call.
AdjusterTables TablesOf(const ColorAdjuster& a) {
  AdjusterTables out{};
  // Has to stay in the order of kLow, kHigh and kCross, which index the result.
  CBasicAdjuster* const* rows[3] = {a.pCurveLow, a.pCurveHigh, a.pCurveCross};
  for (int k = 0; k < 3; ++k)
    for (int b = 0; b < Hue_COLOR_COUNT; ++b) out.t[k][b] = rows[k][b]->GetTable();
  return out;
}

// Reads a separate band and level for each lane. The first element given to _mm_setr_epi32 lands
// in lane 0, which keeps the lanes in pixel order.
inline __m128i ReadQuad(const int* const* row, const Lanes& band, const Lanes& at) {
  return _mm_setr_epi32(row[band.v[0]][at.v[0]], row[band.v[1]][at.v[1]], row[band.v[2]][at.v[2]],
                        row[band.v[3]][at.v[3]]);
}

// The form for a single table shared by all lanes, used for the weights, the packed bands and the
// hue map.
inline __m128i ReadQuad(const int* table, const Lanes& at) {
  return _mm_setr_epi32(table[at.v[0]], table[at.v[1]], table[at.v[2]], table[at.v[3]]);
}

enum { kLow, kHigh, kCross };

// Unlike Quad, the weights stay in registers, since they are unpacked there and only ever
// multiplied. The bands are spilled because they index tables.
struct TableQuad {
  Lanes b1, b2;
  __m128i w1, w2;
};

// Does the same reads as LuminanceQuad and ends in the same EndLuminance, so the two vector paths
// share one arithmetic. A change to the reads has to be made in both.
inline void LuminanceTables(const AdjusterTables& a, const TableQuad& q, const int* pnSatWeight,
                            const int* pnValueWeight, __m128i& vS, __m128i& vV) {
  Lanes S, V;
  StoreQuad(S, vS);
  StoreQuad(V, vV);
  EndLuminance(ReadQuad(a.t[kLow], q.b1, V), ReadQuad(a.t[kLow], q.b2, V), ReadQuad(a.t[kCross], q.b1, S),
               ReadQuad(a.t[kCross], q.b2, S), ReadQuad(pnSatWeight, S), ReadQuad(pnValueWeight, V), q.w1, q.w2, vS, vV);
}

// The table form of SaturationQuad. It serves both saturation and vibrancy, which differ only in
// the adjuster passed in.
inline void SaturationTables(const AdjusterTables& a, const TableQuad& q, const float* pfPow, __m128i& vS,
                             __m128i& vV) {
  Lanes S, V;
  StoreQuad(S, vS);
  StoreQuad(V, vV);
  const __m128i vInv = _mm_sub_epi32(_mm_set1_epi32(kMax), vV);
  const __m128 fMax = _mm_set1_ps(static_cast<float>(kMax));
  auto blend = [&](const Lanes& band) {
    const __m128i x = _mm_add_epi32(_mm_mullo_epi32(vInv, ReadQuad(a.t[kLow], band, S)),
                                    _mm_mullo_epi32(vV, ReadQuad(a.t[kHigh], band, S)));
    return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(x), fMax));
  };
  const __m128i d = _mm_add_epi32(BackQuad(_mm_mullo_epi32(_mm_sub_epi32(blend(q.b1), vS), q.w1)),
                                  BackQuad(_mm_mullo_epi32(_mm_sub_epi32(blend(q.b2), vS), q.w2)));
  EndSaturation(d, ReadQuad(a.t[kCross], q.b1, V), ReadQuad(a.t[kCross], q.b2, V), q.w1, q.w2, pfPow, vS, vV);
}

}  // namespace

// Same steps as the other vector routine, but the bands and weights come from one packed table
// entry per hue instead of a GetHueWeight_INT call per lane. Without that table, or with other
// than four channels, it falls back to that routine.
HRESULT CHSVColorControl::ApplyHSVMappingFastINT_ProPhotoRGB_SSE41Tables_Accelerator_ROIProc(
    const PIXEL* pSrcBGR, PIXEL* pDstBGR, const CHSVData* pHSVData, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
    int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  _ChkPtrRtn_(pHSVData);
  if (nSrcChannels != 4 || nDstChannels != 4 || !m_nHueBandTable)
    return ApplyHSVMappingFastINT_ProPhotoRGB_SSE41_Accelerator_ROIProc(pSrcBGR, pDstBGR, pHSVData, rcSrc, rcDst,
                                                                        nSrcStride, nDstStride, nSrcChannels,
                                                                        nDstChannels);
  const CHSVData& data = *pHSVData;
  const bool bLum = data.bLuminanceChanged, bSat = data.bSaturationChanged, bHue = data.bHueChanged,
             bVib = data.bVibrancyChanged;
  const AdjusterTables value = TablesOf(data.valueAdjuster), sat = TablesOf(data.satAdjuster),
                       vib = TablesOf(data.vibrancyAdjuster);
  const int* pnHueMap = data.hueAdjuster.GetTable();
  const int* pnBands = m_nHueBandTable;
  const int* pnSatWeight = m_nSaturationWeightTable;
  const int* pnValueWeight = m_nValueWeightTable;
  const float* pfPow = m_fSaturationPowTable;
  const __m128i vLastHue = _mm_set1_epi32(kHueBandEntries - 1);
  return ForEachQuad(
      pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride,
      [&](const PIXEL* s, PIXEL* d) {
        __m128i vH0, vS, vV;
        FastRGB48toHSV_SSE41(s, vH0, vS, vV);
        const __m128i vS0 = vS, vV0 = vV;
        const __m128i grey = _mm_cmpgt_epi32(_mm_set1_epi32(1), vS0);
        // Out-of-turn hues read the entry with no weight, as a grey does.
        Lanes H;
        // The minimum is unsigned, so a hue past the end and a negative one, which reads as a very
        // large number, both land on the last entry.
        StoreQuad(H, _mm_min_epu32(vH0, vLastHue));
        // Clears the whole entry of a grey lane: band 0 with both weights 0, so the steps leave
        // its S and V alone.
        const __m128i packed = _mm_andnot_si128(grey, ReadQuad(pnBands, H));
        TableQuad q;
        // An entry holds the first band in bits 0 to 2, its weight in bits 3 to 13 and the second
        // weight above that. Band 7 with weights 768 and 256 is 7 + 768 * 8 + 256 * 16384 =
        // 4200455, which the next lines split into 7, 768 and 256 again.
        const __m128i b1 = _mm_and_si128(packed, _mm_set1_epi32(7));
        StoreQuad(q.b1, b1);
        // The second band isn't stored, as it is the next one round the circle; the mask wraps 7 +
        // 1 to 0.
        StoreQuad(q.b2, _mm_and_si128(_mm_add_epi32(b1, _mm_set1_epi32(1)), _mm_set1_epi32(7)));
        q.w1 = _mm_and_si128(_mm_srli_epi32(packed, 3), _mm_set1_epi32(2047));
        q.w2 = _mm_srli_epi32(packed, 14);
        if (bLum) LuminanceTables(value, q, pnSatWeight, pnValueWeight, vS, vV);
        if (bSat) SaturationTables(sat, q, pfPow, vS, vV);
        __m128i vH = vH0;
        if (bHue) {
          Lanes H0;
          StoreQuad(H0, vH0);
          vH = ReadQuad(pnHueMap, H0);
        }
        // Runs on the S and V that the saturation step left, with the bands of the original hue
        // even when the hue map has changed it.
        if (bVib) SaturationTables(vib, q, pfPow, vS, vV);
        StoreQuad(vH, vS, vV, vH0, vS0, vV0, d);
      },
      [&](const tagVxRECT& rcTailSrc, const tagVxRECT& rcTailDst) {
        // Passing 4 for both channel counts is correct because other layouts have returned above.
        return ApplyHSVMappingFastINT_ProPhotoRGB_Accelerator_ROIProc(pSrcBGR, pDstBGR, pHSVData, rcTailSrc,
                                                                      rcTailDst, nSrcStride, nDstStride, 4, 4);
      });
}
