// The SSE4.1 box-filter passes: four lines a vector, one lane a line. Each
// lane's head and tail are the double-precision ones of MaskBlur.cpp; the
// middle is taken in single precision (the lane sums converted to float,
// times k rounded to float, rounded to the nearest integer, ties to even).
// Lines left over when fewer than four remain are filtered in double.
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

template <class T>
HRESULT RowPass(const T* src, T* dst, int stride, const Rect& band, int r) {
  if (!src || !dst) return E_POINTER;
  const ptrdiff_t rowStep = stride / static_cast<int>(sizeof(T));
  const int L = static_cast<int>(band.right);
  long y = band.top;
  for (; y + 4 <= band.bottom; y += 4) FilterFour(src + y * rowStep, dst + y * rowStep, rowStep, 1, L, r);
  for (; y < band.bottom; ++y) FilterLine(src + y * rowStep, 1, dst + y * rowStep, L, r);
  return S_OK;
}

template <class T>
HRESULT ColumnPass(const T* src, T* dst, int stride, const Rect& band, int r) {
  if (!src || !dst) return E_POINTER;
  const ptrdiff_t rowStep = stride / static_cast<int>(sizeof(T));
  const int L = static_cast<int>(band.bottom);
  long x = band.left;
  for (; x + 4 <= band.right; x += 4) FilterFour(src + x, dst + x, 1, rowStep, L, r);
  for (; x < band.right; ++x) FilterLine(src + x, rowStep, dst + x, L, r);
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
