// The SSE4.1 box-filter passes: the arithmetic of four lines a vector, one
// lane a line. Each lane's head and tail are the double-precision ones of MaskBlur.cpp; the
// middle is taken in single precision (the lane sums converted to float,
// times k rounded to float, rounded to the nearest integer, ties to even).
// Lines left over when fewer than four remain are filtered in double. The
// column pass keeps that arithmetic but runs row by row over strips of
// columns with a running sum per column, reading memory in order.
// Compiled with -msse4.1; called only after the processor check.
#include <smmintrin.h>

#include <cassert>
#include <cstdint>
#include <cstring>

#include "layer/edit/MaskBlur.h"
#include "layer/edit/MaskTool.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace mask_blur_sse4 {

using mask_blur::FilterLine;
using mask_blur::LineHead;
using mask_blur::LineTail;

// The four samples of lanes 0..3 at position x: lane j's line starts at
// in + j * laneStep, its samples `step` apart.
template <class T>
inline __m128i Gather(const T* in, ptrdiff_t laneStep, ptrdiff_t step, int x) {
  const T* p = in + x * step;
  return _mm_set_epi32(p[3 * laneStep], p[2 * laneStep], p[laneStep], p[0]);
}

template <class T>
inline void Scatter(T* out, ptrdiff_t laneStep, ptrdiff_t step, int x, __m128i v) {
  T* p = out + x * step;
  p[0] = static_cast<T>(_mm_extract_epi32(v, 0));
  p[laneStep] = static_cast<T>(_mm_extract_epi32(v, 1));
  p[2 * laneStep] = static_cast<T>(_mm_extract_epi32(v, 2));
  p[3 * laneStep] = static_cast<T>(_mm_extract_epi32(v, 3));
}

// Four lines of L samples: lane j at in + j * laneStep.
template <class T>
void FilterFour(const T* in, T* out, ptrdiff_t laneStep, ptrdiff_t step, int L, int r) {
  assert(_MM_GET_ROUNDING_MODE() == _MM_ROUND_NEAREST);
  const double k = 1.0 / (2.0 * r + 1.0);
  int32_t sums[4];
  for (int j = 0; j < 4; ++j)
    sums[j] = static_cast<int32_t>(LineHead(in + j * laneStep, step, out + j * laneStep, r, k));
  __m128i S = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums));
  const __m128 g = _mm_set1_ps(static_cast<float>(k));
  for (int x = r + 1; x <= L - r - 1; ++x) {
    S = _mm_add_epi32(S, Gather(in, laneStep, step, x + r));
    S = _mm_sub_epi32(S, Gather(in, laneStep, step, x - r - 1));
    const __m128i v = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(S), g));
    Scatter(out, laneStep, step, x, v);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), S);
  if (r > 0)
    for (int j = 0; j < 4; ++j) LineTail(in + j * laneStep, step, out + j * laneStep, L, r, k, sums[j]);
}

// The entering minus the leaving samples of sixteen adjacent positions of
// four rows, 16-bit, grouped by position: d[k] holds positions 2k and 2k + 1,
// rows 0..3 of each in order.
inline void Differences(const unsigned char* enter, const unsigned char* leave, ptrdiff_t laneStep, __m128i d[8]) {
  const __m128i zero = _mm_setzero_si128();
  __m128i lo[4], hi[4];
  for (int j = 0; j < 4; ++j) {
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(enter + j * laneStep));
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(leave + j * laneStep));
    lo[j] = _mm_sub_epi16(_mm_unpacklo_epi8(e, zero), _mm_unpacklo_epi8(l, zero));
    hi[j] = _mm_sub_epi16(_mm_unpackhi_epi8(e, zero), _mm_unpackhi_epi8(l, zero));
  }
  const __m128i* half[2] = {lo, hi};
  for (int h = 0; h < 2; ++h) {
    const __m128i* v = half[h];
    const __m128i a = _mm_unpacklo_epi16(v[0], v[1]), b = _mm_unpacklo_epi16(v[2], v[3]);
    const __m128i c = _mm_unpackhi_epi16(v[0], v[1]), e = _mm_unpackhi_epi16(v[2], v[3]);
    d[4 * h] = _mm_unpacklo_epi32(a, b);
    d[4 * h + 1] = _mm_unpackhi_epi32(a, b);
    d[4 * h + 2] = _mm_unpacklo_epi32(c, e);
    d[4 * h + 3] = _mm_unpackhi_epi32(c, e);
  }
}

// Sixteen positions of four rows, each group of four bytes one position
// (o[k] positions 4k..4k+3), back into the four rows at p.
inline void Deinterleave(unsigned char* p, ptrdiff_t laneStep, const __m128i o[4]) {
  const __m128i byRow = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m128i a = _mm_shuffle_epi8(o[0], byRow), b = _mm_shuffle_epi8(o[1], byRow);
  const __m128i c = _mm_shuffle_epi8(o[2], byRow), d = _mm_shuffle_epi8(o[3], byRow);
  const __m128i u0 = _mm_unpacklo_epi32(a, b), u1 = _mm_unpacklo_epi32(c, d);
  const __m128i u2 = _mm_unpackhi_epi32(a, b), u3 = _mm_unpackhi_epi32(c, d);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi64(u0, u1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + laneStep), _mm_unpackhi_epi64(u0, u1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * laneStep), _mm_unpacklo_epi64(u2, u3));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 3 * laneStep), _mm_unpackhi_epi64(u2, u3));
}

// Four 8-bit rows, the arithmetic of FilterFour: the middle taken sixteen
// positions at a time from whole-vector loads of each row.
void FilterFourRows(const unsigned char* in, unsigned char* out, ptrdiff_t laneStep, int L, int r) {
  assert(_MM_GET_ROUNDING_MODE() == _MM_ROUND_NEAREST);
  const double k = 1.0 / (2.0 * r + 1.0);
  int32_t sums[4];
  for (int j = 0; j < 4; ++j)
    sums[j] = static_cast<int32_t>(LineHead(in + j * laneStep, 1, out + j * laneStep, r, k));
  __m128i S = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums));
  const __m128 g = _mm_set1_ps(static_cast<float>(k));
  auto step = [&](__m128i change) {
    S = _mm_add_epi32(S, change);
    return _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(S), g));
  };
  int x = r + 1;
  for (; x + 15 <= L - r - 1; x += 16) {
    __m128i d[8], o[4];
    Differences(in + x + r, in + x - r - 1, laneStep, d);
    for (int b = 0; b < 4; ++b) {
      const __m128i v0 = step(_mm_cvtepi16_epi32(d[2 * b]));
      const __m128i v1 = step(_mm_cvtepi16_epi32(_mm_unpackhi_epi64(d[2 * b], d[2 * b])));
      const __m128i v2 = step(_mm_cvtepi16_epi32(d[2 * b + 1]));
      const __m128i v3 = step(_mm_cvtepi16_epi32(_mm_unpackhi_epi64(d[2 * b + 1], d[2 * b + 1])));
      o[b] = _mm_packus_epi16(_mm_packus_epi32(v0, v1), _mm_packus_epi32(v2, v3));
    }
    Deinterleave(out + x, laneStep, o);
  }
  for (; x <= L - r - 1; ++x) {
    const __m128i v = step(_mm_sub_epi32(Gather(in, laneStep, 1, x + r), Gather(in, laneStep, 1, x - r - 1)));
    Scatter(out, laneStep, 1, x, v);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), S);
  if (r > 0)
    for (int j = 0; j < 4; ++j) LineTail(in + j * laneStep, 1, out + j * laneStep, L, r, k, sums[j]);
}

template <class T>
void FilterFourRowsOf(const T* in, T* out, ptrdiff_t laneStep, int L, int r) {
  FilterFour(in, out, laneStep, 1, L, r);
}
template <>
void FilterFourRowsOf<unsigned char>(const unsigned char* in, unsigned char* out, ptrdiff_t laneStep, int L,
                                     int r) {
  FilterFourRows(in, out, laneStep, L, r);
}

// The lanes keep their window sums in 32 bits: a window of more than 32,767
// 16-bit samples could pass 2^31, so such a window is filtered by the
// portable line, whose sums are 64-bit.
template <class T>
constexpr bool LanesHold(int r) {
  return sizeof(T) == 1 || 2 * static_cast<int64_t>(r) + 1 <= 32767;
}

template <class T>
HRESULT RowPass(const T* src, T* dst, int stride, const Rect& band, int r) {
  if (!src || !dst) return E_POINTER;
  const ptrdiff_t rowStep = stride / static_cast<int>(sizeof(T));
  const int L = static_cast<int>(band.right);
  long y = band.top;
  for (; LanesHold<T>(r) && y + 4 <= band.bottom; y += 4)
    FilterFourRowsOf(src + y * rowStep, dst + y * rowStep, rowStep, L, r);
  for (; y < band.bottom; ++y) FilterLine(src + y * rowStep, 1, dst + y * rowStep, L, r);
  return S_OK;
}

// The entering minus the leaving samples of one step of the column pass,
// widened to 32 bits: sixteen 8-bit columns or eight 16-bit ones.
inline void Change(const unsigned char* enter, const unsigned char* leave, __m128i w[4]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(enter));
  const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(leave));
  const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(e, zero), _mm_unpacklo_epi8(l, zero));
  const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(e, zero), _mm_unpackhi_epi8(l, zero));
  w[0] = _mm_cvtepi16_epi32(lo);
  w[1] = _mm_cvtepi16_epi32(_mm_unpackhi_epi64(lo, lo));
  w[2] = _mm_cvtepi16_epi32(hi);
  w[3] = _mm_cvtepi16_epi32(_mm_unpackhi_epi64(hi, hi));
}
inline void Change(const unsigned short* enter, const unsigned short* leave, __m128i w[2]) {
  const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(enter));
  const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(leave));
  w[0] = _mm_sub_epi32(_mm_cvtepu16_epi32(e), _mm_cvtepu16_epi32(l));
  w[1] = _mm_sub_epi32(_mm_cvtepu16_epi32(_mm_srli_si128(e, 8)), _mm_cvtepu16_epi32(_mm_srli_si128(l, 8)));
}
inline void Narrow(unsigned char* p, const __m128i q[4]) {
  const __m128i lo = _mm_packus_epi32(q[0], q[1]), hi = _mm_packus_epi32(q[2], q[3]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(lo, hi));
}
inline void Narrow(unsigned short* p, const __m128i q[2]) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi32(q[0], q[1]));
}

// One middle row of a strip of n columns: the running column sums take the
// entering row and lose the leaving one, and each output is the sum times
// k in single precision, rounded to the nearest (the lanes of FilterFour).
template <class T>
inline void MiddleRow(const T* enter, const T* leave, T* out, int32_t* sums, int n, __m128 g) {
  constexpr int kLanes = 16 / sizeof(T), kQuads = kLanes / 4;
  int c = 0;
  for (; c + kLanes <= n; c += kLanes) {
    __m128i d[kQuads], q[kQuads];
    Change(enter + c, leave + c, d);
    for (int j = 0; j < kQuads; ++j) {
      __m128i* s = reinterpret_cast<__m128i*>(sums + c + 4 * j);
      const __m128i S = _mm_add_epi32(_mm_loadu_si128(s), d[j]);
      _mm_storeu_si128(s, S);
      q[j] = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(S), g));
    }
    Narrow(out + c, q);
  }
  for (; c < n; ++c) {
    sums[c] += static_cast<int32_t>(enter[c]) - static_cast<int32_t>(leave[c]);
    out[c] = static_cast<T>(_mm_cvtss_si32(_mm_mul_ss(_mm_cvtsi32_ss(_mm_setzero_ps(), sums[c]), g)));
  }
}

// The column pass over a strip of n columns, row by row: head and tail in
// double precision, the middle in single precision, the same arithmetic
// as FilterFour on each column.
template <class T>
void ColumnStrip(const T* in, T* out, ptrdiff_t rowStep, int L, int r, int n, int32_t* sums) {
  const double k = 1.0 / (2.0 * r + 1.0);
  const __m128 g = _mm_set1_ps(static_cast<float>(k));
  for (int c = 0; c < n; ++c) sums[c] = 0;
  for (int y = 0; y < r; ++y) {
    const T* row = in + y * rowStep;
    for (int c = 0; c < n; ++c) sums[c] += row[c];
  }
  for (int y = 0; y <= r; ++y) {
    const T* row = in + (y + r) * rowStep;
    T* o = out + y * rowStep;
    for (int c = 0; c < n; ++c) {
      sums[c] += row[c];
      o[c] = static_cast<T>(static_cast<int64_t>(static_cast<double>(sums[c]) * k + 0.5));
    }
  }
  for (int y = r + 1; y <= L - r - 1; ++y)
    MiddleRow(in + (y + r) * rowStep, in + (y - r - 1) * rowStep, out + y * rowStep, sums, n, g);
  for (int y = L - r; y < L; ++y) {
    const T* row = in + (y - r - 1) * rowStep;
    T* o = out + y * rowStep;
    for (int c = 0; c < n; ++c) {
      sums[c] -= row[c];
      o[c] = static_cast<T>(static_cast<int64_t>(static_cast<double>(sums[c]) * k + 0.5));
    }
  }
}

template <class T>
HRESULT ColumnPass(const T* src, T* dst, int stride, const Rect& band, int r) {
  if (!src || !dst) return E_POINTER;
  assert(_MM_GET_ROUNDING_MODE() == _MM_ROUND_NEAREST);
  const ptrdiff_t rowStep = stride / static_cast<int>(sizeof(T));
  const int L = static_cast<int>(band.bottom);
  // Columns in groups of four from the band's left take the single-precision
  // middle; the up to three left over are filtered in double.
  const long grouped = LanesHold<T>(r) ? band.left + (band.right - band.left) / 4 * 4 : band.left;
  // Strips narrow enough that their sums stay in the first-level cache.
  constexpr int kStrip = 1024;
  alignas(16) int32_t sums[kStrip];
  for (long x = band.left; x < grouped; x += kStrip) {
    const int n = static_cast<int>(grouped - x < kStrip ? grouped - x : kStrip);
    ColumnStrip(src + x, dst + x, rowStep, L, r, n, sums);
  }
  for (long x = grouped; x < band.right; ++x) FilterLine(src + x, rowStep, dst + x, L, r);
  return S_OK;
}

}  // namespace mask_blur_sse4

HRESULT CMaskTool::m_fnBoxBlurH_SSE4_BGRA32(const unsigned char* src, unsigned char* dst, int /*width*/,
                                            int stride, Rect& band, int radius) {
  return mask_blur_sse4::RowPass(src, dst, stride, band, radius);
}
HRESULT CMaskTool::m_fnBoxBlurT_SSE4_BGRA32(const unsigned char* src, unsigned char* dst, int /*width*/,
                                            int stride, Rect& band, int radius) {
  return mask_blur_sse4::ColumnPass(src, dst, stride, band, radius);
}
HRESULT CMaskTool::m_fnBoxBlurH_SSE4_BGRA64(const unsigned short* src, unsigned short* dst, int /*width*/,
                                            int stride, Rect& band, int radius) {
  return mask_blur_sse4::RowPass(src, dst, stride, band, radius);
}
HRESULT CMaskTool::m_fnBoxBlurT_SSE4_BGRA64(const unsigned short* src, unsigned short* dst, int /*width*/,
                                            int stride, Rect& band, int radius) {
  return mask_blur_sse4::ColumnPass(src, dst, stride, band, radius);
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
