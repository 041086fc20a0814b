// The box blur's vector passes: four neighbouring lines at once, one line
// per lane, with the scalar rule's conversions, order of operations and
// single-precision division, so the buffers match the plain passes exactly.
// Compiled for SSE4.1; Run reaches them only after the run-time check.
#include <smmintrin.h>

#include <vector>

#include "BoxBlurLine.h"
#include "retouch/Effect/finishing/Dehaze.h"

namespace {

using boxblur::Walk;

// One ring slot of one channel: the unfiltered samples of the four lines.
struct Slot {
  __m128 v;
};

// Sample `at` of four lines lineStep apart, as floats.
template <class T>
inline __m128 Gather(const T* p, ptrdiff_t lineStep) {
  // Adjacent lines have their samples side by side, so one load replaces four reads. The 16-bit
  // branch loads 8 bytes, exactly the four samples, and widens them unsigned.
  if (lineStep == 1) {
    if constexpr (sizeof(T) == 2) {
      const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
      return _mm_cvtepi32_ps(_mm_cvtepu16_epi32(v));
    } else {
      return _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
  }
  return _mm_cvtepi32_ps(_mm_setr_epi32(static_cast<int>(p[0]), static_cast<int>(p[lineStep]),
                                        static_cast<int>(p[2 * lineStep]), static_cast<int>(p[3 * lineStep])));
}

// Truncates toward zero like the scalar cast; rounding here would make the vector and plain
// results differ.
template <class T>
inline void Scatter(T* p, ptrdiff_t lineStep, __m128 v) {
  alignas(16) int q[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(q), _mm_cvttps_epi32(v));
  for (int i = 0; i < 4; ++i) p[i * lineStep] = static_cast<T>(q[i]);
}

// S carries the window sums while ring keeps the last r unfiltered samples, because the pass
// overwrites p and the window still has to drop original values. Needs n >= 2 * r, which Run
// checks.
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
  // Nothing leaves the window while x < r, so the divisor grows: for r = 3 sample 0 averages three
  // samples, sample 1 four and sample 2 five.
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
      // The slot holds sample x - r, which leaves as sample x + r - 1 enters: for r = 3 at x = 3,
      // sample 0 goes and sample 5 comes.
      S[c] = _mm_add_ps(_mm_sub_ps(S[c], ring[slot * C + c].v), Gather(p + (x + r - 1) * step + c, ls));
      // Has to be read before Scatter overwrites it; the value is dropped from the sum r steps
      // later, when slot has come round.
      ring[slot * C + c].v = Gather(cur, ls);
      Scatter(cur, ls, _mm_div_ps(S[c], full));
    }
    if (++slot == r) slot = 0;
  }
  for (int x = n - r + 1; x < n; ++x) {
    // No sample enters any more, so the divisor shrinks: with n = 10 and r = 3 it is 4 at x = 8
    // and 3 at x = 9.
    const __m128 d = _mm_set1_ps(static_cast<float>(n - 1 - x + r));
    for (int c = 0; c < C; ++c) {
      S[c] = _mm_sub_ps(S[c], ring[slot * C + c].v);
      Scatter(p + x * step + c, ls, _mm_div_ps(S[c], d));
    }
    if (++slot == r) slot = 0;
  }
}

}  // namespace

template <class T>
void boxblur::BlurLinesSSE41(T* base, const Walk& w, int r) {
  const int groups = w.nLines / 4;
  if (groups > 0) {
    // One ring serves all groups, since BlurFour refills it from each group's first r samples.
    std::vector<Slot> ring(static_cast<size_t>(r) * w.nChannels);
    for (int g = 0; g < groups; ++g) {
      T* p = base + 4 * g * w.lineStep;
      if (w.nChannels == 1)
        BlurFour<T, 1>(p, w, r, ring.data());
      else
        BlurFour<T, 3>(p, w, r, ring.data());
    }
  }
  boxblur::BlurLines(base, w, r, 4 * groups);
}
template void boxblur::BlurLinesSSE41<int>(int*, const Walk&, int);
template void boxblur::BlurLinesSSE41<unsigned short>(unsigned short*, const Walk&, int);

namespace {

template <class T>
int Pass(tagPixelBuffer& b, const Walk& w, int r) {
  boxblur::BlurLinesSSE41(boxblur::Elements<T>(b), w, r);
  return 0;
}

}  // namespace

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

// The types listed here must cover those instantiated for Run, which links to these passes from
// another source.
#define VX_BOXBLUR_SSE41(T)                                             \
  template int BoxBlur::BlurMaskH_SSE41<T>(tagPixelBuffer&, int);      \
  template int BoxBlur::BlurMaskV_SSE41<T>(tagPixelBuffer&, int);      \
  template int BoxBlur::BlurImageH_SSE41<T>(tagPixelBuffer&, int);     \
  template int BoxBlur::BlurImageV_SSE41<T>(tagPixelBuffer&, int);
VX_BOXBLUR_SSE41(int)
VX_BOXBLUR_SSE41(unsigned short)
#undef VX_BOXBLUR_SSE41
