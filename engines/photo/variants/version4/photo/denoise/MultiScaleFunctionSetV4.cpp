#include "photo/denoise/MultiScaleFunctionSetV4.h"

#include <emmintrin.h>

#include <algorithm>
#include <cassert>
#include <cstdint>

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

constexpr int kMargin = MultiScaleCoefficient::kBorder;

// One tap of a folded filter: the samples at offsets a and, for a tap pair,
// b (elements from the output's base) times the tap.
struct Term {
  int16_t tap;
  int64_t a;
  int64_t b;
  bool pair;
};

// The taps that meet non-zero samples for one output phase, symmetric pairs
// folded; at most 9 taps a band, two bands.
struct Plan {
  Term terms[10];
  // Terms 2 j and 2 j + 1 as the low and high halves of each 32-bit lane
  // (the high half 0 while term 2 j + 1 is missing), for _mm_madd_epi16.
  __m128i pairedTaps[5];
  int count = 0;
  int64_t lowest = 0, highest = 0;  // the reach of the offsets, for the margin checks
  void Add(int16_t tap, int64_t a, int64_t b, bool pair) {
    const uint32_t low = count % 2 ? uint16_t(terms[count - 1].tap) : uint16_t(tap);
    const uint32_t high = count % 2 ? uint16_t(tap) : 0u;
    pairedTaps[count / 2] = _mm_set1_epi32(int32_t(high << 16 | low));
    terms[count++] = {tap, a, b, pair};
    lowest = std::min({lowest, a, pair ? b : a});
    highest = std::max({highest, a, pair ? b : a});
  }
};

[[maybe_unused]] bool Symmetric(const int16_t* taps, int n) {
  for (int k = 0; k < n / 2; ++k)
    if (taps[k] != taps[n - 1 - k]) return false;
  return true;
}

// Analysis: output p reads x[p + z - k]; `step` elements a sample.
Plan AnalysisPlan(const int16_t* h, int n, int z, int64_t step) {
  assert(n > 0 && n <= 9 && Symmetric(h, n));
  assert(z - (n - 1) >= -kMargin && z < kMargin);
  Plan plan;
  for (int k = 0; k < n / 2; ++k) plan.Add(h[k], (z - k) * step, (z - (n - 1 - k)) * step, true);
  if (n % 2) plan.Add(h[n / 2], (z - n / 2) * step, 0, false);
  return plan;
}

// Synthesis of one band for outputs p = 2i + phase: L[p + c - m] is band
// sample i + (phase + c - m)/2 when phase + c - m is even, else zero.
void AddSynthesisBand(Plan& plan, const int16_t* g, int n, int zeroPosition, int phase, int64_t bandOffset,
                      int64_t step) {
  assert(n > 0 && n <= 9 && n % 2 == 1 && Symmetric(g, n));
  const int c = n - zeroPosition - 1;
  const auto offset = [&](int m) { return bandOffset + ((phase + c - m) / 2) * step; };
  for (int m = 0; m < n / 2; ++m)
    if ((phase + c - m) % 2 == 0) plan.Add(g[m], offset(m), offset(n - 1 - m), true);
  if ((phase + c - n / 2) % 2 == 0) plan.Add(g[n / 2], offset(n / 2), 0, false);
}

Plan SynthesisPlan(const MultiScaleFilterSetV4* f, int phase, int64_t highOffset, int64_t step) {
  Plan plan;
  AddSynthesisBand(plan, f->m_psSynLowpass, f->m_nSynLowpassLength, f->m_nSynLowpassZZPos, phase, 0, step);
  AddSynthesisBand(plan, f->m_psSynHighpass, f->m_nSynHighpassLength, f->m_nSynHighpassZZPos, phase, highOffset,
                   step);
  return plan;
}

// The exact form: the 32-bit sum of the products (wrapping), rounded to
// the nearest Q15 unit. Flooring instead (>> 15 alone, or the high halves of
// the products doubled plus one in the eight-lane form) lowers every pass by
// up to a few units of 1/16 level, and the four passes of each tree add up:
// a flat grey came back half a level darker in luma and up to two levels off
// in blue after the chroma's conversion.
inline int16_t Exact(const Plan& plan, const int16_t* base) {
  uint32_t sum = 0;
  for (int t = 0; t < plan.count; ++t) {
    const Term& term = plan.terms[t];
    sum += static_cast<uint32_t>(int32_t{term.tap} * base[term.a]);
    if (term.pair) sum += static_cast<uint32_t>(int32_t{term.tap} * base[term.b]);
  }
  return static_cast<int16_t>(static_cast<int32_t>(sum + 16384u) >> 15);
}

// A term's eight samples from base, a tap pair's two added in 16 bits.
inline __m128i TermSamples(const Term& term, const int16_t* base) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + term.a));
  return term.pair ? _mm_add_epi16(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + term.b))) : x;
}

// The eight-lane form of the outputs at base, base + 1, ... base + 7: the
// exact form's value (32-bit products, summed and rounded as there),
// saturated to 16 bits.
inline __m128i Lane8(const Plan& plan, const int16_t* base) {
  // Two terms a step: each 32-bit lane takes both products of one output
  // (taps stay below 2^15, so the two never overflow the lane).
  __m128i low = _mm_setzero_si128(), high = _mm_setzero_si128();
  for (int t = 0; t < plan.count; t += 2) {
    const __m128i x = TermSamples(plan.terms[t], base);
    const __m128i y = t + 1 < plan.count ? TermSamples(plan.terms[t + 1], base) : _mm_setzero_si128();
    low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(x, y), plan.pairedTaps[t / 2]));
    high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(x, y), plan.pairedTaps[t / 2]));
  }
  const __m128i half = _mm_set1_epi32(16384);
  return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(low, half), 15), _mm_srai_epi32(_mm_add_epi32(high, half), 15));
}

inline void Store8(int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Load8(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// What the inverse column kernels do with a result y.
struct WriteStage {
  static void Exact(int16_t& d, int16_t y) { d = y; }
  static void Lane(int16_t* d, __m128i y) { Store8(d, y); }
};
struct AddStage {
  static void Exact(int16_t& d, int16_t y) { d = static_cast<int16_t>(d + y); }
  static void Lane(int16_t* d, __m128i y) { Store8(d, _mm_add_epi16(Load8(d), y)); }
};
struct FinalStage {
  static void Exact(int16_t& d, int16_t y) { d = static_cast<int16_t>((int32_t{d} + y + 2) >> 2); }
  static void Lane(int16_t* d, __m128i y) {
    Store8(d, _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(Load8(d), y), _mm_set1_epi16(2)), 2));
  }
};

inline int16_t* Row(const MultiScaleCoefficient* c, int r) {
  return c->m_p1LvData + static_cast<int64_t>(r) * c->m_n1LvStride;
}

// The forward column pass with one filter into rows dstFirst + i.
void ForwardColumns(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst, const int16_t* h, int n, int z,
                    int width, int rowStart, int rowCount, int dstFirst) {
  const Plan plan = AnalysisPlan(h, n, z, src->m_n1LvStride);
  const int groups = width / 8;
  for (int i = 0; i < (rowCount + 1) / 2; ++i) {
    const int m = rowStart / 2 + i;
    assert(2 * m + z - (n - 1) >= -kMargin && 2 * m + z < src->m_n1LvHeight + kMargin);
    const int16_t* base = Row(src, 2 * m);
    int16_t* out = Row(dst, dstFirst + m);
    int x = 0;
    for (int g = 0; g < groups; ++g, x += 8) Store8(out + x, Lane8(plan, base + x));
    for (; x < width; ++x) out[x] = Exact(plan, base + x);
  }
}

// Even and odd lanes of v, four each, in the low half of the results.
inline void Deinterleave(__m128i v, __m128i& even, __m128i& odd) {
  even = _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
  odd = _mm_srai_epi32(v, 16);
  even = _mm_packs_epi32(even, even);
  odd = _mm_packs_epi32(odd, odd);
}

inline void Store4(int16_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// The inverse column pass with one stage.
template <typename Stage>
void InverseColumns(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst, const MultiScaleFilterSetV4* f,
                    int height, int width, int rowBegin, int rowEnd, bool firstAlone) {
  const int64_t stride = src->m_n1LvStride;
  const Plan plans[2] = {SynthesisPlan(f, 0, static_cast<int64_t>(height / 2) * stride, stride),
                         SynthesisPlan(f, 1, static_cast<int64_t>(height / 2) * stride, stride)};
  const int groups = width / 8;
  assert(std::min(plans[0].lowest, plans[1].lowest) + (rowBegin >> 1) * stride >= -kMargin * stride);
  assert(std::max(plans[0].highest, plans[1].highest) + ((rowEnd - 1) >> 1) * stride < (height + kMargin) * stride);
  const auto row = [&](int r, bool lanes) {
    const Plan& plan = plans[r & 1];
    const int16_t* base = Row(src, r >> 1);
    int16_t* out = Row(dst, r);
    int x = 0;
    if (lanes)
      for (int g = 0; g < groups; ++g, x += 8) Stage::Lane(out + x, Lane8(plan, base + x));
    for (; x < width; ++x) Stage::Exact(out[x], Exact(plan, base + x));
  };
  int r = rowBegin;
  if (firstAlone && r < rowEnd) row(r++, false);
  for (; r + 1 < rowEnd; r += 2) {
    row(r, true);
    row(r + 1, true);
  }
  if (r < rowEnd) row(r, false);
}

// Whether the synthesis bank in use puts its first output on its own.
bool FirstOutputAlone(const MultiScaleFilterSetV4* f) {
  return (f->m_nSynLowpassLength - f->m_nSynLowpassZZPos) % 2 == 0 &&
         (f->m_nSynHighpassLength - f->m_nSynHighpassZZPos) % 2 == 0;
}

}  // namespace

void MultiScaleFunctionSetV4::fwdWT_cols_LP_firstLevel(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                                       const MultiScaleFilterSetV4* filters, int, int width,
                                                       int rowStart, int rowCount) const {
  ForwardColumns(src, dst, filters->m_psAnaLowpass, filters->m_nAnaLowpassLength, filters->m_nAnaLowpassZZPos, width,
                 rowStart, rowCount, 0);
}

void MultiScaleFunctionSetV4::fwdWT_cols_HP_firstLevel(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                                       const MultiScaleFilterSetV4* filters, int height, int width,
                                                       int rowStart, int rowCount) const {
  ForwardColumns(src, dst, filters->m_psAnaHighpass, filters->m_nAnaHighpassLength, filters->m_nAnaHighpassZZPos,
                 width, rowStart, rowCount, height / 2);
}

void MultiScaleFunctionSetV4::fwdWT_rows_firstLevel(const MultiScaleCoefficient* src, MultiScaleCoefficient* out1,
                                                    MultiScaleCoefficient* out2, const MultiScaleFilterSetV4* filters,
                                                    int, int width, int rowStart, int rowCount) const {
  const Plan low = AnalysisPlan(filters->m_psAnaLowpass, filters->m_nAnaLowpassLength, filters->m_nAnaLowpassZZPos, 1);
  const Plan high =
      AnalysisPlan(filters->m_psAnaHighpass, filters->m_nAnaHighpassLength, filters->m_nAnaHighpassZZPos, 1);
  const int half = width / 2, groups = width / 8;
  assert(std::min(low.lowest, high.lowest) >= -kMargin && std::max(low.highest, high.highest) + 8 <= kMargin);
  for (int r = rowStart; r < rowStart + rowCount; ++r) {
    const int16_t* in = Row(src, r);
    int16_t* a = Row(out1, r);
    int16_t* b = Row(out2, r);
    int p = 0;
    for (int g = 0; g < groups; ++g, p += 8) {
      __m128i lowEven, lowOdd, highEven, highOdd;
      Deinterleave(Lane8(low, in + p), lowEven, lowOdd);
      Deinterleave(Lane8(high, in + p), highEven, highOdd);
      Store4(a + p / 2, lowEven);
      Store4(a + half + p / 2, highOdd);
      Store4(b + p / 2, lowOdd);
      Store4(b + half + p / 2, highEven);
    }
    for (; p + 1 < width; p += 2) {
      a[p / 2] = Exact(low, in + p);
      b[half + p / 2] = Exact(high, in + p);
      b[p / 2] = Exact(low, in + p + 1);
      a[half + p / 2] = Exact(high, in + p + 1);
    }
  }
}

void MultiScaleFunctionSetV4::invWT_rows_lastLevel(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                                   const MultiScaleFilterSetV4* filters, int, int width,
                                                   int colStart, int colEnd, int rowStart, int rowCount) const {
  const Plan plans[2] = {SynthesisPlan(filters, 0, width / 2, 1), SynthesisPlan(filters, 1, width / 2, 1)};
  const bool firstAlone = FirstOutputAlone(filters);
  // The last group may run 15 outputs past colEnd.
  assert(std::min(plans[0].lowest, plans[1].lowest) + (colStart >> 1) >= -kMargin);
  assert(std::max(plans[0].highest, plans[1].highest) + ((colEnd + 15) >> 1) < width + kMargin);
  for (int r = rowStart; r < rowStart + rowCount; ++r) {
    const int16_t* in = Row(src, r);
    int16_t* out = Row(dst, r);
    int p = colStart;
    if (firstAlone && p < colEnd) {
      out[p] = Exact(plans[p & 1], in + (p >> 1));
      ++p;
    }
    // Groups of 16 outputs: 8 of the first output's phase interleaved with
    // the 8 of the other.
    const int target = colEnd & ~15;
    for (; p < target; p += 16) {
      const __m128i first = Lane8(plans[p & 1], in + (p >> 1));
      const __m128i second = Lane8(plans[(p + 1) & 1], in + ((p + 1) >> 1));
      Store8(out + p, _mm_unpacklo_epi16(first, second));
      Store8(out + p + 8, _mm_unpackhi_epi16(first, second));
    }
    for (; p < colEnd; ++p) out[p] = Exact(plans[p & 1], in + (p >> 1));
  }
}

void MultiScaleFunctionSetV4::invWT_cols_lastLevel(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                                   const MultiScaleFilterSetV4* filters, int height, int width,
                                                   int rowBegin, int rowEnd, int firstAlone, int, int) const {
  InverseColumns<WriteStage>(src, dst, filters, height, width, rowBegin, rowEnd, firstAlone != 0);
}

void MultiScaleFunctionSetV4::invWT_cols_lastLevel_AddStage(const MultiScaleCoefficient* src,
                                                            MultiScaleCoefficient* dst,
                                                            const MultiScaleFilterSetV4* filters, int height,
                                                            int width, int rowBegin, int rowEnd, int firstAlone, int,
                                                            int) const {
  InverseColumns<AddStage>(src, dst, filters, height, width, rowBegin, rowEnd, firstAlone != 0);
}

void MultiScaleFunctionSetV4::invWT_cols_lastLevel_FinalStage(const MultiScaleCoefficient* src,
                                                              MultiScaleCoefficient* dst,
                                                              const MultiScaleFilterSetV4* filters, int height,
                                                              int width, int rowBegin, int rowEnd, int firstAlone,
                                                              int, int) const {
  InverseColumns<FinalStage>(src, dst, filters, height, width, rowBegin, rowEnd, firstAlone != 0);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
