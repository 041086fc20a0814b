// The patch-based inpainting core of the content-aware fill: one object
// per fill manager, reused for every region. This header holds the class's
// state, its constant tables and worker records, the settings and progress
// operations, the level operations (level geometry, resampling, padding,
// mask regeneration, offsets from offset maps) and what prepares a search
// pass (guide cells, the boundary band and the wavefront ready list).
//
// Level buffers: a level of w x h pixels keeps its planes, hole mask and
// excluded-source map with a border of `pad` pixels on every side, rows of
// align16(w) + 2 pad bytes and align16(h) + 2 pad rows; pixel (x, y) sits at
// (y + pad) stride + x + pad. Offset maps (int16) and the other per-level
// maps share the stride but have h rows and no border. Buffers come from
// the engine's pooled allocator (32-byte aligned); std::bad_alloc when one
// cannot be had.
//
// m_bCancel and the progress stage are atomics: workers poll the flag and
// the fill manager reads the stage from another thread. Everything else is
// set while no run is in progress.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <vector>

#include "engutil/morphology/MorphologyTool.h"
#include "engutil/random/RandomGenerator.h"
#include "photo/fill/BoundaryEvaluator.h"
#include "photo/fill/FillBlockSet.h"
#include "photo/fill/FillInternalParameter.h"
#include "photo/fill/FillPriorityQueue.h"
#include "photo/fill/FillRecords.h"
#include "photo/fill/FillRegionExplorer.h"
#include "photo/fill/RefinementDistance.h"
#include "photo/fill/RefinementTables.h"
#include "photo/fill/RefinementThreadFields.h"
#include "photo/fill/StructureEstimator.h"
#include "photo/fill/VisitedHandler.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"
#include "platform/VxRect.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class MultiScaleRefinement;

// One worker's share of a job; the job that m_nTaskMode names reads the
// fields it needs.
struct RefinementThreadParameter : RefinementThreadFields {
  float* pScratch = nullptr;
};

// The size of every level of a run (level 0 full resolution, the last the
// working level).
struct RefinementLevelSize {
  int32_t nWidth;
  int32_t nHeight;
  int32_t nStride;
};

class MultiScaleRefinement {
 public:
  static constexpr int32_t kVisitedSide = 101;
  static constexpr int32_t kNoLevelLimit = 2147483647;

  MultiScaleRefinement();
  ~MultiScaleRefinement();
  MultiScaleRefinement(const MultiScaleRefinement&) = delete;
  MultiScaleRefinement& operator=(const MultiScaleRefinement&) = delete;

  // ---- settings ----
  void SetFillSeed(int seed) { m_nFillSeed = seed; }
  void SetFillAlgorithm(AmbrelFillAlgorithm algorithm) { m_stFillParameter.nFillAlgorithm = algorithm; }
  void SetFillInternalParameter(FillInternalParameter parameter);
  // From any thread at any time.
  void SetCancelState(bool state);
  void SetThreadPool(PThreadPool* pool);
  // Clamped into 1 ... m_nThreadNumber.
  void SetUsedThreadNumber(int n);
  void GetExecutionTime(int* first, int* second, int* third) const {
    m_Performance.GetExecutionTime(first, second, third);
  }
  // The refinement keeps no protected rectangles: accepted and ignored.
  void SetProtectedRectangle(RECT* rects, int count);
  void ResetProtectedRectangle();
  void SetInitialTime(uint64_t t) { m_nInitialTime = t; }

  // ---- progress ----
  void ResetProgress();
  // One more step inside the current stage, capped at the stage's ceiling.
  void QueryProgress(int& percent);
  void SetFillProgressFinish() { m_nProgressStage.store(0, std::memory_order_relaxed); }

  // ---- level operations ----
  // The levels of a run at `scale` (ceil(ln(1/s)/ln 2) + 1 of them, at most
  // maxLevel + 1 below kNoLevelLimit); the last one (lowWidth, lowHeight).
  static std::vector<RefinementLevelSize> LevelSizes(int32_t width, int32_t height, int32_t lowWidth,
                                                     int32_t lowHeight, int32_t pad, double scale,
                                                     int32_t maxLevel = kNoLevelLimit);
  // Builds the working level from full resolution through the chain of
  // levels into whole padded output buffers (the working stride unused).
  void HierarchicalDownscaleToLow(uint8_t* const image[3], int32_t width, int32_t height, int32_t stride,
                                  const uint8_t* mask, const uint8_t* excluded, uint8_t* const outImage[3],
                                  int32_t lowWidth, int32_t lowHeight, int32_t lowStride, uint8_t* outMask,
                                  uint8_t* outExcluded, int32_t pad, int32_t interpolation, double scale,
                                  int32_t maxLevel);
#include "photo/fill/MultiScaleRefinementLevelOps.inc"

  // ---- level hierarchy (MultiScaleRefinementLevels.cpp) ----
  // Image planes, masks and maps at their padded top-left (level buffers,
  // rows `stride` apart); the working excluded-source map is not read.
  // Descends to the working level, fills it into the working planes and,
  // with `refineUpward`, climbs back and writes the full-resolution result
  // into the image. A cancel ends the descent and the ascent before their
  // next level. The C library's generator is never seeded here.
  void HierarchicalInpaintImage(uint8_t** image, int32_t width, int32_t height, int32_t stride, uint8_t* mask,
                                uint8_t* excluded, uint8_t** lowImage, int32_t lowWidth, int32_t lowHeight,
                                int32_t lowStride, uint8_t* lowMask, uint8_t* lowExcluded, int32_t pad,
                                double scale, FillRegion* region, bool refineUpward);
  void HierarchicalHighToLow(uint8_t** image, int32_t width, int32_t height, int32_t stride, uint8_t* mask,
                             uint8_t* excluded, uint8_t** lowImage, int32_t lowWidth, int32_t lowHeight,
                             int32_t lowStride, uint8_t* lowMask, uint8_t* lowExcluded, int32_t pad, double scale,
                             bool refineUpward);
  void HierarchicalLowToHigh(uint8_t** image, int32_t width, int32_t height, int32_t stride, uint8_t* mask,
                             uint8_t* excluded, uint8_t** lowImage, int32_t lowWidth, int32_t lowHeight,
                             int32_t lowStride, uint8_t* lowMask, uint8_t* lowExcluded, int32_t pad, double scale,
                             bool refineUpward);
#include "photo/fill/MultiScaleRefinementDescent.inc"

  // ---- inpaint and refine passes (MultiScaleRefinementPasses.cpp) ----
  // Planes and mask at the top-left of their border; the caller sets
  // m_nFillPass, m_bPropagateAll, m_pExcludedSourceMap and (pass 1)
  // m_pSelectedMap. The offsets stay in m_BlockSet.
  void FillImage(uint8_t** planes, int32_t width, int32_t height, int32_t stride, uint8_t* mask, int32_t maskStride,
                 int32_t pad);
  void FillImageInpaint(uint8_t** planes, int32_t width, int32_t height, int32_t stride, uint8_t* mask,
                        int32_t maskStride, int32_t pad);
  void FillImageRefine(uint8_t** planes, int32_t width, int32_t height, int32_t stride, uint8_t* mask,
                       int32_t maskStride, int32_t pad);
#include "photo/fill/MultiScaleRefinementPassSteps.inc"
  // What the last pass ran (iterations of each loop, steps taken).
  struct PassCounters {
    int32_t nDegenerate = 0;
    int32_t nBoundaryRandom = 0;
    int32_t nBoundaryFast = 0;
    int32_t nPropagate = 0;
    int32_t nRandom = 0;
    int32_t nFinal = 0;
    int32_t nPlainRandom = 0;
    int32_t nLocalSearch = 0;
    int32_t nBoundaryRefine = 0;
    int32_t nRefine = 0;
    int32_t nMotionSmooth = 0;
    int32_t nBoundarySmooth = 0;
    int32_t nMaskSmooth = 0;
  };
  PassCounters m_PassCount;
  uint32_t m_nFilledLevels = 0;  // bit i: the last descent inpainted level i (i < 32)

  // ---- version-5 members: the region state of its descent (its rules in
  // variants/version5/photo/fill/MultiScaleRefinementHierarchy.cpp) and its ring kernel ----
  // Set by the region entry to (nFillAlgorithm is not 0): the version-5
  // descent then fills its last level only.
  bool m_bCoarseLevelsOnly = false;
  // Bit i: the last descent offered level i to GetCurrSelectedMap (i < 32).
  uint32_t m_nOfferedLevels = 0;
  // The version-5 ring kernel's steps
  // (variants/version5/photo/fill/MultiScaleRefinementInpaintRing.cpp): a candidate's
  // total from its distance and its offset from the block (nothing added to
  // a distance of 0; 49939200 within one pixel; else the distance times
  // the weight of the offset, rounded); the preceding neighbours' motions,
  // each chained once through the hole block it lands on; and the
  // shrinking random search of known pixels.
  uint64_t RingCandidateCost(uint32_t distance, int32_t dx, int32_t dy) const;
  void OfferRingNeighbours(Block* block, BlockSet* set, int32_t x, int32_t y, FillScanOrder order);
  void SearchRingRandom(Block* block, BlockSet* set, int32_t x, int32_t y);
  // ---- end of the version-5 members ----

  // ---- pass preparation ----
  static void UninitializeSubsampleMV(BlockSet* set);
  void InitializeSubsampleMV4x4(BlockSet* set, FillScanOrder order);
  void InitializeSubsampleMV2x2(BlockSet* set, FillScanOrder order);
  // Appends the known pixels that own a block to m_vBoundaryPoint (which
  // must be empty) and marks them in m_pBoundaryMap.
  void InitialMaskBoundaryMap();
  void InitializeAvailablePointQueue(BlockSet* set, FillScanOrder order);
  void InitializeAvailablePointQueueUnfriendlyPosition(BlockSet* set, FillScanOrder order);
  void InitializeAvailablePointQueueBoundaryPosition(BlockSet* set, FillScanOrder order);
  // No lock: while no worker reads, or under m_QueueLock.
  bool AddAvailablePoint(FillPoint point);
  // Frees level 0 ... levels - 1 of the nine level tables, then the tables.
  void UninitializeHierarchicalBuffers(int32_t levels);

  // The worker entry of every parallel job; m_nTaskMode names the job. A
  // worker that throws marks the job failed and wakes every worker of a
  // ready-list job; the starter then throws std::bad_alloc.
  static void* MultiscaleInpaintMultiCore(void* param);
  static constexpr int32_t kTaskUpdateVariance = 1;  // pBlockSet, nJobStart, nJobEnd, nJobStep
  static constexpr int32_t kTaskBoundaryRandom = 2;  // ready list: pBlockSet, nScanOrder
  static constexpr int32_t kTaskFastBoundary = 3;    // pBlockSet, nJobStart, nJobEnd, nJobStep
  static constexpr int32_t kTaskPropagate = 4;       // ready list: pBlockSet, nScanOrder
  static constexpr int32_t kTaskRefreshCost = 5;     // pBlockSet (rows by worker index)
  static constexpr int32_t kTaskRandomMatch = 6;     // ready list: ppImage, pBlockSet, nScanOrder, bJobFlag
  static constexpr int32_t kTaskLocalSearch = 9;     // ppImage, pBlockSet, nJobEnd, pVisited
  static constexpr int32_t kTaskThinAirThreshold = 10;

  // ---- search passes and their worker loops (MultiScaleRefinementSearch.cpp) ----
  // Propagation over the blocks of the dilated selection (job 4).
  void PatchPropagateMV(uint8_t** planes, BlockSet* set, FillScanOrder order, bool subsample);
  // Cost refresh (job 5), then propagation and random search (job 6).
  void PatchRandomMatch(uint8_t** planes, BlockSet* set, FillScanOrder order, bool useThreshold, bool subsample);
  // Random search of the boundary band around the best candidate (job 2);
  // needs m_pExcludedSourceMap.
  void PatchMatchByRandomInBoundary(uint8_t** planes, BlockSet* set, FillScanOrder order);
  // The small-diamond descent of every band point (job 3); std::bad_alloc
  // when a worker's visited map cannot be had.
  void PatchMatchByMVFastInBoundary(uint8_t** planes, BlockSet* set);
  // Variance refresh of the band points (job 1).
  void UpdateVariance(BlockSet* set);
  void UpdateVarianceThreadKernel(BlockSet* set, int32_t start, int32_t end, int32_t step);
  // Local search of the hole pixels in closeness order, runs of equal
  // priority in parallel (job 9); std::bad_alloc when a buffer cannot be had.
  void LocalSearchBestMV(uint8_t** planes, BlockSet* set);
  // After the block at (x, y) finished: hands its successors that became
  // ready to `worker` (the first) or to the ready list.
  void CheckNeighborAvailable(BlockSet* set, int32_t x, int32_t y, FillScanOrder order, int32_t worker);
  void PatchRandomMatchThreadKernel(uint8_t** planes, BlockSet* set, FillScanOrder order, bool useThreshold,
                                    int32_t worker);
  void PatchPropagateMVThreadKernel(BlockSet* set, FillScanOrder order, int32_t worker);
  void PatchMatchByRandomInBoundaryThreadKernel(BlockSet* set, FillScanOrder order, int32_t worker);
  // The next block of a ready-list job for `worker`; false when the job
  // ended for it (all blocks claimed, or the job failed).
  bool TakeReadyBlock(int32_t worker, FillPoint& point);
  // Marks the current job failed and wakes every worker of a ready-list job.
  void FailJob();

  // ---- patch distances (planes at the patches' top-left pixels) ----
  // Masks with rows m_nStride apart, except ...ForRemap (the plane stride).
  // The sums end after the first row above min(bound, 99878400) with
  // 49939200.
  uint32_t GetMaskL2SAD(uint8_t* const target[3], uint8_t* const reference[3], const uint8_t* targetMask,
                        const uint8_t* referenceMask, int32_t planeStride, uint32_t bound) const;
  static uint32_t GetMaskL2SADForRemap(uint8_t* const target[3], uint8_t* const reference[3],
                                       const uint8_t* targetMask, const uint8_t* referenceMask, int32_t planeStride,
                                       uint32_t bound);
  uint32_t GetSrcMaskL2SAD(uint8_t* const target[3], uint8_t* const reference[3], const uint8_t* mask,
                           int32_t planeStride, uint32_t bound) const;
  uint32_t GetRefMaskL2SAD(uint8_t* const target[3], uint8_t* const reference[3], const uint8_t* mask,
                           int32_t planeStride, uint32_t bound) const;
  static uint32_t GetNoMaskL2SAD(uint8_t* const target[3], uint8_t* const reference[3], int32_t planeStride,
                                 uint32_t bound);
  // The mean squared difference over the target's unmasked pixels, 195075
  // when there is none.
  uint32_t GetMaskL2SADNoPanelty(uint8_t* const target[3], uint8_t* const reference[3], const uint8_t* targetMask,
                                 const uint8_t* referenceMask, int32_t planeStride) const;
  uint32_t GetBoundaryPenaltyKernel(uint8_t* const target[3], uint8_t* const source[3], const uint8_t* targetMask,
                                    const uint8_t* sourceMask, int32_t planeStride) const;
  static int32_t GetBlockVariance(uint8_t* const planes[3], const uint8_t* mask, int32_t planeStride,
                                  int32_t maskStride);
  static int32_t GetNoMaskBlockVariance(uint8_t* const planes[3], int32_t planeStride, int32_t unused);
  // The patch cost of candidate (dx, dy) for the block at (x, y).
  uint32_t GetBlockDistance(BlockSet* set, int32_t x, int32_t y, int32_t dx, int32_t dy, BlockSADMethod method,
                            uint32_t bound) const;

  // ---- penalties, block statistics and acceptance ----
  uint32_t GetPropagatePenalty(int32_t x, int32_t y, int32_t dx, int32_t dy, uint32_t distance) const;
  void UpdateBlockSAD(BlockSet* set, int32_t x, int32_t y) const;
  void UpdateBlockVariance(BlockSet* set, int32_t x, int32_t y) const;
  void UpdateBlockVarianceInRefineBoundaryMV(BlockSet* set, int32_t x, int32_t y) const;
  void UpdateVarianceSADThreadKernel(BlockSet* set, int32_t first, int32_t step) const;
  float GetApproximateExpf(float x) const;
  void PrepareAvoidOutOfThinAir();
  void PrepareAvoidOutOfThinAirKernel(const float* variance, int32_t first, int32_t step);
  uint32_t GetBoundaryPenalty(BlockSet* set, int32_t x, int32_t y, int32_t dx, int32_t dy) const;
  void UpdateBoundaryPenalty(int32_t* map, const uint8_t* selection, int32_t width, int32_t height,
                             int32_t mapStride, BlockSet* set) const;
  // 1 when the block took its guide or the candidate was costed, 0 when the
  // candidate was refused unseen.
  int UpdateReferenceBlock(Block* block, BlockSet* set, int32_t x, int32_t y, int32_t dx, int32_t dy,
                           uint32_t extra);
  void PropagateFromNeighbor(Block* block, BlockSet* set, int32_t x, int32_t y, FillPoint neighbor,
                             bool variancePenalty);
  void ChooseBoundaryMV(BlockSet* first, BlockSet* second, BlockSet* target);
  uint8_t* MaskPreprocessing(BlockSet* set, uint8_t* paddedMask, int32_t width, int32_t height, int32_t stride,
                             int32_t pad);
  void SetStructureToBlock(BlockSet* set, const uint8_t* structureMap, int32_t stride);

  // ---- candidate search (RefinementSearch.cpp) ----
  // Draws a random search may spend on candidates that cannot be offered
  // before its iteration, and the search, ends.
  static constexpr int32_t kRandomDrawLimit = 64;
  void AssignRandomVectorPositionControl(Block* block, BlockSet* set, int32_t x, int32_t y);
  // Needs m_pExcludedSourceMap; without it nothing qualifies and the
  // current offset is offered.
  void AssignRandomVector2PositionControl(Block* block, BlockSet* set, int32_t x, int32_t y);
  void Propagate(Block* block, BlockSet* set, int32_t x, int32_t y, FillScanOrder order);
  void PropagateNotWait(Block* block, BlockSet* set, int32_t x, int32_t y, FillScanOrder order,
                        bool variancePenalty);
  void PropagateWait(Block* block, BlockSet* set, int32_t x, int32_t y, FillScanOrder order);
  // The visited map's cell (0, 0) is p - (R, R), R the search range.
  void AssignMVFast(Block* block, BlockSet* set, FillPoint p, FillPoint s, VisitedHandler* visited);
  // std::bad_alloc when its visited map cannot be had.
  void PatchMatchByMVFastInBoundaryKernel(BlockSet* set, int32_t first, int32_t end, int32_t step);
  void LocalPredictSearch(Block* block, BlockSet* set, FillPoint p, FillPoint m, VisitedHandler* visited);
  void BoundaryPredictSearch(Block* block, BlockSet* set, FillPoint p, FillPoint m, VisitedHandler* visited);
  void LocalSearchBestMVKernel(uint8_t* const planes[3], BlockSet* set, int32_t unused, int32_t count,
                               VisitedHandler* visited);
  // Borrows worker 0's visited map; std::bad_alloc before anything changed.
  void RefineLowToHighBoundaryMV(uint8_t* const* unusedPlanes, const uint8_t* mask, int32_t width, int32_t height,
                                 int32_t maskStride, BlockSet* set);
  // The band of the refine pass whose candidates also pay the boundary
  // penalty: m_pBoundaryRegionMap 255 on the hole's outer 8 pixels and on
  // the known band, 0 deeper inside and where no block exists; and
  // m_pBoundaryPenaltyMap, zeroed. Both level-sized (rows m_nStride).
  void PrepareBoundaryPenaltyBand(int32_t width, int32_t height);

  // ---- offset maps and pixel operations (RefinementOffset.cpp) ----
#include "photo/fill/RefinementOffset.inc"

  // ---- pixel synthesis and boundary smoothing (MultiScaleRefinementSynthesis.cpp) ----
  // Planes are the level's three planes at their origin, rows the block
  // set's m_nStride apart; the pass maps have rows m_nStride apart.
  static constexpr int32_t kTaskMeanShift = 7;       // ppImage, bJobFlag2, pBlockSet, nJobStart, nJobStep
  static constexpr int32_t kTaskMotionBoundary = 8;  // ppImage, pBlockSet, nJobStart, nJobStep
#include "photo/fill/MultiScaleRefinementSynthesis.inc"
  // The planes the votes of jobs 7 and 8 read while a job runs (rows the
  // block set's m_nStride apart); null otherwise, the votes then reading
  // the planes they write.
  uint8_t* m_ppVoteSource[3] = {nullptr, nullptr, nullptr};

  // ---- region selection and the low-resolution match (MultiScaleRefinementSelection.cpp) ----
#include "photo/fill/MultiScaleRefinementSelection.inc"

  // ---- settings and run state ----
  int32_t m_nFillSeed = 0;
  FillInternalParameter m_stFillParameter;
  std::atomic<bool> m_bCancel{false};
  std::atomic<int32_t> m_nProgressStage{1};
  int32_t m_nLastProgressStage = 0;
  int32_t m_nProgressTick = 0;
  int32_t m_nFillPass = 0;
  int32_t m_nCurrentLevel = -1;
  int32_t m_nLevelNumber = 0;
  FillRegion* m_pFillRegion = nullptr;
  uint64_t m_nInitialTime = 0;
  PerformanceMeasure m_Performance;
  RECT* m_pProtectedRect = nullptr;
  int32_t m_nProtectedRectNumber = 0;

  // ---- current pass ----
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nStride = 0;
  uint8_t* m_pMask = nullptr;
  uint8_t* m_pPaddedMask = nullptr;
  uint8_t* m_pReferenceMask = nullptr;
  uint8_t* m_pPendingMask = nullptr;
  uint8_t* m_pBoundaryMap = nullptr;
  std::vector<FillPoint> m_vBoundaryPoint;
  bool m_bPropagateAll = false;
  bool m_bMeanShiftSettled = false;
  int32_t m_nVarianceThreshold = 0;
  uint16_t* m_pVarianceThresholdMap = nullptr;
  uint8_t* m_pBoundarySmoothEdgeMap = nullptr;
  uint8_t* m_pExcludedSourceMap = nullptr;
  uint8_t* m_pSelectedMap = nullptr;
  uint8_t* m_pDilatedSelectedMap = nullptr;
  bool m_bInteriorBlockDistance = false;
  bool m_bSkipBlockVariance = false;
  int32_t* m_pBoundaryPenaltyMap = nullptr;
  uint8_t* m_pBoundaryRegionMap = nullptr;
  double m_dTotalDistance = 0.0;
  int32_t m_nDistanceCount = 0;
  BlockSet m_BlockSet;
  std::vector<FillSkinPriorityUnit> m_vSearchUnit;
  // While LocalSearchBestMV runs: the source of each unit's pixel copy
  // (-1 none), applied after each run; null: the kernel copies at once.
  int64_t* m_pSearchCopyFrom = nullptr;
  std::atomic<int64_t> m_nSearchUnitNext{0};
  std::deque<FillPoint> m_qAvailablePoint;
  std::atomic<int64_t> m_nQueueTaken{0};
  std::atomic<int64_t> m_nQueueAdded{0};
  int32_t m_nAvailablePointTotal = 0;
  PSemaphore* m_pQueueSemaphore = nullptr;
  PCritSec m_QueueLock;
  int32_t m_nRandomSeedBase = 0;
  std::atomic<bool> m_bJobFailed{false};  // a worker of the current job threw

  // ---- version-5 patch search (variants/version5/photo/fill/MultiScaleRefinementSearch*.cpp) ----
  // bBoundaryPenalty of version 5's tuning record: the boundary penalties
  // count in the candidate test (version 6 applies them whenever the maps
  // exist).
  bool m_bVersion5BoundaryPenalty = true;
  // ---- end of the version-5 patch search block ----

  // ---- working level ----
  int32_t m_nLowWidth = 0;
  int32_t m_nLowHeight = 0;
  int32_t m_nLowStride = 0;
  uint8_t* m_pStructureMap = nullptr;
  uint8_t* m_pConnectedMap = nullptr;
  int16_t* m_pInitialMVX = nullptr;
  int16_t* m_pInitialMVY = nullptr;

  // ---- pyramid (level 0 full resolution) ----
  uint8_t** m_ppLevelImage[3] = {nullptr, nullptr, nullptr};
  uint8_t** m_ppLevelHoleMask = nullptr;
  uint8_t** m_ppLevelFillMask = nullptr;
  uint8_t** m_ppLevelExcludedSource = nullptr;
  int16_t** m_ppLevelMVX = nullptr;
  int16_t** m_ppLevelMVY = nullptr;
  uint8_t* m_pLevelFilled = nullptr;
  uint8_t* m_pExcludedSourceLevel = nullptr;
  uint8_t* m_pExcludedSourcePrevLevel = nullptr;
  uint8_t* m_pMotionValidLevel = nullptr;
  uint8_t* m_pMotionValidPrevLevel = nullptr;

  // ---- constant tables ----
  float m_fCornerDistance[11][11];
  float m_fDistancePenalty[50][50];
  FillPoint m_ptNeighborOffset[8];
  float m_fExpTable[2000];

  // ---- embedded components ----
  FillRegionExplorer m_RegionExplorer;
  StructureEstimator m_StructureEstimator;
  engutil::MorphologyTool m_Morphology;
  BoundaryEvaluator m_BoundaryEvaluator;
  engutil::RandomGenerator m_RandomGenerator;

  // ---- workers ----
  int32_t m_nThreadNumber = 1;
  int32_t m_nUsedThreadNumber = 1;
  int32_t m_nTaskMode = 0;
  std::unique_ptr<RefinementThreadParameter[]> m_pThreadParameter;
  std::unique_ptr<PThreadControlShell[]> m_pThreadShell;
  PThreadPool* m_pThreadPool = nullptr;
  std::unique_ptr<VisitedHandler[]> m_pVisitedHandler;

 private:
  // Shared by the three seeders: clears the bits no neighbour clears and
  // queues the block when that leaves it ready. `absent` says whether the
  // neighbour at a position counts as not taking part.
  template <typename Absent>
  void SeedBlock(BlockSet* set, int32_t x, int32_t y, FillScanOrder order, Absent&& absent);
  void ClearQueue();
  // The window of a pass map for the patch of (x, y); null stays null.
  refinement::PatchMask MaskWindow(const uint8_t* map, int32_t x, int32_t y) const;
  bool InPass(int32_t x, int32_t y) const { return x >= 0 && x < m_nWidth && y >= 0 && y < m_nHeight; }
  // Whether the block's current source may not serve: excluded in the map,
  // or outside the pass.
  bool CurrentSourceExcluded(const Block* block, int32_t x, int32_t y) const;
  // The block's current total in 32 bits, saturated.
  uint32_t CurrentCost(const Block* block, int32_t x, int32_t y) const;
  // The search steps' helpers.
  enum PropagateVariant { PROPAGATE_ANY, PROPAGATE_PRESENT, PROPAGATE_WAIT };
  void SeedBlockGenerator(engutil::RandomGenerator& generator, int32_t x, int32_t y) const;
  void PropagateInOrder(Block* block, BlockSet* set, int32_t x, int32_t y, FillScanOrder order,
                        PropagateVariant variant, bool variancePenalty);
  // Distance (method 2) plus offset penalty of source s for the block at p.
  uint32_t FastCost(BlockSet* set, FillPoint p, FillPoint s, uint32_t bound) const;
  // Offers the first `offsets` neighbour offsets around the source, from
  // `start`, until a round leaves the offset or `moves` rounds ran; the
  // visited map's cell (0, 0) is start - (half, half).
  void PredictDescent(Block* block, BlockSet* set, FillPoint p, FillPoint start, VisitedHandler* visited,
                      int32_t half, int32_t offsets, int32_t moves);
  // The job runner of the search passes: writes the job into the records of
  // the first `workers` used workers (`fill`(record, i); 0 or more than are
  // used: all of them), runs them, resets the records. A job of one worker
  // runs on this thread.
  template <typename Fill>
  void RunWorkers(int32_t mode, Fill&& fill, int32_t workers = 0);
  // Runs the worker's share of job m_nTaskMode.
  void RunWorkerJob(RefinementThreadParameter& record);
  // A ready-list job over the seeded list: on the workers, or as worker 0
  // on this thread; nothing when the total is 0.
  void RunReadyList(int32_t mode, bool threaded, uint8_t** planes, BlockSet* set, FillScanOrder order,
                    bool flag);
  void OpenQueue();
  void CloseQueue();
#include "photo/fill/MultiScaleRefinementWaveSteps.inc"
  // A job over the band points, worker w taking w, w + used, ...
  void RunOverBand(int32_t mode, BlockSet* set);
  // Jobs 7 and 8: worker i takes rows i, i + n, ... of the planes.
  void RunRowJob(int32_t mode, uint8_t* const planes[3], BlockSet* set, bool flag);
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
