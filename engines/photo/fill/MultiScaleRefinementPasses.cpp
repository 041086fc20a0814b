// The two passes that fill one level, with the rules of a version
// (PassRules): the inpaint pass (from scratch: boundary matching,
// propagation, random iterations, final iterations) and the refine pass
// (local search, boundary offset refinement, random iterations with
// synthesis, seam smoothing at full resolution), and the degenerate fill of
// a level without known pixels to search. Each version's FillImageInpaint
// and FillImageRefine (fill/MultiScaleRefinementPassForms.cpp,
// variants/version5/photo/fill/MultiScaleRefinementInpaint.cpp) run them with its rules.
#include <algorithm>
#include <cstring>

#include "platform/ImagePrimitives.h"

#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementBuffers.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
// Runs the two passes that fill one level. StartPass sets up the planes, blocks and masks for both
// and decides whether there is anything to search; a false result ends the pass. InpaintLevel then
// finds offsets from nothing, starting at the boundary band, and alternates matching with
// synthesis, while RefineLevel improves offsets that the blocks already carry. Both work through
// member maps and flags that the matching and synthesis methods share, so their clean-up must also
// run when an exception passes through. Cancellation is polled between steps and leaves by the
// normal way out.
inline namespace VX_PHOTO_NS {

namespace {

// A local block set over the boundary band, released however the pass ends.
struct LocalBlockSet {
  BlockSet set;
  ~LocalBlockSet() { set.ReleaseBlockSet(); }
};

}  // namespace

// Gives each hole block the colour and offset of a randomly drawn known pixel, for a level where a
// patch search has nothing to work on. The generator starts from m_nFillSeed, so equal input and
// seed give an equal fill.
void MultiScaleRefinement::FillImageDegenerate(uint8_t* const planes[3]) {
  ++m_PassCount.nDegenerate;
  const int32_t w = m_nWidth, h = m_nHeight;
  // The mask is indexed with the level's stride and the planes with the block set's; the two need
  // not be equal.
  const int64_t s = m_nStride, ps = m_BlockSet.m_nStride;
  std::vector<FillPoint> known;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (!m_pMask[y * s + x]) known.push_back(FillPoint{int16_t(x), int16_t(y)});
  engutil::RandomGenerator generator;
  generator.SetRandomSeed(uint32_t(m_nFillSeed));
  const RECT r = m_BlockSet.GetBoundingRect();
  for (int32_t y = int32_t(r.top); y < int32_t(r.bottom); ++y)
    for (int32_t x = int32_t(r.left); x < int32_t(r.right); ++x) {
      Block* block = m_BlockSet.GetBlock(x, y);
      if (!block) continue;
      // Known pixels point to themselves. Without any known pixel the hole blocks do so too and
      // keep their colours, which also keeps the modulo below from dividing by zero.
      if (!m_pMask[y * s + x] || known.empty()) {
        block->SetOffset(0, 0);
        continue;
      }
      const FillPoint k = known[size_t(generator.GetRandomNumber() % uint32_t(known.size()))];
      // Offsets are relative to the block: drawing column 4 for a block at column 10 stores -6.
      block->SetOffset(int16_t(k.x - x), int16_t(k.y - y));
      // Only hole pixels are written and only known ones are read, so a filled pixel never serves
      // as a source for a later one.
      for (int c = 0; c < 3; ++c) planes[c][y * ps + x] = planes[c][k.y * ps + k.x];
    }
}

// Returns true if the caller should go on with its search. False means that there are no blocks or
// that the degenerate fill has already done the work. `planes` receives the inner origins of the
// padded planes in either case.
bool MultiScaleRefinement::StartPass(uint8_t** paddedPlanes, int32_t width, int32_t height, int32_t stride,
                                     uint8_t* mask, int32_t maskStride, int32_t pad, uint8_t* planes[3],
                                     bool degenerateFallback) {
  m_PassCount = PassCounters{};
  m_nWidth = width, m_nHeight = height;
  for (int c = 0; c < 3; ++c) planes[c] = paddedPlanes[c] + int64_t(pad) * stride + pad;
  // The block set takes the mask from its inner origin, whereas MaskPreprocessing below gets the
  // padded buffer together with `pad`.
  m_BlockSet.PropagateBlockSet(planes, width, height, stride, mask + int64_t(pad) * maskStride + pad, maskStride);
  MaskPreprocessing(&m_BlockSet, mask, width, height, maskStride, pad);
  if (m_BlockSet.m_nBlockCount == 0) return false;
  if (!degenerateFallback) return true;
  int64_t excludedCount = 0;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) excludedCount += m_pExcludedSourceMap[int64_t(y) * maskStride + x] != 0;
  const int64_t area = int64_t(width) * height;
  // The search needs at least one pixel outside the blocks and one that is not excluded as a
  // source. On a level of 4 by 4, either 16 blocks or 16 excluded pixels lead to the degenerate
  // fill.
  if (int64_t(m_BlockSet.m_nBlockCount) != area && excludedCount != area) return true;
  FillImageDegenerate(planes);
  return false;
}

// Pass 2, called `working` here, estimates the structure itself, matches the boundary in two ways
// and ends with random rounds. Any other pass takes the structure from m_pStructureMap and relies
// on propagation inside the dilated selection.
void MultiScaleRefinement::InpaintLevel(uint8_t** paddedPlanes, int32_t width, int32_t height, int32_t stride,
                                        uint8_t* mask, int32_t maskStride, int32_t pad, const PassRules& rules) {
  uint8_t* planes[3];
  if (!StartPass(paddedPlanes, width, height, stride, mask, maskStride, pad, planes, rules.bDegenerateFallback))
    return;
  // Points into the caller's mask, so what is cleared through it outlasts the pass.
  uint8_t* const levelMask = mask + int64_t(pad) * maskStride + pad;

  const FillInternalParameter& p = m_stFillParameter;
  auto cancelled = [this] { return m_bCancel.load(std::memory_order_relaxed); };
  // Alternates the scan direction from round to round. With parity 0 the even rounds run forward
  // and the odd ones backward.
  auto order = [&p](int32_t k) { return k % 2 == p.nScanOrderParity ? FILL_SCAN_FORWARD : FILL_SCAN_BACKWARD; };
  const bool working = m_nFillPass == 2;
  const uint64_t maskBytes = uint64_t(height) * uint64_t(maskStride);
  uint8_t* structure = nullptr;
  uint8_t* connected = nullptr;
  // The pass's buffers are freed however it ends.
  auto cleanUp = [&] {
    refinement::FreeAndClear(structure);
    refinement::FreeAndClear(connected);
    refinement::FreeAndClear(m_pBoundaryMap);
    refinement::FreeAndClear(m_pBoundarySmoothEdgeMap);
    refinement::FreeAndClear(m_pPendingMask);
    refinement::FreeAndClear(m_pDilatedSelectedMap);
    refinement::FreeAndClear(m_pPaddedMask);
    m_vBoundaryPoint.clear();
    m_pReferenceMask = nullptr;
  };
  try {
    // Mode 0 never uses the priority queue, mode 1 uses it except in pass 1, and the other modes
    // use it in each pass.
    const bool usePriority = p.nMeanShiftMode != 0 && !(p.nMeanShiftMode == 1 && m_nFillPass == 1);
    FillPriorityQueue queue;
    if (usePriority && !cancelled()) {
      structure = refinement::AllocZeroed<uint8_t>(maskBytes);
      if (working) {
        const uint8_t* constPlanes[3] = {planes[0], planes[1], planes[2]};
        m_StructureEstimator.SetFillInternalParameter(m_stFillParameter);
        m_StructureEstimator.Initialize(constPlanes, width, height, stride, m_pMask, maskStride);
        m_StructureEstimator.GetStructureWithPrediction(structure, maskStride);
        queue.Initialize(&m_BlockSet, m_pMask, maskStride);
      } else {
        ResizeImage(m_pStructureMap, m_nLowWidth, m_nLowHeight, m_nLowStride, structure, width, height, m_nStride,
                    IPPI_INTER_LINEAR);
        queue.Initialize(&m_BlockSet, m_pSelectedMap, maskStride);
      }
      SetStructureToBlock(&m_BlockSet, structure, maskStride);
      // The structure has been handed to the blocks, so the plane is not kept through the long
      // search.
      refinement::FreeAndClear(structure);
      // The pending mask starts as a copy of the reference mask, which must therefore be in place
      // by now.
      m_pPendingMask = refinement::AllocZeroed<uint8_t>(maskBytes);
      std::memcpy(m_pPendingMask, m_pReferenceMask, size_t(maskBytes));
    }
    auto synthesise = [&](bool priority, bool flag) {
      if (priority)
        UpdateByMeanShiftWithPriority(planes, &m_BlockSet, &queue, flag);
      else
        UpdateByMeanShift(planes, &m_BlockSet, flag);
    };
    auto propagateBoth = [&] {
      PatchPropagateMV(planes, &m_BlockSet, FILL_SCAN_FORWARD, false);
      PatchPropagateMV(planes, &m_BlockSet, FILL_SCAN_BACKWARD, false);
    };

    const bool boundaryMatching = p.bBoundaryRandomMatch || p.bBoundaryFastMatch;
    if (boundaryMatching && !cancelled()) {
      m_pBoundaryMap = refinement::AllocZeroed<uint8_t>(uint64_t(height) * uint64_t(m_nStride));
      // InitialMaskBoundaryMap appends to this list and asserts that it is empty; points left in
      // it would be listed twice.
      m_vBoundaryPoint.clear();
      InitialMaskBoundaryMap();
      if (p.bPropagateOption) PrepareAvoidOutOfThinAir();
      if (!working) {
        refinement::FreeAndClear(m_pBoundaryMap);
        ++m_PassCount.nBoundaryFast;
        PatchMatchByMVFastInBoundary(planes, &m_BlockSet);
      } else {
        // The random and the fast search work on separate sets so that neither overwrites the
        // offsets of the other. ChooseBoundaryMV then gets both sets along with the main one.
        LocalBlockSet a, b;
        a.set.CreateBlockSet(planes, width, height, stride, m_pBoundaryMap, maskStride);
        b.set.CreateBlockSet(planes, width, height, stride, m_pBoundaryMap, maskStride);
        refinement::FreeAndClear(m_pBoundaryMap);
        if (p.bBoundaryRandomMatch && !cancelled()) {
          UpdateVariance(&b.set);
          for (int32_t k = 0; k < 18 && !cancelled(); ++k) {
            ++m_PassCount.nBoundaryRandom;
            PatchMatchByRandomInBoundary(planes, &b.set, order(k));
          }
        }
        if (p.bBoundaryFastMatch && !cancelled()) {
          ++m_PassCount.nBoundaryFast;
          PatchMatchByMVFastInBoundary(planes, &a.set);
          ChooseBoundaryMV(&a.set, &b.set, &m_BlockSet);
        }
      }
      if (working) {
        int32_t n = p.nPropagateIteration;
        connected = refinement::AllocZeroed<uint8_t>(maskBytes);
        const bool linked = m_StructureEstimator.GetConnectedMap(connected, maskStride);
        // A connected map allows more rounds, up to the larger limit, because the loop can then
        // stop early once the map is filled.
        if (linked) n = p.nMaxPropagateIteration;
        m_bMeanShiftSettled = false;
        for (int32_t r = 0; r < n && !cancelled(); ++r) {
          // Without a pending mask no pixel waits for the synthesis.
          const bool settled =
              linked && (!m_pPendingMask || IsConnectedMapFilled(connected, m_pPendingMask, width, height, maskStride));
          ++m_PassCount.nPropagate;
          propagateBoth();
          synthesise(usePriority, false);
          // `settled` is taken before the sweep, so the round that first sees the map filled still
          // runs in full. The usual number of rounds is a minimum: with nPropagateIteration 4, a
          // map filled at r = 1 ends the loop after r = 3, and one first seen filled at r = 5 ends
          // it after r = 5.
          if (settled && r >= p.nPropagateIteration - 1) break;
        }
        refinement::FreeAndClear(connected);
      } else {
        const uint64_t selectedBytes = uint64_t(height) * uint64_t(m_nStride);
        m_pDilatedSelectedMap = refinement::AllocZeroed<uint8_t>(selectedBytes);
        if (m_pSelectedMap) std::memcpy(m_pDilatedSelectedMap, m_pSelectedMap, size_t(selectedBytes));
        m_Morphology.Initialize(width, height);
        // The grown selection limits later work: LinkGuideCells skips anchors outside it, and
        // InitializeAvailablePointQueueUnfriendlyPosition counts only blocks inside it.
        m_Morphology.Dilate(m_pDilatedSelectedMap, m_nStride, 16);
        if (p.nMeanShiftMode == 2) {
          // A true value left from earlier synthesis would end the loop in its first round.
          m_bMeanShiftSettled = false;
          while (!cancelled()) {
            ++m_PassCount.nPropagate;
            propagateBoth();
            // Holds the outcome of the previous round. Once that has settled, one more synthesis
            // runs with the flag set, and the loop ends after it.
            const bool settled = m_bMeanShiftSettled;
            UpdateByMeanShiftWithPriority(planes, &m_BlockSet, &queue, settled);
            if (settled) break;
          }
        } else {
          for (int32_t k = 0; k < 4 && !cancelled(); ++k) {
            ++m_PassCount.nPropagate;
            propagateBoth();
            // The flag is set in the last of the four rounds only.
            UpdateByMeanShift(planes, &m_BlockSet, k == 3);
          }
        }
      }
    }
    // Stands in for the whole boundary stage when both kinds of boundary matching are switched
    // off.
    if (!p.bBoundaryFastMatch && !p.bBoundaryRandomMatch)
      for (int32_t k = 0; k < 4 && !cancelled(); ++k) {
        ++m_PassCount.nPlainRandom;
        PatchRandomMatch(planes, &m_BlockSet, order(k), false, false);
      }

    if (!working) {
      // What the synthesis settled counts as known from now on, also as a
      // source.
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
          const int64_t at = int64_t(y) * maskStride + x;
          if (m_pReferenceMask[at] == 0 && levelMask[at]) levelMask[at] = 0, m_pExcludedSourceMap[at] = 0;
        }
    } else {
      m_bMeanShiftSettled = false;
      // Stops as soon as the synthesis reports that it has settled; 100 rounds are the upper bound
      // if it does not.
      for (int32_t k = 0; k < 100 && !m_bMeanShiftSettled && !cancelled(); ++k) {
        ++m_PassCount.nRandom;
        PatchRandomMatch(planes, &m_BlockSet, order(k), false, false);
        synthesise(usePriority, false);
      }
      // With 5 iterations `last` is 4 and the flag is set at k = 4. With 0 it is -1 and no round
      // runs.
      const int32_t last = p.nRandomMatchIteration - 1;
      for (int32_t k = 0; k <= last && !cancelled(); ++k) {
        ++m_PassCount.nFinal;
        PatchRandomMatch(planes, &m_BlockSet, order(k), false, false);
        // In this pass the condition equals usePriority, because the exception for mode 1 concerns
        // pass 1 alone.
        synthesise(p.nMeanShiftMode != 0, k == last);
      }
    }
  } catch (...) {
    cleanUp();
    throw;
  }
  cleanUp();
}

void MultiScaleRefinement::RefineBoundaryOffsets(uint8_t* const planes[3]) {
  ++m_PassCount.nBoundaryRefine;
  const int32_t w = m_nWidth, h = m_nHeight;
  RefineLowToHighBoundaryMV(planes, m_pMask, w, h, m_nStride, &m_BlockSet);
  // Switched on after the boundary offsets are refined and before the penalty band is prepared, so
  // the two steps run with different settings unless the flag was already set.
  m_bInteriorBlockDistance = true;
  PrepareBoundaryPenaltyBand(w, h);
}

// Expects blocks that already carry offsets, as SetBlockSetMV gives them during the climb. The
// random rounds improve them, and pass 4 then smooths the seams.
void MultiScaleRefinement::RefineLevel(uint8_t** paddedPlanes, int32_t width, int32_t height, int32_t stride,
                                       uint8_t* mask, int32_t maskStride, int32_t pad, const PassRules& rules) {
  uint8_t* planes[3];
  if (!StartPass(paddedPlanes, width, height, stride, mask, maskStride, pad, planes, rules.bDegenerateFallback))
    return;

  const FillInternalParameter& p = m_stFillParameter;
  auto cancelled = [this] { return m_bCancel.load(std::memory_order_relaxed); };
  auto order = [&p](int32_t k) { return k % 2 == p.nScanOrderParity ? FILL_SCAN_FORWARD : FILL_SCAN_BACKWARD; };
  auto cleanUp = [&] {
    // These flags are members and would otherwise change how the next pass measures its blocks.
    m_bSkipBlockVariance = false;
    refinement::FreeAndClear(m_pBoundaryRegionMap);
    refinement::FreeAndClear(m_pBoundaryPenaltyMap);
    refinement::FreeAndClear(m_pPaddedMask);
    refinement::FreeAndClear(m_pVarianceThresholdMap);
    m_pReferenceMask = nullptr;
    m_bInteriorBlockDistance = false;
  };
  try {
    if (p.nLocalSearchMode > 0 && !cancelled()) {
      ++m_PassCount.nLocalSearch;
      m_bSkipBlockVariance = true;
      LocalSearchBestMV(planes, &m_BlockSet);
      // The local search alone skips the variance in passes other than 4; pass 4 sets the flag
      // again below for its random rounds.
      m_bSkipBlockVariance = false;
    }
    if (p.bRefineBoundaryMV) RefineBoundaryOffsets(planes);
    m_bInteriorBlockDistance = true;
    if (m_nFillPass == 4) m_bSkipBlockVariance = true;
    for (int32_t k = 0; k < p.nRefineIteration && !cancelled(); ++k) {
      ++m_PassCount.nRefine;
      // The penalty is refreshed before each round because the previous one may have moved the
      // offsets it is computed from.
      if (p.bRefineBoundaryMV)
        UpdateBoundaryPenalty(m_pBoundaryPenaltyMap, m_pBoundaryRegionMap, width, height, m_nStride, &m_BlockSet);
      PatchRandomMatch(planes, &m_BlockSet, order(k), rules.bRefineCostThreshold, false);
      UpdateByMeanShift(planes, &m_BlockSet, k == p.nRefineIteration - 1);
    }
  } catch (...) {
    cleanUp();
    refinement::FreeAndClear(m_pBoundarySmoothEdgeMap);
    throw;
  }
  // Runs before the smoothing, which therefore works with both distance flags off and without a
  // reference mask.
  cleanUp();

  if (m_nFillPass != 4 || cancelled()) return;
  try {
    // The edge map has to exist before the smoothing steps that follow. It is not part of cleanUp,
    // so this stage frees it on both ways out.
    PrepareBoundarySmoothEdgeMap(planes, &m_BlockSet);
    if (p.nBoundarySmoothMode == 1 || p.nBoundarySmoothMode == 2) {
      ++m_PassCount.nMotionSmooth;
      SmoothMotionBoundary(planes, &m_BlockSet);
    } else if (p.nBoundarySmoothMode == 3) {
      ++m_PassCount.nBoundarySmooth;
      SmoothBoundary(planes, &m_BlockSet);
    }
    if (p.bSmoothMaskBoundary && !cancelled()) {
      ++m_PassCount.nMaskSmooth;
      PrepareWeightTable(&m_BlockSet);
      SmoothMaskBoundary(planes, &m_BlockSet);
    }
  } catch (...) {
    refinement::FreeAndClear(m_pBoundarySmoothEdgeMap);
    throw;
  }
  refinement::FreeAndClear(m_pBoundarySmoothEdgeMap);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
