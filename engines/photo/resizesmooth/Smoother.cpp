#include "photo/resizesmooth/Smoother.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

// A kernel of 2R + 1 taps per axis; a sum S becomes (S x kMul + kAdd) >>
// kShift, in 32 bits.
template <int R, int... Taps>
struct Kernel {
  static constexpr int kRadius = R;
  static constexpr int kTaps[] = {Taps...};
};
struct Binomial3 : Kernel<1, 1, 2, 1> {
  static constexpr uint32_t kMul = 1, kAdd = 8, kShift = 4;
};
struct Binomial5 : Kernel<2, 1, 4, 6, 4, 1> {
  static constexpr uint32_t kMul = 1, kAdd = 128, kShift = 8;
};
struct Box3 : Kernel<1, 1, 1, 1> {
  static constexpr uint32_t kMul = 7282, kAdd = 0, kShift = 16;
};
struct Box5 : Kernel<2, 1, 1, 1, 1, 1> {
  static constexpr uint32_t kMul = 2622, kAdd = 0, kShift = 16;
};

template <class K>
inline uint32_t Normalise(int32_t sum) {
  return (static_cast<uint32_t>(sum) * K::kMul + K::kAdd) >> K::kShift;
}
inline void Put(uint8_t* out, uint32_t v) { *out = static_cast<uint8_t>(std::min<uint32_t>(v, 255)); }
inline void Put(int16_t* out, uint32_t v) { *out = static_cast<int16_t>(static_cast<uint16_t>(v)); }

// The horizontal sum at column x, edge samples standing in beyond the row.
template <class K, typename Sample>
inline int32_t HorizontalAt(const Sample* s, int32_t x, int32_t width) {
  int32_t sum = 0;
  for (int k = 0; k <= 2 * K::kRadius; ++k) sum += K::kTaps[k] * int32_t{s[std::clamp(x + k - K::kRadius, 0, width - 1)]};
  return sum;
}

#if defined(__SSE2__)
// v times a small tap weight, in 16-bit lanes.
template <int W>
inline __m128i Scale(__m128i v) {
  if constexpr (W == 1) return v;
  if constexpr (W == 2) return _mm_slli_epi16(v, 1);
  if constexpr (W == 4) return _mm_slli_epi16(v, 2);
  if constexpr (W == 6) return _mm_add_epi16(_mm_slli_epi16(v, 2), _mm_slli_epi16(v, 1));
}

template <class K, size_t... I>
inline __m128i WeightedSum(const __m128i* v, std::index_sequence<I...>) {
  __m128i sum = _mm_setzero_si128();
  ((sum = _mm_add_epi16(sum, Scale<K::kTaps[I]>(v[I]))), ...);
  return sum;
}

// Columns from x on, eight at a time, whose taps all lie inside the row;
// returns where the plain loop goes on. The 8-bit sums fit 16 bits (at most
// 16 x 255 per axis, 256 x 255 in all).
template <class K>
int32_t HorizontalSSE2(const uint8_t* s, uint16_t* out, int32_t x, int32_t width) {
  constexpr int R = K::kRadius;
  const __m128i zero = _mm_setzero_si128();
  for (; x + R + 8 <= width; x += 8) {
    __m128i v[2 * R + 1];
    for (int k = 0; k <= 2 * R; ++k)
      v[k] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + x - R + k)), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     WeightedSum<K>(v, std::make_index_sequence<2 * R + 1>{}));
  }
  return x;
}

template <class K>
int32_t VerticalSSE2(const uint16_t* const* rows, uint8_t* out, int32_t width) {
  constexpr int R = K::kRadius;
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    __m128i v[2 * R + 1];
    for (int k = 0; k <= 2 * R; ++k) v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x));
    __m128i sum = WeightedSum<K>(v, std::make_index_sequence<2 * R + 1>{});
    if constexpr (K::kMul == 1) {
      sum = _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(K::kAdd)), K::kShift);
    } else {
      // The sums stay below 32768, so the signed high product is the
      // unsigned one.
      sum = _mm_mulhi_epi16(sum, _mm_set1_epi16(K::kMul));
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(sum, sum));
  }
  return x;
}
#endif

template <class K, typename Sample, typename Work>
void HorizontalRow(const Sample* s, Work* out, int32_t width) {
  constexpr int R = K::kRadius;
  int32_t x = 0;
  for (; x < std::min(R, width); ++x) out[x] = static_cast<Work>(HorizontalAt<K>(s, x, width));
#if defined(__SSE2__)
  if constexpr (std::is_same_v<Sample, uint8_t>) x = HorizontalSSE2<K>(s, out, x, width);
#endif
  for (; x < width; ++x) out[x] = static_cast<Work>(HorizontalAt<K>(s, x, width));
}

template <class K, typename Sample, typename Work>
void VerticalRow(const Work* const* rows, Sample* out, int32_t width) {
  int32_t x = 0;
#if defined(__SSE2__)
  if constexpr (std::is_same_v<Sample, uint8_t>) x = VerticalSSE2<K>(rows, out, width);
#endif
  for (; x < width; ++x) {
    int32_t sum = 0;
    for (int k = 0; k <= 2 * K::kRadius; ++k) sum += K::kTaps[k] * int32_t{rows[k][x]};
    Put(out + x, Normalise<K>(sum));
  }
}

// The whole filter: work row y + R holds source row y's sums, the R rows
// above and below copies of the first and last of them.
template <class K, typename Sample, typename Work>
void Separable(const Sample* src, Sample* dst, int32_t width, int32_t height, int32_t srcStride,
               int32_t dstStride, Work* work, int32_t stride) {
  // Without a column the row copies below would take a wrapped byte count;
  // without a row the last row's copy would come from above the image.
  if (width <= 0 || height <= 0) return;
  constexpr int R = K::kRadius;
  const auto workRow = [&](int64_t r) { return work + r * stride; };
  for (int64_t y = 0; y < height; ++y) HorizontalRow<K>(src + y * srcStride, workRow(y + R), width);
  const size_t bytes = static_cast<size_t>(width) * sizeof(Work);
  for (int r = 0; r < R; ++r) {
    std::memcpy(workRow(r), workRow(R), bytes);
    std::memcpy(workRow(int64_t{height} + R + r), workRow(int64_t{height} + R - 1), bytes);
  }
  const Work* rows[2 * R + 1];
  for (int64_t y = 0; y < height; ++y) {
    for (int k = 0; k <= 2 * R; ++k) rows[k] = workRow(y + k);
    VerticalRow<K>(rows, dst + y * dstStride, width);
  }
}

}  // namespace

// ---- the work buffer ----

template <typename Work>
void SmootherBuffer<Work>::Initialize(int32_t width, int32_t height) {
  m_nStride = static_cast<int32_t>((int64_t{width} + 7) & ~int64_t{7});
  UnInitialize();
  // height + 4 rows; a size no system serves comes out of the manager as
  // std::bad_alloc.
  const int64_t elements = (int64_t{height} + 4) * m_nStride;
  uint64_t bytes = UINT64_MAX;
  if (elements >= 0 && __builtin_mul_overflow(static_cast<uint64_t>(elements), uint64_t{sizeof(Work)}, &bytes))
    bytes = UINT64_MAX;
  m_pBuffer = static_cast<Work*>(engutil::g_memory_manager.AlignedMalloc(bytes, 32));
}

template <typename Work>
void SmootherBuffer<Work>::UnInitialize() {
  engutil::g_memory_manager.AlignedFree(m_pBuffer);
  m_pBuffer = nullptr;
}

template class SmootherBuffer<uint16_t>;
template class SmootherBuffer<int32_t>;

// ---- Smoother ----

void Smoother::Gaussian3x3(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcStride,
                           int32_t dstStride) {
  Separable<Binomial3>(src, dst, width, height, srcStride, dstStride, m_pBuffer, m_nStride);
}

void Smoother::Gaussian5x5(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcStride,
                           int32_t dstStride) {
  Separable<Binomial5>(src, dst, width, height, srcStride, dstStride, m_pBuffer, m_nStride);
}

void Smoother::Gaussian7x7(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcStride,
                           int32_t dstStride) {
  Gaussian5x5(src, dst, width, height, srcStride, dstStride);
  Gaussian3x3(dst, dst, width, height, dstStride, dstStride);
}

void Smoother::Gaussian9x9(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcStride,
                           int32_t dstStride) {
  Gaussian5x5(src, dst, width, height, srcStride, dstStride);
  Gaussian5x5(dst, dst, width, height, dstStride, dstStride);
}

void Smoother::Average3x3(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcStride,
                          int32_t dstStride) {
  Separable<Box3>(src, dst, width, height, srcStride, dstStride, m_pBuffer, m_nStride);
}

void Smoother::Average5x5(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcStride,
                          int32_t dstStride) {
  Separable<Box5>(src, dst, width, height, srcStride, dstStride, m_pBuffer, m_nStride);
}

// ---- SmootherShort ----

void SmootherShort::Average3x3(const int16_t* src, int16_t* dst, int32_t width, int32_t height, int32_t srcStride,
                               int32_t dstStride) {
  // Rows narrower than the box's edge sums are not served: the destination
  // is left as it was.
  if (width < 2) return;
  Separable<Box3>(src, dst, width, height, srcStride, dstStride, m_pBuffer, m_nStride);
}

void SmootherShort::Average5x5(const int16_t* src, int16_t* dst, int32_t width, int32_t height, int32_t srcStride,
                               int32_t dstStride) {
  // Rows narrower than the box's edge sums are not served: the destination
  // is left as it was.
  if (width < 4) return;
  Separable<Box5>(src, dst, width, height, srcStride, dstStride, m_pBuffer, m_nStride);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
