#include "engutil/smoothing/SumImageBoxFilter.h"

#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/ImagePrimitives.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace {

// The table of the region with its border, or 0 entries when the call is
// refused.
size_t TableEntries(const unsigned char* src, const unsigned char* dst, int32_t width, int32_t height,
                    int32_t radius) {
  if (!src || !dst || width < 1 || height < 1 || radius < 0) return 0;
  const int64_t columns = int64_t(width) + 2 * int64_t(radius) + 1;
  const int64_t rows = int64_t(height) + 2 * int64_t(radius) + 1;
  // The platform's table stride is a byte count in an int.
  if (columns * int64_t(sizeof(int32_t)) > INT_MAX || rows > INT_MAX) return 0;
  return size_t(columns) * size_t(rows);
}

// The caller's table or one made for the call.
class Table {
 public:
  Table(int32_t* buffer, size_t entries) : m_pData(buffer) {
    if (!m_pData) {
      m_pOwned.reset(new (std::nothrow) int32_t[entries]);
      m_pData = m_pOwned.get();
    }
  }
  int32_t* get() const { return m_pData; }

 private:
  std::unique_ptr<int32_t[]> m_pOwned;
  int32_t* m_pData;
};

// The window means of one channel from its table (stride width + 2r + 1),
// written pixelStep bytes apart.
void MeansFromTable(const int32_t* table, unsigned char* dst, int32_t dstStep, int32_t pixelStep, int32_t width,
                    int32_t height, int32_t radius) {
  const int32_t k = 2 * radius + 1;
  const size_t stride = size_t(width) + size_t(k);
  // (area / 2 + sum) / area without an integer division per pixel: the
  // quotient of sum + area / 2 + 1/2 lies at least 1 / (2 area) from any
  // integer, far beyond the error of a double product for sums below 2^32,
  // so truncating it gives the integer quotient exactly.
  const uint64_t area = uint64_t(k) * uint64_t(k);
  const double inverse = 1.0 / double(area), offset = double(area / 2) + 0.5;
  const uint32_t* s = reinterpret_cast<const uint32_t*>(table);
#if defined(__SSE2__)
  // Four one-channel means at a time in single precision, exact the same way
  // while the sums stay below 2^22 and the product's error, at most
  // 256 x 2^-23, below 1 / (2 area); that holds up to radius 63, and the
  // vectors serve radii up to 40 with room to spare.
  const bool vectors = pixelStep == 1 && radius <= 40;
  const __m128 inverse4 = _mm_set1_ps(1.0f / float(area)), offset4 = _mm_set1_ps(float(area / 2) + 0.5f);
#endif
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* top = s + size_t(y) * stride;
    const uint32_t* bottom = top + size_t(k) * stride;
    unsigned char* out = dst + ptrdiff_t(y) * dstStep;
    int32_t x = 0;
#if defined(__SSE2__)
    if (vectors) {
      for (; x + 4 <= width; x += 4) {
        const auto at = [](const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        const __m128i sum = _mm_sub_epi32(_mm_sub_epi32(_mm_add_epi32(at(top + x), at(bottom + x + k)), at(top + x + k)),
                                          at(bottom + x));
        const __m128i mean =
            _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(sum), offset4), inverse4));
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(mean, mean), _mm_setzero_si128());
        const int32_t four = _mm_cvtsi128_si32(bytes);
        std::memcpy(out + x, &four, 4);
      }
    }
#endif
    for (; x < width; ++x) {
      const uint32_t sum = top[x] + bottom[x + k] - top[x + k] - bottom[x];
      out[ptrdiff_t(x) * pixelStep] = static_cast<unsigned char>(int32_t((double(sum) + offset) * inverse));
    }
  }
}

}  // namespace

void SumImageBoxFilter::GetSumImage(const unsigned char* src, int32_t srcStep, int32_t pixelStep, int32_t* sum,
                                    int32_t sumStep, int32_t width, int32_t height) {
  if (!src || !sum || width < 0 || height < 0 || sumStep < width + 1) return;
  uint32_t* table = reinterpret_cast<uint32_t*>(sum);
  for (int32_t x = 0; x <= width; ++x) table[x] = 0;
  for (int32_t y = 0; y < height; ++y) {
    const unsigned char* row = src + ptrdiff_t(y) * srcStep;
    const uint32_t* above = table + size_t(y) * size_t(sumStep);
    uint32_t* out = table + size_t(y + 1) * size_t(sumStep);
    out[0] = 0;
    for (int32_t x = 0; x < width; ++x) out[x + 1] = out[x] + row[ptrdiff_t(x) * pixelStep];
    for (int32_t x = 1; x <= width; ++x) out[x] += above[x];
  }
}

void SumImageBoxFilter::FilterBox(const unsigned char* src, int32_t srcStep, unsigned char* dst, int32_t dstStep,
                                  int32_t width, int32_t height, int32_t radius, int32_t* buffer) {
  const size_t entries = TableEntries(src, dst, width, height, radius);
  if (entries == 0) return;
  Table table(buffer, entries);
  if (!table.get()) return;
  const int32_t columns = width + 2 * radius;
  if (ippiIntegral_8u32s_C1R(src - ptrdiff_t(radius) * srcStep - radius, srcStep, table.get(),
                             (columns + 1) * int32_t(sizeof(int32_t)), IppiSize{columns, height + 2 * radius},
                             0) != ippStsNoErr)
    return;
  MeansFromTable(table.get(), dst, dstStep, 1, width, height, radius);
}

void SumImageBoxFilter::FilterBox_C4R(const unsigned char* src, int32_t srcStep, unsigned char* dst,
                                      int32_t dstStep, int32_t width, int32_t height, int32_t radius,
                                      int32_t* buffer) {
  const size_t entries = TableEntries(src, dst, width, height, radius);
  if (entries == 0) return;
  Table table(buffer, entries);
  if (!table.get()) return;
  const unsigned char* origin = src - ptrdiff_t(radius) * srcStep - ptrdiff_t(radius) * 4;
  for (int c = 0; c < 4; ++c) {
    GetSumImage(origin + c, srcStep, 4, table.get(), width + 2 * radius + 1, width + 2 * radius,
                height + 2 * radius);
    MeansFromTable(table.get(), dst + c, dstStep, 4, width, height, radius);
  }
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
