// The fixed-point HSL pass eight pixels a step: the four-pixel pass's
// arithmetic, bit for bit, on eight lanes, with the curve, weight and band
// reads as gathers from the record's curve blocks and the four-pixel
// conversions' single-precision steps on eight lanes, inline.
#include <immintrin.h>

#include <cstdint>
#include <type_traits>

#include "retouch/effect/colour/HSVColorControl.h"
#include "imaging/common/RetouchAssert.h"

namespace {

// Recolours rows of 16-bit BGRA pixels by turning eight pixels at a time into hue, saturation and
// value, running the enabled luminance, saturation, hue and vibrancy steps, and turning them back.
// The hue a pixel arrives with picks two neighbouring bands and their weights once; an Octet
// carries these through the steps that read band curves, while saturation and value pass changed
// from one step to the next. Requests without four channels, the band table or block-ordered
// curves go whole to the SSE4.1 table pass, which also takes the pixels at a row's end that do not
// fill an octet.
constexpr int kMax = 32640;
constexpr int kCurve = CHSVData::kCurveEntries;
constexpr int kBand = CHSVData::kBandEntries;
enum { kLow, kHigh, kCross };

inline __m256i Splat(int x) { return _mm256_set1_epi32(x); }
// Adding 512 before the arithmetic shift rounds to the nearest unit of 1024, for negative changes
// too: 1536 gives 2, -512 gives 0 and -513 gives -1.
inline __m256i BackOctet(__m256i x) { return _mm256_srai_epi32(_mm256_add_epi32(x, Splat(512)), 10); }
inline __m256i ClampOctet(__m256i x) { return _mm256_min_epi32(_mm256_max_epi32(x, _mm256_setzero_si256()), Splat(kMax)); }
// The index counts ints and is not checked here, so callers must keep every lane inside the table.
inline __m256i ReadOctet(const int* table, __m256i at) { return _mm256_i32gather_epi32(table, at, 4); }
// (table - x) x w, brought back.
inline __m256i Weighted(__m256i table, __m256i x, __m256i w) {
  // With table and x in 0..32640 and w at most 2047, the product stays below 67 million, so the
  // low 32 bits kept by the multiply are the whole result.
  return BackOctet(_mm256_mullo_epi32(_mm256_sub_epi32(table, x), w));
}

// Blue, green and red of eight BGRA pixels in 32-bit lanes, pixel order.
inline void LoadBGR8(const PIXEL* p, __m256i& b, __m256i& g, __m256i& r) {
  const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16));
  const __m256i sample = _mm256_set1_epi64x(0xFFFF);
  // Merging the halves leaves the lanes as pixels 0, 4, 1, 5, 2, 6, 3, 7; taking the even lanes
  // and then the odd ones puts them back to 0..7.
  const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  // Pixel k of each half is 64-bit element k: B | G << 16 | R << 32 | A << 48.
  auto channel = [&](int shift) {
    const __m256i a = _mm256_and_si256(_mm256_srli_epi64(lo, shift), sample);
    const __m256i c = _mm256_and_si256(_mm256_srli_epi64(hi, shift), sample);
    return _mm256_permutevar8x32_epi32(_mm256_or_si256(a, _mm256_slli_epi64(c, 32)), order);
  };
  b = channel(0);
  g = channel(16);
  r = channel(32);
}

// Eight pixels from blue, green and red lanes (held to 0..65535), each
// keeping the fourth sample the destination holds.
inline void StoreBGRKeepAlpha8(PIXEL* p, __m256i b, __m256i g, __m256i r) {
  // The inverse of the load order: 64-bit element k then holds pixel k in its low half and pixel k
  // + 4 in its high half, ready to go to lo and hi.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i low = _mm256_set1_epi64x(0xFFFFFFFF);
  auto spread = [&](__m256i x, int shift, __m256i& lo, __m256i& hi) {
    // The clamp must come before the shifts: a lane above 65535 or below zero would spill bits
    // into the neighbouring samples of its pixel.
    x = _mm256_min_epi32(_mm256_max_epi32(x, _mm256_setzero_si256()), Splat(65535));
    x = _mm256_permutevar8x32_epi32(x, order);
    lo = _mm256_or_si256(lo, _mm256_slli_epi64(_mm256_and_si256(x, low), shift));
    hi = _mm256_or_si256(hi, _mm256_slli_epi64(_mm256_srli_epi64(x, 32), shift));
  };
  __m256i* q = reinterpret_cast<__m256i*>(p);
  const __m256i alpha = _mm256_set1_epi64x(static_cast<long long>(0xFFFFull << 48));
  // The destination is read before it is written, and all but its fourth samples are masked to
  // zero so that the colours can simply be ORed in.
  __m256i lo = _mm256_and_si256(_mm256_loadu_si256(q), alpha), hi = _mm256_and_si256(_mm256_loadu_si256(q + 1), alpha);
  spread(b, 0, lo, hi);
  spread(g, 16, lo, hi);
  spread(r, 32, lo, hi);
  _mm256_storeu_si256(q, lo);
  _mm256_storeu_si256(q + 1, hi);
}

// Eight pixels to hue, saturation and value: the four-pixel conversion's
// single-precision steps lane for lane (0 hue and saturation for a grey).
inline void RGB48toHSV8(const PIXEL* p, __m256i& vH, __m256i& vS, __m256i& vV) {
  const __m256 half = _mm256_set1_ps(0.5f);
  __m256i b, g, r;
  LoadBGR8(p, b, g, r);
  const __m256i mx = _mm256_max_epi32(_mm256_max_epi32(r, g), b);
  const __m256i mn = _mm256_min_epi32(_mm256_min_epi32(r, g), b);
  const __m256i diff = _mm256_sub_epi32(mx, mn);
  const __m256 fmx = _mm256_cvtepi32_ps(mx), fmn = _mm256_cvtepi32_ps(mn), fdiff = _mm256_cvtepi32_ps(diff);
  // A grey lane divides zero by zero in the hue step, and a black one in the saturation step as
  // well. Those lanes hold meaningless integers until this mask zeroes them.
  const __m256i grey = _mm256_cmpeq_epi32(diff, _mm256_setzero_si256());
  // The factor is 32640 / 65535, so a largest sample of 65535 gives 32640.
  vV = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(fmx, _mm256_set1_ps(0.498054475f)), half));
  // Saturation is 32640 less the rounded share of the smallest sample in the largest: a smallest
  // sample of 0 gives 32640, and one equal to the largest gives 0.
  const __m256i sRaw = _mm256_sub_epi32(
      Splat(kMax), _mm256_cvttps_epi32(_mm256_div_ps(
                       _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(32640.0f), fmn), _mm256_mul_ps(half, fmx)), fmx)));
  vS = _mm256_andnot_si256(grey, sRaw);
  const __m256i isR = _mm256_cmpeq_epi32(mx, r);
  // Red wins a tie for the largest sample, then green, then blue. The masks must not overlap,
  // because the difference and the offset below are both chosen by them.
  const __m256i isG = _mm256_andnot_si256(isR, _mm256_cmpeq_epi32(mx, g));
  const __m256i d = _mm256_blendv_epi8(_mm256_blendv_epi8(_mm256_sub_epi32(r, g), _mm256_sub_epi32(b, r), isG),
                                       _mm256_sub_epi32(g, b), isR);
  const __m256 offset = _mm256_blendv_ps(
      _mm256_blendv_ps(_mm256_set1_ps(21760.0f), _mm256_set1_ps(10880.0f), _mm256_castsi256_ps(isG)),
      _mm256_setzero_ps(), _mm256_castsi256_ps(isR));
  // A sixth of the circle is 5440 here. The product reaches at most 65535 x 5440, about 357
  // million, and so fits a signed lane; half of diff is added for rounding.
  const __m256 num =
      _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_srli_epi32(diff, 1), _mm256_mullo_epi32(d, Splat(5440))));
  __m256i h = _mm256_cvttps_epi32(_mm256_add_ps(offset, _mm256_div_ps(num, fdiff)));
  // Hues just below red come out negative and are wrapped by a full turn. Full magenta gives
  // -5439, which becomes 27201 and, after the scaling below, 30001.
  h = _mm256_add_epi32(h, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), h), Splat(kMax)));
  // Rescales a turn of 32640 to 36000, hundredths of a degree, which is the unit the band table
  // and hue map are indexed by.
  h = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(h), _mm256_set1_ps(1.10293996f)), half));
  vH = _mm256_andnot_si256(grey, h);
}

// Hue, saturation and value back to eight pixels, as the four-pixel
// conversion does; the destination keeps its fourth samples.
inline void HSVtoRGB48_8(__m256i vH, __m256i vS, __m256i vV, PIXEL* p) {
  const __m256 hueInv = _mm256_set1_ps(1.0f / 6000.0f), maxInv = _mm256_set1_ps(1.0f / 32640.0f);
  // The sector number, with 6000 to a sector, and f as the way through it: hue 13500 gives sector
  // 2 and f 1500.
  const __m256i i = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(vH), hueInv));
  const __m256i f = _mm256_sub_epi32(vH, _mm256_mullo_epi32(i, Splat(6000)));
  auto scaled = [&](__m256i factor) {
    // Both factors are at most 32640, so the product stays near 1.07 billion and fits a signed
    // lane; 16320 is half the divisor, for rounding.
    const __m256i num = _mm256_add_epi32(_mm256_mullo_epi32(factor, vV), Splat(16320));
    return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(num), maxInv));
  };
  auto sixth = [&](__m256i x) {
    const __m256i num = _mm256_add_epi32(_mm256_mullo_epi32(x, vS), Splat(3000));
    return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(num), hueInv));
  };
  const __m256i pp = scaled(_mm256_sub_epi32(Splat(kMax), vS));
  const __m256i q = scaled(_mm256_sub_epi32(Splat(kMax), sixth(f)));
  const __m256i t = scaled(_mm256_sub_epi32(Splat(kMax), sixth(_mm256_sub_epi32(Splat(6000), f))));
  // Sector 5 is the starting value, and the loop overwrites it for lanes in sectors 0 to 4. A lane
  // matches at most one k, so the order of the blends does not matter.
  __m256i r = vV, g = pp, b = q;
  const __m256i rs[5] = {vV, q, pp, pp, t}, gs[5] = {t, vV, vV, q, pp}, bs[5] = {pp, pp, t, vV, vV};
  for (int k = 0; k < 5; ++k) {
    const __m256i m = _mm256_cmpeq_epi32(i, Splat(k));
    r = _mm256_blendv_epi8(r, rs[k], m);
    g = _mm256_blendv_epi8(g, gs[k], m);
    b = _mm256_blendv_epi8(b, bs[k], m);
  }
  const __m256i grey = _mm256_cmpeq_epi32(vS, _mm256_setzero_si256());
  r = _mm256_blendv_epi8(r, vV, grey);
  g = _mm256_blendv_epi8(g, vV, grey);
  b = _mm256_blendv_epi8(b, vV, grey);
  auto out = [&](__m256i x) {
    // This nearly fills a signed lane: 32640 x 65535 + 16320 is 2139078720, against a limit of
    // 2147483647. Value therefore has to be clamped to 32640 before it gets here.
    const __m256i num = _mm256_add_epi32(_mm256_mullo_epi32(x, Splat(65535)), Splat(16320));
    return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(num), maxInv));
  };
  StoreBGRKeepAlpha8(p, out(b), out(g), out(r));
}

// The lanes' two bands as offsets into a curve block, and their weights.
struct Octet {
  __m256i o1, o2, w1, w2;
};

inline void LuminanceOctet(const int* pBlock, const Octet& q, const int* pnSatWeight, const int* pnValueWeight,
                      __m256i& vS, __m256i& vV) {
  const int* low = pBlock + kLow * kCurve;
  const int* cross = pBlock + kCross * kCurve;
  // The change to value comes from the low curves read at value, and the change to saturation from
  // the cross curves read at saturation, each summed over the two bands.
  const __m256i t = _mm256_add_epi32(Weighted(ReadOctet(low, _mm256_add_epi32(q.o1, vV)), vV, q.w1),
                                     Weighted(ReadOctet(low, _mm256_add_epi32(q.o2, vV)), vV, q.w2));
  const __m256i u = _mm256_add_epi32(Weighted(ReadOctet(cross, _mm256_add_epi32(q.o1, vS)), vS, q.w1),
                                     Weighted(ReadOctet(cross, _mm256_add_epi32(q.o2, vS)), vS, q.w2));
  // Each change is scaled by a weight read at the other component. Both reads need the incoming S
  // and V, so neither is overwritten until both results exist.
  const __m256i v1 = _mm256_add_epi32(vV, BackOctet(_mm256_mullo_epi32(t, ReadOctet(pnSatWeight, vS))));
  const __m256i s1 = _mm256_add_epi32(vS, BackOctet(_mm256_mullo_epi32(u, ReadOctet(pnValueWeight, vV))));
  // Clamping keeps the next step's table indices in range as well as the result.
  vS = ClampOctet(s1);
  vV = ClampOctet(v1);
}

inline void SaturationOctet(const int* pBlock, const Octet& q, const float* pfPow, __m256i& vS, __m256i& vV) {
  const int* low = pBlock + kLow * kCurve;
  const int* high = pBlock + kHigh * kCurve;
  const int* cross = pBlock + kCross * kCurve;
  const __m256i vInv = _mm256_sub_epi32(Splat(kMax), vV);
  const __m256 fMax = _mm256_set1_ps(static_cast<float>(kMax));
  // Mixes the low and high curves by value: V = 0 reads only the low curve, V = 32640 only the
  // high one, and V = 16320 their mean.
  auto blend = [&](__m256i o) {
    const __m256i at = _mm256_add_epi32(o, vS);
    const __m256i x = _mm256_add_epi32(_mm256_mullo_epi32(vInv, ReadOctet(low, at)), _mm256_mullo_epi32(vV, ReadOctet(high, at)));
    return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(x), fMax));
  };
  const __m256i d = _mm256_add_epi32(Weighted(blend(q.o1), vS, q.w1), Weighted(blend(q.o2), vS, q.w2));
  __m256i s1 = _mm256_add_epi32(vS, d);
  // The sign bits show whether any lane loses saturation. Only then is the slower scalar loop run;
  // lanes that gain, or do not change, keep the plain sum already stored in S1.
  if (_mm256_movemask_ps(_mm256_castsi256_ps(d))) {
    alignas(32) int32_t S[8], V[8], D[8], S1[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(S), vS);
    _mm256_store_si256(reinterpret_cast<__m256i*>(V), vV);
    _mm256_store_si256(reinterpret_cast<__m256i*>(D), d);
    _mm256_store_si256(reinterpret_cast<__m256i*>(S1), s1);
    for (int i = 0; i < 8; ++i) {
      if (D[i] >= 0) continue;
      // The row is the value in steps of 2040 and the column the relative loss in 4096ths: S =
      // 8000 and D = -2000 give column 1024. The division needs S above zero; a lane without band
      // weight has D = 0 and has already been skipped.
      const int row = V[i] / 2040, col = (-D[i] * 4096) / S[i];
      // The table entry is the fraction of the saturation to remove, so it replaces D instead of
      // scaling it.
      S1[i] = S[i] - static_cast<int>(static_cast<float>(S[i]) * pfPow[row * CHSVColorControl::kPowColumns + col] +
                                      0.5f);
    }
    s1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(S1));
  }
  const __m256i u = _mm256_add_epi32(Weighted(ReadOctet(cross, _mm256_add_epi32(q.o1, vV)), vV, q.w1),
                                     Weighted(ReadOctet(cross, _mm256_add_epi32(q.o2, vV)), vV, q.w2));
  // Value moves by the cross change in proportion to the incoming saturation, which is why vS is
  // assigned only afterwards. The conversion truncates: V = 1000, u = 101 and S = 16320 give
  // 1050.5, hence 1050.
  const __m256 fv = _mm256_add_ps(_mm256_cvtepi32_ps(vV),
                                  _mm256_div_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(u), _mm256_cvtepi32_ps(vS)), fMax));
  vS = ClampOctet(s1);
  vV = ClampOctet(_mm256_cvttps_epi32(fv));
}

}  // namespace

HRESULT CHSVColorControl::ApplyHSVMappingFastINT_ProPhotoRGB_AVX2_Accelerator_ROIProc(
    const PIXEL* pSrcBGR, PIXEL* pDstBGR, const CHSVData* pHSVData, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
    int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  _ChkPtrRtn_(pHSVData);
  const CHSVData& data = *pHSVData;
  // Reordered to follow the steps: luminance reads block 1, saturation block 0 and vibrancy block
  // 2.
  const int* pBlocks[3] = {data.CurveBlock(1), data.CurveBlock(0), data.CurveBlock(2)};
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
  const __m256i vLastBand = Splat(kHueBandEntries - 1), vLastHue = Splat(kHueBandEntries - 2);
  // N octets a step, each step over all of them before the next: a step's
  // reads wait on the one before, and the octets' chains overlap.
  auto Octets = [&](auto n, const PIXEL* s, PIXEL* d) {
    // The count comes in as a type, so the array sizes and loop bounds are compile-time constants.
    constexpr int N = decltype(n)::value;
    __m256i vH0[N], vS0[N], vV0[N], vS[N], vV[N], vH[N], grey[N];
    Octet q[N];
    for (int j = 0; j < N; ++j) {
      RGB48toHSV8(s + 32 * j, vH0[j], vS0[j], vV0[j]);
      vS[j] = vS0[j], vV[j] = vV0[j];
      grey[j] = _mm256_cmpgt_epi32(Splat(1), vS0[j]);
    }
    for (int j = 0; j < N; ++j) {
      // Out-of-turn hues read the entry with no weight, as a grey does.
      const __m256i packed = _mm256_andnot_si256(grey[j], ReadOctet(pnBands, _mm256_min_epu32(vH0[j], vLastBand)));
      // Bits 0-2 hold the first band, bits 3-13 its weight and the rest the second band's weight:
      // 5314018 unpacks to band 2, weight 700 and weight 324.
      const __m256i b1 = _mm256_and_si256(packed, Splat(7));
      q[j].o1 = _mm256_mullo_epi32(b1, Splat(kBand));
      // The second band is the next one round the circle; the mask wraps band 7 to band 0.
      q[j].o2 = _mm256_mullo_epi32(_mm256_and_si256(_mm256_add_epi32(b1, Splat(1)), Splat(7)), Splat(kBand));
      q[j].w1 = _mm256_and_si256(_mm256_srli_epi32(packed, 3), Splat(2047));
      q[j].w2 = _mm256_srli_epi32(packed, 14);
    }
    if (bLum)
      for (int j = 0; j < N; ++j) LuminanceOctet(pBlocks[0], q[j], pnSatWeight, pnValueWeight, vS[j], vV[j]);
    if (bSat)
      for (int j = 0; j < N; ++j) SaturationOctet(pBlocks[1], q[j], pfPow, vS[j], vV[j]);
    // The unsigned minimum also sends a negative hue to the last allowed index. The bands in q
    // still come from the incoming hue, so remapping does not change which curves vibrancy reads.
    for (int j = 0; j < N; ++j) vH[j] = bHue ? ReadOctet(pnHueMap, _mm256_min_epu32(vH0[j], vLastHue)) : vH0[j];
    if (bVib)
      for (int j = 0; j < N; ++j) SaturationOctet(pBlocks[2], q[j], pfPow, vS[j], vV[j]);
    // Grey lanes take their own H, S, V back.
    for (int j = 0; j < N; ++j)
      HSVtoRGB48_8(_mm256_blendv_epi8(vH[j], vH0[j], grey[j]), _mm256_blendv_epi8(vS[j], vS0[j], grey[j]),
                   _mm256_blendv_epi8(vV[j], vV0[j], grey[j]), d + 32 * j);
  };
  const int nWidth = rcSrc.right - rcSrc.left;
  const int nOctets = nWidth > 0 ? nWidth / 8 : 0;
  for (int64_t r = rcSrc.top; r < rcSrc.bottom; ++r) {
    const PIXEL* s = pSrcBGR + r * nSrcStride + static_cast<int64_t>(rcSrc.left) * 4;
    PIXEL* d = pDstBGR + (rcDst.top + r - rcSrc.top) * nDstStride + static_cast<int64_t>(rcDst.left) * 4;
    int k = 0;
    // Strides and offsets count samples, not bytes: 128 samples are 32 pixels. A row of 45 pixels
    // takes one step of four octets, one single octet and a tail of 5 pixels.
    for (; k + 4 <= nOctets; k += 4, s += 128, d += 128) Octets(std::integral_constant<int, 4>(), s, d);
    for (; k < nOctets; ++k, s += 32, d += 32) Octets(std::integral_constant<int, 1>(), s, d);
    // The tail goes out as a one-row rectangle starting after the last octet. If it fails the
    // method returns at once, with the rows so far already written.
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
