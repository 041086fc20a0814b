/*
 * Works out, for each pixel position in a block, how much of a disc around that pixel lies in the
 * block and in each neighbour. The constructor does it in a fixed order: FillCircle rasterises one
 * disc, ComputeSumImage turns it into prefix sums, and four lookups then give the area of each
 * region. Cell hands out pointers into the finished table.
 */
#include "photo/hdr/single/NormalizedAreaMap.h"

#include <algorithm>
#include <cstring>

#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

inline void Span(uint8_t* image, int32_t stride, int32_t row, int32_t first, int32_t count, uint8_t value) {
  if (count > 0) std::memset(image + int64_t(row) * stride + first, value, size_t(count));
}

}  // namespace

void NormalizedAreaMap::FillCircle(uint8_t* image, HDRPoint center, int32_t r, uint8_t value, int32_t width,
                                   int32_t height, int32_t stride) {
  if (r < 0) return;
  const int32_t cx = center.x, cy = center.y;
  const bool fits = cx >= r && cx < width - r && cy >= r && cy < height - r;
  // At the top of each pass err equals x*x + y*y - r*r; dy and dx are what the next step of y or x
  // adds. With r = 2, the step from (2, 0) to (1, 1) gives 0 + 1 - 3 = -2, which is 1 + 1 - 4.
  int32_t x = r, y = 0, err = 0, dy = 1, dx = 1 - 2 * r;
  for (;;) {
    if (fits) {
      Span(image, stride, cy - y, cx - x, 2 * x, value);
      Span(image, stride, cy + y, cx - x, 2 * x, value);
      Span(image, stride, cy - x, cx - y, 2 * y, value);
      Span(image, stride, cy + x, cx - y, 2 * y, value);
    } else {
      if (cx - x < width && cx + x >= 0 && cy - x < height && cy + x >= 0) {
        const int32_t first = std::max(cx - x, 0), count = std::min(width - 1, cx + x) - first;
        for (int32_t row : {cy - y, cy + y})
          if (row >= 0 && row < height) Span(image, stride, row, first, count, value);
      }
      if (cx - y < width && cx + y >= 0) {
        const int32_t first = std::max(cx - y, 0), count = std::min(width - 1, cx + y) - first;
        for (int32_t row : {cy - x, cy + x})
          if (row >= 0 && row < height) Span(image, stride, row, first, count, value);
      }
    }
    err += dy;
    const bool stepX = err > 0;
    if (stepX) --x;
    ++y;
    if (x < y) break;
    dy += 2;
    if (stepX) {
      err += dx;
      dx += 2;
    }
  }
}

void NormalizedAreaMap::ComputeSumImage(const uint8_t* image, int32_t* sums, int32_t width, int32_t height,
                                        int32_t stride) {
  // An empty image has no first pixel to read.
  if (width <= 0 || height <= 0) return;
  sums[0] = image[0];
  for (int32_t c = 1; c < width; ++c) sums[c] = sums[c - 1] + image[c];
  for (int32_t r = 1; r < height; ++r) {
    const uint8_t* in = image + int64_t(r) * stride;
    int32_t* row = sums + int64_t(r) * stride;
    const int32_t* above = row - stride;
    row[0] = above[0] + in[0];
    // The rectangle up and to the left is in both row[c - 1] and above[c], so it is taken off
    // once.
    for (int32_t c = 1; c < width; ++c) row[c] = row[c - 1] + above[c] + in[c] - above[c - 1];
  }
}

NormalizedAreaMap::NormalizedAreaMap() {
  // The table lives as long as the adjuster that made it, across calls: in
  // the pooled allocator a roll-back after a failed call would free it
  // under the adjuster, so it is held on the general heap.
  weightTable.assign(size_t(mapSize) * mapSize * cellLength, 0.0f);
  weights = weightTable.data();
  const int32_t side = 2 * radius + 1;
  uint8_t* disc = nullptr;
  int32_t* sums = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> discHolder(disc, uint64_t(side) * side);
  engutil::AutoAlignedMallocByManager<int32_t> sumHolder(sums, uint64_t(side) * side);
  std::memset(disc, 0, size_t(side) * side);
  FillCircle(disc, HDRPoint{radius, radius}, radius, 255, side, side, side);
  ComputeSumImage(disc, sums, side, side, side);

  const int32_t R = radius, full = 2 * R;
  auto S = [&](int32_t r, int32_t c) { return sums[r * side + c]; };
  auto clampBound = [full](int32_t v) { return std::min(std::max(v, 0), full); };
  for (int32_t y = 0; y < mapSize; ++y) {
    // The pixel sits at disc row 128, so its block runs from 128 - y to 256 - y. y = 64 gives 0,
    // 64, 192, 256; y = 160 gives 0, 0, 96, 256, whose empty first band gets weight 0.
    const int32_t rows[4] = {0, clampBound(std::max(R - y, 0)), clampBound(full - y), full};
    for (int32_t x = 0; x < mapSize; ++x) {
      const int32_t cols[4] = {0, clampBound(std::max(R - x, 0)), clampBound(full - x), full};
      float* cell = weights + y * rowStride + x * columnStride;
      float total = 0.0f;
      for (int32_t k = 0; k < regionCount; ++k) {
        const int32_t r0 = rows[k / 3], r1 = rows[k / 3 + 1], c0 = cols[k % 3], c1 = cols[k % 3 + 1];
        // The sums are inclusive, so a region covers rows r0 + 1 to r1 and columns c0 + 1 to c1,
        // and adjoining regions share no pixel. Areas stay near 13 million at most, below 2^24, so
        // the floats are exact.
        cell[k] = float((S(r0, c0) - S(r1, c0)) + (S(r1, c1) - S(r0, c1)));
        total += cell[k];
      }
      // Row 0 and column 0 of the disc fall in no region, so the divisor is the cell's own total,
      // not the disc's area.
      for (int32_t k = 0; k < regionCount; ++k) cell[k] /= total;
    }
  }
}

NormalizedAreaMap::~NormalizedAreaMap() { weights = nullptr; }

}  // namespace VX_PHOTO_NS
}  // namespace photo
