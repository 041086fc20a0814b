// The box blur's vector passes: neighbouring lines side by side, one line
// per lane, with the scalar rule's conversions, order of operations and
// single-precision division, so the buffers match the plain passes exactly.
// Compiled for SSE4.1; Run reaches them only after the run-time check.
#include <smmintrin.h>

#include <algorithm>
#include <vector>

#include "BoxBlurLine.h"
#include "DehazeRows.h"
#include "retouch/effect/finishing/Dehaze.h"

namespace {

using boxblur::Walk;

// One ring slot of one channel: the unfiltered samples of the four lines.
struct Slot {
  __m128 v;
};

// Four consecutive elements as floats.
template <class T>
inline __m128 Load4(const T* p) {
  if constexpr (sizeof(T) == 2) {
    // Loads exactly 64 bits, so the four 16-bit samples are read without touching the memory after
    // them. They are zero-extended, and each fits a float exactly.
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_cvtepi32_ps(_mm_cvtepu16_epi32(v));
  } else {
    return _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
}

// Truncated toward zero into four consecutive elements; an unsigned short
// keeps the low 16 bits, as the scalar store does, so the pack never
// saturates.
template <class T>
inline void Store4(T* p, __m128 v) {
  const __m128i q = _mm_cvttps_epi32(v);
  if constexpr (sizeof(T) == 2) {
    // Without the mask the unsigned pack would clamp: 70000 must become 4464 (70000 - 65536), not
    // 65535.
    const __m128i low = _mm_and_si128(q, _mm_set1_epi32(0xFFFF));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi32(low, low));
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), q);
  }
}

// Sample `at` of four lines lineStep apart, as floats.
template <class T>
inline __m128 Gather(const T* p, ptrdiff_t lineStep) {
  // Adjacent lines put the four samples in consecutive elements, so a single load replaces four
  // separate reads.
  if (lineStep == 1) return Load4(p);
  return _mm_cvtepi32_ps(_mm_setr_epi32(static_cast<int>(p[0]), static_cast<int>(p[lineStep]),
                                        static_cast<int>(p[2 * lineStep]), static_cast<int>(p[3 * lineStep])));
}

// The inverse of Gather: lane i goes to line i. Narrowing by a cast keeps the low 16 bits of an
// unsigned short, which agrees with Store4.
template <class T>
inline void Scatter(T* p, ptrdiff_t lineStep, __m128 v) {
  alignas(16) int q[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(q), _mm_cvttps_epi32(v));
  for (int i = 0; i < 4; ++i) p[i * lineStep] = static_cast<T>(q[i]);
}

// 4V neighbouring one-channel lines whose elements are adjacent (a mask's
// columns): every sample step loads and stores whole vectors, and the V
// independent sums keep the adds from waiting on each other.
template <class T, int V>
void BlurAdjacentLines(T* p, int n, ptrdiff_t step, int r, Slot* ring) {
  // Each lane of S holds one line's running window sum. The sums are floats and round once they
  // pass 2^24, so the sequence of adds and subtracts is part of the result and must not be
  // rearranged.
  __m128 S[V];
  for (int j = 0; j < V; ++j) S[j] = _mm_setzero_ps();
  for (int i = 0; i < r; ++i)
    for (int j = 0; j < V; ++j) {
      const __m128 v = Load4(p + i * step + 4 * j);
      // The blur works in place, so the first r samples are kept here before the stores below
      // overwrite them; the main loop needs them later to take them out of the sums.
      ring[i * V + j].v = v;
      S[j] = _mm_add_ps(S[j], v);
    }
  {
    const __m128 d = _mm_set1_ps(static_cast<float>(r));
    for (int j = 0; j < V; ++j) Store4(p + 4 * j, _mm_div_ps(S[j], d));
  }
  // The window grows by one sample a step because nothing lies before sample 0. With r = 3, output
  // 0 averages samples 0-2, output 1 samples 0-3 and output 2 samples 0-4. The last step reads
  // sample 2r - 2, so n must be at least 2r - 1.
  for (int x = 1; x < r; ++x) {
    const __m128 d = _mm_set1_ps(static_cast<float>(r + x));
    for (int j = 0; j < V; ++j) {
      S[j] = _mm_add_ps(S[j], Load4(p + (x + r - 1) * step + 4 * j));
      Store4(p + x * step + 4 * j, _mm_div_ps(S[j], d));
    }
  }
  // From here the window is complete: samples x - r + 1 to x + r - 1, which is 2r - 1 of them.
  const __m128 full = _mm_set1_ps(static_cast<float>(2 * r - 1));
  Slot* slot = ring;
  Slot* const end = ring + static_cast<ptrdiff_t>(r) * V;
  // Slot x mod r holds unfiltered sample x - r when step x begins. With r = 3, step 3 removes
  // sample 0 from slot 0 and leaves sample 3 there, which step 6 removes in turn.
  for (int x = r; x <= n - r; ++x) {
    T* cur = p + x * step;
    const T* ahead = p + (x + r - 1) * step;
    for (int j = 0; j < V; ++j) {
      // The leaving sample is subtracted before the entering one is added; the other order could
      // round differently. The sample ahead is still unfiltered, as no store has passed x yet.
      S[j] = _mm_add_ps(_mm_sub_ps(S[j], slot[j].v), Load4(ahead + 4 * j));
      // This must come after the slot's old sample has left the sum and before the store below
      // replaces the current sample with its filtered value.
      slot[j].v = Load4(cur + 4 * j);
      Store4(cur + 4 * j, _mm_div_ps(S[j], full));
    }
    slot += V;
    if (slot == end) slot = ring;
  }
  // The window now shrinks at the far end: samples leave and none enter. With n = 10 and r = 3,
  // output 8 averages samples 6-9, and the divisor is 10 - 1 - 8 + 3 = 4. The ring needs no
  // refilling, since sample x would not leave until step x + r, past the end.
  for (int x = n - r + 1; x < n; ++x) {
    const __m128 d = _mm_set1_ps(static_cast<float>(n - 1 - x + r));
    for (int j = 0; j < V; ++j) {
      S[j] = _mm_sub_ps(S[j], slot[j].v);
      Store4(p + x * step + 4 * j, _mm_div_ps(S[j], d));
    }
    slot += V;
    if (slot == end) slot = ring;
  }
}

// Eight rows of eight 16-bit samples become eight columns of eight.
inline void Transpose8x8(__m128i v[8]) {
  // Three rounds of interleaving, by 16, 32 and 64 bits. With rows a to h, t0 starts a0 b0 a1 b1,
  // u0 starts a0 b0 c0 d0, and v[0] ends as a0 to h0. A transpose is its own inverse, so the same
  // routine brings the results back.
  const __m128i t0 = _mm_unpacklo_epi16(v[0], v[1]), t1 = _mm_unpackhi_epi16(v[0], v[1]);
  const __m128i t2 = _mm_unpacklo_epi16(v[2], v[3]), t3 = _mm_unpackhi_epi16(v[2], v[3]);
  const __m128i t4 = _mm_unpacklo_epi16(v[4], v[5]), t5 = _mm_unpackhi_epi16(v[4], v[5]);
  const __m128i t6 = _mm_unpacklo_epi16(v[6], v[7]), t7 = _mm_unpackhi_epi16(v[6], v[7]);
  const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
  const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
  const __m128i u4 = _mm_unpacklo_epi32(t4, t6), u5 = _mm_unpackhi_epi32(t4, t6);
  const __m128i u6 = _mm_unpacklo_epi32(t5, t7), u7 = _mm_unpackhi_epi32(t5, t7);
  v[0] = _mm_unpacklo_epi64(u0, u4);
  v[1] = _mm_unpackhi_epi64(u0, u4);
  v[2] = _mm_unpacklo_epi64(u1, u5);
  v[3] = _mm_unpackhi_epi64(u1, u5);
  v[4] = _mm_unpacklo_epi64(u2, u6);
  v[5] = _mm_unpackhi_epi64(u2, u6);
  v[6] = _mm_unpacklo_epi64(u3, u7);
  v[7] = _mm_unpackhi_epi64(u3, u7);
}

// Whether a group of 4V lines is eight 16-bit lines with adjacent samples,
// which cross over and back by 8 x 8 transposes.
template <class T, int V>
constexpr bool kTransposed = sizeof(T) == 2 && V == 2;

// 4V one-channel lines whose elements lie apart (a mask's rows): the lines
// are first copied across into `across` (sample-major, one lane per line),
// which also keeps every unfiltered sample the sums need, so the results
// can go back into the lines, directly or (eight adjacent 16-bit lines)
// through `packed` and a transpose.
template <class T, int V>
void BlurSpreadLines(T* p, const Walk& w, int r, float* across, unsigned short* packed) {
  constexpr int L = 4 * V;
  const int n = w.nSamples;
  const ptrdiff_t step = w.sampleStep, ls = w.lineStep;
  // The block transposes read eight consecutive elements of a line, so they apply just where the
  // samples of a line are adjacent; other steps take the element-by-element copy.
  const bool transposed = kTransposed<T, V> && step == 1;
  // Counts the samples already copied by whole 8 x 8 blocks. The plain copy below starts from it,
  // so it covers the last n mod 8 samples, or the whole line when no block was transposed.
  int x0 = 0;
  if constexpr (kTransposed<T, V>) {
    if (transposed) {
      for (; x0 + 8 <= n; x0 += 8) {
        __m128i v[8];
        for (int l = 0; l < 8; ++l) v[l] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + l * ls + x0));
        Transpose8x8(v);
        for (int k = 0; k < 8; ++k) {
          float* to = across + (x0 + k) * 8;
          _mm_store_ps(to, _mm_cvtepi32_ps(_mm_cvtepu16_epi32(v[k])));
          _mm_store_ps(to + 4, _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_srli_si128(v[k], 8))));
        }
      }
    }
  }
  for (int l = 0; l < L; ++l) {
    const T* line = p + l * ls;
    for (int x = x0; x < n; ++x) across[x * L + l] = static_cast<float>(line[x * step]);
  }
  alignas(16) int q[L];
  // Writes output x of the group. Storing straight into the lines does no harm to later sums,
  // because these read the unfiltered copy in `across` and not the lines.
  auto put = [&](int x, const __m128* S, __m128 d) {
    if constexpr (kTransposed<T, V>) {
      if (transposed) {
        const __m128i mask = _mm_set1_epi32(0xFFFF);
        // The mask keeps the low 16 bits, so the pack cannot saturate and agrees with the cast in
        // the general path below.
        const __m128i lo = _mm_and_si128(_mm_cvttps_epi32(_mm_div_ps(S[0], d)), mask);
        const __m128i hi = _mm_and_si128(_mm_cvttps_epi32(_mm_div_ps(S[1], d)), mask);
        // Results wait in `packed`, eight lines to a sample, until whole blocks can be transposed
        // back into the lines after the last output.
        _mm_store_si128(reinterpret_cast<__m128i*>(packed + x * 8), _mm_packus_epi32(lo, hi));
        return;
      }
    }
    for (int j = 0; j < V; ++j)
      _mm_store_si128(reinterpret_cast<__m128i*>(q + 4 * j), _mm_cvttps_epi32(_mm_div_ps(S[j], d)));
    T* out = p + x * step;
    for (int l = 0; l < L; ++l) out[l * ls] = static_cast<T>(q[l]);
  };
  __m128 S[V];
  for (int j = 0; j < V; ++j) S[j] = _mm_setzero_ps();
  for (int i = 0; i < r; ++i)
    for (int j = 0; j < V; ++j) S[j] = _mm_add_ps(S[j], _mm_load_ps(across + i * L + 4 * j));
  put(0, S, _mm_set1_ps(static_cast<float>(r)));
  for (int x = 1; x < r; ++x) {
    for (int j = 0; j < V; ++j) S[j] = _mm_add_ps(S[j], _mm_load_ps(across + (x + r - 1) * L + 4 * j));
    put(x, S, _mm_set1_ps(static_cast<float>(r + x)));
  }
  const __m128 full = _mm_set1_ps(static_cast<float>(2 * r - 1));
  for (int x = r; x <= n - r; ++x) {
    // No ring is needed here: the leaving sample is read from `across`, where it stays unfiltered
    // for the whole pass.
    const float* gone = across + (x - r) * L;
    const float* ahead = across + (x + r - 1) * L;
    for (int j = 0; j < V; ++j)
      S[j] = _mm_add_ps(_mm_sub_ps(S[j], _mm_load_ps(gone + 4 * j)), _mm_load_ps(ahead + 4 * j));
    put(x, S, full);
  }
  for (int x = n - r + 1; x < n; ++x) {
    for (int j = 0; j < V; ++j) S[j] = _mm_sub_ps(S[j], _mm_load_ps(across + (x - r) * L + 4 * j));
    put(x, S, _mm_set1_ps(static_cast<float>(n - 1 - x + r)));
  }
  if constexpr (kTransposed<T, V>) {
    if (transposed) {
      int x = 0;
      for (; x + 8 <= n; x += 8) {
        __m128i v[8];
        for (int k = 0; k < 8; ++k) v[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(packed + (x + k) * 8));
        Transpose8x8(v);
        for (int l = 0; l < 8; ++l) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + l * ls + x), v[l]);
      }
      // The samples after the last whole block go back one at a time. With n = 21 the blocks cover
      // 0-15 and this loop writes 16-20.
      for (; x < n; ++x)
        for (int l = 0; l < 8; ++l) p[l * ls + x] = packed[x * 8 + l];
    }
  }
}

// The general form for C interleaved channels: a vector holds one channel of four lines, gathered
// and scattered element by element. The window grows, slides and shrinks as in BlurAdjacentLines,
// with C ring entries per sample instead of V.
template <class T, int C>
void BlurFour(T* p, const Walk& w, int r, Slot* ring) {
  const int n = w.nSamples;
  const ptrdiff_t step = w.sampleStep, ls = w.lineStep;
  __m128 S[C];
  for (int c = 0; c < C; ++c) S[c] = _mm_setzero_ps();
  for (int i = 0; i < r; ++i)
    for (int c = 0; c < C; ++c) {
      const __m128 v = Gather(p + i * step + c, ls);
      ring[i * C + c].v = v;
      S[c] = _mm_add_ps(S[c], v);
    }
  {
    const __m128 d = _mm_set1_ps(static_cast<float>(r));
    for (int c = 0; c < C; ++c) Scatter(p + c, ls, _mm_div_ps(S[c], d));
  }
  for (int x = 1; x < r; ++x) {
    const __m128 d = _mm_set1_ps(static_cast<float>(r + x));
    for (int c = 0; c < C; ++c) {
      S[c] = _mm_add_ps(S[c], Gather(p + (x + r - 1) * step + c, ls));
      Scatter(p + x * step + c, ls, _mm_div_ps(S[c], d));
    }
  }
  const __m128 full = _mm_set1_ps(static_cast<float>(2 * r - 1));
  int slot = 0;
  for (int x = r; x <= n - r; ++x) {
    for (int c = 0; c < C; ++c) {
      T* cur = p + x * step + c;
      S[c] = _mm_add_ps(_mm_sub_ps(S[c], ring[slot * C + c].v), Gather(p + (x + r - 1) * step + c, ls));
      // Saves the unfiltered sample between its removal-and-add step above and the in-place store
      // below; swapping it with the store would feed filtered values back into the sums.
      ring[slot * C + c].v = Gather(cur, ls);
      Scatter(cur, ls, _mm_div_ps(S[c], full));
    }
    if (++slot == r) slot = 0;
  }
  for (int x = n - r + 1; x < n; ++x) {
    const __m128 d = _mm_set1_ps(static_cast<float>(n - 1 - x + r));
    for (int c = 0; c < C; ++c) {
      S[c] = _mm_sub_ps(S[c], ring[slot * C + c].v);
      Scatter(p + x * step + c, ls, _mm_div_ps(S[c], d));
    }
    if (++slot == r) slot = 0;
  }
}

// V lines of four-element pixels (channels 0-2 filtered, the fourth kept),
// one pixel per vector: every sample step loads and stores whole pixels, and
// the V independent sums keep the adds from waiting on each other.
template <class T>
inline void StorePixel(T* p, __m128 v) {
  const __m128i q = _mm_cvttps_epi32(v);
  if constexpr (sizeof(T) == 2) {
    const __m128i low = _mm_and_si128(q, _mm_set1_epi32(0xFFFF));
    // The pixel is read back so that its fourth element can be written unchanged. Blend mask 0x08
    // takes 16-bit word 3 from the old pixel.
    const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_blend_epi16(_mm_packus_epi32(low, low), old, 0x08));
  } else {
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Here an element is two 16-bit words, so the fourth one is words 6 and 7, hence mask 0xC0.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_blend_epi16(q, old, 0xC0));
  }
}

// The same sliding window with one pixel per vector. The fourth lane is summed along with the
// others, but StorePixel discards its result, so no separate handling is needed in the loops.
template <class T, int V>
void BlurPixelLines(T* p, int n, ptrdiff_t step, ptrdiff_t ls, int r, Slot* ring) {
  __m128 S[V];
  for (int j = 0; j < V; ++j) S[j] = _mm_setzero_ps();
  for (int i = 0; i < r; ++i)
    for (int j = 0; j < V; ++j) {
      const __m128 v = Load4(p + i * step + j * ls);
      ring[i * V + j].v = v;
      S[j] = _mm_add_ps(S[j], v);
    }
  {
    const __m128 d = _mm_set1_ps(static_cast<float>(r));
    for (int j = 0; j < V; ++j) StorePixel(p + j * ls, _mm_div_ps(S[j], d));
  }
  for (int x = 1; x < r; ++x) {
    const __m128 d = _mm_set1_ps(static_cast<float>(r + x));
    for (int j = 0; j < V; ++j) {
      S[j] = _mm_add_ps(S[j], Load4(p + (x + r - 1) * step + j * ls));
      StorePixel(p + x * step + j * ls, _mm_div_ps(S[j], d));
    }
  }
  const __m128 full = _mm_set1_ps(static_cast<float>(2 * r - 1));
  Slot* slot = ring;
  Slot* const end = ring + static_cast<ptrdiff_t>(r) * V;
  for (int x = r; x <= n - r; ++x) {
    T* cur = p + x * step;
    const T* ahead = p + (x + r - 1) * step;
    for (int j = 0; j < V; ++j) {
      S[j] = _mm_add_ps(_mm_sub_ps(S[j], slot[j].v), Load4(ahead + j * ls));
      slot[j].v = Load4(cur + j * ls);
      StorePixel(cur + j * ls, _mm_div_ps(S[j], full));
    }
    slot += V;
    if (slot == end) slot = ring;
  }
  for (int x = n - r + 1; x < n; ++x) {
    const __m128 d = _mm_set1_ps(static_cast<float>(n - 1 - x + r));
    for (int j = 0; j < V; ++j) {
      S[j] = _mm_sub_ps(S[j], slot[j].v);
      StorePixel(p + x * step + j * ls, _mm_div_ps(S[j], d));
    }
    slot += V;
    if (slot == end) slot = ring;
  }
}

constexpr int kPixelLines = 4;

// Line groups per pass: enough independent sums to hide the add latency,
// with the copied-across lines of a group still inside the core's cache.
constexpr int kAdjacentVectors = 8;
// Two vectors make the eight-line groups that kTransposed asks for; another value would send
// 16-bit rows through the element-by-element path.
constexpr int kSpreadVectors = 2;

// Filters as many whole groups of 4V lines as remain from `first` and returns the first line left
// over, so calls with falling V can be chained. From 45 lines, V = 8 takes 32, V = 1 takes 12
// more, and 44 is returned.
template <class T, int V>
int AdjacentGroups(T* base, const Walk& w, int r, int first) {
  const int groups = (w.nLines - first) / (4 * V);
  if (groups == 0) return first;
  // One ring serves the groups in turn, because each call refills its r samples before reading any
  // of them.
  std::vector<Slot> ring(static_cast<size_t>(r) * V);
  for (int g = 0; g < groups; ++g, first += 4 * V)
    BlurAdjacentLines<T, V>(base + first, w.nSamples, w.sampleStep, r, ring.data());
  return first;
}

template <class T, int V>
int SpreadGroups(T* base, const Walk& w, int r, int first) {
  const int groups = (w.nLines - first) / (4 * V);
  if (groups == 0) return first;
  // Held as Slots rather than floats: that gives 4V floats per sample together with the 16-byte
  // alignment the aligned loads and stores require.
  std::vector<Slot> across(static_cast<size_t>(w.nSamples) * V);
  // One 16-byte Slot holds the eight 16-bit results of a sample. It stays empty for the types and
  // group sizes that never transpose.
  std::vector<Slot> packed(kTransposed<T, V> ? static_cast<size_t>(w.nSamples) : 0);
  for (int g = 0; g < groups; ++g, first += 4 * V)
    BlurSpreadLines<T, V>(base + first * w.lineStep, w, r, reinterpret_cast<float*>(across.data()),
                          reinterpret_cast<unsigned short*>(packed.data()));
  return first;
}

}  // namespace

template <class T>
void boxblur::BlurLinesSSE41(T* base, const Walk& w, int r) {
  // Counts the lines finished by the vector kernels. The branches choose a kernel by memory
  // layout, and each leaves `first` at the first untouched line, so no line is filtered twice.
  int first = 0;
  if (w.nChannels == 1 && w.lineStep == 1) {
    first = AdjacentGroups<T, kAdjacentVectors>(base, w, r, first);
    first = AdjacentGroups<T, 1>(base, w, r, first);
  } else if (w.nChannels == 1) {
    first = SpreadGroups<T, kSpreadVectors>(base, w, r, first);
    first = SpreadGroups<T, 1>(base, w, r, first);
  } else if (w.sampleStep == 4 || w.lineStep == 4) {
    // Four-element pixels, along a row or across adjacent pixels.
    const int groups = w.nLines / kPixelLines;
    if (groups > 0) {
      std::vector<Slot> ring(static_cast<size_t>(r) * kPixelLines);
      for (int g = 0; g < groups; ++g)
        BlurPixelLines<T, kPixelLines>(base + kPixelLines * g * w.lineStep, w.nSamples, w.sampleStep, w.lineStep, r,
                                       ring.data());
    }
    first = kPixelLines * groups;
  } else {
    const int groups = w.nLines / 4;
    if (groups > 0) {
      // BlurFour is used with three channels and indexes three entries per sample, so this size
      // relies on nChannels being at least 3 in this branch.
      std::vector<Slot> ring(static_cast<size_t>(r) * w.nChannels);
      for (int g = 0; g < groups; ++g)
        BlurFour<T, 3>(base + 4 * g * w.lineStep, w, r, ring.data());
    }
    first = 4 * groups;
  }
  // The lines that do not fill a group, fewer than four of them, are left to the plain pass. With
  // fewer than four lines in total, it gets them all.
  boxblur::BlurLines(base, w, r, first);
}
// The template is defined in this source file, so these instantiations are what other sources can
// link to; a new element type needs its own line.
template void boxblur::BlurLinesSSE41<int>(int*, const Walk&, int);
template void boxblur::BlurLinesSSE41<unsigned short>(unsigned short*, const Walk&, int);

namespace {

// The result is a constant 0, as the blur returns no status; a failed allocation of its working
// vectors leaves as an exception instead.
template <class T>
int Pass(tagPixelBuffer& b, const Walk& w, int r) {
  boxblur::BlurLinesSSE41(boxblur::Elements<T>(b), w, r);
  return 0;
}

}  // namespace

// The four entry points differ just in the walk they request: mask or image, with false for H and
// true for V. The kernel follows from that walk's steps.
template <class T>
int BoxBlur::BlurMaskH_SSE41(tagPixelBuffer& b, int r) {
  return Pass<T>(b, boxblur::MaskWalk(b, false), r);
}
template <class T>
int BoxBlur::BlurMaskV_SSE41(tagPixelBuffer& b, int r) {
  return Pass<T>(b, boxblur::MaskWalk(b, true), r);
}
template <class T>
int BoxBlur::BlurImageH_SSE41(tagPixelBuffer& b, int r) {
  return Pass<T>(b, boxblur::ImageWalk(b, false), r);
}
template <class T>
int BoxBlur::BlurImageV_SSE41(tagPixelBuffer& b, int r) {
  return Pass<T>(b, boxblur::ImageWalk(b, true), r);
}

#define VX_BOXBLUR_SSE41(T)                                             \
  template int BoxBlur::BlurMaskH_SSE41<T>(tagPixelBuffer&, int);      \
  template int BoxBlur::BlurMaskV_SSE41<T>(tagPixelBuffer&, int);      \
  template int BoxBlur::BlurImageH_SSE41<T>(tagPixelBuffer&, int);     \
  template int BoxBlur::BlurImageV_SSE41<T>(tagPixelBuffer&, int);
VX_BOXBLUR_SSE41(int)
VX_BOXBLUR_SSE41(unsigned short)
#undef VX_BOXBLUR_SSE41

// ---- Row kernels of the dehaze effect ---------------------------------------

namespace {

// Four 16-bit samples widened to floats without loss; the fourth lane is computed along and
// dropped at the store.
inline __m128 Pixel(const PIXEL* p) {
  return _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// Two pixels' lanes 0-2 from v01 (pixel 0) and v23 (pixel 1), already
// integers in 0 ... 65535, stored over p with each fourth sample kept.
inline void StoreKeepingFourth(PIXEL* p, __m128i v0, __m128i v1) {
  const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i packed = _mm_packus_epi32(v0, v1);
  // Mask 0x88 takes words 3 and 7, the fourth samples of the two pixels, from the old contents.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_blend_epi16(packed, old, 0x88));
}

// Truncates first and clamps as integers, so -0.5 gives 0 and 70000.9 gives 65535. A value outside
// the range of int converts to the smallest int and so ends as 0.
inline __m128i Clamp16(__m128 v) {
  return _mm_min_epi32(_mm_max_epi32(_mm_cvttps_epi32(v), _mm_setzero_si128()), _mm_set1_epi32(65535));
}

// Clamps while still in float, for values that may not fit an int. The operand order matters:
// _mm_max_ps returns its second operand for NaN, so NaN becomes 0.
inline __m128 ClampF(__m128 v) { return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(65535.0f)); }

}  // namespace

void dehazerows::RecoverSSE41(const PIXEL* gamma, const PIXEL* mask, PIXEL* dst, int width, const float* atm) {
  const __m128 A = _mm_setr_ps(atm[0], atm[1], atm[2], 0.0f);
  const __m128 scale = _mm_set1_ps(65535.0f);
  auto one = [&](int x) {
    // Raising the mask to at least 1 keeps the divisor from being zero.
    const __m128 t = _mm_div_ps(_mm_set1_ps(static_cast<float>(mask[x] > 1 ? mask[x] : 1)), scale);
    const __m128 g = Pixel(gamma + 4 * x);
    // With t as small as 1 / 65535 the quotient can reach about 4.29e9, beyond the range of int,
    // so the clamp has to come before the conversion. For A = 50000, g = 40000 and mask = 32768, t
    // is about 0.5 and the result is 30000.
    return _mm_cvttps_epi32(ClampF(_mm_add_ps(A, _mm_div_ps(_mm_sub_ps(g, A), t))));
  };
  int x = 0;
  for (; x + 2 <= width; x += 2) StoreKeepingFourth(dst + 4 * x, one(x), one(x + 1));
  // An odd last pixel goes through a small array, because the paired store would write eight
  // samples and run past the row.
  for (; x < width; ++x) {
    alignas(16) int q[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(q), one(x));
    for (int c = 0; c < 3; ++c) dst[4 * x + c] = static_cast<PIXEL>(q[c]);
  }
}

void dehazerows::GuidedBlendSSE41(PIXEL* row, const PIXEL* a, const PIXEL* b, int width, float baseGain,
                                  float detailGain) {
  const __m128 scale = _mm_set1_ps(65535.0f), kb = _mm_set1_ps(baseGain), kd = _mm_set1_ps(detailGain);
  auto one = [&](int x) {
    const __m128 r = Pixel(row + 4 * x);
    const __m128 v = _mm_add_ps(Pixel(b + 4 * x), _mm_mul_ps(Pixel(a + 4 * x), _mm_div_ps(r, scale)));
    // The filtered value is truncated to a whole number before the blend, as if it had been stored
    // in a 16-bit buffer; keeping its fraction would change some results.
    const __m128 f = _mm_cvtepi32_ps(_mm_cvttps_epi32(ClampF(v)));
    // With gains 1 and 1.5, a sample of 30000 filtered to 20000 gives 20000 + 1.5 * 10000 = 35000.
    // Equal gains of 1 return the sample itself.
    return Clamp16(_mm_add_ps(_mm_mul_ps(kb, f), _mm_mul_ps(kd, _mm_sub_ps(r, f))));
  };
  int x = 0;
  // Both pixels are computed before the store, which matters because the row is read and
  // overwritten in place.
  for (; x + 2 <= width; x += 2) StoreKeepingFourth(row + 4 * x, one(x), one(x + 1));
  for (; x < width; ++x) {
    alignas(16) int q[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(q), one(x));
    for (int c = 0; c < 3; ++c) row[4 * x + c] = static_cast<PIXEL>(q[c]);
  }
}

void dehazerows::CleanupSSE41(const PIXEL* gamma, const int* diff, PIXEL* result, int width, int c,
                              const unsigned short* linear) {
  const __m128 scale = _mm_set1_ps(65535.0f), most = _mm_set1_ps(0.75f), one = _mm_set1_ps(1.0f);
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    const PIXEL* g = gamma + 4 * x;
    PIXEL* r = result + 4 * x;
    // The weight comes from the fourth sample of gamma and is capped at 0.75, so at least a
    // quarter of the weight stays on diff.
    const __m128 s = _mm_min_ps(
        _mm_div_ps(_mm_cvtepi32_ps(_mm_setr_epi32(g[3], g[7], g[11], g[15])), scale), most);
    const __m128 G = _mm_cvtepi32_ps(_mm_setr_epi32(g[c], g[4 + c], g[8 + c], g[12 + c]));
    const __m128 R = _mm_cvtepi32_ps(_mm_setr_epi32(r[c], r[4 + c], r[8 + c], r[12 + c]));
    // diff has one int per pixel for the channel being treated, so it advances by x and not by 4x.
    const __m128 D = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(diff + x)));
    // For G = 40000, D = 8000, R = 36000 and s = 0.75: 8000 * 0.25 + 4000 * 0.75 = 5000, so v is
    // 35000.
    const __m128 v =
        _mm_sub_ps(G, _mm_add_ps(_mm_mul_ps(D, _mm_sub_ps(one, s)), _mm_mul_ps(_mm_sub_ps(G, R), s)));
    alignas(16) int q[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(q), Clamp16(v));
    // The index is clamped to 0 ... 65535, so the table needs 65536 entries. Just channel c is
    // written, which lets the channels be treated in separate calls.
    for (int i = 0; i < 4; ++i) r[4 * i + c] = linear[q[i]];
  }
  // The last width mod 4 pixels repeat the formula in the same order of float operations, so a
  // pixel's result does not depend on which loop reaches it.
  for (; x < width; ++x) {
    const PIXEL* gp = gamma + 4 * x;
    PIXEL* rp = result + 4 * x;
    const float s = std::min(static_cast<float>(gp[3]) / 65535.0f, 0.75f);
    const float G = static_cast<float>(gp[c]);
    const float v = G - (static_cast<float>(diff[x]) * (1.0f - s) + (G - static_cast<float>(rp[c])) * s);
    rp[c] = linear[std::clamp(static_cast<int>(v), 0, 65535)];
  }
}
