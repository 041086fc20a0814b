// The block rule of the Haar smoother that every engine version shares:
// one 2 x 2 block's details shrink by E / (n + E) when their energy E stays
// below T = (2.7 sigma)^2 and neither the horizontal nor the vertical detail
// alone reaches T / 3; the first grid (blocks at even rows and columns) and
// the shifted grid (odd rows and columns) averaged with it; the rows each
// grid's passes cover. The versions differ in the noise term n (its floor)
// and in how the four-block vector form takes the quotient (HaarGain).
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// How the four-block form computes the gain: the exact division, or the
// processor's reciprocal estimate of n + E (relative error at most 1.5 x
// 2^-12) times E. The one-block form always divides.
enum class HaarGain { kDivide, kReciprocalEstimate };

namespace haar {

// The shrinkage bounds of one strength.
struct Thresholds {
  Thresholds(float sigma, float noiseFloor)
      : energy((2.7f * sigma) * (2.7f * sigma)), single(energy / 3.0f), noise(std::max(sigma * sigma, noiseFloor)) {}
  float energy;  // T
  float single;  // t, the bound of the horizontal and vertical details
  float noise;   // n
};

inline void ShrinkBlock(float a, float b, float c, float d, const Thresholds& th, float out[4]) {
  const float L = (a + c) * 0.5f;
  const float R = (b + d) * 0.5f;
  const float LL = (L + R) * 0.5f;
  float H = L - LL;
  float V = ((a - L) + (b - R)) * 0.5f;
  float D = (a - L) - V;
  const float H2 = H * H, V2 = V * V;
  const float E = (H2 + V2) + D * D;
  if (H2 < th.single && V2 < th.single && E < th.energy) {
    const float f = E / (th.noise + E);
    H *= f;
    V *= f;
    D *= f;
  }
  out[0] = ((LL + H) + V) + D;
  out[1] = ((LL - H) + V) - D;
  out[2] = ((LL + H) - V) - D;
  out[3] = ((LL - H) - V) + D;
}

// `pairs` blocks of one row pair, the first block's left column at
// top[0] / bottom[0]; the rebuilt samples go to outTop / outBottom, or,
// with first-pass rows, their mean with those. Four blocks a step with the
// arithmetic of the single ones.
template <HaarGain kGain>
void BlockRow(const float* top, const float* bottom, float* outTop, float* outBottom, int pairs, const Thresholds& th,
              const float* firstTop, const float* firstBottom) {
  int j = 0;
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 energy = _mm_set1_ps(th.energy), single = _mm_set1_ps(th.single), noise = _mm_set1_ps(th.noise);
  for (; j + 4 <= pairs; j += 4) {
    const int x = 2 * j;
    const __m128 t0 = _mm_loadu_ps(top + x), t1 = _mm_loadu_ps(top + x + 4);
    const __m128 b0 = _mm_loadu_ps(bottom + x), b1 = _mm_loadu_ps(bottom + x + 4);
    const __m128 a = _mm_shuffle_ps(t0, t1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 b = _mm_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 c = _mm_shuffle_ps(b0, b1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 d = _mm_shuffle_ps(b0, b1, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 L = _mm_mul_ps(_mm_add_ps(a, c), half);
    const __m128 R = _mm_mul_ps(_mm_add_ps(b, d), half);
    const __m128 LL = _mm_mul_ps(_mm_add_ps(L, R), half);
    __m128 H = _mm_sub_ps(L, LL);
    __m128 V = _mm_mul_ps(_mm_add_ps(_mm_sub_ps(a, L), _mm_sub_ps(b, R)), half);
    __m128 D = _mm_sub_ps(_mm_sub_ps(a, L), V);
    const __m128 H2 = _mm_mul_ps(H, H), V2 = _mm_mul_ps(V, V);
    const __m128 E = _mm_add_ps(_mm_add_ps(H2, V2), _mm_mul_ps(D, D));
    const __m128 shrink =
        _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(H2, single), _mm_cmplt_ps(V2, single)), _mm_cmplt_ps(E, energy));
    const __m128 f = kGain == HaarGain::kDivide ? _mm_div_ps(E, _mm_add_ps(noise, E))
                                                : _mm_mul_ps(E, _mm_rcp_ps(_mm_add_ps(noise, E)));
    H = _mm_or_ps(_mm_and_ps(shrink, _mm_mul_ps(H, f)), _mm_andnot_ps(shrink, H));
    V = _mm_or_ps(_mm_and_ps(shrink, _mm_mul_ps(V, f)), _mm_andnot_ps(shrink, V));
    D = _mm_or_ps(_mm_and_ps(shrink, _mm_mul_ps(D, f)), _mm_andnot_ps(shrink, D));
    const __m128 LLH = _mm_add_ps(LL, H), LLmH = _mm_sub_ps(LL, H);
    const __m128 oa = _mm_add_ps(_mm_add_ps(LLH, V), D);
    const __m128 ob = _mm_sub_ps(_mm_add_ps(LLmH, V), D);
    const __m128 oc = _mm_sub_ps(_mm_sub_ps(LLH, V), D);
    const __m128 od = _mm_add_ps(_mm_sub_ps(LLmH, V), D);
    __m128 r0 = _mm_unpacklo_ps(oa, ob), r1 = _mm_unpackhi_ps(oa, ob);
    __m128 r2 = _mm_unpacklo_ps(oc, od), r3 = _mm_unpackhi_ps(oc, od);
    if (firstTop) {
      r0 = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(firstTop + x), r0), half);
      r1 = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(firstTop + x + 4), r1), half);
      r2 = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(firstBottom + x), r2), half);
      r3 = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(firstBottom + x + 4), r3), half);
    }
    _mm_storeu_ps(outTop + x, r0);
    _mm_storeu_ps(outTop + x + 4, r1);
    _mm_storeu_ps(outBottom + x, r2);
    _mm_storeu_ps(outBottom + x + 4, r3);
  }
  for (; j < pairs; ++j) {
    const int x = 2 * j;
    float o[4];
    ShrinkBlock(top[x], top[x + 1], bottom[x], bottom[x + 1], th, o);
    if (firstTop) {
      o[0] = (firstTop[x] + o[0]) * 0.5f;
      o[1] = (firstTop[x + 1] + o[1]) * 0.5f;
      o[2] = (firstBottom[x] + o[2]) * 0.5f;
      o[3] = (firstBottom[x + 1] + o[3]) * 0.5f;
    }
    outTop[x] = o[0];
    outTop[x + 1] = o[1];
    outBottom[x] = o[2];
    outBottom[x + 1] = o[3];
  }
}

// Block rows of each pass: pass 1 rows 2k, 2k + 1 for k < h / 2; pass 2
// rows 2k + 1, 2k + 2 for 2k + 2 <= h - 2.
inline int FirstPassBlockRows(int height) { return std::max(height / 2, 0); }
inline int SecondPassBlockRows(int height) { return height >= 2 ? height / 2 - 1 : 0; }
// Columns of the shifted blocks: 1 ... 2 J.
inline int SecondPassPairs(int width) { return width >= 2 ? (width - 2) / 2 : 0; }

// Worker a of n over g block rows: the first g mod n workers take one more.
inline void BlockBand(int a, int n, int g, int& first, int& end) { SplitEvenly(g, n, a, first, end); }

inline void CopyRow(const float* from, float* to, int width) {
  if (from != to && width > 0) std::memmove(to, from, size_t(width) * sizeof(float));
}

// Rows of the plane outside every block row: after pass 1 the odd last row
// (from the source), after pass 2 row 0 and the rows below the last
// shifted block (from the first pass).
inline void CopyFirstPassEdgeRows(const float* source, float* destination, int width, int height, int stride) {
  if (height % 2) CopyRow(source + int64_t(height - 1) * stride, destination + int64_t(height - 1) * stride, width);
}
inline void CopySecondPassEdgeRows(const float* firstPass, float* destination, int width, int height, int stride) {
  if (height <= 0) return;
  CopyRow(firstPass, destination, width);
  for (int y = 2 * SecondPassBlockRows(height) + 1; y < height; ++y)
    CopyRow(firstPass + int64_t(y) * stride, destination + int64_t(y) * stride, width);
}


// Pass 1 on block rows [first, end): rows 2k, 2k + 1.
template <HaarGain kGain>
void ThresholdBlockRows(const float* source, float* destination, int width, int stride, const Thresholds& th,
                        int first, int end) {
  const int pairs = width / 2;
  for (int k = first; k < end; ++k) {
    const int64_t top = int64_t(2 * k) * stride, bottom = top + stride;
    BlockRow<kGain>(source + top, source + bottom, destination + top, destination + bottom, pairs, th, nullptr,
                    nullptr);
    if (width % 2) {
      destination[top + width - 1] = source[top + width - 1];
      destination[bottom + width - 1] = source[bottom + width - 1];
    }
  }
}

// Pass 2 on block rows [first, end): rows 2k + 1, 2k + 2, each result the
// mean with the first pass; the columns no shifted block covers take the
// first pass.
template <HaarGain kGain>
void AverageBlockRows(const float* source, float* destination, int width, int stride, const Thresholds& th,
                      const float* firstPass, int first, int end) {
  const int pairs = SecondPassPairs(width);
  for (int k = first; k < end; ++k) {
    const int64_t top = int64_t(2 * k + 1) * stride, bottom = top + stride;
    BlockRow<kGain>(source + top + 1, source + bottom + 1, destination + top + 1, destination + bottom + 1, pairs,
                    th, firstPass + top + 1, firstPass + bottom + 1);
    for (const int64_t row : {top, bottom}) {
      destination[row] = firstPass[row];
      for (int x = 2 * pairs + 1; x < width; ++x) destination[row + x] = firstPass[row + x];
    }
  }
}

}  // namespace haar
}  // namespace VX_PHOTO_NS
}  // namespace photo
