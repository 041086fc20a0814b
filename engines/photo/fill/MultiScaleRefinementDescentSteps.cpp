// The region entry, the level fill's choice between the inpaint and the
// refine pass, the descent from full resolution to the working level that
// every version runs with rules of its own (DescentRules), and its steps: the level
// tables, the working level's structure, links and initial offsets, a
// filled level's offsets into its maps, and the full-resolution refinement
// of a one-level run.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementBuffers.h"
#include "photo/fill/RefinementLevelTools.h"
#include "photo/fill/RefinementSettings.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
// Runs a hole fill from full resolution down to a small working level and records, per level,
// where each hole pixel took its source from. Each level is built from the one above: images,
// masks, excluded sources and offsets are scaled down, and a level chosen for filling is then
// inpainted, so the next level starts from its result. The fill passes take their input through
// members such as the block set, the excluded-source map and the propagate flag, which must be set
// before FillImage and cleared after it. The level tables outlive the descent only when an upward
// refinement is to follow.
inline namespace VX_PHOTO_NS {

namespace {

}  // namespace

// Progress runs 1 here, 2 on the upper levels, 3 on the working level and back to 0 at the end.
// The seed, region and coarse-only flag have to be set before the descent, which reads them from
// members.
void MultiScaleRefinement::HierarchicalInpaintImage(uint8_t** image, int32_t width, int32_t height, int32_t stride,
                                                    uint8_t* mask, uint8_t* excluded, uint8_t** lowImage,
                                                    int32_t lowWidth, int32_t lowHeight, int32_t lowStride,
                                                    uint8_t* lowMask, uint8_t* lowExcluded, int32_t pad, double scale,
                                                    FillRegion* region, bool refineUpward) {
  m_nProgressStage.store(1, std::memory_order_relaxed);
  // The fill draws from its own generators only, seeded here: the C
  // library's generator belongs to the whole process and is left alone.
  m_RandomGenerator.SetRandomSeed(uint32_t(m_nFillSeed));
  m_nFillPass = 0;
  m_pFillRegion = region;
  m_bCoarseLevelsOnly = RefinementSetting::nFillAlgorithm(m_stFillParameter) != 0;
  HierarchicalHighToLow(image, width, height, stride, mask, excluded, lowImage, lowWidth, lowHeight, lowStride,
                        lowMask, lowExcluded, pad, scale, refineUpward);
  // The same flag tells Descend to keep the level tables. With it off they are freed at the end of
  // the descent, and nothing is left to refine from.
  if (refineUpward)
    HierarchicalLowToHigh(image, width, height, stride, mask, excluded, lowImage, lowWidth, lowHeight, lowStride,
                          lowMask, lowExcluded, pad, scale, refineUpward);
  m_nProgressStage.store(0, std::memory_order_relaxed);
}

// The choice rests on m_bPropagateAll alone, so the caller sets it first: Descend sets it true
// around each level's inpaint, RefineSingleLevel sets it false for the refine pass.
void MultiScaleRefinement::FillImage(uint8_t** planes, int32_t width, int32_t height, int32_t stride, uint8_t* mask,
                                     int32_t maskStride, int32_t pad) {
  if (m_bPropagateAll)
    FillImageInpaint(planes, width, height, stride, mask, maskStride, pad);
  else
    FillImageRefine(planes, width, height, stride, mask, maskStride, pad);
}

// Allocates one pointer per level in each table, not the level buffers themselves; Descend fills
// those in as it reaches each level. The count is stored before the first allocation because the
// cleanup after a failure passes m_nLevelNumber on.
void MultiScaleRefinement::AllocateLevelTables(int32_t levels) {
  m_nLevelNumber = levels;
  auto table = [levels](auto**& t) {
    using T = std::remove_reference_t<decltype(*t)>;
    t = static_cast<T*>(engutil::AlignedMallocByManager(uint64_t(levels) * sizeof(T)));
    // Fresh memory holds garbage, and Descend calls FreeAndClear on each entry before allocating
    // it. The null entries also mark levels that a cancelled run never reached.
    std::fill(t, t + levels, nullptr);
  };
  for (auto& t : m_ppLevelImage) table(t);
  table(m_ppLevelHoleMask);
  table(m_ppLevelFillMask);
  table(m_ppLevelExcludedSource);
  table(m_ppLevelMVX);
  table(m_ppLevelMVY);
  m_pLevelFilled = refinement::AllocZeroed<uint8_t>(uint64_t(levels));
}

// Prepares the structure map, connected map and initial offsets at the working level's size,
// before any level is filled. All four maps are lowHeight * lowStride entries without a border, so
// they are indexed directly as y * lowStride + x.
void MultiScaleRefinement::PrepareWorkingLevel(uint8_t** image, int32_t width, int32_t height, int32_t stride,
                                               uint8_t* mask, uint8_t* excluded, uint8_t** lowImage,
                                               int32_t lowWidth, int32_t lowHeight, int32_t lowStride,
                                               uint8_t* lowMask, int32_t pad, double scale,
                                               int32_t workingStride) {
  const uint64_t lowEntries = uint64_t(lowHeight) * uint64_t(lowStride);
  refinement::FreeAndClear(m_pStructureMap);
  refinement::FreeAndClear(m_pConnectedMap);
  refinement::FreeAndClear(m_pInitialMVX);
  refinement::FreeAndClear(m_pInitialMVY);
  m_pStructureMap = refinement::AllocZeroed<uint8_t>(lowEntries);
  m_pConnectedMap = refinement::AllocZeroed<uint8_t>(lowEntries);
  m_pInitialMVX = refinement::AllocZeroed<int16_t>(lowEntries);
  m_pInitialMVY = refinement::AllocZeroed<int16_t>(lowEntries);
  {
    const uint8_t* planes[3] = {refinement::Inner(lowImage[0], lowStride, pad),
                                refinement::Inner(lowImage[1], lowStride, pad),
                                refinement::Inner(lowImage[2], lowStride, pad)};
    m_StructureEstimator.SetFillInternalParameter(m_stFillParameter);
    m_StructureEstimator.Initialize(planes, lowWidth, lowHeight, lowStride, refinement::Inner(lowMask, lowStride, pad),
                                    lowStride);
    m_StructureEstimator.GetStructureWithPrediction(m_pStructureMap, lowStride);
    m_StructureEstimator.GetConnectedMap(m_pConnectedMap, lowStride);
  }
  // Without region selection the initial offsets stay zero, and the scratch downscale and the
  // block match are skipped.
  if (!RefinementSetting::bRegionSelect(m_stFillParameter)) return;
  const uint64_t bytes = refinement::PaddedBytes(lowHeight, workingStride, pad);
  // Five scratch buffers: three colour planes, then the hole mask and the excluded map. The match
  // works on these, so the caller's low-resolution image is not used as its target.
  std::vector<std::unique_ptr<refinement::PaddedBuffer>> temp;
  for (int k = 0; k < 5; ++k) temp.push_back(std::make_unique<refinement::PaddedBuffer>(bytes));
  uint8_t* planes[3] = {temp[0]->data, temp[1]->data, temp[2]->data};
  HierarchicalDownscaleToLow(image, width, height, stride, mask, excluded, planes, lowWidth, lowHeight, lowStride,
                             temp[3]->data, temp[4]->data, pad, IPPI_INTER_SUPER, scale, kNoLevelLimit);
  std::vector<FillPoint> points, offsets;
  std::vector<uint32_t> distances;
  CheckLowResolutionBlockMatch(planes, temp[3]->data, temp[4]->data, lowWidth, lowHeight, workingStride, pad, points,
                               offsets, distances);
  temp.clear();
  // Starts the random sequence again, so the draws of the later fill do not depend on how many
  // were taken before this point.
  m_RandomGenerator.SetRandomSeed(uint32_t(m_nFillSeed));
  // Point k pairs with offset k, and the loop stops at the shorter list. If a point occurs twice,
  // the later offset wins. With lowStride 64, point (5, 2) lands at entry 2 * 64 + 5 = 133.
  for (size_t k = 0; k < points.size() && k < offsets.size(); ++k) {
    const int64_t at = int64_t(points[k].y) * lowStride + points[k].x;
    m_pInitialMVX[at] = offsets[k].x;
    m_pInitialMVY[at] = offsets[k].y;
  }
}

// Turns the finished block set into the level's offset maps and then releases it, so it must run
// after the fill and before the next block set is created. Offsets and valid flags inherited from
// the level above are wiped first, leaving only what this fill found.
void MultiScaleRefinement::StoreLevelOffsets(int32_t level, int32_t height, int32_t stride) {
  const uint64_t entries = uint64_t(height) * uint64_t(stride);
  std::memset(m_pMotionValidLevel, 0, size_t(entries));
  std::memset(m_ppLevelMVX[level], 0, size_t(entries * sizeof(int16_t)));
  std::memset(m_ppLevelMVY[level], 0, size_t(entries * sizeof(int16_t)));
  const RECT r = m_BlockSet.GetBoundingRect();
  // The right and bottom edges are exclusive. A position without a block is not part of the fill
  // and keeps a zero offset with flag 0; the 255 flag is what tells a real offset of (0, 0) from
  // no offset.
  for (int32_t y = int32_t(r.top); y < int32_t(r.bottom); ++y)
    for (int32_t x = int32_t(r.left); x < int32_t(r.right); ++x)
      if (const Block* block = m_BlockSet.GetBlock(x, y)) {
        const int64_t at = int64_t(y) * stride + x;
        const FillPoint o = block->GetOffset();
        m_ppLevelMVX[level][at] = o.x, m_ppLevelMVY[level][at] = o.y, m_pMotionValidLevel[at] = 255;
      }
  m_BlockSet.ReleaseBlockSet();
}

// Used when the working level is also the full-resolution one, so there is no coarser level to
// climb from. The filled level 0 is copied into the caller's image, a block set is built over it
// and given the level's offsets, and a refine pass then runs in place.
void MultiScaleRefinement::RefineSingleLevel(uint8_t** image, int32_t width, int32_t height, int32_t stride,
                                             uint8_t* mask, const uint8_t* excluded, int32_t pad,
                                             int32_t levelStride) {
  const int32_t s0 = levelStride;
  uint8_t* planes[3];
  for (int c = 0; c < 3; ++c) {
    planes[c] = refinement::Inner(image[c], stride, pad);
    refinement::CopyRows(refinement::Inner(m_ppLevelImage[c][0], s0, pad), s0, planes[c], stride, width, height);
  }
  m_BlockSet.CreateBlockSet(planes, width, height, stride, refinement::Inner(mask, stride, pad), stride);
  // The offsets are laid out with the level's stride while the block set uses the caller's, so s0
  // is passed here and not stride.
  SetBlockSetMV(m_ppLevelMVX[0], m_ppLevelMVY[0], &m_BlockSet, width, height, s0);
  // The pass may change the map it reads; the caller's stays as it was.
  const uint64_t fullBytes =
      uint64_t(refinement::Align16(width) + 2 * pad) * uint64_t(refinement::Align16(height) + 2 * pad);
  uint8_t* privateExcluded = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> hold(privateExcluded, fullBytes);
  std::memcpy(privateExcluded, excluded, size_t(fullBytes));
  m_pExcludedSourceMap = refinement::Inner(privateExcluded, stride, pad);
  m_nFillPass = 4;
  m_bPropagateAll = false;
  try {
    FillImage(image, width, height, stride, mask, stride, pad);
  } catch (...) {
    // The map points into the private copy, which lives only as long as this call. It is cleared
    // on both the failing and the normal path so that no member keeps a dangling pointer.
    m_pExcludedSourceMap = nullptr;
    m_BlockSet.ReleaseBlockSet();
    throw;
  }
  m_pExcludedSourceMap = nullptr;
  m_BlockSet.ReleaseBlockSet();
}

// Expects at least one entry in sizes, with the full size first and the working level last. A
// cancel is noticed only between levels, so a level already begun is completed by this loop.
void MultiScaleRefinement::Descend(uint8_t** image, int32_t width, int32_t height, int32_t stride, uint8_t* mask,
                                   uint8_t* excluded, uint8_t** lowImage, int32_t lowWidth, int32_t lowHeight,
                                   int32_t lowStride, uint8_t* lowMask, int32_t pad, double scale, bool refineUpward,
                                   const std::vector<RefinementLevelSize>& sizes, const DescentRules& rules) {
  m_Performance.Reset();
  const int64_t t0 = refinement::NowMilliseconds();
  int64_t t1 = t0;
  m_nLowWidth = lowWidth, m_nLowHeight = lowHeight, m_nLowStride = lowStride;
  m_nFilledLevels = 0;
  m_nOfferedLevels = 0;
  const int32_t levels = int32_t(sizes.size());
  uint8_t* selected = nullptr;
  // What a failed allocation leaves is freed before the failure goes on.
  auto release = [&] {
    refinement::FreeAndClear(selected);
    refinement::FreeAndClear(m_pExcludedSourceLevel);
    refinement::FreeAndClear(m_pExcludedSourcePrevLevel);
    refinement::FreeAndClear(m_pMotionValidLevel);
    refinement::FreeAndClear(m_pMotionValidPrevLevel);
    refinement::FreeAndClear(m_pLevelFilled);
  };
  try {
    const uint64_t fullBytes =
        uint64_t(refinement::Align16(width) + 2 * pad) * uint64_t(refinement::Align16(height) + 2 * pad);
    // Frees the tables of an earlier run using the old level count, so it has to come before
    // AllocateLevelTables overwrites that count.
    UninitializeHierarchicalBuffers(m_nLevelNumber);
    release();
    m_pExcludedSourcePrevLevel = refinement::AllocZeroed<uint8_t>(fullBytes);
    std::memcpy(m_pExcludedSourcePrevLevel, excluded, size_t(fullBytes));
    m_pMotionValidPrevLevel = refinement::AllocZeroed<uint8_t>(uint64_t(height) * uint64_t(stride));

    AllocateLevelTables(levels);
    PrepareWorkingLevel(image, width, height, stride, mask, excluded, lowImage, lowWidth, lowHeight, lowStride,
                        lowMask, pad, scale, sizes.back().nStride);

    // The caller's full-size image stands in as the level above level 0, which lets the masks and
    // maps go through the same downscale on every level.
    int32_t pw = width, ph = height, ps = stride;
    for (int32_t i = 0; i < levels; ++i) {
      if (m_bCancel.load(std::memory_order_relaxed)) break;
      m_nCurrentLevel = i;
      const bool working = i == levels - 1;
      if (working) {
        m_nProgressStage.store(3, std::memory_order_relaxed);
        t1 = refinement::NowMilliseconds();
      } else {
        m_nProgressStage.store(2, std::memory_order_relaxed);
      }
      const int32_t w = sizes[size_t(i)].nWidth, h = sizes[size_t(i)].nHeight, s = sizes[size_t(i)].nStride;
      // Images and masks carry a border of pad pixels and need the padded size; offsets, valid
      // flags and the selected map have none. Mixing the two sizes or their indexing would run
      // past a buffer.
      const uint64_t bytes = refinement::PaddedBytes(h, s, pad), entries = uint64_t(h) * uint64_t(s);
      for (auto& t : m_ppLevelImage) refinement::FreeAndClear(t[i]), t[i] = refinement::AllocZeroed<uint8_t>(bytes);
      refinement::FreeAndClear(m_ppLevelHoleMask[i]), m_ppLevelHoleMask[i] = refinement::AllocZeroed<uint8_t>(bytes);
      refinement::FreeAndClear(m_ppLevelFillMask[i]), m_ppLevelFillMask[i] = refinement::AllocZeroed<uint8_t>(bytes);
      refinement::FreeAndClear(m_ppLevelExcludedSource[i]),
          m_ppLevelExcludedSource[i] = refinement::AllocZeroed<uint8_t>(bytes);
      refinement::FreeAndClear(m_ppLevelMVX[i]), m_ppLevelMVX[i] = refinement::AllocZeroed<int16_t>(entries);
      refinement::FreeAndClear(m_ppLevelMVY[i]), m_ppLevelMVY[i] = refinement::AllocZeroed<int16_t>(entries);
      m_pExcludedSourceLevel = refinement::AllocZeroed<uint8_t>(bytes);
      m_pMotionValidLevel = refinement::AllocZeroed<uint8_t>(entries);
      selected = refinement::AllocZeroed<uint8_t>(entries);

      uint8_t* planes[3];
      for (int c = 0; c < 3; ++c) {
        planes[c] = refinement::Inner(m_ppLevelImage[c][i], s, pad);
        // Level 0 is a plain copy and so must have the caller's width and height. Later levels
        // shrink the level above, including anything filled there.
        if (i == 0)
          refinement::CopyRows(refinement::Inner(image[c], stride, pad), stride, planes[c], s, w, h);
        else
          rules.resizePlane(refinement::Inner(m_ppLevelImage[c][i - 1], ps, pad), pw, ph, ps, planes[c], w, h, s,
                            IPPI_INTER_SUPER);
      }
      // The masks come from the level above's fill mask (level 0: the hole);
      // the excluded-source maps keep their border, the motion-valid maps
      // have none.
      const uint8_t* source =
          i == 0 ? refinement::Inner(mask, stride, pad) : refinement::Inner(m_ppLevelFillMask[i - 1], ps, pad);
      uint8_t* fillMask = refinement::Inner(m_ppLevelFillMask[i], s, pad);
      uint8_t* holeMask = refinement::Inner(m_ppLevelHoleMask[i], s, pad);
      refinement::DownScaleMask(source, pw, ph, ps, fillMask, w, h, s);
      refinement::DownScaleMask(source, pw, ph, ps, holeMask, w, h, s);
      if (rules.bRegenerateWholeLevelMask) {
        MaskRegenerate(source, fillMask, pw, ph, ps, w, h, s);
        MaskRegenerate(source, holeMask, pw, ph, ps, w, h, s);
      }
      PadImage(m_ppLevelFillMask[i], w, h, s, pad);
      refinement::DownScaleMask(refinement::Inner(m_pExcludedSourcePrevLevel, ps, pad), pw, ph, ps,
                                refinement::Inner(m_pExcludedSourceLevel, s, pad), w, h, s);
      PadImage(m_pExcludedSourceLevel, w, h, s, pad);
      refinement::DownScaleMask(m_pMotionValidPrevLevel, pw, ph, ps, m_pMotionValidLevel, w, h, s);
      // Taken after padding, so the border is included, and before the fill, which may alter the
      // working map.
      std::memcpy(m_ppLevelExcludedSource[i], m_pExcludedSourceLevel, size_t(bytes));
      if (i == 0) {
        std::memset(m_pMotionValidLevel, 0, size_t(entries));
      } else {
        // Nearest neighbour keeps each offset whole. Averaging two neighbouring offsets would give
        // a vector that points at neither source.
        ResizeImage(m_ppLevelMVX[i - 1], pw, ph, ps, m_ppLevelMVX[i], w, h, s, IPPI_INTER_NN);
        ResizeImage(m_ppLevelMVY[i - 1], pw, ph, ps, m_ppLevelMVY[i], w, h, s, IPPI_INTER_NN);
      }
      for (int c = 0; c < 3; ++c) PadImage(m_ppLevelImage[c][i], w, h, s, pad);
      // The copied offsets still count pixels of the level above: a shift of 40 at width 800 spans
      // only 20 at width 400. Level 0 has inherited none.
      if (i > 0) ScaleDescentOffsets(m_ppLevelMVX[i], m_ppLevelMVY[i], m_pMotionValidLevel, w, h, s, pw);

      bool fill = working;
      if (working) {
        m_nFillPass = 2;
      } else {
        m_nFillPass = 1;
        const bool upperLevels = rules.bUpperLevelsByRegionFlag
                                     ? !m_bCoarseLevelsOnly
                                     : RefinementSetting::nFillAlgorithm(m_stFillParameter) == FILL_ALGORITHM_SELECTIVE;
        // Only levels whose shorter side is under 1200 are offered for selection. Of 4000x3000,
        // 2000x1500 and 1000x750, only the last qualifies.
        if (upperLevels && std::min(w, h) < 1200) {
          // Bit i stands for level i, so levels 2 and 3 give 4 + 8 = 12. The bound avoids a shift
          // by 32 or more, which is undefined for a 32-bit value.
          if (i < 32) m_nOfferedLevels |= 1u << i;
          // Scales of this level and the next, neither below the working scale. With scale 0.3 and
          // i = 1 they are 0.5 and max(0.3, 0.25) = 0.3.
          const double si = std::max(scale, std::ldexp(1.0, -i)), coarser = std::max(scale, std::ldexp(1.0, -(i + 1)));
          fill = GetCurrSelectedMap(planes, fillMask, selected, refinement::Inner(m_pExcludedSourceLevel, s, pad),
                                    image, mask, excluded, w, h, s, lowWidth, lowHeight, lowStride, width, height,
                                    stride, pad, si, coarser, i);
        }
      }
      if (fill) {
        m_pLevelFilled[i] = 255;
        if (i < 32) m_nFilledLevels |= 1u << i;
        m_BlockSet.CreateBlockSet(planes, w, h, s, fillMask, s);
        m_bPropagateAll = true;
        // The level copy, when chosen, is the table's own buffer, so changes made by the fill stay
        // in the table. Otherwise the fill works on the map that is handed down to the next level.
        m_pExcludedSourceMap = working && rules.bWorkingLevelOnLevelCopy
                                   ? refinement::Inner(m_ppLevelExcludedSource[i], s, pad)
                                   : refinement::Inner(m_pExcludedSourceLevel, s, pad);
        m_pSelectedMap = selected;
        uint8_t* padded[3] = {m_ppLevelImage[0][i], m_ppLevelImage[1][i], m_ppLevelImage[2][i]};
        try {
          FillImage(padded, w, h, s, m_ppLevelFillMask[i], s, pad);
        } catch (...) {
          // The outer handler frees the buffers behind these pointers but does not reset the
          // pointers or the block set, so that is done here before rethrowing.
          m_pExcludedSourceMap = nullptr, m_pSelectedMap = nullptr, m_bPropagateAll = false;
          m_BlockSet.ReleaseBlockSet();
          throw;
        }
        m_pExcludedSourceMap = nullptr;
        m_pSelectedMap = nullptr;
        m_bPropagateAll = false;
        // Has to precede the swap below, since it writes the valid flags into m_pMotionValidLevel.
        StoreLevelOffsets(i, h, s);
        if (working)
          for (int c = 0; c < 3; ++c)
            refinement::CopyRows(planes[c], s, refinement::Inner(lowImage[c], lowStride, pad), lowStride, w, h);
      }
      // This level's maps become the previous ones, and the older pair, now under the level names,
      // is freed. The next round allocates over those names without freeing, so they must be null
      // by then.
      std::swap(m_pExcludedSourceLevel, m_pExcludedSourcePrevLevel);
      std::swap(m_pMotionValidLevel, m_pMotionValidPrevLevel);
      refinement::FreeAndClear(m_pExcludedSourceLevel);
      refinement::FreeAndClear(m_pMotionValidLevel);
      refinement::FreeAndClear(selected);
      pw = w, ph = h, ps = s;
    }
    release();

    if (refineUpward) {
      // Needs the level tables, which are still alive on this branch. With more levels they are
      // simply left in place for the upward pass.
      if (levels == 1 && !m_bCancel.load(std::memory_order_relaxed))
        RefineSingleLevel(image, width, height, stride, mask, excluded, pad, sizes[0].nStride);
    } else {
      UninitializeHierarchicalBuffers(levels);
    }
  } catch (...) {
    release();
    UninitializeHierarchicalBuffers(m_nLevelNumber);
    throw;
  }
  const int64_t t2 = refinement::NowMilliseconds();
  // The first time covers preparation and the upper levels, the second the working level and what
  // follows. If a cancel comes before the working level, t1 still equals t0, so the first is 0 and
  // the second holds the whole run.
  m_Performance.SetExecutionTime(EXECUTION_TIME_FIRST, int(t1 - t0));
  m_Performance.SetExecutionTime(EXECUTION_TIME_SECOND, int(t2 - t1));
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
