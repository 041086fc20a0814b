#include "photo/denoise/DenoiseDebugger.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <new>

#include "photo/denoise/DenoiseDifference.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Whether [p, p + bytes) and [q, q + bytes) share a byte.
bool SpansOverlap(const unsigned char* p, const unsigned char* q, ptrdiff_t bytes) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(q);
  return a < b + uintptr_t(bytes) && b < a + uintptr_t(bytes);
}

// Sixteen samples of the difference with the scalar rule's bytes: in 16-bit
// lanes the absolute form saturates where |d| exceeds 255 / scale, the
// signed form takes d within -128 ... 127 so that scale d stays in range.
__m128i DifferenceLanes(__m128i a, __m128i b, bool signedForm, int scale) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i s = _mm_set1_epi16(int16_t(scale));
  if (!signedForm) {
    const __m128i d8 = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
    const __m128i limit = _mm_set1_epi16(int16_t(255 / scale));
    const __m128i ff = _mm_set1_epi16(255);
    __m128i half[2] = {_mm_unpacklo_epi8(d8, zero), _mm_unpackhi_epi8(d8, zero)};
    for (__m128i& d : half) {
      const __m128i over = _mm_cmpgt_epi16(d, limit);
      d = _mm_or_si128(_mm_and_si128(over, ff), _mm_andnot_si128(over, _mm_mullo_epi16(d, s)));
    }
    return _mm_packus_epi16(half[0], half[1]);
  }
  const __m128i low = _mm_set1_epi16(-128), high = _mm_set1_epi16(127), bias = _mm_set1_epi16(128);
  __m128i half[2] = {_mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                     _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero))};
  for (__m128i& d : half) d = _mm_adds_epi16(_mm_mullo_epi16(_mm_min_epi16(_mm_max_epi16(d, low), high), s), bias);
  return _mm_packus_epi16(half[0], half[1]);
}

}  // namespace

void DenoiseDebugger::Initialize(int width, int height, int stride) {
  m_nWidth = width;
  m_nHeight = height;
  m_nStride = stride;
  const size_t bytes = size_t(std::max(stride, 0)) * size_t(std::max(height, 0));
  for (uint8_t*& p : m_pDifference) {
    engutil::g_memory_manager.AlignedFree(p);
    p = nullptr;
    p = static_cast<uint8_t*>(engutil::g_memory_manager.AlignedMalloc(std::max<size_t>(bytes, 1), 32));
    if (!p) throw std::bad_alloc();
  }
}

void DenoiseDebugger::ProcessImage(DenoiseImageYUV first, DenoiseImageYUV second, int scale) {
  const uint8_t* a[3] = {first.pY, first.pU, first.pV};
  const uint8_t* b[3] = {second.pY, second.pU, second.pV};
  for (int k = 0; k < 3; ++k) {
    // Before Initialize, or for a picture without that plane, there is no
    // plane to read or write: it is skipped rather than walked through null.
    if (!m_pDifference[k] || !a[k] || !b[k]) continue;
    GetDifference(m_pDifference[k], a[k], b[k], m_nWidth, m_nHeight, m_nStride, false, scale);
  }
}

void DenoiseDebugger::GetDenoiseDebugImage(DenoiseImage& out, DenoiseImageYUV first, DenoiseImageYUV second,
                                           DenoiseDebugImage which) const {
  // A null output or source plane is not drawn (it would be written or read
  // through null), nor a negative choice (read before the plane table).
  if (out.width != m_nWidth || out.height != m_nHeight || !out.buffer) return;
  const int k = int(which);
  if (k < 0 || k > DENOISE_DEBUG_DIFFERENCE_V) return;
  const uint8_t* planes[9] = {first.pY,  first.pU,  first.pV,  second.pY,       second.pU,
                              second.pV, m_pDifference[0], m_pDifference[1], m_pDifference[2]};
  if (!planes[k]) return;
  ConvertYToRGB32(planes[k], out.buffer, m_nWidth, m_nHeight, m_nStride, out.stride);
}

void DenoiseDebugger::GetDenoiseHistogram(float* histogram, TqRect rectangle, DenoiseImageYUV first,
                                          DenoiseImageYUV second) {
  // No histogram to fill, or no luma plane to read: nothing is walked
  // through null.
  if (!histogram) return;
  std::fill(histogram, histogram + 256, 0.0f);
  const TqRect& r = rectangle;
  if (r.nTop < 0 || r.nLeft < 0 || r.nBottom > first.nHeight || r.nRight > first.nWidth) return;
  if (!first.pY || !second.pY) return;
  ChangeHistogram(histogram, r.nLeft, r.nTop, r.nRight, r.nBottom, first.pY, second.pY, first.nStride);
}

void DenoiseDebugger::GetDifference(unsigned char* dst, const unsigned char* a, const unsigned char* b, int width,
                                    int height, int stride, bool signedDifference, int scale) {
  if (width <= 0 || height <= 0) return;
  const ptrdiff_t span = ptrdiff_t(height - 1) * stride + width;
  if (stride < width || SpansOverlap(dst, a, span) || SpansOverlap(dst, b, span)) {
    DifferenceRows(dst, a, b, width, height, stride, signedDifference, scale);
    return;
  }
  scale = DifferenceScale(scale);
  for (int y = 0; y < height; ++y) {
    const ptrdiff_t o = ptrdiff_t(y) * stride;
    int x = 0;
    for (; x + 16 <= width; x += 16) {
      const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + o + x));
      const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + o + x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + o + x), DifferenceLanes(va, vb, signedDifference, scale));
    }
    for (; x < width; ++x) dst[o + x] = DifferenceSample(a[o + x], b[o + x], signedDifference, scale);
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
