/*
 * Computes single analysis and synthesis steps of a wavelet transform, on 16-bit samples with Q15
 * taps for the first and last level and on floats for the others. A kernel first turns the filter
 * into a list of terms, each a tap with the line its samples come from, and then sums that list
 * with SSE2 vectors and finishes the rest one output at a time. Analysis puts the low band in the
 * first half of a plane and the high band in the second, where single-plane synthesis looks for
 * them. Indices are not clipped at the plane's edges, so the samples a filter reaches beyond them
 * must already be in memory.
 */
#include "photo/multiscale/MultiScaleFunctionSet.h"

#include <emmintrin.h>

#include <cassert>
#include <cstddef>
#include <cstdint>

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// More than the longest filter, and than the terms of both bands that meet
// at one synthesis output.
constexpr int kMaxTerms = 24;

// A sum of tap x sample over a list of terms, each a tap and the line its
// samples come from; output i of a run reads line[i] of every term.
template <class Sample, class Tap>
struct Terms {
  const Sample* line[kMaxTerms];
  Tap tap[kMaxTerms];
  int count = 0;
  void Add(const Sample* p, Tap t) {
    // A zero tap adds nothing, so neither its product nor its line is needed; the Kingsbury
    // filters drop two of their eight taps here.
    if (t == 0) return;
    assert(count < kMaxTerms);
    if (count == kMaxTerms) return;
    line[count] = p;
    tap[count++] = t;
  }
};

using ShortTerms = Terms<int16_t, int16_t>;
using FloatTerms = Terms<float, float>;

// ---- 16-bit sums ----

// The exact 32-bit sum (wrapping like the vector adds) of output o.
inline int32_t SumAt(const ShortTerms& T, ptrdiff_t o) {
  // Adding as unsigned makes overflow wrap with defined behaviour. A single product of two 16-bit
  // values fits in 32 bits.
  uint32_t s = 0;
  for (int i = 0; i < T.count; ++i) s += uint32_t(int32_t(T.tap[i]) * int32_t(T.line[i][o]));
  return int32_t(s);
}

// Rounds a Q15 sum to the nearest whole number, halves upwards: 49152 (1.5) gives 2 and -49152
// (-1.5) gives -1. The clamp matches the saturating pack in Rounded8, so an output does not depend
// on whether the vector loop or the tail computed it.
inline int16_t Round(int32_t v) {
  const int32_t r = int32_t(uint32_t(v) + 16384u) >> 15;
  return int16_t(r < -32768 ? -32768 : r > 32767 ? 32767 : r);
}

inline __m128i Load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Outputs o .. o+7 as two vectors of 32-bit sums: terms go in pairs, each
// pair's samples interleaved and multiplied with the pair's taps at once.
inline void Sum8(const ShortTerms& T, ptrdiff_t o, __m128i& lo, __m128i& hi) {
  lo = hi = _mm_setzero_si128();
  int i = 0;
  for (; i + 1 < T.count; i += 2) {
    const __m128i a = Load(T.line[i] + o), b = Load(T.line[i + 1] + o);
    // The first tap sits in the low half of each 32-bit lane and the second in the high half, in
    // the order in which the unpack interleaves a and b. The uint16_t casts keep a negative first
    // tap from spilling its sign bits into the second.
    const __m128i taps =
        _mm_set1_epi32(int32_t(uint32_t(uint16_t(T.tap[i])) | (uint32_t(uint16_t(T.tap[i + 1])) << 16)));
    lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), taps));
    hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), taps));
  }
  // An odd last term is paired with zeros, so the same multiply-add serves it.
  if (i < T.count) {
    const __m128i a = Load(T.line[i] + o), zero = _mm_setzero_si128();
    const __m128i taps = _mm_set1_epi32(int32_t(uint16_t(T.tap[i])));
    lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, zero), taps));
    hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, zero), taps));
  }
}

inline __m128i Round4(__m128i v) { return _mm_srai_epi32(_mm_add_epi32(v, _mm_set1_epi32(16384)), 15); }

// R of outputs o .. o+7, packed with saturation.
inline __m128i Rounded8(const ShortTerms& T, ptrdiff_t o) {
  __m128i lo, hi;
  Sum8(T, o, lo, hi);
  // lo holds outputs o to o+3 and hi the next four, so the pack restores their order.
  return _mm_packs_epi32(Round4(lo), Round4(hi));
}

// ---- float sums ----

inline float SumAt(const FloatTerms& T, ptrdiff_t o) {
  // Adds the terms in the same order as Sum4, since float sums depend on the order.
  float s = 0.0f;
  for (int i = 0; i < T.count; ++i) s += T.tap[i] * T.line[i][o];
  return s;
}

inline __m128 Sum4(const FloatTerms& T, ptrdiff_t o) {
  __m128 s = _mm_setzero_ps();
  for (int i = 0; i < T.count; ++i) s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(T.tap[i]), _mm_loadu_ps(T.line[i] + o)));
  return s;
}

// Outputs m .. m+3 of a decimated line: line[2m], line[2m + 2] ...
inline __m128 Sum4Stride2(const FloatTerms& T, ptrdiff_t m) {
  __m128 s = _mm_setzero_ps();
  for (int i = 0; i < T.count; ++i) {
    const float* p = T.line[i] + 2 * m;
    // Keeps p[0], p[2], p[4] and p[6]. The second load also touches p[7], which must therefore be
    // readable although it is not used.
    const __m128 even = _mm_shuffle_ps(_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _MM_SHUFFLE(2, 0, 2, 0));
    s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(T.tap[i]), even));
  }
  return s;
}

// ---- the planes ----

inline const int16_t* Row(const MultiScaleCoefficient* c, ptrdiff_t r) {
  // r is signed, and a negative one addresses the rows stored ahead of the plane's first. An
  // object has a 16-bit plane and a float plane, each with its own stride.
  return c->m_p1LvData + r * c->m_n1LvStride;
}
inline int16_t* Row(MultiScaleCoefficient* c, ptrdiff_t r) { return c->m_p1LvData + r * c->m_n1LvStride; }
inline const float* FloatRow(const MultiScaleCoefficient* c, ptrdiff_t r) {
  return c->m_pRmLvData + r * c->m_nRmLvStride;
}
inline float* FloatRow(MultiScaleCoefficient* c, ptrdiff_t r) { return c->m_pRmLvData + r * c->m_nRmLvStride; }

// A filter as the kernels read it.
template <class Tap>
struct Filter {
  const Tap* taps;
  int length;
  int origin;
};

// The terms of synthesis output n from a low and a high band: band sample k
// of a band is line(k). `line` maps a band index to its line.
template <class Sample, class Tap, class Line>
void AddSynthesisTerms(Terms<Sample, Tap>& T, const Filter<Tap>& g, int n, Line line) {
  for (int t = 0; t < g.length; ++t) {
    // j is the position in the band with zeros put in between, so odd positions contribute nothing
    // and an even j is band sample j / 2. For the Antonini low-pass (length 7, origin 3) and n =
    // 0, j is 3 - t: taps 1, 3 and 5 meet samples 1, 0 and -1. The halving is exact for negative
    // even j too.
    const int j = n + g.length - 1 - g.origin - t;
    if ((j & 1) == 0) T.Add(line(j / 2), g.taps[t]);
  }
}

// ---- analysis ----

Filter<int16_t> ShortAnalysis(const MultiScaleFilterSet* f, bool high) {
  // Takes the current origins, not the base ones, so a shift has to be set before the kernel is
  // called.
  return high ? Filter<int16_t>{f->m_psAnaHighpass, f->m_nAnaHighpassLength, f->m_nAnaHighpassZZPos}
              : Filter<int16_t>{f->m_psAnaLowpass, f->m_nAnaLowpassLength, f->m_nAnaLowpassZZPos};
}
Filter<float> FloatAnalysis(const MultiScaleFilterSet* f, bool high) {
  return high ? Filter<float>{f->m_pfAnaHighpass, f->m_nAnaHighpassLength, f->m_nAnaHighpassZZPos}
              : Filter<float>{f->m_pfAnaLowpass, f->m_nAnaLowpassLength, f->m_nAnaLowpassZZPos};
}
Filter<int16_t> ShortSynthesis(const MultiScaleFilterSet* f, bool high) {
  return high ? Filter<int16_t>{f->m_psSynHighpass, f->m_nSynHighpassLength, f->m_nSynHighpassZZPos}
              : Filter<int16_t>{f->m_psSynLowpass, f->m_nSynLowpassLength, f->m_nSynLowpassZZPos};
}
Filter<float> FloatSynthesis(const MultiScaleFilterSet* f, bool high) {
  return high ? Filter<float>{f->m_pfSynHighpass, f->m_nSynHighpassLength, f->m_nSynHighpassZZPos}
              : Filter<float>{f->m_pfSynLowpass, f->m_nSynLowpassLength, f->m_nSynLowpassZZPos};
}

// Filters down the columns and keeps every second output row: output i is centred on source row
// rowBegin + 2i and goes to row first + i. An odd rowCount rounds up, so 5 rows give 3 outputs.
// dst must be another plane than src, because later outputs read source rows that earlier ones
// would have overwritten.
void ShortColumns(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst, const Filter<int16_t>& f, int W,
                  int rowBegin, int rowCount, int first) {
  for (int i = 0; i < (rowCount + 1) / 2; ++i) {
    ShortTerms T;
    const int p = rowBegin + 2 * i;
    // With the Antonini low-pass (length 9, origin 4) this covers rows p + 4 down to p - 4, so p =
    // 0 needs four rows above the plane.
    for (int t = 0; t < f.length; ++t) T.Add(Row(src, p + f.origin - t), f.taps[t]);
    int16_t* out = Row(dst, first + i);
    int c = 0;
    for (; c + 8 <= W; c += 8) Store(out + c, Rounded8(T, c));
    // Handles the last W % 8 columns, so nothing is written beyond column W - 1.
    for (; c < W; ++c) out[c] = Round(SumAt(T, c));
  }
}

// The float counterpart of ShortColumns, with the same row mapping and the same need for a
// separate dst, but with no rounding or clamping.
void FloatColumns(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst, const Filter<float>& f, int W,
                  int rowBegin, int rowCount, int first) {
  for (int i = 0; i < (rowCount + 1) / 2; ++i) {
    FloatTerms T;
    const int p = rowBegin + 2 * i;
    for (int t = 0; t < f.length; ++t) T.Add(FloatRow(src, p + f.origin - t), f.taps[t]);
    float* out = FloatRow(dst, first + i);
    int c = 0;
    for (; c + 4 <= W; c += 4) _mm_storeu_ps(out + c, Sum4(T, c));
    for (; c < W; ++c) out[c] = SumAt(T, c);
  }
}

template <class Sample, class Tap>
Terms<Sample, Tap> LineAnalysisTerms(const Sample* line, const Filter<Tap>& f) {
  Terms<Sample, Tap> T;
  // Each line pointer is moved by its tap's offset, so index k yields the filter output centred on
  // sample k. Callers that want a decimated result pass 2m.
  for (int t = 0; t < f.length; ++t) T.Add(line + f.origin - t, f.taps[t]);
  return T;
}

// Even and odd lanes of two vectors of four 32-bit outputs each (outputs
// k .. k+7), packed with saturation: lanes 0-3 the even outputs, 4-7 the odd.
inline __m128i SplitParity(__m128i a, __m128i b) {
  // The shuffle turns a into outputs 0, 2, 1, 3 and b into 4, 6, 5, 7. Joining the low halves then
  // gives 0, 2, 4, 6 and joining the high halves 1, 3, 5, 7.
  a = _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 1, 2, 0));
  b = _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 1, 2, 0));
  return _mm_packs_epi32(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
}

inline void StoreLow64(int16_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline void StoreHigh64(int16_t* p, __m128i v) { StoreLow64(p, _mm_srli_si128(v, 8)); }

// ---- synthesis ----

// The terms of the outputs n0 + parity + 2q (q = 0, 1, ...) of one line:
// term line i reads its band sample for q at line[i][q].
template <class Sample, class Tap>
void LineSynthesisTerms(Terms<Sample, Tap> (&T)[2], const Filter<Tap>& g0, const Filter<Tap>& g1,
                        const Sample* low, const Sample* high, int n0) {
  // Raising q by 1 moves the output by two positions and each band index by one, so one term list
  // serves all outputs of a parity. Parity counts from n0, which may itself be odd.
  for (int parity = 0; parity < 2; ++parity) {
    T[parity] = Terms<Sample, Tap>();
    AddSynthesisTerms(T[parity], g0, n0 + parity, [&](int k) { return low + k; });
    AddSynthesisTerms(T[parity], g1, n0 + parity, [&](int k) { return high + k; });
  }
}

// low and high point at sample 0 of each band, while out is indexed by absolute column from
// colBegin up to, but not including, colEnd. out must not overlap the bands, which are still being
// read as it is written.
void ShortRowSynthesis(const int16_t* low, const int16_t* high, int16_t* out, const Filter<int16_t>& g0,
                       const Filter<int16_t>& g1, int colBegin, int colEnd) {
  ShortTerms T[2];
  LineSynthesisTerms(T, g0, g1, low, high, colBegin);
  int n = colBegin;
  for (; n + 16 <= colEnd; n += 16) {
    const ptrdiff_t q = (n - colBegin) / 2;
    const __m128i even = Rounded8(T[0], q), odd = Rounded8(T[1], q);
    // Interleaving 8 even and 8 odd outputs gives 16 neighbouring columns.
    Store(out + n, _mm_unpacklo_epi16(even, odd));
    Store(out + n + 8, _mm_unpackhi_epi16(even, odd));
  }
  // For colBegin = 2 and n = 5 the distance is 3, so T[1] is read at q = 1, which is column 2 + 1
  // + 2.
  for (; n < colEnd; ++n) out[n] = Round(SumAt(T[(n - colBegin) & 1], (n - colBegin) / 2));
}

// The same scheme as ShortRowSynthesis with 4 outputs per vector, hence 8 columns a round.
void FloatRowSynthesis(const float* low, const float* high, float* out, const Filter<float>& g0,
                       const Filter<float>& g1, int colBegin, int colEnd) {
  FloatTerms T[2];
  LineSynthesisTerms(T, g0, g1, low, high, colBegin);
  int n = colBegin;
  for (; n + 8 <= colEnd; n += 8) {
    const ptrdiff_t q = (n - colBegin) / 2;
    const __m128 even = Sum4(T[0], q), odd = Sum4(T[1], q);
    _mm_storeu_ps(out + n, _mm_unpacklo_ps(even, odd));
    _mm_storeu_ps(out + n + 4, _mm_unpackhi_ps(even, odd));
  }
  for (; n < colEnd; ++n) out[n] = SumAt(T[(n - colBegin) & 1], (n - colBegin) / 2);
}

// How a synthesised row meets what dst already holds: Write replaces it, Add accumulates onto it,
// and Final adds, doubles and limits the result to 0 .. 32767.
enum class Stage { Write, Add, Final };

inline int16_t Combine(Stage stage, int16_t dst, int16_t r) {
  switch (stage) {
    case Stage::Write: return r;
    // Wraps modulo 65536, as _mm_add_epi16 does, and does not saturate.
    case Stage::Add: return int16_t(uint16_t(uint16_t(dst) + uint16_t(r)));
    case Stage::Final: {
      // dst = 100 and r = 50 give 300; 10000 and 7000 give 34000, which is held at 32767; a
      // negative sum gives 0.
      const int32_t v = 2 * (int32_t(dst) + int32_t(r));
      return int16_t(v < 0 ? 0 : v > 32767 ? 32767 : v);
    }
  }
  return r;
}

inline __m128i Combine8(Stage stage, __m128i dst, __m128i r) {
  switch (stage) {
    case Stage::Write: return r;
    case Stage::Add: return _mm_add_epi16(dst, r);
    case Stage::Final: {
      // Doubling each sample into a 32-bit lane and shifting right by 16 extends its sign. The
      // addition and the doubling then run in 32 bits, where they cannot overflow.
      const __m128i dl = _mm_srai_epi32(_mm_unpacklo_epi16(dst, dst), 16);
      const __m128i dh = _mm_srai_epi32(_mm_unpackhi_epi16(dst, dst), 16);
      const __m128i rl = _mm_srai_epi32(_mm_unpacklo_epi16(r, r), 16);
      const __m128i rh = _mm_srai_epi32(_mm_unpackhi_epi16(r, r), 16);
      const __m128i lo = _mm_slli_epi32(_mm_add_epi32(dl, rl), 1), hi = _mm_slli_epi32(_mm_add_epi32(dh, rh), 1);
      // The pack supplies the upper limit of 32767 and the maximum the lower limit of 0, as in
      // Combine.
      return _mm_max_epi16(_mm_packs_epi32(lo, hi), _mm_setzero_si128());
    }
  }
  return r;
}

// Rebuilds rows rowBegin up to, but not including, rowEnd from a plane with the low band at row 0
// and the high band at row H / 2. Both bands feed one term list, so their sum is rounded once.
void ShortColumnSynthesis(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst, const MultiScaleFilterSet* f,
                          int H, int W, int rowBegin, int rowEnd, Stage stage) {
  const Filter<int16_t> g0 = ShortSynthesis(f, false), g1 = ShortSynthesis(f, true);
  const int half = H / 2;
  for (int n = rowBegin; n < rowEnd; ++n) {
    ShortTerms T;
    AddSynthesisTerms(T, g0, n, [&](int k) { return Row(src, k); });
    // k is not limited to the band. With the Antonini high-pass (length 9, origin 5) and n = 0 it
    // runs from -2 to 1.
    AddSynthesisTerms(T, g1, n, [&](int k) { return Row(src, half + k); });
    int16_t* out = Row(dst, n);
    int c = 0;
    // The old output row is loaded for every stage; Write ignores it, while Add and Final need it
    // to hold an earlier stage's result.
    for (; c + 8 <= W; c += 8) Store(out + c, Combine8(stage, Load(out + c), Rounded8(T, c)));
    for (; c < W; ++c) out[c] = Combine(stage, out[c], Round(SumAt(T, c)));
  }
}

// lowRow and highRow turn a band index into a row, so the same loop serves bands stacked in one
// plane and bands in two planes.
template <class LowRow, class HighRow>
void FloatColumnSynthesis(MultiScaleCoefficient* dst, const MultiScaleFilterSet* f, int W, int rowBegin, int rowEnd,
                          LowRow lowRow, HighRow highRow) {
  const Filter<float> g0 = FloatSynthesis(f, false), g1 = FloatSynthesis(f, true);
  for (int n = rowBegin; n < rowEnd; ++n) {
    FloatTerms T;
    AddSynthesisTerms(T, g0, n, lowRow);
    AddSynthesisTerms(T, g1, n, highRow);
    float* out = FloatRow(dst, n);
    int c = 0;
    for (; c + 4 <= W; c += 4) _mm_storeu_ps(out + c, Sum4(T, c));
    for (; c < W; ++c) out[c] = SumAt(T, c);
  }
}

}  // namespace

// ---- analysis ----

void MultiScaleFunctionSet::fwdWT_cols_LP_firstLevel(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                                     const MultiScaleFilterSet* filters, int /*H*/, int W,
                                                     int rowBegin, int rowCount) const {
  // The low band starts at row 0, so H is not needed. rowBegin should be even: a range starting at
  // row 16 then writes from row 8, right after the 8 outputs of rows 0 to 15.
  ShortColumns(src, dst, ShortAnalysis(filters, false), W, rowBegin, rowCount, rowBegin / 2);
}

void MultiScaleFunctionSet::fwdWT_cols_HP_firstLevel(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                                     const MultiScaleFilterSet* filters, int H, int W, int rowBegin,
                                                     int rowCount) const {
  // With H = 64 and rowBegin = 16 the output starts at row 32 + 8 = 40.
  ShortColumns(src, dst, ShortAnalysis(filters, true), W, rowBegin, rowCount, H / 2 + rowBegin / 2);
}

void MultiScaleFunctionSet::fwdWT_rows_firstLevel(const MultiScaleCoefficient* src, MultiScaleCoefficient* dstEven,
                                                  MultiScaleCoefficient* dstOdd, const MultiScaleFilterSet* filters,
                                                  int /*H*/, int W, int rowBegin, int rowCount) const {
  // Filters each row at every position and sorts the outputs by parity into two planes, so neither
  // half of the positions is thrown away. Each plane gets W / 2 low and W / 2 high samples per
  // row.
  const Filter<int16_t> h0 = ShortAnalysis(filters, false), h1 = ShortAnalysis(filters, true);
  const int half = W / 2;
  for (int r = rowBegin; r < rowBegin + rowCount; ++r) {
    const int16_t* in = Row(src, r);
    const ShortTerms lowTerms = LineAnalysisTerms(in, h0), highTerms = LineAnalysisTerms(in, h1);
    int16_t* even = Row(dstEven, r);
    int16_t* odd = Row(dstOdd, r);
    int k = 0;
    for (; k + 8 <= W; k += 8) {
      __m128i a, b;
      Sum8(lowTerms, k, a, b);
      const __m128i lo = SplitParity(Round4(a), Round4(b));
      Sum8(highTerms, k, a, b);
      const __m128i hi = SplitParity(Round4(a), Round4(b));
      StoreLow64(even + k / 2, lo);
      StoreHigh64(odd + k / 2, lo);
      // The high band goes crosswise: its even positions belong to dstOdd and its odd ones to
      // dstEven, the reverse of the low band. k = 6 writes even[3] and odd[half + 3]; k = 7 writes
      // odd[3] and even[half + 3].
      StoreLow64(odd + half + k / 2, hi);
      StoreHigh64(even + half + k / 2, hi);
    }
    for (; k < W; ++k) {
      const int16_t lo = Round(SumAt(lowTerms, k)), hi = Round(SumAt(highTerms, k));
      if ((k & 1) == 0) {
        even[k / 2] = lo;
        odd[half + k / 2] = hi;
      } else {
        odd[(k - 1) / 2] = lo;
        even[half + (k - 1) / 2] = hi;
      }
    }
  }
}

void MultiScaleFunctionSet::fwdWT_cols_LP(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                          const MultiScaleFilterSet* filters, int /*H*/, int W, int rowBegin,
                                          int rowCount) const {
  // Band placement and the even rowBegin are as in fwdWT_cols_LP_firstLevel.
  FloatColumns(src, dst, FloatAnalysis(filters, false), W, rowBegin, rowCount, rowBegin / 2);
}

void MultiScaleFunctionSet::fwdWT_cols_HP(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                          const MultiScaleFilterSet* filters, int H, int W, int rowBegin,
                                          int rowCount) const {
  FloatColumns(src, dst, FloatAnalysis(filters, true), W, rowBegin, rowCount, H / 2 + rowBegin / 2);
}

void MultiScaleFunctionSet::fwdWT_rows(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                       const MultiScaleFilterSet* filters, int /*H*/, int W, int rowBegin,
                                       int rowCount) const {
  // Unlike the first level, this evaluates only the even positions and fills a single plane. dst
  // must differ from src, as the low band would overwrite samples the high band still reads.
  const Filter<float> h0 = FloatAnalysis(filters, false), h1 = FloatAnalysis(filters, true);
  const int half = W / 2;
  for (int r = rowBegin; r < rowBegin + rowCount; ++r) {
    const float* in = FloatRow(src, r);
    float* out = FloatRow(dst, r);
    for (int band = 0; band < 2; ++band) {
      const FloatTerms T = LineAnalysisTerms(in, band ? h1 : h0);
      float* o = out + (band ? half : 0);
      int m = 0;
      for (; m + 4 <= half; m += 4) _mm_storeu_ps(o + m, Sum4Stride2(T, m));
      // T is indexed by source position, so output m sits at 2m.
      for (; m < half; ++m) o[m] = SumAt(T, 2 * ptrdiff_t(m));
    }
  }
}

// ---- synthesis ----

void MultiScaleFunctionSet::invWT_rows_lastLevel(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                                 const MultiScaleFilterSet* filters, int /*H*/, int W, int colBegin,
                                                 int colEnd, int rowBegin, int rowCount) const {
  // Columns are given as a half-open range, rows as a start and a count. The high band of each row
  // begins at column W / 2.
  const Filter<int16_t> g0 = ShortSynthesis(filters, false), g1 = ShortSynthesis(filters, true);
  for (int r = rowBegin; r < rowBegin + rowCount; ++r) {
    const int16_t* in = Row(src, r);
    ShortRowSynthesis(in, in + W / 2, Row(dst, r), g0, g1, colBegin, colEnd);
  }
}

void MultiScaleFunctionSet::invWT_cols_lastLevel(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                                 const MultiScaleFilterSet* filters, int H, int W, int rowBegin,
                                                 int rowEnd, int, int, int) const {
  // Starts a sum: whatever dst held is replaced. The three unnamed arguments have no effect.
  ShortColumnSynthesis(src, dst, filters, H, W, rowBegin, rowEnd, Stage::Write);
}

void MultiScaleFunctionSet::invWT_cols_lastLevel_AddStage(const MultiScaleCoefficient* src,
                                                          MultiScaleCoefficient* dst,
                                                          const MultiScaleFilterSet* filters, int H, int W,
                                                          int rowBegin, int rowEnd, int, int, int) const {
  // dst must already hold rows from an earlier stage, as nothing is cleared here.
  ShortColumnSynthesis(src, dst, filters, H, W, rowBegin, rowEnd, Stage::Add);
}

void MultiScaleFunctionSet::invWT_cols_lastLevel_FinalStage(const MultiScaleCoefficient* src,
                                                            MultiScaleCoefficient* dst,
                                                            const MultiScaleFilterSet* filters, int H, int W,
                                                            int rowBegin, int rowEnd, int, int, int) const {
  // Adds its own plane as well as finishing, so it comes last and runs once per row; a second run
  // would double the finished samples again.
  ShortColumnSynthesis(src, dst, filters, H, W, rowBegin, rowEnd, Stage::Final);
}

void MultiScaleFunctionSet::invWT_rows(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                       const MultiScaleFilterSet* filters, int /*H*/, int W, int colBegin, int colEnd,
                                       int rowBegin, int rowCount) const {
  const Filter<float> g0 = FloatSynthesis(filters, false), g1 = FloatSynthesis(filters, true);
  for (int r = rowBegin; r < rowBegin + rowCount; ++r) {
    const float* in = FloatRow(src, r);
    FloatRowSynthesis(in, in + W / 2, FloatRow(dst, r), g0, g1, colBegin, colEnd);
  }
}

void MultiScaleFunctionSet::invWT_rows(const MultiScaleCoefficient* srcLow, const MultiScaleCoefficient* srcHigh,
                                       MultiScaleCoefficient* dst, const MultiScaleFilterSet* filters, int /*H*/,
                                       int /*W*/, int colBegin, int colEnd, int rowBegin, int rowCount) const {
  // Each band has a plane of its own here and starts at column 0 of it, so W plays no part.
  const Filter<float> g0 = FloatSynthesis(filters, false), g1 = FloatSynthesis(filters, true);
  for (int r = rowBegin; r < rowBegin + rowCount; ++r)
    FloatRowSynthesis(FloatRow(srcLow, r), FloatRow(srcHigh, r), FloatRow(dst, r), g0, g1, colBegin, colEnd);
}

void MultiScaleFunctionSet::invWT_cols(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                       const MultiScaleFilterSet* filters, int H, int W, int rowBegin,
                                       int rowEnd) const {
  // The high band lies below the low one in the same plane, starting at row H / 2.
  const int half = H / 2;
  FloatColumnSynthesis(
      dst, filters, W, rowBegin, rowEnd, [&](int k) { return FloatRow(src, k); },
      [&](int k) { return FloatRow(src, half + k); });
}

void MultiScaleFunctionSet::invWT_cols(const MultiScaleCoefficient* srcLow, const MultiScaleCoefficient* srcHigh,
                                       MultiScaleCoefficient* dst, const MultiScaleFilterSet* filters, int /*H*/,
                                       int W, int rowBegin, int rowEnd) const {
  // Both bands count their rows from 0 in their own planes, so H is not needed.
  FloatColumnSynthesis(
      dst, filters, W, rowBegin, rowEnd, [&](int k) { return FloatRow(srcLow, k); },
      [&](int k) { return FloatRow(srcHigh, k); });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
