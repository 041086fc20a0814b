// The fixed-point HSL pass eight pixels a step: the four-pixel pass's
// arithmetic, bit for bit, on eight lanes, with the curve, weight and band
// reads as gathers from the record's curve blocks. The conversions are the
// four-pixel ones, two a step.
#include <immintrin.h>

#include <cstdint>

#include "retouch/Effect/colour/HSVColorControl.h"
#include "retouch/common/FastHSV.h"
#include "retouch/common/RetouchAssert.h"

namespace {

constexpr int kMax = 32640;
constexpr int kCurve = CHSVData::kCurveEntries;
constexpr int kBand = CHSVData::kBandEntries;
enum { kLow, kHigh, kCross };

inline __m256i Splat(int x) { return _mm256_set1_epi32(x); }
// Takes a product with a 10-bit weight back to scale, where 1024 stands for one. Adding 512 first
// rounds to nearest, and the arithmetic shift keeps the sign of negative differences.
inline __m256i Back(__m256i x) { return _mm256_srai_epi32(_mm256_add_epi32(x, Splat(512)), 10); }
// Saturation and value index the curves, so each stage must end within 0 to kMax before the next
// one reads.
inline __m256i Clamp(__m256i x) { return _mm256_min_epi32(_mm256_max_epi32(x, _mm256_setzero_si256()), Splat(kMax)); }
// Indices count entries, hence the scale of 4 bytes. A gather checks no bounds, so callers must
// hold the index in range first.
inline __m256i Read(const int* table, __m256i at) { return _mm256_i32gather_epi32(table, at, 4); }
// (table - x) x w, brought back.
inline __m256i Weighted(__m256i table, __m256i x, __m256i w) {
  return Back(_mm256_mullo_epi32(_mm256_sub_epi32(table, x), w));
}

// The lanes' two bands as offsets into a curve block, and their weights.
struct Octet {
  // The offsets are relative to a curve's start, so one set serves the low, high and cross curves
  // of every block.
  __m256i o1, o2, w1, w2;
};

inline void Luminance(const int* pBlock, const Octet& q, const int* pnSatWeight, const int* pnValueWeight,
                      __m256i& vS, __m256i& vV) {
  const int* low = pBlock + kLow * kCurve;
  const int* cross = pBlock + kCross * kCurve;
  const __m256i t = _mm256_add_epi32(Weighted(Read(low, _mm256_add_epi32(q.o1, vV)), vV, q.w1),
                                     Weighted(Read(low, _mm256_add_epi32(q.o2, vV)), vV, q.w2));
  const __m256i u = _mm256_add_epi32(Weighted(Read(cross, _mm256_add_epi32(q.o1, vS)), vS, q.w1),
                                     Weighted(Read(cross, _mm256_add_epi32(q.o2, vS)), vS, q.w2));
  // Both results are worked out from the incoming pair before either is stored: the value change
  // is weighted by the old saturation and the saturation change by the old value.
  const __m256i v1 = _mm256_add_epi32(vV, Back(_mm256_mullo_epi32(t, Read(pnSatWeight, vS))));
  const __m256i s1 = _mm256_add_epi32(vS, Back(_mm256_mullo_epi32(u, Read(pnValueWeight, vV))));
  vS = Clamp(s1);
  vV = Clamp(v1);
}

inline void Saturation(const int* pBlock, const Octet& q, const float* pfPow, __m256i& vS, __m256i& vV) {
  const int* low = pBlock + kLow * kCurve;
  const int* high = pBlock + kHigh * kCurve;
  const int* cross = pBlock + kCross * kCurve;
  const __m256i vInv = _mm256_sub_epi32(Splat(kMax), vV);
  const __m256 fMax = _mm256_set1_ps(static_cast<float>(kMax));
  // Mixes the low and high curves by value: V = 0 reads only low, V = kMax only high, and 16320
  // takes half of each. The two factors add up to kMax, so dividing by it restores the scale.
  auto blend = [&](__m256i o) {
    const __m256i at = _mm256_add_epi32(o, vS);
    const __m256i x = _mm256_add_epi32(_mm256_mullo_epi32(vInv, Read(low, at)), _mm256_mullo_epi32(vV, Read(high, at)));
    return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(x), fMax));
  };
  const __m256i d = _mm256_add_epi32(Weighted(blend(q.o1), vS, q.w1), Weighted(blend(q.o2), vS, q.w2));
  __m256i s1 = _mm256_add_epi32(vS, d);
  // The mask gathers the sign bits, so the scalar path runs only when some lane loses saturation.
  // Lanes that gain keep the plain sum.
  if (_mm256_movemask_ps(_mm256_castsi256_ps(d))) {
    alignas(32) int32_t S[8], V[8], D[8], S1[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(S), vS);
    _mm256_store_si256(reinterpret_cast<__m256i*>(V), vV);
    _mm256_store_si256(reinterpret_cast<__m256i*>(D), d);
    _mm256_store_si256(reinterpret_cast<__m256i*>(S1), s1);
    for (int i = 0; i < 8; ++i) {
      // Grey lanes have zero weights and so a change of 0; they leave here before the division by
      // their zero saturation.
      if (D[i] >= 0) continue;
      // The row is the value in steps of 2040, 0 to 16 over the full range; the column is the
      // relative loss in 4096ths. V = 10200, S = 20000 and D = -5000 give row 5, column 1024.
      const int row = V[i] / 2040, col = (-D[i] * 4096) / S[i];
      S1[i] = S[i] - static_cast<int>(static_cast<float>(S[i]) * pfPow[row * CHSVColorControl::kPowColumns + col] +
                                      0.5f);
    }
    s1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(S1));
  }
  const __m256i u = _mm256_add_epi32(Weighted(Read(cross, _mm256_add_epi32(q.o1, vV)), vV, q.w1),
                                     Weighted(Read(cross, _mm256_add_epi32(q.o2, vV)), vV, q.w2));
  // The cross change is scaled by the saturation from before this stage, so vS may be replaced
  // only afterwards. V = 10000, u = 300 and S = 16320 give 10150.
  const __m256 fv = _mm256_add_ps(_mm256_cvtepi32_ps(vV),
                                  _mm256_div_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(u), _mm256_cvtepi32_ps(vS)), fMax));
  vS = Clamp(s1);
  vV = Clamp(_mm256_cvttps_epi32(fv));
}

}  // namespace

HRESULT CHSVColorControl::ApplyHSVMappingFastINT_ProPhotoRGB_AVX2_Accelerator_ROIProc(
    const PIXEL* pSrcBGR, PIXEL* pDstBGR, const CHSVData* pHSVData, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
    int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  _ChkPtrRtn_(pHSVData);
  const CHSVData& data = *pHSVData;
  // Ordered by stage: luminance, saturation, vibrancy. The record numbers its blocks differently.
  const int* pBlocks[3] = {data.CurveBlock(1), data.CurveBlock(0), data.CurveBlock(2)};
  // The loop steps by four channels and gathers from contiguous curve blocks; input without these,
  // or without the band table, goes whole to the table pass.
  if (nSrcChannels != 4 || nDstChannels != 4 || !m_nHueBandTable || !data.CurvesInBlocks())
    return ApplyHSVMappingFastINT_ProPhotoRGB_SSE41Tables_Accelerator_ROIProc(
        pSrcBGR, pDstBGR, pHSVData, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels);
  const bool bLum = data.bLuminanceChanged, bSat = data.bSaturationChanged, bHue = data.bHueChanged,
             bVib = data.bVibrancyChanged;
  const int* pnHueMap = data.hueAdjuster.GetTable();
  const int* pnBands = m_nHueBandTable;
  const int* pnSatWeight = m_nSaturationWeightTable;
  const int* pnValueWeight = m_nValueWeightTable;
  const float* pfPow = m_fSaturationPowTable;
  // The hue limits are applied as unsigned minimums, so a negative hue counts as huge and also
  // lands on the last permitted entry.
  const __m256i vLastBand = Splat(kHueBandEntries - 1), vLastHue = Splat(kHueBandEntries - 2);
  const int nWidth = rcSrc.right - rcSrc.left;
  // A width of 21 gives two octets and leaves 5 pixels for the tail; an empty stripe gives none
  // and has no tail.
  const int nOctets = nWidth > 0 ? nWidth / 8 : 0;
  for (int64_t r = rcSrc.top; r < rcSrc.bottom; ++r) {
    const PIXEL* s = pSrcBGR + r * nSrcStride + static_cast<int64_t>(rcSrc.left) * 4;
    PIXEL* d = pDstBGR + (rcDst.top + r - rcSrc.top) * nDstStride + static_cast<int64_t>(rcDst.left) * 4;
    for (int k = 0; k < nOctets; ++k, s += 32, d += 32) {
      __m128i h[2], sa[2], va[2];
      FastRGB48toHSV_SSE41(s, h[0], sa[0], va[0]);
      FastRGB48toHSV_SSE41(s + 16, h[1], sa[1], va[1]);
      const __m256i vH0 = _mm256_set_m128i(h[1], h[0]);
      const __m256i vS0 = _mm256_set_m128i(sa[1], sa[0]), vV0 = _mm256_set_m128i(va[1], va[0]);
      __m256i vS = vS0, vV = vV0;
      const __m256i grey = _mm256_cmpgt_epi32(Splat(1), vS0);
      // Out-of-turn hues read the entry with no weight, as a grey does.
      const __m256i packed = _mm256_andnot_si256(grey, Read(pnBands, _mm256_min_epu32(vH0, vLastBand)));
      // The low three bits hold the first band, the next eleven its weight, and the rest the
      // second band's weight.
      const __m256i b1 = _mm256_and_si256(packed, Splat(7));
      Octet q;
      q.o1 = _mm256_mullo_epi32(b1, Splat(kBand));
      // The second band is the next one round the circle: after band 7 comes band 0.
      q.o2 = _mm256_mullo_epi32(_mm256_and_si256(_mm256_add_epi32(b1, Splat(1)), Splat(7)), Splat(kBand));
      q.w1 = _mm256_and_si256(_mm256_srli_epi32(packed, 3), Splat(2047));
      q.w2 = _mm256_srli_epi32(packed, 14);
      if (bLum) Luminance(pBlocks[0], q, pnSatWeight, pnValueWeight, vS, vV);
      if (bSat) Saturation(pBlocks[1], q, pfPow, vS, vV);
      __m256i vH = vH0;
      // Looked up from the original hue, which the stages before it do not alter.
      if (bHue) vH = Read(pnHueMap, _mm256_min_epu32(vH0, vLastHue));
      if (bVib) Saturation(pBlocks[2], q, pfPow, vS, vV);
      // Grey lanes take their own H, S, V back.
      vH = _mm256_blendv_epi8(vH, vH0, grey);
      vS = _mm256_blendv_epi8(vS, vS0, grey);
      vV = _mm256_blendv_epi8(vV, vV0, grey);
      // The conversion writes 0 into alpha; the destination keeps its own.
      const PIXEL a[8] = {d[3], d[7], d[11], d[15], d[19], d[23], d[27], d[31]};
      FastHSVtoRGB48_SSE41(_mm256_castsi256_si128(vH), _mm256_castsi256_si128(vS), _mm256_castsi256_si128(vV), d);
      FastHSVtoRGB48_SSE41(_mm256_extracti128_si256(vH, 1), _mm256_extracti128_si256(vS, 1),
                           _mm256_extracti128_si256(vV, 1), d + 16);
      for (int i = 0; i < 8; ++i) d[4 * i + 3] = a[i];
    }
    // The last 1 to 7 pixels, or a whole row narrower than 8, go through the table pass as a
    // one-row stripe. The rectangles hold absolute positions, so the unmoved base pointers are
    // passed with them.
    if (nWidth > nOctets * 8) {
      const int nDstRow = static_cast<int>(rcDst.top + r - rcSrc.top);
      const tagVxRECT rcTailSrc{rcSrc.left + nOctets * 8, static_cast<int>(r), rcSrc.right, static_cast<int>(r) + 1};
      const tagVxRECT rcTailDst{rcDst.left + nOctets * 8, nDstRow, rcDst.right, nDstRow + 1};
      _ChkHrRtn_(ApplyHSVMappingFastINT_ProPhotoRGB_SSE41Tables_Accelerator_ROIProc(
          pSrcBGR, pDstBGR, pHSVData, rcTailSrc, rcTailDst, nSrcStride, nDstStride, 4, 4));
    }
  }
  return S_OK;
}
