/*
 * Replaces each pixel by the rounded mean of the square window of 2 * radius + 1 pixels a side
 * around it, read from a summed-area table so that the work per pixel does not grow with the
 * radius. The single-channel filter has the platform library build the table; the four-channel one
 * builds it with GetSumImage, one channel after another in the same memory. Both read radius
 * pixels beyond the region on every side, so the source must be readable there. A refused call or
 * a failed allocation leaves the destination untouched.
 */
#include "engutil/BasicClass/SumImageBoxFilter.h"

#include <climits>
#include <cstddef>
#include <memory>
#include <new>

#include "ImagePrimitives.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace {

// The table of the region with its border, or 0 entries when the call is
// refused.
size_t TableEntries(const unsigned char* src, const unsigned char* dst, int32_t width, int32_t height,
                    int32_t radius) {
  if (!src || !dst || width < 1 || height < 1 || radius < 0) return 0;
  // The extra one is the table's leading column of zeros: width 4 and radius 1 need 7 columns. A
  // caller's buffer must hold columns times rows entries.
  const int64_t columns = int64_t(width) + 2 * int64_t(radius) + 1;
  const int64_t rows = int64_t(height) + 2 * int64_t(radius) + 1;
  // The platform's table stride is a byte count in an int.
  if (columns * int64_t(sizeof(int32_t)) > INT_MAX || rows > INT_MAX) return 0;
  return size_t(columns) * size_t(rows);
}

// The caller's table or one made for the call.
class Table {
 public:
  // A caller's buffer is used but not owned. Otherwise the memory lives as long as this object,
  // and a failed allocation shows as a null get().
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
  const uint64_t area = uint64_t(k) * uint64_t(k);
  // Read as unsigned, table entries may wrap modulo 2^32 and the four-corner difference still
  // comes out right, as long as the window's own sum fits in 32 bits.
  const uint32_t* s = reinterpret_cast<const uint32_t*>(table);
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* top = s + size_t(y) * stride;
    const uint32_t* bottom = top + size_t(k) * stride;
    unsigned char* out = dst + ptrdiff_t(y) * dstStep;
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t sum = top[x] + bottom[x + k] - top[x + k] - bottom[x];
      // Adding half the area rounds to nearest: with radius 1, a sum of 13 gives 17 / 9 = 1 and 14
      // gives 18 / 9 = 2. The 64-bit area makes the addition 64-bit too.
      out[ptrdiff_t(x) * pixelStep] = static_cast<unsigned char>((area / 2 + sum) / area);
    }
  }
}

}  // namespace

// Writes height + 1 rows of width + 1 entries, the first row and column being 0. The source step
// is in bytes, but sumStep counts table entries.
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
    // The row's own running sum must be finished before the row above is added; in one combined
    // step out[x] would already carry the rows above and they would be counted again.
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
  // The table starts radius pixels up and left of the region, so the window of pixel (x, y) begins
  // at table entry (x, y).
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
  // The horizontal shift is four bytes per pixel, while the row step is already in bytes.
  const unsigned char* origin = src - ptrdiff_t(radius) * srcStep - ptrdiff_t(radius) * 4;
  for (int c = 0; c < 4; ++c) {
    // Each pass overwrites the table completely, so a channel's means have to be written before
    // the next channel is summed.
    GetSumImage(origin + c, srcStep, 4, table.get(), width + 2 * radius + 1, width + 2 * radius,
                height + 2 * radius);
    MeansFromTable(table.get(), dst + c, dstStep, 4, width, height, radius);
  }
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
