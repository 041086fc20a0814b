// The version-4 fill of one pyramid level: the level's blocks and maps, the
// candidate-check map, structure guidance, the boundary stage with its
// variance thresholds, propagation, the closing steps and the clean-up.
// An upper level (m_nFillPass 1) fills the part of its hole that the
// selected map names and clears what it filled from the level mask and the
// all-hole map; the lowest level (2) fills the whole remaining hole. The
// refinement pass of a level at its offsets (FillImageRefine): the local
// best-offset search, the boundary re-anchoring and penalties, its
// iterations of random matches and pixel updates on the inner-block fast
// path, and at full resolution the seam smoothing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/ImagePrimitives.h"
#include "photo/fill/FillPriorityQueue.h"
#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementSettings.h"
#include "photo/fill/RefinementWorkers.h"
#include "photo/fill/StructureEstimator.h"
#include "engutil/memory/MemoryManager.h"
// after the memory manager it names
#include "engutil/memory/ManagerBuffer.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// With parity 0 the even rounds scan forward and the odd ones backward; with parity 1 round 0
// starts backward. Consecutive rounds thus run in opposite directions, and callers that restart
// their count at 0 restart the alternation too.
FillScanOrder ScanOrderOf(int32_t iteration, int32_t parity) {
  return (iteration % 2) == parity ? FILL_SCAN_FORWARD : FILL_SCAN_BACKWARD;
}

// Takes the pointer by reference so that the owner's own variable becomes null. The fill passes
// free some buffers early and again in their clean-up, and a stale pointer would be freed twice
// there.
void FreeAndClear(uint8_t*& buffer) {
  engutil::AlignedFreeByManager(buffer);
  buffer = nullptr;
}

// The caller owns the copy and returns it through FreeAndClear. A zero-byte source still requests
// one byte, while exactly the given number of bytes is copied.
uint8_t* CopyOf(const uint8_t* source, uint64_t bytes) {
  auto* copy = static_cast<uint8_t*>(engutil::AlignedMallocByManager(std::max<uint64_t>(bytes, 1)));
  std::memcpy(copy, source, size_t(bytes));
  return copy;
}

}  // namespace

// Splits the rows of the block set's rectangle among the threads by interleaving: share k starts
// at row top + k and steps by n. With top 10 and n 4, share 1 takes rows 11, 15, 19 and so on. The
// values run parallel to m_vBoundaryPoint and stay owned by the caller.
void MultiScaleRefinement::RunLocalThresholdJob(const float* values) {
  const int32_t top = int32_t(m_BlockSet.GetBoundingRect().top), n = m_nThreadNumber;
  m_nTaskMode = kTaskThinAirThreshold;
  for (int32_t k = 0; k < n; ++k) {
    RefinementThreadParameter& record = m_pThreadParameter[k];
    record.pBlockSet = &m_BlockSet;
    record.nJobStart = top + k;
    record.nJobStep = n;
    record.pValues = values;
  }
  // The records hold a borrowed pointer to the values, which the caller frees right after this
  // job, so they are reset on the normal path and on a throw alike.
  const auto clear = [&] {
    for (int32_t k = 0; k < n; ++k) refinement::ResetRecord(m_pThreadParameter[k]);
    m_nTaskMode = 0;
  };
  try {
    ForkJoinShares(m_pThreadShell.get(), n, [&](int32_t k) { PrepareAvoidOutOfThinAirKernel(values, top + k, n); });
  } catch (...) {
    clear();
    throw;
  }
  clear();
}

// The planes and the mask arrive with a border of pad pixels, and the work starts at the picture's
// own origin: with pad 16 and stride 100 that lies 16 * 100 + 16 = 1616 bytes in. The block set
// and the distance windows count from that origin. Cancelling skips the remaining stages but still
// reaches the clean-up.
void MultiScaleRefinement::FillImageRefine(uint8_t** image, int32_t width, int32_t height, int32_t stride,
                                           uint8_t* mask, int32_t maskStride, int32_t pad) {
  m_nWidth = width, m_nHeight = height;
  uint8_t* planes[3];
  for (int c = 0; c < 3; ++c) planes[c] = image[c] + int64_t(pad) * stride + pad;
  m_BlockSet.PropagateBlockSet(planes, width, height, stride, mask + int64_t(pad) * maskStride + pad, maskStride);
  const FillInternalParameter& p = m_stFillParameter;
  const bool penalty = RefinementSetting::bBoundaryPenalty(p);
  // Shared by the normal end and the catch block. The two flags steer GetBlockDistance for the
  // whole object, so leaving either one set after a throw would change the costs of the next pass.
  const auto cleanUp = [this] {
    m_bSkipBlockVariance = false;
    m_bInteriorBlockDistance = false;
    FreeAndClear(m_pBoundaryRegionMap);
    engutil::AlignedFreeByManager(m_pBoundaryPenaltyMap);
    m_pBoundaryPenaltyMap = nullptr;
    FreeAndClear(m_pBoundarySmoothEdgeMap);
    FreeAndClear(m_pFrameMapBuffer);
    m_pReferenceMask = nullptr;
  };
  try {
    MaskPreprocessing(&m_BlockSet, mask, width, height, maskStride, pad);
    // The local best-offset search, without the variance term.
    if (RefinementSetting::nLocalSearchMode(p) > 0 && !IsCancelled()) {
      // While this is set, GetBlockDistance returns the plain masked sum for every method except
      // BLOCK_SAD_MEAN, which returns earlier and ignores the flag.
      m_bSkipBlockVariance = true;
      LocalSearchBestMV(planes, &m_BlockSet);
      m_bSkipBlockVariance = false;
    }
    if (penalty) {
      // Flat blocks outside the hole re-anchored on the ring 10 pixels out,
      // then the band within 8 pixels of the hole's edge whose candidates
      // also pay the boundary penalty.
      RefineLowToHighBoundaryMV(planes, m_pMask, width, height, m_nStride, &m_BlockSet);
      PrepareBoundaryPenaltyBand(width, height);
    }
    // From here GetBlockDistance drops the target mask for blocks whose window lies well inside
    // the picture: at width 100 that means x from 8 to 91, and likewise for y. It is set only
    // after the local search and the re-anchoring, so that those still count with the target mask.
    m_bInteriorBlockDistance = true;
    // At full resolution the rounds compare blocks by the masked sum alone; the other levels keep
    // the variance term that their method asks for.
    if (m_nFillPass == kLevelFullRefine) m_bSkipBlockVariance = true;
    const int32_t iterations = p.nRefineIterations, parity = p.nScanParity;
    // The penalty map is brought up to date before each round's matching, because the previous
    // round may have changed the offsets. Only the final round passes true to UpdateByMeanShift:
    // with 3 iterations that is r = 2. A cancel before that round means no call gets it.
    for (int32_t r = 0; r < iterations && !IsCancelled(); ++r) {
      if (penalty)
        UpdateBoundaryPenalty(m_pBoundaryPenaltyMap, m_pBoundaryRegionMap, width, height, m_nStride, &m_BlockSet);
      PatchRandomMatch(planes, &m_BlockSet, ScanOrderOf(r, parity));
      UpdateByMeanShift(planes, &m_BlockSet, r == iterations - 1);
    }
    // Back to the full distance before the seam work, and the penalty maps go early, since only
    // the rounds above need them.
    m_bSkipBlockVariance = false;
    m_bInteriorBlockDistance = false;
    FreeAndClear(m_pBoundaryRegionMap);
    engutil::AlignedFreeByManager(m_pBoundaryPenaltyMap);
    m_pBoundaryPenaltyMap = nullptr;
    // The seams of a level that no level above refines: the smoothing by
    // nBoundarySmoothing, then the mask boundary (the record has no switch
    // for it; the later records' switch is on by default).
    if ((m_nFillPass == 0 || m_nFillPass == kLevelFullRefine) && !IsCancelled()) {
      PrepareBoundarySmoothEdgeMap(planes, &m_BlockSet);
      // Modes 1 and 2 share one smoother and mode 3 has its own. Any other value skips both, yet
      // the weight table and the mask boundary smoothing below run in every case.
      const int32_t mode = RefinementSetting::nBoundarySmoothMode(p);
      if (mode == 1 || mode == 2)
        SmoothMotionBoundary(planes, &m_BlockSet);
      else if (mode == 3)
        SmoothBoundary(planes, &m_BlockSet);
      PrepareWeightTable(&m_BlockSet);
      SmoothMaskBoundary(planes, &m_BlockSet);
    }
  } catch (...) {
    cleanUp();
    throw;
  }
  cleanUp();
}

// Runs the stages in a fixed order: maps, structure guidance, boundary matching, propagation and
// closing. The later ones build on the offsets and the queue left by the earlier ones. A cancel is
// polled between stages and rounds and falls through to the clean-up, while an exception runs the
// same clean-up and is passed on.
void MultiScaleRefinement::FillImageInpaint(uint8_t** image, int32_t width, int32_t height, int32_t stride,
                                            uint8_t* mask, int32_t maskStride, int32_t pad) {
  m_nWidth = width, m_nHeight = height;
  const int64_t ms = maskStride;
  uint8_t* planes[3];
  for (int c = 0; c < 3; ++c) planes[c] = image[c] + int64_t(pad) * stride + pad;
  uint8_t* maskOrigin = mask + int64_t(pad) * ms + pad;
  const bool upper = m_nFillPass == kLevelUpper;
  // The height is clamped before the cast, since a negative one would turn into a huge unsigned
  // size.
  const uint64_t mapBytes = uint64_t(ms) * uint64_t(std::max(height, 0));
  const auto cancelled = [this] { return IsCancelled(); };
  const auto record = [this](FillStage stage, int32_t iteration, bool last) {
    if (m_pStageRecorder) m_pStageRecorder(m_pStageContext, stage, iteration, last);
  };

  // What the pass owns goes however it ends; what it leaves behind (the
  // blocks' offsets, the planes, the masks, the thresholds) stays.
  uint8_t* structure = nullptr;
  uint8_t* connected = nullptr;
  float* values = nullptr;
  // Empty until the lowest level builds them for the boundary stage. They are reset after their
  // normal release, so the clean-up releases them only if a throw came in between.
  std::optional<BlockSet> first, second;
  // m_pReferenceMask is only set to null here, not freed. m_pVarianceThresholdMap is left out on
  // purpose of this list, as it has to outlive the pass.
  const auto cleanUp = [&] {
    FreeAndClear(structure);
    FreeAndClear(connected);
    engutil::AlignedFreeByManager(values);
    values = nullptr;
    if (first) first->ReleaseBlockSet();
    if (second) second->ReleaseBlockSet();
    m_vBoundaryPoint.clear();
    FreeAndClear(m_pBoundaryMap);
    FreeAndClear(m_pUnfilledMap);
    FreeAndClear(m_pDilatedSelectedMap);
    FreeAndClear(m_pCandidateCheckMap);
    FreeAndClear(m_pFrameMapBuffer);
    m_pReferenceMask = nullptr;
  };

  try {
    m_BlockSet.PropagateBlockSet(planes, width, height, stride, maskOrigin, maskStride);
    MaskPreprocessing(&m_BlockSet, mask, width, height, maskStride, pad);

    // Candidate centres whose window holds no hole pixel and lies inside
    // the picture: the hole dilated by 8 and an 8-pixel frame.
    FreeAndClear(m_pCandidateCheckMap);
    // Works on a copy, because the dilation is done in place and must not widen the caller's hole.
    // GetBlockDistance reads a 0 here as leave to drop the candidate mask, so a hole pixel under a
    // cell wrongly left at 0 would count in the cost. It indexes the map by m_nStride, which
    // therefore has to equal maskStride.
    m_pCandidateCheckMap = CopyOf(maskOrigin, mapBytes);
    m_Morphology.Initialize(width, height);
    m_Morphology.Dilate(m_pCandidateCheckMap, maskStride, 8);
    {
      // The minimum keeps the frame inside small pictures: at height 5 the loop marks all 5 rows
      // from the top and again from the bottom. The frame comes after the dilation so that it
      // stays exactly 8 wide.
      const int32_t edgeRows = std::min(8, height), edgeColumns = std::min(8, width);
      for (int32_t y = 0; y < edgeRows; ++y) {
        std::memset(m_pCandidateCheckMap + y * ms, 255, size_t(width));
        std::memset(m_pCandidateCheckMap + (height - 1 - y) * ms, 255, size_t(width));
      }
      // At width 100 the right strip begins at column 92, leaving centres 8 to 91, the same range
      // as the inner test of GetBlockDistance. At width 12 the strips 0 to 7 and 4 to 11 overlap
      // and cover the row; below 8 the start is held at 0.
      const int32_t right = std::max(width - 8, 0);
      for (int32_t y = 8; y <= height - 9; ++y) {
        std::memset(m_pCandidateCheckMap + y * ms, 255, size_t(edgeColumns));
        std::memset(m_pCandidateCheckMap + y * ms + right, 255, size_t(edgeColumns));
      }
    }

    const int32_t structureMode = m_stFillParameter.nStructureMode;
    // Mode 0 never guides, mode 1 guides only the lowest level, and any other mode guides both
    // kinds of level.
    const bool guided = !(structureMode == 0 || (structureMode == 1 && upper));
    FillPriorityQueue queue;
    StructureEstimator estimator;
    estimator.SetThreadPool(m_pThreadPool);

    if (guided && !cancelled()) {
      structure = static_cast<uint8_t*>(engutil::AlignedMallocByManager(std::max<uint64_t>(mapBytes, 1)));
      std::memset(structure, 0, size_t(mapBytes));
      // The lowest level estimates structure from its own planes and queues its whole hole. An
      // upper level instead enlarges the map kept from the low level and queues only the selected
      // part. In both, the blocks receive the structure before the queue is built from them.
      if (!upper) {
        estimator.SetFillInternalParameter(m_stFillParameter);
        const uint8_t* const levelPlanes[3] = {planes[0], planes[1], planes[2]};
        estimator.Initialize(levelPlanes, width, height, stride, m_pMask, maskStride);
        estimator.GetStructureWithPrediction(structure, maskStride);
        record(FillStage::kStructureEstimate, 0, false);
        SetStructureToBlock(&m_BlockSet, structure, maskStride);
        queue.Initialize(&m_BlockSet, m_pMask, maskStride);
      } else {
        ResizeImage(m_pStructureMap, m_nLowWidth, m_nLowHeight, m_nLowStride, structure, width, height, m_nStride,
                    IPPI_INTER_LINEAR);
        record(FillStage::kStructureFromLow, 0, false);
        SetStructureToBlock(&m_BlockSet, structure, maskStride);
        queue.Initialize(&m_BlockSet, m_pSelectedMap, maskStride);
      }
      record(FillStage::kPriorityQueue, 0, false);
      FreeAndClear(structure);
      FreeAndClear(m_pUnfilledMap);
      // Exists only on a guided pass; the propagation loop checks for it before testing whether
      // the connected area is filled.
      m_pUnfilledMap = CopyOf(m_pReferenceMask, mapBytes);
    }
    // The priority variant needs the queue initialized above, so callers ask for it only in modes
    // that guide this level.
    const auto meanShift = [&](bool withPriority, bool last) {
      if (withPriority)
        UpdateByMeanShiftWithPriority(planes, &m_BlockSet, &queue, last);
      else
        UpdateByMeanShift(planes, &m_BlockSet, last);
    };

    const bool boundaryRandom = m_stFillParameter.bBoundaryRandomSearch;
    const bool boundaryFast = m_stFillParameter.bBoundaryMVFastSearch;
    const int32_t parity = m_stFillParameter.nScanParity;
    if ((boundaryRandom || boundaryFast) && !cancelled()) {
      // The boundary points: positions of the set's rectangle that own a
      // block outside the hole, row by row.
      FreeAndClear(m_pBoundaryMap);
      m_pBoundaryMap = static_cast<uint8_t*>(engutil::AlignedMallocByManager(std::max<uint64_t>(mapBytes, 1)));
      std::memset(m_pBoundaryMap, 0, size_t(mapBytes));
      m_vBoundaryPoint.clear();
      // The map and the point list are filled together. The list's row order is the order of the
      // values array below, and coordinates must fit in 16 signed bits.
      const RECT r = m_BlockSet.GetBoundingRect();
      for (int32_t y = int32_t(r.top); y < int32_t(r.bottom); ++y)
        for (int32_t x = int32_t(r.left); x < int32_t(r.right); ++x)
          if (m_BlockSet.GetBlock(x, y) && m_pMask[y * ms + x] == 0) {
            m_pBoundaryMap[y * ms + x] = 255;
            m_vBoundaryPoint.push_back(FillPoint{int16_t(x), int16_t(y)});
          }

      // Both branches store nVariance in the blocks, where GetBlockDistance later reads it as the
      // target's variance and treats -1 as having none.
      if (m_stFillParameter.bVarianceThreshold) {
        const auto variance = [&](FillPoint p) -> int32_t {
          if (m_bSkipBlockVariance) return 0;
          uint8_t* window[3];
          for (int c = 0; c < 3; ++c) window[c] = planes[c] + int64_t(p.y - 8) * stride + (p.x - 8);
          return GetBlockVariance(window, m_pReferenceMask + int64_t(p.y - 8) * ms + (p.x - 8), stride,
                                  maskStride);
        };
        if (!upper) {
          // The map survives from an earlier call, so the old one goes first. Nulling it before
          // the allocation keeps a throw from leaving a dangling pointer.
          engutil::AlignedFreeByManager(m_pVarianceThresholdMap);
          m_pVarianceThresholdMap = nullptr;
          const uint64_t cells = uint64_t(std::max(height, 0)) * uint64_t(m_nStride);
          m_pVarianceThresholdMap =
              static_cast<uint16_t*>(engutil::AlignedMallocByManager(std::max<uint64_t>(cells, 1) * sizeof(uint16_t)));
          // Starts each cell at 65535, the largest value the type holds, so a cell the job does
          // not write keeps the loosest limit.
          std::fill(m_pVarianceThresholdMap, m_pVarianceThresholdMap + cells, uint16_t(0xFFFF));
          values = static_cast<float*>(
              engutil::AlignedMallocByManager(std::max<uint64_t>(m_vBoundaryPoint.size(), 1) * sizeof(float)));
          for (size_t i = 0; i < m_vBoundaryPoint.size(); ++i) {
            // Needs no null test: a point was listed only if the set returned a block at that
            // position.
            Block* block = m_BlockSet.GetBlock(m_vBoundaryPoint[i].x, m_vBoundaryPoint[i].y);
            block->nVariance = variance(m_vBoundaryPoint[i]);
            values[i] = float(block->nVariance);
          }
          RunLocalThresholdJob(values);
          engutil::AlignedFreeByManager(values);
          values = nullptr;
        } else if (!m_stFillParameter.bSkipGlobalThreshold) {
          // One threshold for the level, the mean plus two standard deviations. Variances 10, 20
          // and 30 give mean 20, mean square 466.7, deviation 8.2 and threshold 36. Without points
          // it becomes 0, and the clamp keeps rounding from putting a negative number under the
          // root.
          float n = 0.0f, sum = 0.0f, squares = 0.0f;
          for (const FillPoint& p : m_vBoundaryPoint) {
            Block* block = m_BlockSet.GetBlock(p.x, p.y);
            if (!block) continue;
            block->nVariance = variance(p);
            const float v = float(block->nVariance);
            n += 1.0f, sum += v, squares += v * v;
          }
          const float mean = n > 0.0f ? sum / n : 0.0f, meanSquare = n > 0.0f ? squares / n : 0.0f;
          m_nVarianceThreshold =
              int32_t(std::lrint(mean + 2.0f * std::sqrt(std::max(meanSquare - mean * mean, 0.0f))));
        }
      }

      if (upper) {
        FreeAndClear(m_pBoundaryMap);
        record(FillStage::kBoundaryFast, 0, false);
        PatchMatchByMVFastInBoundary(planes, &m_BlockSet);
      } else {
        // Two separate sets over the boundary points let the random search work on one and the
        // fast search on the other without overwriting each other's offsets. ChooseBoundaryMV then
        // gets both along with the main set.
        first.emplace();
        second.emplace();
        first->CreateBlockSet(planes, width, height, stride, m_pBoundaryMap, maskStride);
        second->CreateBlockSet(planes, width, height, stride, m_pBoundaryMap, maskStride);
        FreeAndClear(m_pBoundaryMap);
        if (boundaryRandom && !cancelled()) {
          // These blocks are new, so the variances stored in the main set's blocks are not in
          // them, and a distance reads the variance from the set it is given.
          UpdateVariance(&*second);
          for (int32_t r = 0; r < 18 && !cancelled(); ++r) {
            record(FillStage::kBoundaryRandom, r, r == 17);
            PatchMatchByRandomInBoundary(planes, &*second, ScanOrderOf(r, parity));
          }
        }
        if (boundaryFast && !cancelled()) {
          record(FillStage::kBoundaryFast, 0, false);
          PatchMatchByMVFastInBoundary(planes, &*first);
          ChooseBoundaryMV(&*first, &*second, &m_BlockSet);
        }
        first->ReleaseBlockSet();
        second->ReleaseBlockSet();
        first.reset();
        second.reset();
      }

      if (upper) {
        FreeAndClear(m_pDilatedSelectedMap);
        m_pDilatedSelectedMap = CopyOf(m_pSelectedMap, uint64_t(m_nStride) * uint64_t(height));
        m_Morphology.Initialize(width, height);
        m_Morphology.Dilate(m_pDilatedSelectedMap, m_nStride, 16);
        // Runs until the settled flag is seen, then completes that round with last set. If round 4
        // settles during its mean shift, round 5 propagates, updates with last true and breaks. No
        // round limit applies, only a cancel, and the flag must be cleared first or round 0 would
        // already be the last.
        if (structureMode == 2) {
          m_bMeanShiftSettled = false;
          for (int32_t r = 0; !cancelled(); ++r) {
            PatchPropagateMV(planes, &m_BlockSet, FILL_SCAN_FORWARD);
            PatchPropagateMV(planes, &m_BlockSet, FILL_SCAN_BACKWARD);
            const bool last = m_bMeanShiftSettled;
            record(FillStage::kPropagate, r, last);
            meanShift(true, last);
            if (last) break;
          }
        } else {
          for (int32_t r = 0; r < 4 && !cancelled(); ++r) {
            PatchPropagateMV(planes, &m_BlockSet, FILL_SCAN_FORWARD);
            PatchPropagateMV(planes, &m_BlockSet, FILL_SCAN_BACKWARD);
            record(FillStage::kPropagate, r, r == 3);
            meanShift(false, r == 3);
          }
        }
      } else {
        int32_t iterations = m_stFillParameter.nPropagateIterations;
        connected = static_cast<uint8_t*>(engutil::AlignedMallocByManager(std::max<uint64_t>(mapBytes, 1)));
        std::memset(connected, 0, size_t(mapBytes));
        const bool connectedCheck = estimator.GetConnectedMap(connected, maskStride);
        // A connected map raises or lowers the round limit, and the early exit below then applies
        // as well.
        if (connectedCheck) iterations = m_stFillParameter.nPropagateIterationsConnected;
        m_bMeanShiftSettled = false;
        for (int32_t r = 0; r < iterations && !cancelled(); ++r) {
          // Tested before the round's propagation, so it describes the state the previous round
          // left. Without a connected map or an unfilled map it stays false and the loop runs to
          // its limit.
          bool filled = false;
          if (connectedCheck && m_pUnfilledMap) {
            filled = true;
            for (int32_t y = 0; y < height && filled; ++y)
              for (int32_t x = 0; x < width; ++x)
                if (connected[y * ms + x] == 255 && m_pUnfilledMap[y * ms + x] == 255) {
                  filled = false;
                  break;
                }
          }
          PatchPropagateMV(planes, &m_BlockSet, FILL_SCAN_FORWARD);
          PatchPropagateMV(planes, &m_BlockSet, FILL_SCAN_BACKWARD);
          record(FillStage::kPropagate, r, false);
          // Last is always false here, because the lowest level still has its random and final
          // matching to come.
          meanShift(guided, false);
          // The ordinary count acts as a minimum. With 4 ordinary and 10 connected iterations, an
          // area found filled in round 1 still runs through round 3, and one first found filled in
          // round 6 stops after round 6.
          if (filled && r >= m_stFillParameter.nPropagateIterations - 1) break;
        }
        FreeAndClear(connected);
      }
    }

    // Propagation sits inside the boundary branch, so with both switches off these four rounds are
    // the matching that precedes the closing steps.
    if (!boundaryRandom && !boundaryFast)
      for (int32_t r = 0; r < 4 && !cancelled(); ++r) {
        record(FillStage::kOpeningRandomMatch, r, r == 3);
        PatchRandomMatch(planes, &m_BlockSet, ScanOrderOf(r, parity));
      }

    if (upper) {
      // What the level filled counts as known for the levels below (also
      // after a cancel: the level keeps what was done).
      record(FillStage::kClosing, 0, true);
      // Writes into the caller's mask, which is how the result reaches the next level. A pixel is
      // cleared where the mask still marks it but the reference mask does not. An exception skips
      // this step and leaves those marks in place.
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
          if (m_pReferenceMask[y * ms + x] == 0 && maskOrigin[y * ms + x] != 0) {
            maskOrigin[y * ms + x] = 0;
            if (m_pExcludedSourceMap) m_pExcludedSourceMap[y * ms + x] = 0;
          }
    } else {
      // Cleared again because propagation may have left it set, which would skip this loop
      // altogether. The rounds end once the offsets settle, or after 100.
      m_bMeanShiftSettled = false;
      for (int32_t r = 0; r < 100 && !m_bMeanShiftSettled && !cancelled(); ++r) {
        record(FillStage::kRandomMatch, r, false);
        PatchRandomMatch(planes, &m_BlockSet, ScanOrderOf(r, parity));
        meanShift(guided, false);
      }
      // These rounds run whether or not the loop above settled, and the last one passes true to
      // the mean shift. With 0 final iterations no call on this level does.
      const int32_t finals = m_stFillParameter.nFinalIterations;
      for (int32_t r = 0; r < finals && !cancelled(); ++r) {
        record(FillStage::kFinalMatch, r, r == finals - 1);
        PatchRandomMatch(planes, &m_BlockSet, ScanOrderOf(r, parity));
        // On the lowest level this condition equals the guided flag, so the queue is ready
        // whenever it is asked for.
        meanShift(structureMode != 0, r == finals - 1);
      }
    }
  } catch (...) {
    cleanUp();
    throw;
  }
  cleanUp();
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
