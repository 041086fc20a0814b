// Square-pixel resize. OpenCV's resize derives its map from the two image
// sizes, whereas this call takes the factors and the shifts as given and
// clips to two independent regions (the banded stretch resizes a band of
// source rows into one destination row with the factors of the whole image),
// so the resampler is our own: separable, one tap table per axis, rows
// filtered horizontally once and kept in a small ring while the destination
// rows that need them are blended.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/ImagePrimitives.h"
#include "pixels/RowBands.h"

namespace {

// Taps of one axis: destination index j reads source indices idx[j*K .. j*K+K)
// with weights w[...]; the indices are already clamped into the source region.
struct Taps {
  int K = 0;
  std::vector<int> idx;
  std::vector<float> w;
};

double CatmullRom(double t) {
  t = std::fabs(t);
  if (t < 1) return (1.5 * t - 2.5) * t * t + 1;
  if (t < 2) return ((-0.5 * t + 2.5) * t - 4) * t + 2;
  return 0;
}

double Lanczos3(double t) {
  if (t == 0) return 1;
  if (t <= -3 || t >= 3) return 0;
  const double a = t * M_PI;
  return 3 * std::sin(a) * std::sin(a / 3) / (a * a);
}

int MaxTaps(int interpolation, double factor) {
  switch (interpolation) {
    case IPPI_INTER_NN: return 1;
    case IPPI_INTER_CUBIC: return 4;
    case IPPI_INTER_LANCZOS: return 6;
    case IPPI_INTER_SUPER:
      if (factor < 1) return int(std::ceil(1.0 / factor)) + 1;
      return 2;
    default: return 2;
  }
}

// Destination index j (absolute) has its centre j + 0.5 at source position
// u = (j + 0.5 - shift) / factor; source pixel i has its centre at i + 0.5.
void BuildTaps(int dstStart, int dstLen, double factor, double shift, int srcLo, int srcHi,
               int interpolation, Taps& t) {
  // Super-sampling averages areas only when shrinking; enlarging it
  // interpolates linearly.
  if (interpolation == IPPI_INTER_SUPER && factor >= 1) interpolation = IPPI_INTER_LINEAR;
  t.K = MaxTaps(interpolation, factor);
  t.idx.assign(size_t(dstLen) * t.K, srcLo);
  t.w.assign(size_t(dstLen) * t.K, 0.0f);
  const double lo = srcLo - 8.0, hi = srcHi + 8.0;   // keeps floor() inside int
  std::vector<double> areas(size_t(t.K));
  auto clampIndex = [&](int64_t i) { return int(std::min<int64_t>(std::max<int64_t>(i, srcLo), srcHi - 1)); };
  for (int jj = 0; jj < dstLen; ++jj) {
    const double j = double(dstStart) + jj;
    int* idx = &t.idx[size_t(jj) * t.K];
    float* w = &t.w[size_t(jj) * t.K];
    if (interpolation == IPPI_INTER_SUPER) {
      // The destination square [j, j+1) covers the source interval [a, b).
      const double a = std::clamp((j - shift) / factor, lo, hi);
      const double b = std::clamp((j + 1 - shift) / factor, lo, hi);
      const int64_t i0 = int64_t(std::floor(a));
      double sum = 0;
      for (int k = 0; k < t.K; ++k) {
        const double c0 = std::max(a, double(i0 + k)), c1 = std::min(b, double(i0 + k + 1));
        areas[k] = c1 > c0 ? c1 - c0 : 0;
        sum += areas[k];
      }
      for (int k = 0; k < t.K; ++k) {
        idx[k] = clampIndex(i0 + k);
        w[k] = float(sum > 0 ? areas[k] / sum : (k == 0));
      }
      continue;
    }
    const double u = std::clamp((j + 0.5 - shift) / factor, lo, hi);
    if (interpolation == IPPI_INTER_NN) {
      idx[0] = clampIndex(int64_t(std::floor(u)));
      w[0] = 1;
      continue;
    }
    const double p = u - 0.5;
    const int64_t i0 = int64_t(std::floor(p));
    const double f = p - double(i0);
    if (interpolation == IPPI_INTER_LINEAR) {
      idx[0] = clampIndex(i0);
      idx[1] = clampIndex(i0 + 1);
      w[0] = float(1 - f);
      w[1] = float(f);
      continue;
    }
    const int first = interpolation == IPPI_INTER_CUBIC ? -1 : -2;
    double ws[6], sum = 0;
    for (int k = 0; k < t.K; ++k) {
      const double d = f - (first + k);
      ws[k] = f == 0 ? (first + k == 0) : interpolation == IPPI_INTER_CUBIC ? CatmullRom(d) : Lanczos3(d);
      sum += ws[k];
    }
    for (int k = 0; k < t.K; ++k) {
      idx[k] = clampIndex(i0 + first + k);
      w[k] = float(ws[k] / sum);
    }
  }
}

// Nearest, ties to even: the rounding of the four-channel vector stores.
// Float samples are kept as they are.
template <typename T>
inline T RoundToSample(float v) {
  if constexpr (std::is_floating_point_v<T>) {
    return v;
  } else {
    const float low = float(std::numeric_limits<T>::lowest()), top = float(std::numeric_limits<T>::max());
    v = v < low ? low : (v > top ? top : v);
    return T(_mm_cvtss_si32(_mm_set_ss(v)));
  }
}

// Four interleaved channels as one vector.
template <typename T>
inline __m128 Load4(const T* p);
template <>
inline __m128 Load4<float>(const float* p) {
  return _mm_loadu_ps(p);
}
template <>
inline __m128 Load4<uint16_t>(const uint16_t* p) {
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, _mm_setzero_si128()));
}
template <>
inline __m128 Load4<int16_t>(const int16_t* p) {
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
}
template <>
inline __m128 Load4<uint8_t>(const uint8_t* p) {
  int32_t bits;
  std::memcpy(&bits, p, 4);
  const __m128i z = _mm_setzero_si128();
  const __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), z), z);
  return _mm_cvtepi32_ps(v);
}

// Two neighbouring pixels of four channels in one load.
template <typename T>
inline void Load4Pair(const T* p, __m128& a, __m128& b);
template <>
inline void Load4Pair<float>(const float* p, __m128& a, __m128& b) {
  a = _mm_loadu_ps(p);
  b = _mm_loadu_ps(p + 4);
}
template <>
inline void Load4Pair<uint16_t>(const uint16_t* p, __m128& a, __m128& b) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i z = _mm_setzero_si128();
  a = _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, z));
  b = _mm_cvtepi32_ps(_mm_unpackhi_epi16(v, z));
}
template <>
inline void Load4Pair<int16_t>(const int16_t* p, __m128& a, __m128& b) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  a = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
  b = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16));
}
template <>
inline void Load4Pair<uint8_t>(const uint8_t* p, __m128& a, __m128& b) {
  const __m128i z = _mm_setzero_si128();
  const __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), z);
  a = _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, z));
  b = _mm_cvtepi32_ps(_mm_unpackhi_epi16(v, z));
}

template <typename T>
inline void Store4(T* p, __m128 v);
template <>
inline void Store4<float>(float* p, __m128 v) {
  _mm_storeu_ps(p, v);
}
template <>
inline void Store4<uint16_t>(uint16_t* p, __m128 v) {
  v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(65535.0f));
  // Biased by 32768 so that the signed pack saturates nothing in range.
  __m128i i = _mm_sub_epi32(_mm_cvtps_epi32(v), _mm_set1_epi32(32768));
  i = _mm_xor_si128(_mm_packs_epi32(i, i), _mm_set1_epi16(int16_t(0x8000)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), i);
}
template <>
inline void Store4<int16_t>(int16_t* p, __m128 v) {
  v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
  const __m128i i = _mm_cvtps_epi32(v);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(i, i));
}
template <>
inline void Store4<uint8_t>(uint8_t* p, __m128 v) {
  __m128i i = _mm_cvtps_epi32(v);
  i = _mm_packs_epi32(i, i);
  i = _mm_packus_epi16(i, i);
  const int32_t bits = _mm_cvtsi128_si32(i);
  std::memcpy(p, &bits, 4);
}

// The first three lanes only: the fourth sample of the pixel is left as it is.
template <typename T>
inline void Store3(T* p, __m128 v) {
  alignas(16) T lanes[16 / sizeof(T)];
  Store4(lanes, v);
  std::memcpy(p, lanes, 3 * sizeof(T));
}

// Four samples of one row into float lanes.
template <typename T>
inline __m128 Gather4(const T* s, int a, int b, int c, int d) {
  if constexpr (std::is_floating_point_v<T>) {
    return _mm_setr_ps(s[a], s[b], s[c], s[d]);
  } else {
    return _mm_cvtepi32_ps(_mm_setr_epi32(s[a], s[b], s[c], s[d]));
  }
}

template <bool Keep, typename T>
inline void Put4(T* p, __m128 v) {
  if constexpr (Keep) {
    Store3(p, v);
  } else {
    Store4(p, v);
  }
}

// Four floats, aligned for one vector load.
struct alignas(16) Lanes {
  float v[4];
};

struct Plan {
  const uint8_t* src;
  int srcStep;
  uint8_t* dst;   // first pixel of the destination region
  int dstStep;
  int dstW;
  Taps x, y;
  std::vector<Lanes> xw4;   // the column weights, each in all four lanes
};

// One source row filtered horizontally into W pixels of floats. KX is the
// tap count when known at compile time (0: kx at run time).
template <typename T, int C, int KX>
void FilterRow(const T* s, const int* xi, const float* xw, const Lanes* xw4, int W, int kx,
               float* out) {
  const int K = KX ? KX : kx;
  if constexpr (C == 1 && KX == 2) {
    // Four destination pixels at a time; the same products and sums as the
    // plain loop below.
    int j = 0;
    for (; j + 4 <= W; j += 4, xi += 8, xw += 8, out += 4) {
      const __m128 a = _mm_loadu_ps(xw), b = _mm_loadu_ps(xw + 4);
      const __m128 w0 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
      const __m128 w1 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
      const __m128 s0 = Gather4(s, xi[0], xi[2], xi[4], xi[6]);
      const __m128 s1 = Gather4(s, xi[1], xi[3], xi[5], xi[7]);
      _mm_storeu_ps(out, _mm_add_ps(_mm_mul_ps(w0, s0), _mm_mul_ps(w1, s1)));
    }
    for (; j < W; ++j, xi += 2, xw += 2, ++out) out[0] = xw[0] * float(s[xi[0]]) + xw[1] * float(s[xi[1]]);
    return;
  }
  // The four-lane weights exist for four channels only (xw4 is null
  // otherwise, and is not stepped).
  for (int j = 0; j < W; ++j, xi += K, xw += K, out += C) {
    if constexpr (C == 4) {
      __m128 acc;
      if (KX == 2 && xi[1] == xi[0] + 1) {
        __m128 a, b;
        Load4Pair(s + size_t(xi[0]) * 4, a, b);
        acc = _mm_add_ps(_mm_mul_ps(a, _mm_load_ps(xw4[0].v)), _mm_mul_ps(b, _mm_load_ps(xw4[1].v)));
      } else {
        acc = _mm_mul_ps(Load4(s + size_t(xi[0]) * 4), _mm_load_ps(xw4[0].v));
        for (int k = 1; k < K; ++k)
          acc = _mm_add_ps(acc, _mm_mul_ps(Load4(s + size_t(xi[k]) * 4), _mm_load_ps(xw4[k].v)));
      }
      _mm_storeu_ps(out, acc);
      xw4 += K;
    } else {
      for (int c = 0; c < C; ++c) {
        float acc = 0;
        for (int k = 0; k < K; ++k) acc += xw[k] * float(s[size_t(xi[k]) * C + c]);
        out[c] = acc;
      }
    }
  }
}

// The weighted sum of K filtered rows into one destination row. Keep: four
// channels of which the fourth is not written.
template <typename T, int C, int KY, bool Keep>
void BlendRows(const float* const* rows, const float* wy, int ky, size_t rowLen, T* d) {
  const int K = KY ? KY : ky;
  if constexpr (C == 4) {
    // Weights and row starts held in registers: the stores below may alias
    // anything as far as the compiler knows.
    __m128 w[KY ? KY : 1];
    const float* r[KY ? KY : 1];
    if constexpr (KY != 0) {
      for (int k = 0; k < KY; ++k) {
        w[k] = _mm_set1_ps(wy[k]);
        r[k] = rows[k];
      }
      for (size_t e = 0; e < rowLen; e += 4) {
        __m128 acc = _mm_mul_ps(_mm_loadu_ps(r[0] + e), w[0]);
        for (int k = 1; k < KY; ++k) acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(r[k] + e), w[k]));
        Put4<Keep>(d + e, acc);
      }
      return;
    }
    for (size_t e = 0; e < rowLen; e += 4) {
      __m128 acc = _mm_mul_ps(_mm_loadu_ps(rows[0] + e), _mm_set1_ps(wy[0]));
      for (int k = 1; k < K; ++k)
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(rows[k] + e), _mm_set1_ps(wy[k])));
      Put4<Keep>(d + e, acc);
    }
  } else {
    size_t e = 0;
    if constexpr (sizeof(T) == 1 && KY != 0) {
      // Sixteen bytes at a time, rounded as RoundToSample rounds (saturating
      // after rounding gives the same byte as clamping before).
      __m128 w[KY];
      for (int k = 0; k < KY; ++k) w[k] = _mm_set1_ps(wy[k]);
      for (; e + 16 <= rowLen; e += 16) {
        __m128i q[4];
        for (int part = 0; part < 4; ++part) {
          __m128 acc = _mm_mul_ps(_mm_loadu_ps(rows[0] + e + 4 * part), w[0]);
          for (int k = 1; k < KY; ++k) acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(rows[k] + e + 4 * part), w[k]));
          q[part] = _mm_cvtps_epi32(acc);
        }
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + e), bytes);
      }
    }
    for (; e < rowLen; ++e) {
      float acc = 0;
      for (int k = 0; k < K; ++k) acc += wy[k] * rows[k][e];
      d[e] = RoundToSample<T>(acc);
    }
  }
}

// Destination rows [r0, r1) of the region; a ring holds the last Ky
// filtered source rows, slot sy % Ky (the rows a destination row needs are
// consecutive, so they never share a slot).
template <typename T, int C, int KX, int KY, bool Keep>
void ResizeRows(const Plan& plan, int r0, int r1) {
  const int K = plan.y.K, W = plan.dstW;
  const size_t rowLen = size_t(W) * C;
  std::vector<float> ring(rowLen * K);
  std::vector<int> tag(K, -1);
  std::vector<const float*> rows(K);
  for (int r = r0; r < r1; ++r) {
    for (int k = 0; k < K; ++k) {
      const int sy = plan.y.idx[size_t(r) * K + k];
      const int slot = sy % K;
      float* out = &ring[size_t(slot) * rowLen];
      rows[k] = out;
      if (tag[slot] == sy) continue;
      tag[slot] = sy;
      FilterRow<T, C, KX>(reinterpret_cast<const T*>(plan.src + int64_t(sy) * plan.srcStep),
                          plan.x.idx.data(), plan.x.w.data(), plan.xw4.data(), W, plan.x.K, out);
    }
    BlendRows<T, C, KY, Keep>(rows.data(), &plan.y.w[size_t(r) * K], K, rowLen,
                        reinterpret_cast<T*>(plan.dst + int64_t(r) * plan.dstStep));
  }
}

using RowsFn = void (*)(const Plan&, int, int);

// True when every destination index averages two neighbouring source
// indices with equal weights (a halving with zero shift, linear or area).
bool Halves(const Taps& t) {
  if (t.K != 2) return false;
  for (size_t i = 0; i < t.idx.size(); i += 2)
    if (t.idx[i + 1] != t.idx[i] + 1 || t.w[i] != 0.5f || t.w[i + 1] != 0.5f) return false;
  return true;
}

// The mean of four samples rounded half to even, as the float path rounds
// (the shifts floor negative sums too).
inline int MeanOfFour(int sum) { return (sum + 1 + ((sum >> 2) & 1)) >> 2; }


// Means of four 16-bit four-channel pixels: the upper and lower pairs of
// neighbouring pixels a0 a1 and b0 b1, one pixel each, rounded as MeanOfFour.
inline __m128i MeanOfFour16(__m128i a, __m128i b) {
  const __m128i z = _mm_setzero_si128();
  __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(a, z), _mm_unpackhi_epi16(a, z)),
                              _mm_add_epi32(_mm_unpacklo_epi16(b, z), _mm_unpackhi_epi16(b, z)));
  const __m128i odd = _mm_and_si128(_mm_srli_epi32(sum, 2), _mm_set1_epi32(1));
  sum = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(sum, _mm_set1_epi32(1)), odd), 2);
  return _mm_sub_epi32(sum, _mm_set1_epi32(32768));   // biased for the signed pack
}


// Halving in both axes: 2 x 2 means in integers, equal to the float path.
template <typename T, int C, bool Keep>
void HalveRows(const Plan& plan, int r0, int r1) {
  const int* xi = plan.x.idx.data();
  const int W = plan.dstW;
  // Columns 2j + first for every j: walk the rows without the table.
  bool packed = true;
  for (int j = 0; j < W && packed; ++j) packed = xi[2 * size_t(j)] == xi[0] + 2 * j;
  for (int r = r0; r < r1; ++r) {
    const T* a = reinterpret_cast<const T*>(plan.src + int64_t(plan.y.idx[2 * size_t(r)]) * plan.srcStep);
    const T* b = reinterpret_cast<const T*>(plan.src + int64_t(plan.y.idx[2 * size_t(r) + 1]) * plan.srcStep);
    T* d = reinterpret_cast<T*>(plan.dst + int64_t(r) * plan.dstStep);
    int j = 0;
    if constexpr (C == 4 && std::is_same_v<T, uint16_t> && !Keep) {
      const __m128i flip = _mm_set1_epi16(int16_t(0x8000));
      if (packed) {
        const T* pa = a + size_t(xi[0]) * 4;
        const T* pb = b + size_t(xi[0]) * 4;
        // A cache line of each source row per step.
        for (; j + 4 <= W; j += 4, pa += 32, pb += 32, d += 16) {
          const __m128i* va = reinterpret_cast<const __m128i*>(pa);
          const __m128i* vb = reinterpret_cast<const __m128i*>(pb);
          const __m128i m0 = MeanOfFour16(_mm_loadu_si128(va), _mm_loadu_si128(vb));
          const __m128i m1 = MeanOfFour16(_mm_loadu_si128(va + 1), _mm_loadu_si128(vb + 1));
          const __m128i m2 = MeanOfFour16(_mm_loadu_si128(va + 2), _mm_loadu_si128(vb + 2));
          const __m128i m3 = MeanOfFour16(_mm_loadu_si128(va + 3), _mm_loadu_si128(vb + 3));
          __m128i* vd = reinterpret_cast<__m128i*>(d);
          _mm_storeu_si128(vd, _mm_xor_si128(_mm_packs_epi32(m0, m1), flip));
          _mm_storeu_si128(vd + 1, _mm_xor_si128(_mm_packs_epi32(m2, m3), flip));
        }
      }
      for (; j < W; ++j, d += 4) {
        const size_t x = size_t(xi[2 * size_t(j)]) * 4;
        const __m128i m = MeanOfFour16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_xor_si128(_mm_packs_epi32(m, m), flip));
      }
    } else {
      for (; j < W; ++j, d += C) {
        const size_t x = size_t(xi[2 * size_t(j)]) * C;
        for (int c = 0; c < (Keep ? 3 : C); ++c)
          d[c] = T(MeanOfFour(int(a[x + c]) + a[x + C + c] + b[x + c] + b[x + C + c]));
      }
    }
  }
}

template <typename T, int C, bool Keep, int KX>
RowsFn PickRows(int ky) {
  switch (ky) {
    case 1: return ResizeRows<T, C, KX, 1, Keep>;
    case 2: return ResizeRows<T, C, KX, 2, Keep>;
    case 4: return ResizeRows<T, C, KX, 4, Keep>;
    case 6: return ResizeRows<T, C, KX, 6, Keep>;
    default: return ResizeRows<T, C, KX, 0, Keep>;
  }
}

template <typename T, int C, bool Keep>
RowsFn PickRows(int kx, int ky) {
  switch (kx) {
    case 1: return PickRows<T, C, Keep, 1>(ky);
    case 2: return PickRows<T, C, Keep, 2>(ky);
    case 4: return PickRows<T, C, Keep, 4>(ky);
    case 6: return PickRows<T, C, Keep, 6>(ky);
    default: return PickRows<T, C, Keep, 0>(ky);
  }
}

bool KnownInterpolation(int interpolation) {
  switch (interpolation) {
    case IPPI_INTER_NN:
    case IPPI_INTER_LINEAR:
    case IPPI_INTER_CUBIC:
    case IPPI_INTER_SUPER:
    case IPPI_INTER_LANCZOS:
      return true;
    default:
      return false;
  }
}

// The checks of MakePlan that name no memory, and the taps.
template <int C>
IppStatus BuildPlanTaps(IppiSize srcSize, IppiRect srcROI, IppiRect dstROI, double xFactor, double yFactor,
                        double xShift, double yShift, int interpolation, Plan& plan) {
  if (srcSize.width <= 0 || srcSize.height <= 0 || dstROI.width <= 0 || dstROI.height <= 0)
    return ippStsSizeErr;
  if (!(xFactor > 0) || !(yFactor > 0) || !std::isfinite(xFactor) || !std::isfinite(yFactor) ||
      !std::isfinite(xShift) || !std::isfinite(yShift))
    return ippStsResizeFactorErr;
  if (!KnownInterpolation(interpolation)) return ippStsInterpolationErr;
  if (dstROI.x < 0 || dstROI.y < 0) return ippStsRectErr;
  const int64_t x0 = std::max<int64_t>(srcROI.x, 0), y0 = std::max<int64_t>(srcROI.y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t(srcROI.x) + srcROI.width, srcSize.width);
  const int64_t y1 = std::min<int64_t>(int64_t(srcROI.y) + srcROI.height, srcSize.height);
  if (x1 <= x0 || y1 <= y0) return ippStsNoOperation;

  try {
    BuildTaps(dstROI.x, dstROI.width, xFactor, xShift, int(x0), int(x1), interpolation, plan.x);
    BuildTaps(dstROI.y, dstROI.height, yFactor, yShift, int(y0), int(y1), interpolation, plan.y);
    if (C == 4) {
      plan.xw4.resize(plan.x.w.size());
      for (size_t i = 0; i < plan.x.w.size(); ++i)
        for (float& lane : plan.xw4[i].v) lane = plan.x.w[i];
    }
  } catch (const std::bad_alloc&) {
    return ippStsMemAllocErr;
  }
  plan.dstW = dstROI.width;
  return ippStsNoErr;
}

// Checks the arguments that do not name memory and builds the taps; the
// planes are set by RunPlan.
template <typename T, int C>
IppStatus MakePlan(IppiSize srcSize, int srcStep, IppiRect srcROI, int dstStep, IppiRect dstROI,
                   double xFactor, double yFactor, double xShift, double yShift, int interpolation,
                   Plan& plan) {
  const IppStatus taps =
      BuildPlanTaps<C>(srcSize, srcROI, dstROI, xFactor, yFactor, xShift, yShift, interpolation, plan);
  if (taps != ippStsNoErr) return taps;
  const int64_t pixelBytes = int64_t(sizeof(T)) * C;
  if (srcStep < srcSize.width * pixelBytes ||
      dstStep < (int64_t(dstROI.x) + dstROI.width) * pixelBytes)
    return ippStsStepErr;
  plan.srcStep = srcStep;
  plan.dstStep = dstStep;
  return ippStsNoErr;
}

// The smallest and largest index a tap table reads.
void TapSpan(const Taps& t, int& lo, int& hi) {
  lo = std::numeric_limits<int>::max();
  hi = std::numeric_limits<int>::min();
  for (int i : t.idx) {
    lo = std::min(lo, i);
    hi = std::max(hi, i);
  }
}

// Tap indices made relative to `origin`; false when one falls outside
// 0 .. len - 1.
bool ShiftTaps(Taps& t, int origin, int len) {
  for (int& i : t.idx) {
    i -= origin;
    if (i < 0 || i >= len) return false;
  }
  return true;
}

// Resizes one plane with a plan from MakePlan. Keep: four channels of which
// the fourth is not written.
template <typename T, int C, bool Keep>
IppStatus RunPlan(Plan& plan, const T* pSrc, T* pDst, IppiRect dstROI) {
  const int64_t pixelBytes = int64_t(sizeof(T)) * C;
  plan.src = reinterpret_cast<const uint8_t*>(pSrc);
  plan.dst = reinterpret_cast<uint8_t*>(pDst) + int64_t(dstROI.y) * plan.dstStep + dstROI.x * pixelBytes;
  try {
    const int rows = dstROI.height;
    RowsFn run = PickRows<T, C, Keep>(plan.x.K, plan.y.K);
    // The integer halving rounds; float samples take the general path.
    if constexpr (!std::is_floating_point_v<T>) {
      if (Halves(plan.x) && Halves(plan.y)) run = HalveRows<T, C, Keep>;
    }
    // An output row reads K source rows and writes one: bands of several rows
    // each reuse their filtered rows.
    const int64_t bytesPerRow = int64_t(plan.dstW) * pixelBytes * (plan.y.K + 1);
    vxpx::ForEachRowBand(rows, bytesPerRow, [&](int64_t y0, int64_t y1) { run(plan, int(y0), int(y1)); });
  } catch (const std::bad_alloc&) {
    return ippStsMemAllocErr;
  } catch (const cv::Exception&) {
    return ippStsMemAllocErr;
  }
  return ippStsNoErr;
}

template <typename T, int C, bool Keep = false>
IppStatus Resize(const T* pSrc, IppiSize srcSize, int srcStep, IppiRect srcROI, T* pDst,
                 int dstStep, IppiRect dstROI, double xFactor, double yFactor, double xShift,
                 double yShift, int interpolation, const Ipp8u* pBuffer) {
  if (!pSrc || !pDst || !pBuffer) return ippStsNullPtrErr;
  Plan plan;
  const IppStatus planned = MakePlan<T, C>(srcSize, srcStep, srcROI, dstStep, dstROI, xFactor, yFactor,
                                           xShift, yShift, interpolation, plan);
  if (planned != ippStsNoErr) return planned;
  return RunPlan<T, C, Keep>(plan, pSrc, pDst, dstROI);
}

// Three planes with one plan; nothing is written unless every plane is given.
template <typename T>
IppStatus ResizePlanes(const T* const pSrc[3], IppiSize srcSize, int srcStep, IppiRect srcROI,
                       T* const pDst[3], int dstStep, IppiRect dstROI, double xFactor, double yFactor,
                       double xShift, double yShift, int interpolation, const Ipp8u* pBuffer) {
  if (!pSrc || !pDst || !pBuffer) return ippStsNullPtrErr;
  for (int p = 0; p < 3; ++p)
    if (!pSrc[p] || !pDst[p]) return ippStsNullPtrErr;
  Plan plan;
  const IppStatus planned = MakePlan<T, 1>(srcSize, srcStep, srcROI, dstStep, dstROI, xFactor, yFactor,
                                           xShift, yShift, interpolation, plan);
  if (planned != ippStsNoErr) return planned;
  for (int p = 0; p < 3; ++p) {
    const IppStatus done = RunPlan<T, 1, false>(plan, pSrc[p], pDst[p], dstROI);
    if (done != ippStsNoErr) return done;
  }
  return ippStsNoErr;
}

}  // namespace

extern "C" {

IppStatus ippiResizeSqrPixelReads(IppiSize srcSize, IppiRect srcROI, IppiRect dstROI, double xFactor,
                                  double yFactor, double xShift, double yShift, int interpolation,
                                  IppiRect* pRead) {
  if (!pRead) return ippStsNullPtrErr;
  Plan plan;
  const IppStatus taps =
      BuildPlanTaps<1>(srcSize, srcROI, dstROI, xFactor, yFactor, xShift, yShift, interpolation, plan);
  if (taps != ippStsNoErr) return taps;
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  TapSpan(plan.x, x0, x1);
  TapSpan(plan.y, y0, y1);
  *pRead = IppiRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  return ippStsNoErr;
}

IppStatus ippiResizeSqrPixelHeld_8u_C1R(const Ipp8u* pSrc, IppiRect srcHeld, int srcStep, IppiSize srcSize,
                                        IppiRect srcROI, Ipp8u* pDst, int dstStep, IppiRect dstROI,
                                        double xFactor, double yFactor, double xShift, double yShift,
                                        int interpolation) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (srcHeld.width <= 0 || srcHeld.height <= 0) return ippStsSizeErr;
  Plan plan;
  const IppStatus taps =
      BuildPlanTaps<1>(srcSize, srcROI, dstROI, xFactor, yFactor, xShift, yShift, interpolation, plan);
  if (taps != ippStsNoErr) return taps;
  if (srcStep < srcHeld.width || dstStep < dstROI.width) return ippStsStepErr;
  if (!ShiftTaps(plan.x, srcHeld.x, srcHeld.width) || !ShiftTaps(plan.y, srcHeld.y, srcHeld.height))
    return ippStsRectErr;
  plan.srcStep = srcStep;
  plan.dstStep = dstStep;
  // The taps keep the whole plane's positions; only the addressing moves.
  return RunPlan<uint8_t, 1, false>(plan, pSrc, pDst, IppiRect{0, 0, dstROI.width, dstROI.height});
}

IppStatus ippiResizeGetBufSize(IppiRect srcROI, IppiRect dstROI, int nChannel, int interpolation,
                               int* pBufferSize) {
  if (!pBufferSize) return ippStsNullPtrErr;
  if (srcROI.width <= 0 || srcROI.height <= 0 || dstROI.width <= 0 || dstROI.height <= 0)
    return ippStsSizeErr;
  if (nChannel != 1 && nChannel != 3 && nChannel != 4) return ippStsBadArgErr;
  if (!KnownInterpolation(interpolation)) return ippStsInterpolationErr;
  // The tap tables live with each call; the work buffer only has to exist.
  *pBufferSize = 64;
  return ippStsNoErr;
}

// One form per sample type and layout, all over the one resampler.
#define VX_RESIZE_FORM(suffix, Sample, T, C, Keep)                                                             \
  IppStatus ippiResizeSqrPixel_##suffix(const Sample* pSrc, IppiSize srcSize, int srcStep, IppiRect srcROI,    \
                                        Sample* pDst, int dstStep, IppiRect dstROI, double xFactor,            \
                                        double yFactor, double xShift, double yShift, int interpolation,       \
                                        Ipp8u* pBuffer) {                                                      \
    return Resize<T, C, Keep>(pSrc, srcSize, srcStep, srcROI, pDst, dstStep, dstROI, xFactor, yFactor,         \
                              xShift, yShift, interpolation, pBuffer);                                         \
  }

VX_RESIZE_FORM(8u_C1R, Ipp8u, uint8_t, 1, false)
VX_RESIZE_FORM(8u_C3R, Ipp8u, uint8_t, 3, false)
VX_RESIZE_FORM(8u_C4R, Ipp8u, uint8_t, 4, false)
VX_RESIZE_FORM(8u_AC4R, Ipp8u, uint8_t, 4, true)
VX_RESIZE_FORM(16u_C1R, Ipp16u, uint16_t, 1, false)
VX_RESIZE_FORM(16u_C3R, Ipp16u, uint16_t, 3, false)
VX_RESIZE_FORM(16u_C4R, Ipp16u, uint16_t, 4, false)
VX_RESIZE_FORM(16u_AC4R, Ipp16u, uint16_t, 4, true)
VX_RESIZE_FORM(16s_C1R, Ipp16s, int16_t, 1, false)
VX_RESIZE_FORM(16s_C3R, Ipp16s, int16_t, 3, false)
VX_RESIZE_FORM(16s_AC4R, Ipp16s, int16_t, 4, true)
VX_RESIZE_FORM(32f_C1R, float, float, 1, false)
VX_RESIZE_FORM(32f_C3R, float, float, 3, false)
VX_RESIZE_FORM(32f_C4R, float, float, 4, false)
VX_RESIZE_FORM(32f_AC4R, float, float, 4, true)
#undef VX_RESIZE_FORM

IppStatus ippiResizeSqrPixel_8u_P3R(const Ipp8u* const pSrc[3], IppiSize srcSize, int srcStep,
                                    IppiRect srcROI, Ipp8u* const pDst[3], int dstStep, IppiRect dstROI,
                                    double xFactor, double yFactor, double xShift, double yShift,
                                    int interpolation, Ipp8u* pBuffer) {
  return ResizePlanes<uint8_t>(pSrc, srcSize, srcStep, srcROI, pDst, dstStep, dstROI, xFactor, yFactor,
                               xShift, yShift, interpolation, pBuffer);
}

IppStatus ippiResizeSqrPixel_16u_P3R(const Ipp16u* const pSrc[3], IppiSize srcSize, int srcStep,
                                     IppiRect srcROI, Ipp16u* const pDst[3], int dstStep,
                                     IppiRect dstROI, double xFactor, double yFactor, double xShift,
                                     double yShift, int interpolation, Ipp8u* pBuffer) {
  return ResizePlanes<uint16_t>(pSrc, srcSize, srcStep, srcROI, pDst, dstStep, dstROI, xFactor, yFactor,
                                xShift, yShift, interpolation, pBuffer);
}

void* ippMalloc(int length) {
  if (length <= 0) return nullptr;
  // 64-byte alignment, the size rounded up as aligned_alloc requires.
  return std::aligned_alloc(64, (size_t(length) + 63) & ~size_t(63));
}

void ippFree(void* ptr) { std::free(ptr); }

Ipp8u* ippsMalloc_8u(int len) { return static_cast<Ipp8u*>(ippMalloc(len)); }

void ippsFree(void* ptr) { ippFree(ptr); }

}  // extern "C"
