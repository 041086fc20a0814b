// The records of soft masking's matting: one per unknown pixel of the region
// being matted, the samples found on its rays, the colour pairs, and the
// index map from workspace positions to records.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "engutil/core/Common.h"
#include "engutil/image/QvImage.h"
#include "selection/base/SelectionSettings.h"

namespace VX_SELECTION_NS {

// The first sample of pixel (x, y) of an 8-bit image; no bounds check.
inline const uint8_t* MattingPixel(const engutil::QvImage* image, int x, int y) {
  return image->imageData + size_t(y) * size_t(image->rowStride) + size_t(x) * size_t(image->channels);
}

// Sum of the absolute differences of the first three channels, 0 ... 765.
inline int MattingColorL1(const uint8_t* a, const uint8_t* b) {
  return std::abs(int(a[0]) - int(b[0])) + std::abs(int(a[1]) - int(b[1])) + std::abs(int(a[2]) - int(b[2]));
}

// A pixel's foreground/background estimate. alpha -1: unusable. side 0: an
// estimate with both sides, 1 foreground only, 2 background only.
struct FBRefinedTuple {
  uint8_t foreground[3];
  uint8_t background[3];
  uint8_t confidence;
  float alpha;
  int32_t side;
};

// One unknown pixel of the region. The solved mark has a byte of its own:
// tasks 1 and 3 write it for their own pixels while other workers read the
// expansion bit of neighbouring records, so the two never share a byte.
struct UnknownPixel {
  static constexpr uint8_t kExpanded = 2;       // solved by known-region expansion
  static constexpr uint8_t kRefinement = 8;     // takes part in sample refinement
  static constexpr uint8_t kLocalSmoothing = 16;  // takes part in local smoothing

  int16_t x;  // workspace column
  int16_t y;  // workspace row
  uint8_t rayRotation;  // 0 ... 254, rotates the sampling rays
  uint8_t finalAlpha;
  uint8_t finalForeground[3];
  uint8_t flags;   // kExpanded | kRefinement | kLocalSmoothing
  uint8_t solved;  // 0 or 1
  uint8_t foreground[3];
  uint8_t background[3];
  float foregroundSpread;  // -1: no pair found
  float backgroundSpread;  // -1: no pair found
  FBRefinedTuple refined;

  bool IsSolved() const { return solved != 0; }
  bool IsExpanded() const { return (flags & kExpanded) != 0; }
};

// A candidate found on a ray: sample-image position, the ray's distance
// counter when it was accepted, the 5 x 5 grey spread around it.
struct MattingSample {
  int32_t x;
  int32_t y;
  int32_t distance;
  float spread;
};

// A colour (image channel order) standing in for missing samples.
struct MattingKeptSample {
  uint8_t color[3];
};

struct FBTuple {
  uint8_t foreground[3];
  uint8_t background[3];
  float foregroundSpread;
  float backgroundSpread;
};

// A rectangle of workspace positions with one value each, the rows from the
// engine's block allocator; positions outside answer the default.
template <typename T>
struct ROIArray2D {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  T** rows = nullptr;
  T defaultValue = T(-1);

  ROIArray2D() = default;
  ROIArray2D(const ROIArray2D&) = delete;
  ROIArray2D& operator=(const ROIArray2D&) = delete;
  ~ROIArray2D() { Release(); }

  void Release() {
    engutil::tq_FreeMem(rows);
    rows = nullptr;
    x = y = width = height = 0;
  }
  // Every entry of the rectangle set to the default; false (and empty) when
  // the rows cannot be had.
  bool Allocate(int32_t rx, int32_t ry, int32_t w, int32_t h) {
    Release();
    if (w <= 0 || h <= 0) return false;
    rows = static_cast<T**>(engutil::tq_GetMem2D(int32_t(sizeof(T)), h, w));
    if (!rows) return false;
    x = rx, y = ry, width = w, height = h;
    for (int32_t r = 0; r < h; ++r)
      for (int32_t c = 0; c < w; ++c) rows[r][c] = defaultValue;
    return true;
  }
  T Get(int32_t px, int32_t py) const {
    if (!rows || px < x || py < y || px - x >= width || py - y >= height) return defaultValue;
    return rows[py - y][px - x];
  }
};

// One slot of a best-pair list: the neighbouring record whose pair this
// is (-1 empty), the pair's cost for the pixel being refined (the largest
// float when empty) and the alpha the pair gives that pixel.
struct SamplePair {
  int32_t index;
  float cost;
  float alpha;
  SamplePair* prev;
  SamplePair* next;
};

// A fixed number of slots in ascending cost between two sentinels, the
// best first. A list whose nodes cannot be had has no slot (m_nCount 0).
class BestPairList {
 public:
  explicit BestPairList(int n);
  ~BestPairList();
  BestPairList(const BestPairList&) = delete;
  BestPairList& operator=(const BestPairList&) = delete;
  // Every slot empty: index -1, the largest float, alpha 0.
  void ResetContent();
  // Unlinks the last slot and links it in right after `position`; null
  // when there is no slot.
  SamplePair* MoveLastItemTo(SamplePair* position);
  bool IsValid() const { return m_pNodes != nullptr; }

  SamplePair* m_pHead = nullptr;
  SamplePair* m_pTail = nullptr;
  int32_t m_nCount = 0;

 private:
  SamplePair* m_pNodes = nullptr;  // head, the slots, tail
};

}  // namespace VX_SELECTION_NS
