// What the region clones of the engines share: the clone records, the
// contour tracer, the mean-value weights and the membrane value at a pixel.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/VxRect.h"
#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// The system's rectangle: left, top, right, bottom (64-bit, right and
// bottom exclusive).
using RECT = ::RECT;

// Sample width of a clone picture; any other value has 0 bytes a pixel.
// The library's own entries take the first two; the 3-sample values serve
// an engine whose pictures have no fourth sample (which may also give the
// first two that meaning).
enum ClonePixelFormat : int32_t {
  PIXEL_FORMAT_8U = 0,      // packed: 4 bytes a pixel (B, G, R, A); planar: 1 byte a sample
  PIXEL_FORMAT_16U = 1,     // packed: 8 bytes a pixel, 16-bit samples; planar: 2 bytes a sample
  PIXEL_FORMAT_8U_C3 = 2,   // packed: 3 bytes a pixel (B, G, R)
  PIXEL_FORMAT_16U_C3 = 3,  // packed: 6 bytes a pixel, 16-bit samples
};

// Bytes of one sample: 1, 2, or 0 for a value that names no format.
inline int32_t CloneSampleBytes(ClonePixelFormat format) {
  switch (format) {
    case PIXEL_FORMAT_8U:
    case PIXEL_FORMAT_8U_C3: return 1;
    case PIXEL_FORMAT_16U:
    case PIXEL_FORMAT_16U_C3: return 2;
  }
  return 0;
}

struct ClonePoint {
  int32_t x;
  int32_t y;
};

// One connected part of a mask: its label (1 to 254, held by its pixels in
// the explored mask), bounding box, first pixel in raster order and
// contours (outline first, then one per hole, points in tracing order).
struct ConnectedRegion {
  int32_t nLabel;
  RECT rcBound;
  ClonePoint ptStart;
  std::vector<std::vector<ClonePoint>> vContours;
};

// A packed picture: the buffer holds exactly rcPatch; rcImage bounds the
// whole image (a source may pass zeros).
struct CloneImage {
  RECT rcPatch;
  RECT rcImage;
  int32_t nStride;  // bytes
  ClonePixelFormat ePixelFormat;
  uint8_t* pBuffer;  // first pixel of rcPatch
};

// Three planes (R, G, B) of one geometry and stride.
struct CloneImagePlanarRGB {
  RECT rcPatch;
  RECT rcImage;
  int32_t nStride;
  ClonePixelFormat ePixelFormat;
  uint8_t* pBufferR;
  uint8_t* pBufferG;
  uint8_t* pBufferB;
};

struct CloneMask {
  RECT rcMask;
  int32_t nStride;
  uint8_t* pBuffer;  // 0 outside, anything else inside
};

// 1, 3: approximate weights; 2, 4: exact weights; 3, 4 also darken-weight
// the contour by luminance; anything else gives a membrane of 0.
using CloneBlendingMode = int32_t;
inline constexpr CloneBlendingMode BLENDING_NONE = 0;
inline constexpr CloneBlendingMode BLENDING_PREVIEW = 1;
inline constexpr CloneBlendingMode BLENDING_PRODUCTION = 2;
inline constexpr CloneBlendingMode BLENDING_EYE_BAG_PREVIEW = 3;
inline constexpr CloneBlendingMode BLENDING_EYE_BAG_PRODUCTION = 4;

struct CloneInternalParameter {
  bool bContourConfidence;
  int32_t nParameter;  // carried, not read
  bool bOption;        // carried, not read
};

// One contour as the weights read it. Points are 16-bit so that the sums
// stay in 16-bit lanes; the three scratch arrays belong to one worker.
struct ContourInfo {
  int32_t nPointCount;
  float* pDistance;         // n + 1
  float* pInverseDistance;  // n + 1
  float* pHalfAngleTan;     // n + 1
  float* pDiffBlue;
  float* pDiffGreen;
  float* pDiffRed;
  int16_t* pPoints;      // x, y pairs
  int16_t* pNextPoints;  // point i + 1, cyclically
  uint8_t* pValidFlags;  // 255 trusted, 0 on the picture's border
  float* pConfidence;
  uint8_t* pLuminance;
};

// The clone's blocks (settings::kCloneMalloc): 16-byte aligned from the
// heap, a failure printing the allocator's error and giving null, or the
// engine's pooled allocator, which throws std::bad_alloc.
void* CloneAlloc(size_t bytes);
void CloneFree(void* block);
// Whether the clone's allocator is one that throws (so that memory the
// platform's primitives could not get is reported the same way).
inline constexpr bool kCloneAllocThrows =
    !std::is_same_v<std::decay_t<decltype(settings::kCloneMalloc)>, std::nullptr_t>;

// Owns one block of CloneAlloc.
struct CloneBlockFree {
  void operator()(void* block) const { CloneFree(block); }
};
template <typename T>
using CloneBlock = std::unique_ptr<T, CloneBlockFree>;
template <typename T>
CloneBlock<T> CloneAllocBlock(size_t count) {
  return CloneBlock<T>(static_cast<T*>(CloneAlloc(sizeof(T) * (count > 0 ? count : 1))));
}

// The confidence of every point of one contour by how far its differences
// lie from the contour's mean: 1 for a trusted point, 0 for one on the
// picture's border. With `enabled`, per channel with a population standard
// deviation sigma > 1 over the trusted points, z = |D - mean| / sigma; with z
// the largest of the three, a point within 2.5 deviations keeps 1 and the
// confidence falls linearly to 1.1920929e-07 at 4.5 deviations and beyond.
void GetContourDeviationConfidence(ContourInfo& contour, bool enabled);

// A region's contours as the approximate weights read them, without the
// points of confidence 0: such a point adds a weight of 0 and differences
// times 0, so the sums are the same without it. The weights sum four points
// at a time in four lanes and the last n mod 4 points one by one, each in
// its own order; a lane keeps its own points in their order (a shorter lane
// is made up with points of confidence 0 at a dropped point's position) and
// the tail its own, so every sum adds the same terms in the same order and
// comes out the same to the bit. At a pixel on a dropped point its weight
// is 0 x infinity, not 0: there the full contours are summed.
class ContourTerms {
 public:
  // Copies the arrays the approximate weights read; a contour without
  // points of confidence 0 is shared as it is. An allocation failure leaves
  // the set empty (the full contours are then summed everywhere).
  void Build(const ContourInfo* contours, size_t count);
  void Clear();
  bool Empty() const { return m_infos.empty(); }
  // The contours to sum at (px, py): these, or `full` where the pixel lies
  // on a dropped point or the set is empty.
  const ContourInfo* For(int32_t px, int32_t py, const ContourInfo* full) const;

 private:
  std::vector<ContourInfo> m_infos;
  std::vector<float> m_floats;
  std::vector<int16_t> m_points;
  std::vector<uint8_t> m_bytes;
  std::vector<uint32_t> m_dropped;  // positions of the dropped points, sorted
};

// How another tool's membrane differs from the clone's (the defaults are
// the clone's): only points 0, nPointStride, 2 nPointStride, ... of each
// contour are summed by the approximate weights, each with its own next
// point, so that a segment stays one contour step long; and a cancel flag,
// when given, is read before each contour: once it is set, the pixel keeps
// the sums of the contours before it (0 when there were none). The clone
// gives the approximate weights its contours without their points of
// confidence 0 (pTerms, built from the same contours; read with a point
// stride of 1 only).
struct MembraneOptions {
  int32_t nPointStride = 1;
  const std::atomic<bool>* pCancel = nullptr;
  const ContourTerms* pTerms = nullptr;
};

// Weighted sums of one contour's differences for pixel (px, py); the weight
// sum is the result. The approximate form sums every pointStride-th point
// (see MembraneOptions); the exact form fills the contour's scratch arrays.
float GetApproximateContourWeight(const ContourInfo& contour, int32_t px, int32_t py, float& s0, float& s1,
                                  float& s2, int32_t pointStride = 1);
void GetContourDistance(ContourInfo& contour, int32_t px, int32_t py);
void GetContourTangent(ContourInfo& contour, int32_t px, int32_t py);
float GetContourWeight(const ContourInfo& contour, float& s0, float& s1, float& s2);

// The membrane at (px, py) over all contours of a region: the three
// channel values, 0 when the weights sum to 0 or the mode has no weights.
void GetPixelSummand(int32_t px, int32_t py, int32_t contourCount, ContourInfo* contours, CloneBlendingMode mode,
                     float out[3], const MembraneOptions& options = MembraneOptions{});

// Fixes the contour points inside `block` (area coordinates, right and
// bottom exclusive) as boundary samples of a piece: their differences go into
// the planes (rows planeStride floats apart, addressing the block's first
// pixel) and their level code becomes 0, so that they are neither evaluated
// nor filled in. With `trustedOnly`, points on the picture's border (valid
// flag 0) are passed over. A point is written again where an earlier piece
// already cleared its level: pieces share their split line, and a point there
// must carry its difference in both. With no point trusted at all the weights
// sum to 0 everywhere and the membrane is 0, so the points then carry 0 too.
void SeedContourSamples(const ContourInfo* contours, size_t contourCount, const RECT& block, uint8_t* levels,
                        int32_t levelStride, float* const planes[3], int32_t planeStride, bool trustedOnly);

// The membrane is evaluated exactly only on a grid whose step grows with a
// pixel's level code (255: step 1, each code below doubles it) and filled in
// linearly between. Row pointers address column x0 of the piece in the
// planes, the label map and the level map.
//
// One grid row at step B for the pixels of code `code`: evaluates both grid
// ends of every run of B columns that holds such a pixel, and marks them 255
// so that no coarser step evaluates them again. B = 1 evaluates every 255.
void EvaluateGridRow(float* const planes[3], const uint8_t* labels, uint8_t* codes, int32_t width, int32_t y,
                     int32_t x0, int32_t step, int32_t label, int32_t code, int32_t contourCount,
                     ContourInfo* contours, CloneBlendingMode mode,
                     const MembraneOptions& options = MembraneOptions{});
// Fills the pixels of code `code` on a grid row between its grid ends.
void UpSampleHorizontal(float* const planes[3], const uint8_t* labels, const uint8_t* codes, int32_t width,
                        int32_t step, int32_t label, int32_t code);
// Fills the pixels of code `code` on the step - 1 rows below a grid row
// between it and the next grid row; map rows are mapStride bytes apart.
void UpSampleVertical(float* const planes[3], const uint8_t* labels, const uint8_t* codes, int32_t width,
                      int32_t planeStride, int32_t mapStride, int32_t step, int32_t label, int32_t code);

// One block of a region's membrane as its workers see it: the planes (rows
// planeStride floats apart, addressing the block's first pixel), the label
// and level maps (rows mapStride bytes apart, addressing the area's first
// pixel), the block (area coordinates, right and bottom exclusive) and the
// region's label. Worker `index` of `count` takes the grid rows index,
// index + count, ... of each stride, so that within one stride no two
// workers share a row.
struct MembraneBlock {
  float* planes[3];
  int32_t planeStride;
  const uint8_t* labels;
  uint8_t* levels;
  int32_t mapStride;
  RECT block;
  int32_t label;
};
// The sampling pass of one stride (EvaluateGridRow on the worker's rows).
void EvaluateBlockRows(const MembraneBlock& b, int32_t index, int32_t count, int32_t step, int32_t code,
                       int32_t contourCount, ContourInfo* contours, CloneBlendingMode mode,
                       const MembraneOptions& options = MembraneOptions{});
// Along the grid rows of every stride from 2 up to `coarsest`.
void InterpolateBlockRows(const MembraneBlock& b, int32_t index, int32_t count, int32_t coarsest);
// Between the grid rows of one stride.
void InterpolateBlockColumns(const MembraneBlock& b, int32_t index, int32_t count, int32_t step, int32_t code);

// The steps a region's contour records start with, for any point record:
// a point is trusted (255) unless it lies, at origin + point, on the
// picture's outermost rows or columns (0); an untrusted point is moved one
// pixel out of the picture, and each point's successor is the next point,
// cyclically.
template <class Point>
void MarkBorderPoints(const std::vector<Point>& points, ContourInfo& c, int32_t originX, int32_t originY,
                      int32_t imageWidth, int32_t imageHeight) {
  for (size_t i = 0; i < points.size(); ++i) {
    const int32_t x = originX + points[i].x, y = originY + points[i].y;
    c.pValidFlags[i] = x == 0 || x + 1 == imageWidth || y == 0 || y + 1 == imageHeight ? 0 : 255;
  }
}
template <class Point>
void SetContourPoints(const std::vector<Point>& points, ContourInfo& c, int32_t originX, int32_t originY,
                      int32_t imageWidth, int32_t imageHeight) {
  const int32_t n = c.nPointCount;
  for (int32_t i = 0; i < n; ++i) {
    int32_t x = points[size_t(i)].x, y = points[size_t(i)].y;
    if (!c.pValidFlags[i]) {
      if (x + originX == 0)
        --x;
      else if (x + originX + 1 == imageWidth)
        ++x;
      if (y + originY == 0)
        --y;
      else if (y + originY + 1 == imageHeight)
        ++y;
    }
    c.pPoints[2 * i] = int16_t(x);
    c.pPoints[2 * i + 1] = int16_t(y);
  }
  for (int32_t i = 0; i < n; ++i) {
    const int32_t next = i + 1 < n ? i + 1 : 0;
    c.pNextPoints[2 * i] = c.pPoints[2 * next];
    c.pNextPoints[2 * i + 1] = c.pPoints[2 * next + 1];
  }
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
