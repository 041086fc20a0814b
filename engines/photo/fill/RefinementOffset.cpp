// The refinement's offset maps and per-pixel operations: offsets harvested
// from the blocks, pixels copied through offsets, an offset carried to
// another resolution, the patch distance within one image, the edge value
// at a point, the structure weighting, the settled test of the structure
// map and the size of the mean-shift neighbourhood.
//
// An offset (ox, oy) at pixel (x, y) means that the pixel takes its value
// from (x + ox, y + oy) of the same planes.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "photo/fill/MultiScaleRefinement.h"

namespace photo {
// Moves offsets between blocks, per-pixel maps and pixels. Offsets are gathered from the block set
// into two maps of 16-bit values, and the copying methods then pull masked pixels through those
// maps within the same planes. Other methods find an initial offset for a pixel of a differently
// sized picture, or measure the patch distance that an offset gives. The maps, masks and planes
// passed together share one stride, so a single index addresses them all.
inline namespace VX_PHOTO_NS {

// Entries outside the mask, or at pixels without a block, keep their previous values, so the
// caller decides what they hold beforehand. The bounding rectangle excludes its right and bottom
// edges and is not clipped here, so it has to lie within the maps.
void MultiScaleRefinement::UpdateOffset(int16_t* mvx, int16_t* mvy, BlockSet* set, const uint8_t* mask, int32_t,
                                        int32_t, int32_t stride) {
  const RECT r = set->GetBoundingRect();
  for (int64_t y = r.top; y < r.bottom; ++y)
    for (int64_t x = r.left; x < r.right; ++x) {
      const int64_t at = y * stride + x;
      if (!mask[at]) continue;
      const Block* block = set->GetBlock(int32_t(x), int32_t(y));
      if (!block) continue;
      const FillPoint o = block->GetOffset();
      mvx[at] = o.x;
      mvy[at] = o.y;
    }
}

namespace {

// In place and in scan order: a source already visited gives its new value.
void CopyThroughOffsets(uint8_t* const planes[3], const uint8_t* mask, const uint8_t* exclusion,
                        const int16_t* mvx, const int16_t* mvy, int32_t width, int32_t height, int32_t stride) {
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const int64_t at = int64_t(y) * stride + x;
      if (!mask[at] || (exclusion && exclusion[at])) continue;
      // With a stride of 100, pixel (5, 2) has index 205; an offset of (-3, 1) leads to 205 + 100
      // - 3 = 302, which is pixel (2, 3). The index is not range-checked, so the offsets must stay
      // inside the planes.
      const int64_t from = at + int64_t(mvy[at]) * stride + mvx[at];
      // Because the copy is in place, an offset of (-1, 0) along a run of masked pixels carries
      // the value left of the run through all of it. Changing the scan order would change the
      // result.
      for (int c = 0; c < 3; ++c) planes[c][at] = planes[c][from];
    }
}

}  // namespace

void MultiScaleRefinement::MotionCompensatePlanar(uint8_t* const planes[3], const uint8_t* mask, const int16_t* mvx,
                                                  const int16_t* mvy, int32_t width, int32_t height,
                                                  int32_t stride) {
  CopyThroughOffsets(planes, mask, nullptr, mvx, mvy, width, height, stride);
}

void MultiScaleRefinement::FillPlanarByOffset(uint8_t* const planes[3], const uint8_t* mask,
                                              const uint8_t* exclusion, const int16_t* mvx, const int16_t* mvy,
                                              int32_t width, int32_t height, int32_t stride) {
  CopyThroughOffsets(planes, mask, exclusion, mvx, mvy, width, height, stride);
}

// Scales the position into the initial maps, searches there for a nonzero offset and scales that
// offset back. The output stays (0, 0) when the maps or sizes are unusable or when no offset is
// found, so zero means "none" in both directions.
void MultiScaleRefinement::CalculateRemappingOffset(int32_t x, int32_t y, int32_t fromWidth, int32_t fromHeight,
                                                    int32_t w, int32_t h, int32_t stride, FillPoint* out) const {
  *out = FillPoint{0, 0};
  if (w <= 0 || h <= 0 || fromWidth <= 0 || fromHeight <= 0 || !m_pInitialMVX || !m_pInitialMVY) return;
  const float fx = float(x) * float(w) / float(fromWidth), fy = float(y) * float(h) / float(fromHeight);
  // Rounding can land one past the end: x = 399 of 400 in a map 200 wide gives 199.5, rounds to
  // 200 and is clamped to 199.
  const int64_t cx = std::min<int64_t>(std::llround(fx), w - 1), cy = std::min<int64_t>(std::llround(fy), h - 1);
  // Windows of side 4, 8, 16, ... around (cx, cy) until one holds a nonzero
  // offset; once a window covers the whole map there is none.
  for (int64_t side = 4;; side *= 2) {
    const int64_t top = cy - side / 2, left = cx - side / 2;
    const int64_t i0 = std::max<int64_t>(top, 0), i1 = std::min<int64_t>(top + side, h);
    const int64_t j0 = std::max<int64_t>(left, 0), j1 = std::min<int64_t>(left + side, w);
    // The squared diagonal of the map exceeds the distances met inside it, so the first nonzero
    // entry is accepted. On a tie the earlier one in scan order stays.
    float nearest = float(w) * float(w) + float(h) * float(h);
    int64_t found = -1;
    for (int64_t i = i0; i < i1; ++i)
      for (int64_t j = j0; j < j1; ++j) {
        const int64_t at = i * stride + j;
        if (m_pInitialMVX[at] == 0 && m_pInitialMVY[at] == 0) continue;
        // Distance is measured from the unrounded position, while the window is centred on the
        // rounded one. The choice is the nearest within the first window that holds an offset, not
        // necessarily within the whole map.
        const float d = (float(j) - fx) * (float(j) - fx) + (float(i) - fy) * (float(i) - fy);
        if (d < nearest) nearest = d, found = at;
      }
    if (found >= 0) {
      // Offsets scale with the picture: 10 in a map 200 wide becomes 20 in a picture 400 wide.
      const float ox = float(m_pInitialMVX[found]), oy = float(m_pInitialMVY[found]);
      *out = FillPoint{int16_t(std::lround(float(fromWidth) * ox / float(w))),
                       int16_t(std::lround(float(fromHeight) * oy / float(h)))};
      return;
    }
    // Without this exit, a map of zeros would keep the window doubling forever.
    if (top <= 0 && left <= 0 && top + side >= h && left + side >= w) return;
  }
}

// Point p is the patch centre, with 8 pixels before it: p = (20, 30) and m = (5, -2) compare the
// patches starting at (12, 22) and (17, 20). One mask serves both sides, each read at its own
// position.
uint32_t MultiScaleRefinement::CalculateDistance(uint8_t* const planes[3], const uint8_t* mask, int32_t, int32_t,
                                                 int32_t stride, FillPoint p, FillPoint m) {
  const int64_t at = int64_t(p.y - 8) * stride + (p.x - 8);
  const int64_t from = at + int64_t(m.y) * stride + m.x;
  uint8_t* target[3];
  uint8_t* reference[3];
  for (int c = 0; c < 3; ++c) target[c] = planes[c] + at, reference[c] = planes[c] + from;
  return GetMaskL2SADForRemap(target, reference, mask + at, mask + from, stride, refinement::kNoMatchCost);
}

// The outermost pixels give 0, which keeps the neighbours read below inside the picture. Plane
// differences of 10, 20 and 30 give 20 + 40 + 60 = 120, and larger sums are capped to fit a byte.
int32_t MultiScaleRefinement::GetEdge(uint8_t* const planes[3], int32_t width, int32_t height, int32_t stride,
                                      FillPoint point) {
  if (point.x <= 0 || point.x >= width - 1 || point.y <= 0 || point.y >= height - 1) return 0;
  const int64_t below = int64_t(point.y + 1) * stride + point.x;
  int32_t sum = 0;
  for (int c = 0; c < 3; ++c) sum += std::abs(2 * (int32_t(planes[c][below + 1]) - int32_t(planes[c][below - 1])));
  return std::min(sum, 255);
}

void MultiScaleRefinement::CombineGradientMapAndStructureMap(const uint8_t* structure, const uint8_t* gradient,
                                                             int16_t* weight, int32_t width, int32_t height,
                                                             int32_t stride) {
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const int64_t at = int64_t(y) * stride + x;
      if (!structure[at]) continue;
      // The factor is (gradient + 8) / 16: a gradient of 0 halves the weight and 8 leaves it
      // unchanged. A weight of 2000 at gradient 255 reaches 32875 and is capped at 32767, since
      // the narrowing to 16 bits would otherwise wrap.
      const int32_t scaled = (int32_t(gradient[at]) + 8) * int32_t(weight[at]) / 16;
      weight[at] = int16_t(std::min(scaled, 32767));
    }
}

// Only the exact value 255 in both maps counts as still open; other nonzero values are ignored,
// and an empty area is reported as filled.
bool MultiScaleRefinement::IsConnectedMapFilled(const uint8_t* connected, const uint8_t* mask, int32_t width,
                                                int32_t height, int32_t stride) {
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const int64_t at = int64_t(y) * stride + x;
      if (connected[at] == 255 && mask[at] == 255) return false;
    }
  return true;
}

// The size shrinks as the block count grows, and each threshold belongs to the smaller size: 16383
// blocks give 7 and 16384 give 5.
int32_t MultiScaleRefinement::DetermineMeanshiftNeighbor() const {
  const int32_t n = m_BlockSet.m_nBlockCount;
  return n < 16384 ? 7 : n < 65536 ? 5 : n < 262144 ? 3 : 1;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
