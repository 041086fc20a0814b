// The refinement's level operations: level geometry, resampling, padding,
// mask regeneration and offsets from offset maps; and the ascent of a run
// back to full resolution (the descent and the pyramid builder are in
// MultiScaleRefinementWayDown.cpp).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/ImagePrimitives.h"
#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementBuffers.h"
#include "photo/fill/RefinementLevelTools.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/resizesmooth/ResamplerSizeConvert.h"

namespace photo {
// Brings a run from its lowest level back to full size. LevelSizes fixes the geometry, and
// HierarchicalLowToHigh climbs from the second lowest level to level 0: CarryOffsetsUp turns the
// offsets of the level below into offsets for the current one, the hole is rebuilt through them,
// and FillImageRefine improves the result. The per-level tables are the shared state, so the
// offsets of a level must be final before the next finer level reads them. The caller's image is
// written at level 0, and the tables are released after success, cancellation and exceptions
// alike.
inline namespace VX_PHOTO_NS {

namespace {

}  // namespace

std::vector<RefinementLevelSize> MultiScaleRefinement::LevelSizes(int32_t width, int32_t height, int32_t lowWidth,
                                                                  int32_t lowHeight, int32_t pad, double scale,
                                                                  int32_t maxLevel) {
  // Level 0 is full size and later levels halve until `scale` is reached. A scale of 0.3 gives
  // ceil(1.74) + 1 = 3 levels with the factors 1, 0.5 and 0.3; a scale of 1 gives a single level.
  // `scale` must be above zero, as it is a divisor here.
  int32_t levels = int32_t(std::ceil(std::log(1.0 / scale) / std::log(2.0))) + 1;
  if (levels < 1) levels = 1;
  // `maxLevel` is the highest level index, not a count: 2 allows three levels.
  if (maxLevel < kNoLevelLimit) levels = std::min(levels, maxLevel + 1);
  std::vector<RefinementLevelSize> sizes(static_cast<size_t>(levels));
  for (int32_t i = 0; i < levels; ++i) {
    const double s = std::max(scale, std::ldexp(1.0, -i));
    int32_t w = int32_t(std::nearbyint(width * s)), h = int32_t(std::nearbyint(height * s));
    // The lowest level takes the caller's size as given, so rounding cannot make it differ from
    // the buffers already built at that size. This also holds when `maxLevel` has cut the list
    // short.
    if (i == levels - 1) w = lowWidth, h = lowHeight;
    sizes[size_t(i)] = RefinementLevelSize{w, h, refinement::Align16(w) + 2 * pad};
  }
  return sizes;
}

void MultiScaleRefinement::PadImage(uint8_t* buffer, int32_t width, int32_t height, int32_t stride, int32_t pad) {
  refinement::PadBuffer(buffer, width, height, stride, pad);
}

void MultiScaleRefinement::ResizeImage(const uint8_t* source, int32_t sw, int32_t sh, int32_t sourceStride,
                                       uint8_t* target, int32_t tw, int32_t th, int32_t targetStride,
                                       int32_t interpolation) {
  refinement::ResizePlane8(source, sw, sh, sourceStride, target, tw, th, targetStride, interpolation,
                           [](int32_t, int32_t, int32_t, int32_t, int32_t) {});
}

// Both strides count int16_t entries, while the IPP call takes its steps in bytes, hence the
// multiplication by the entry size. Equal sizes need no resampling and are copied row by row.
void MultiScaleRefinement::ResizeImage(const int16_t* source, int32_t sw, int32_t sh, int32_t sourceStride,
                                       int16_t* target, int32_t tw, int32_t th, int32_t targetStride,
                                       int32_t interpolation) {
  if (sw == tw && sh == th) return refinement::CopyRows(source, sourceStride, target, targetStride, sw, sh);
  const IppiRect from{0, 0, sw, sh}, to{0, 0, tw, th};
  int bytes = 0;
  if (ippiResizeGetBufSize(from, to, 1, interpolation, &bytes) != ippStsNoErr) return;
  uint8_t* scratch = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> hold(scratch, uint64_t(std::max(bytes, 1)));
  ippiResizeSqrPixel_16s_C1R(source, IppiSize{sw, sh}, int(sourceStride * sizeof(int16_t)), from, target,
                             int(targetStride * sizeof(int16_t)), to, double(tw) / double(sw),
                             double(th) / double(sh), 0.0, 0.0, interpolation, scratch);
}

// Acts only on a target without a single zero pixel; one zero is enough to leave it as it is.
// Otherwise the mask is scaled down again from the inverted source and inverted back, which swaps
// the roles that set and clear pixels have in DownScaleMask.
void MultiScaleRefinement::MaskRegenerate(const uint8_t* source, uint8_t* target, int32_t sw, int32_t sh,
                                          int32_t sourceStride, int32_t tw, int32_t th, int32_t targetStride) {
  for (int32_t y = 0; y < th; ++y) {
    const uint8_t* row = target + int64_t(y) * targetStride;
    if (std::find(row, row + tw, uint8_t(0)) != row + tw) return;
  }
  uint8_t* inverse = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> hold(inverse, uint64_t(sh) * uint64_t(sourceStride));
  for (int32_t y = 0; y < sh; ++y)
    for (int32_t x = 0; x < sw; ++x)
      inverse[int64_t(y) * sourceStride + x] = uint8_t(~source[int64_t(y) * sourceStride + x]);
  refinement::DownScaleMask(inverse, sw, sh, sourceStride, target, tw, th, targetStride);
  for (int32_t y = 0; y < th; ++y)
    for (int32_t x = 0; x < tw; ++x) target[int64_t(y) * targetStride + x] = uint8_t(~target[int64_t(y) * targetStride + x]);
}

void MultiScaleRefinement::SetBlockSetMV(const int16_t* mvx, const int16_t* mvy, BlockSet* set, int32_t width,
                                         int32_t height, int32_t stride) {
  (void)width;
  (void)height;
  // The maps are indexed with the set's own coordinates, so they must cover its bounding
  // rectangle. Positions without a block are skipped.
  const RECT r = set->GetBoundingRect();
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x)
      if (Block* block = set->GetBlock(x, y))
        block->SetOffset(mvx[int64_t(y) * stride + x], mvy[int64_t(y) * stride + x]);
}

// ---- level hierarchy ----

void MultiScaleRefinement::ScaleDescentOffsets(int16_t* mvx, int16_t* mvy, const uint8_t* valid, int32_t width,
                                               int32_t height, int32_t stride, int32_t previousWidth) {
  // The ratio divides by the previous level's width: without one there is
  // nothing to scale by.
  if (previousWidth <= 0) return;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const int64_t at = int64_t(y) * stride + x;
      if (!valid[at]) continue;
      // Both components use the ratio of the widths, and the division truncates towards zero: from
      // width 100 to 50, an offset of 30 becomes 15 and one of -7 becomes -3.
      mvx[at] = int16_t(int32_t(mvx[at]) * width / previousWidth);
      mvy[at] = int16_t(int32_t(mvy[at]) * width / previousWidth);
    }
}

void MultiScaleRefinement::CarryOffsetsUp(const int16_t* lowerX, const int16_t* lowerY, int32_t lowerWidth,
                                          int32_t lowerHeight, int32_t lowerStride, int16_t* mvx, int16_t* mvy,
                                          const uint8_t* fillMask, const uint8_t* holeMask, int32_t width,
                                          int32_t height, int32_t stride) {
  // The carried offsets are scaled by the ratio of the sides (a division by
  // the lower level's) and resized between the levels: an empty level has
  // neither.
  if (width < 1 || height < 1 || lowerWidth < 1 || lowerHeight < 1) return;
  int16_t *u = nullptr, *v = nullptr, *ownX = nullptr, *ownY = nullptr;
  const uint64_t entries = std::max<uint64_t>(uint64_t(height) * uint64_t(stride), 1);
  engutil::AutoAlignedMallocByManager<int16_t> holdU(u, entries), holdV(v, entries), holdX(ownX, entries),
      holdY(ownY, entries);
  // The level's own offsets as they were before the carry: a chained
  // offset does not depend on the scan order.
  std::memcpy(ownX, mvx, size_t(entries) * sizeof(int16_t));
  std::memcpy(ownY, mvy, size_t(entries) * sizeof(int16_t));
  // Nearest neighbour keeps each carried offset a copy of one found below. Interpolation would
  // blend neighbouring offsets that point to unrelated places into one that points to neither.
  ResizeImage(lowerX, lowerWidth, lowerHeight, lowerStride, u, width, height, stride, IPPI_INTER_NN);
  ResizeImage(lowerY, lowerWidth, lowerHeight, lowerStride, v, width, height, stride, IPPI_INTER_NN);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const int64_t at = int64_t(y) * stride + x;
      // Each axis is scaled by its own ratio: an offset of 5 from a level 100 wide becomes 10 at
      // width 200.
      int32_t du = int32_t(u[at]) * width / lowerWidth, dv = int32_t(v[at]) * height / lowerHeight;
      // A zero offset from below carries no source, so the level's own entry stays.
      if (du == 0 && dv == 0) continue;
      const int32_t qx = x + du, qy = y + dv;
      const bool inside = qx >= 0 && qx < width && qy >= 0 && qy < height;
      // A source that lies in the hole itself is followed one step further through the offset
      // stored there. With x = 20 and du = 10 the source is column 30; if that is a hole pixel
      // with its own horizontal offset 40, du becomes 50. The chain is followed once, not to its
      // end.
      if (inside && fillMask[at] && holeMask[int64_t(qy) * stride + qx]) {
        du += ownX[int64_t(qy) * stride + qx];
        dv += ownY[int64_t(qy) * stride + qx];
      }
      // The hole is rebuilt through these offsets: a target outside the
      // level would read beyond its buffers.
      du = std::clamp(x + du, 0, width - 1) - x;
      dv = std::clamp(y + dv, 0, height - 1) - y;
      mvx[at] = int16_t(du);
      mvy[at] = int16_t(dv);
    }
}

void MultiScaleRefinement::HierarchicalLowToHigh(uint8_t** image, int32_t width, int32_t height, int32_t stride,
                                                 uint8_t* mask, uint8_t* excluded, uint8_t** lowImage,
                                                 int32_t lowWidth, int32_t lowHeight, int32_t lowStride,
                                                 uint8_t* lowMask, uint8_t* lowExcluded, int32_t pad, double scale,
                                                 bool refineUpward) {
  (void)mask, (void)excluded, (void)lowImage, (void)lowStride, (void)lowMask, (void)lowExcluded, (void)refineUpward;
  const int64_t start = refinement::NowMilliseconds();
  const std::vector<RefinementLevelSize> sizes = LevelSizes(width, height, lowWidth, lowHeight, pad, scale);
  // The tables hold m_nLevelNumber entries, so the computed count must not lead the index past
  // them.
  const int32_t levels = std::min(int32_t(sizes.size()), m_nLevelNumber);
  try {
    // The lowest level is already filled, so three levels are visited as 1, then 0. With a single
    // level the loop does not run and only the release below remains.
    for (int32_t i = levels - 2; i >= 0; --i) {
      // A cancelled climb still reaches the release of the tables. The caller's image is not
      // written unless level 0 is processed.
      if (m_bCancel.load(std::memory_order_relaxed)) break;
      m_nCurrentLevel = i;
      // RefineLevel reads this number: 4, set for level 0 alone, enables the seam smoothing at its
      // end.
      m_nFillPass = i >= 1 ? 3 : 4;
      m_nProgressStage.store(i >= 1 ? 4 : 5, std::memory_order_relaxed);
      const int32_t w = sizes[size_t(i)].nWidth, h = sizes[size_t(i)].nHeight, s = sizes[size_t(i)].nStride;
      const RefinementLevelSize& lower = sizes[size_t(i + 1)];
      uint8_t* holeMask = refinement::Inner(m_ppLevelHoleMask[i], s, pad);
      CarryOffsetsUp(m_ppLevelMVX[i + 1], m_ppLevelMVY[i + 1], lower.nWidth, lower.nHeight, lower.nStride,
                     m_ppLevelMVX[i], m_ppLevelMVY[i], refinement::Inner(m_ppLevelFillMask[i], s, pad), holeMask, w, h,
                     s);
      uint8_t* planes[3];
      for (int c = 0; c < 3; ++c) planes[c] = refinement::Inner(m_ppLevelImage[c][i], s, pad);
      m_BlockSet.CreateBlockSet(planes, w, h, s, holeMask, s);
      SetBlockSetMV(m_ppLevelMVX[i], m_ppLevelMVY[i], &m_BlockSet, w, h, s);
      // The hole must be rebuilt before the planes are padded, or the padding would repeat border
      // pixels from before the rebuild.
      MotionCompensatePlanar(planes, holeMask, m_ppLevelMVX[i], m_ppLevelMVY[i], w, h, s);
      for (int c = 0; c < 3; ++c) PadImage(m_ppLevelImage[c][i], w, h, s, pad);
      PadImage(m_ppLevelHoleMask[i], w, h, s, pad);
      m_bPropagateAll = false;
      // Points into the level table and owns nothing, so it is set to null after the pass and
      // never freed through this member.
      m_pExcludedSourceMap = refinement::Inner(m_ppLevelExcludedSource[i], s, pad);
      uint8_t* padded[3] = {m_ppLevelImage[0][i], m_ppLevelImage[1][i], m_ppLevelImage[2][i]};
      try {
        FillImageRefine(padded, w, h, s, m_ppLevelHoleMask[i], s, pad);
      } catch (...) {
        m_pExcludedSourceMap = nullptr;
        m_BlockSet.ReleaseBlockSet();
        throw;
      }
      m_pExcludedSourceMap = nullptr;
      // Has to run while the block set still exists. The next round reads these two tables as its
      // lower level.
      UpdateOffset(m_ppLevelMVX[i], m_ppLevelMVY[i], &m_BlockSet, holeMask, w, h, s);
      if (i == 0)
        for (int c = 0; c < 3; ++c)
          refinement::CopyRows(planes[c], s, refinement::Inner(image[c], stride, pad), stride, width, height);
      m_BlockSet.ReleaseBlockSet();
    }
  } catch (...) {
    refinement::FreeAndClear(m_pStructureMap);
    refinement::FreeAndClear(m_pConnectedMap);
    refinement::FreeAndClear(m_pInitialMVX);
    refinement::FreeAndClear(m_pInitialMVY);
    UninitializeHierarchicalBuffers(m_nLevelNumber);
    throw;
  }
  refinement::FreeAndClear(m_pStructureMap);
  refinement::FreeAndClear(m_pConnectedMap);
  refinement::FreeAndClear(m_pInitialMVX);
  refinement::FreeAndClear(m_pInitialMVY);
  // Takes the full table count rather than `levels`, which may be smaller and would leave buffers
  // behind.
  UninitializeHierarchicalBuffers(m_nLevelNumber);
  m_Performance.SetExecutionTime(EXECUTION_TIME_THIRD, int(refinement::NowMilliseconds() - start));
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
