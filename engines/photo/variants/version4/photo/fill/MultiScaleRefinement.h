// The version-4 engine's patch search and refinement of the content-aware
// fill: one object per fill manager, reused for every region of a fill.
// This header is the version-4 form of the whole class; Ambrel4 compiles the
// shared operations against it. Members keep the shared class's names where
// they play the same role; the comments give the version-4 meaning. It
// differs from the shared class in its level fill, pyramid and wave passes
// and in its members; the declarations of the shared method files it
// compiles are the shared fragments (photo/fill/MultiScaleRefinement*.inc,
// RefinementOffset.inc), the worker record's common fields
// RefinementThreadFields.
//
// Level buffers are the fill's padded layout (pad 16 on every side, rows of
// align16(w) + 32 bytes); a map's origin is the address of the level's pixel
// (0, 0) inside it. Buffers come from the engine's memory manager (32-byte
// aligned) and are null when not held; a failed allocation throws
// std::bad_alloc.
//
// m_bCancel is written from any thread and polled between regions, stages
// and iterations and by the workers; the progress stage is read from the
// fill manager's thread. Everything else is set while no run is in
// progress.
#pragma once

#include <atomic>
#include <cstdint>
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

// The size of every level of a run (level 0 full resolution, the last the
// working level).
struct RefinementLevelSize {
  int32_t nWidth;
  int32_t nHeight;
  int32_t nStride;
};

// One worker's share of a job: the worker's index and owner, then the job's
// arguments, which the job m_nTaskMode names reads. Job fields start zero or
// null, the hand-off point (-1, -1). The level fill's job 10 reads rows
// nJobStart, nJobStart + nJobStep, ... and the boundary variances pValues.
struct RefinementThreadParameter : RefinementThreadFields {
  const float* pValues = nullptr;
  int64_t nJobValue64 = 0;
};

class MultiScaleRefinement {
 public:
  using ThreadParameter = RefinementThreadParameter;

  static constexpr int32_t kVisitedSide = 101;
  // What m_nFillPass says runs.
  static constexpr int32_t kLevelNone = 0;       // no level running
  static constexpr int32_t kLevelUpper = 1;      // an upper level: its selected part of the hole
  static constexpr int32_t kLevelLowest = 2;     // the lowest level: the whole remaining hole
  static constexpr int32_t kLevelAscent = 3;     // an intermediate level on the way back up
  static constexpr int32_t kLevelFullRefine = 4; // the full-resolution refinement
  static constexpr int32_t kTaskThinAirThreshold = 10;

  // std::bad_alloc when a record array or a visited map cannot be had.
  MultiScaleRefinement();
  ~MultiScaleRefinement();
  MultiScaleRefinement(const MultiScaleRefinement&) = delete;
  MultiScaleRefinement& operator=(const MultiScaleRefinement&) = delete;

  // ---- settings ----
  void SetFillSeed(int seed) { m_nFillSeed = seed; }
  void SetFillAlgorithm(AmbrelFillAlgorithm algorithm) { m_stFillParameter.eFillAlgorithm = int32_t(algorithm); }
  void SetFillInternalParameter(FillInternalParameter parameter);
  void SetThreadPool(PThreadPool* pool);
  void GetExecutionTime(int* first, int* second, int* third) const {
    m_Performance.GetExecutionTime(first, second, third);
  }
  // From any thread at any time: the refinement's own flag only (not the
  // evaluator's).
  void CancelFillProcess() { m_bCancel.store(1, std::memory_order_relaxed); }
  void ResetCancelState() { m_bCancel.store(0, std::memory_order_relaxed); }
  bool IsCancelled() const { return m_bCancel.load(std::memory_order_relaxed) != 0; }

  // ---- progress ----
  void ResetProgress();
  void QueryProgress(int& percent);

  // ---- the region driver, the pyramid and the level fill ----
  void HierarchicalInpaintImage(uint8_t** image, int32_t width, int32_t height, int32_t stride, uint8_t* mask,
                                uint8_t* allHole, uint8_t** lowImage, int32_t lowWidth, int32_t lowHeight,
                                int32_t lowStride, uint8_t* lowMask, uint8_t* lowAllHole, int32_t pad, double scale,
                                FillRegion* region, bool refineUpward);
  void HierarchicalHighToLow(uint8_t** image, int32_t width, int32_t height, int32_t stride, uint8_t* mask,
                             uint8_t* allHole, uint8_t** lowImage, int32_t lowWidth, int32_t lowHeight,
                             int32_t lowStride, uint8_t* lowMask, uint8_t* lowAllHole, int32_t pad, double scale,
                             bool refineUpward);
  void HierarchicalLowToHigh(uint8_t** image, int32_t width, int32_t height, int32_t stride, uint8_t* mask,
                             uint8_t* allHole, uint8_t** lowImage, int32_t lowWidth, int32_t lowHeight,
                             int32_t lowStride, uint8_t* lowMask, uint8_t* lowAllHole, int32_t pad, double scale,
                             bool refineUpward);
  void FillImage(uint8_t** planes, int32_t width, int32_t height, int32_t stride, uint8_t* mask, int32_t maskStride,
                 int32_t pad);
  void FillImageInpaint(uint8_t** planes, int32_t width, int32_t height, int32_t stride, uint8_t* mask,
                        int32_t maskStride, int32_t pad);
  void FillImageRefine(uint8_t** planes, int32_t width, int32_t height, int32_t stride, uint8_t* mask,
                       int32_t maskStride, int32_t pad);
  void UninitializeHierarchicalBuffers(int32_t levels);

  // ---- patch search ----
  // The distance between the 16 x 16 target window around (x, y) and the
  // candidate window around (x + dx, y + dy), by `method`; a threshold of 0
  // answers kNoMatchCost unread. (x, y) must own a block of the set when a
  // variance term is computed.
  uint32_t GetBlockDistance(BlockSet* set, int32_t x, int32_t y, int32_t dx, int32_t dy, BlockSADMethod method,
                            uint32_t threshold) const;
  // The small-diamond descent of the block at `position` from `prediction`
  // inside the (2R + 1)^2 handler centred on the position (R the search
  // range); the best source found is offered to UpdateReferenceBlock.
  void AssignMVFast(Block* block, BlockSet* set, FillPoint position, FillPoint prediction, VisitedHandler* visited);
  int UpdateReferenceBlock(Block* block, BlockSet* set, int32_t x, int32_t y, int32_t dx, int32_t dy,
                           uint32_t extra);
  void PatchPropagateMV(uint8_t** planes, BlockSet* set, FillScanOrder order);
  void PatchRandomMatch(uint8_t** planes, BlockSet* set, FillScanOrder order);
  void UpdateVariance(BlockSet* set);
  void SetStructureToBlock(BlockSet* set, const uint8_t* structureMap, int32_t stride);
  // The worker entry of every parallel job; m_nTaskMode names the job.
  static void* MultiscaleInpaintMultiCore(void* param);

  // ==== version 4's level fill and pyramid (MultiScaleRefinementFillPass.cpp,
  // MultiScaleRefinementPyramid.cpp) ====
  // The pyramid builder with version 4's layout (RefinementPyramid.h):
  // inputs and outputs at their padded top-left, the outputs in the level
  // layout of (lowWidth, lowHeight); lowStride is not read; maxLevel
  // refinement::kPyramidNoLevelLimit for no limit.
  void HierarchicalDownscaleToLow(uint8_t* const image[3], int32_t width, int32_t height, int32_t stride,
                                  const uint8_t* mask, const uint8_t* allHole, uint8_t* const outImage[3],
                                  int32_t lowWidth, int32_t lowHeight, int32_t lowStride, uint8_t* outMask,
                                  uint8_t* outAllHole, int32_t pad, int32_t interpolation, double scale,
                                  int32_t maxLevel);
  // The level's maps from its padded mask (top-left; height + 2 pad rows of
  // `stride`): the mask's frame set to 255, m_pMask at its origin, the
  // target-exclude map (m_pFrameMapBuffer: the same frame, inside 0 or in
  // level mode the hole) at its origin, m_nStride, and every block's depth
  // into the hole (the complement of the boundary ramp falling by 1 a pixel).
  // Answers m_pReferenceMask.
  uint8_t* MaskPreprocessing(BlockSet* set, uint8_t* paddedMask, int32_t width, int32_t height, int32_t stride,
                             int32_t pad);
  // Dilates a mask of width x height in place by a square of radius 8.
  void GenerateNeedMaskInfoBuffer(uint8_t* mask, int32_t width, int32_t height, int32_t stride);
  // What the level fill runs, told to a recorder (tests): the stage, its
  // iteration and whether the call closes its loop.
  enum class FillStage : int32_t {
    kStructureEstimate,    // the level's own structure estimate (lowest level)
    kStructureFromLow,     // the low-resolution structure resized (upper level)
    kPriorityQueue,        // the priority queue initialised
    kBoundaryRandom,       // a boundary random-search iteration
    kBoundaryFast,         // the boundary descent (and the choice at the lowest level)
    kPropagate,            // a propagation iteration (both scan orders and the update)
    kOpeningRandomMatch,   // a random-match iteration without boundary stage
    kRandomMatch,          // a lowest-level random-match iteration until converged
    kFinalMatch,           // a final random-match iteration
    kClosing,              // an upper level's filled pixels cleared from the masks
  };
  using FillStageRecorder = void (*)(void* context, FillStage stage, int32_t iteration, bool last);
  void SetFillStageRecorder(FillStageRecorder recorder, void* context) {
    m_pStageRecorder = recorder;
    m_pStageContext = context;
  }
  // Job 10's local variance thresholds for the boundary points' variances
  // (`values` in m_vBoundaryPoint order) into m_pVarianceThresholdMap, on
  // every worker (worker k the rows top + k, top + k + n, ...).
  void RunLocalThresholdJob(const float* values);
  FillStageRecorder m_pStageRecorder = nullptr;
  void* m_pStageContext = nullptr;
  // The shared level operations, the region selection, the descent and the
  // refine pass, compiled for version 4 (as the later versions' class has
  // them; the descent's version differences in DescentRules).
  static std::vector<RefinementLevelSize> LevelSizes(int32_t width, int32_t height, int32_t lowWidth,
                                                     int32_t lowHeight, int32_t pad, double scale,
                                                     int32_t maxLevel = kNoLevelLimit);
#include "photo/fill/MultiScaleRefinementLevelOps.inc"
#include "photo/fill/MultiScaleRefinementDescent.inc"
#include "photo/fill/MultiScaleRefinementSelection.inc"
#include "photo/fill/MultiScaleRefinementPassSteps.inc"
  bool m_bCoarseLevelsOnly = false;   // field 31 of the region: no upper level is filled
  uint32_t m_nFilledLevels = 0;       // bit i: the last descent filled level i (i < 32)
  uint32_t m_nOfferedLevels = 0;      // bit i: the last descent offered level i to the selection
  StructureEstimator m_StructureEstimator;
  FillRegionExplorer m_RegionExplorer;
  // ==== end of version 4's level fill and pyramid ====

  // ---- state, in the order of the version-4 class ----
  int32_t m_nFillSeed = 0;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nStride = 0;                   // row stride of the level's maps
  uint8_t* m_pFrameMapBuffer = nullptr;    // owned buffer behind m_pReferenceMask (pad rows above and below)
  uint8_t* m_pMask = nullptr;              // hole map: 255 in the hole and the frame around the picture
  uint8_t* m_pReferenceMask = nullptr;     // target-exclude map: 255 on the frame (level mode: also the hole)
  bool m_bPropagateAll = false;            // level mode: the level fill runs, else the refinement pass
  uint8_t* m_pBoundaryMap = nullptr;       // boundary blocks of the level
  uint8_t* m_pStructureMap = nullptr;      // structure map of the low-resolution picture
  uint8_t* m_pConnectedMap = nullptr;      // its connected-structure map
  uint8_t* m_pUnfilledMap = nullptr;       // 255 on a pixel still unfilled (structure guidance)
  bool m_bMeanShiftSettled = false;        // the level has converged
  std::atomic<uint8_t> m_bCancel{0};
  std::atomic<int32_t> m_nProgressStage{1};
  int32_t m_nLastProgressStage = 0;
  int32_t m_nProgressTick = 0;
  int32_t m_nVarianceThreshold = 0;        // boundary variance threshold
  uint16_t* m_pVarianceThresholdMap = nullptr;  // per-pixel local variance thresholds
  int32_t m_nLowWidth = 0;
  int32_t m_nLowHeight = 0;
  int32_t m_nLowStride = 0;
  uint8_t* m_pExcludedSourceMap = nullptr;  // every hole of the picture at the level: no source centre there
  BlockSet m_BlockSet;
  engutil::MorphologyTool m_Morphology;
  FillInternalParameter m_stFillParameter;
  BoundaryEvaluator m_BoundaryEvaluator;
  int32_t m_nFillPass = kLevelNone;        // the level kind (kLevel...)
  // The pyramid's buffers: two padded all-hole maps and two offset-valid
  // maps of the current and the previous level; per level the three planes,
  // two level masks, a copy of the all-hole map and the offset maps; the
  // level's selected map and its dilation; one done byte per level.
  uint8_t* m_pExcludedSourceLevel = nullptr;
  uint8_t* m_pExcludedSourcePrevLevel = nullptr;
  uint8_t* m_pMotionValidLevel = nullptr;
  uint8_t* m_pMotionValidPrevLevel = nullptr;
  uint8_t** m_ppLevelImage[3] = {nullptr, nullptr, nullptr};
  uint8_t** m_ppLevelHoleMask = nullptr;
  uint8_t** m_ppLevelFillMask = nullptr;
  uint8_t** m_ppLevelExcludedSource = nullptr;
  int16_t** m_ppLevelMVX = nullptr;
  int16_t** m_ppLevelMVY = nullptr;
  uint8_t* m_pSelectedMap = nullptr;
  uint8_t* m_pDilatedSelectedMap = nullptr;
  uint8_t* m_pLevelFilled = nullptr;
  float m_fCornerDistance[11][11];         // distances of the offsets -11 ... -1
  float m_fDistancePenalty[50][50];        // offset penalty weights, [|dy|][|dx|] clamped to 49
  FillPoint m_ptNeighborOffset[8];
  int32_t m_nCurrentLevel = -1;
  int32_t m_nLevelNumber = 0;
  PerformanceMeasure m_Performance;
  bool m_bInteriorBlockDistance = false;   // the inner-block fast paths of GetBlockDistance
  int32_t m_nTaskMode = 0;                 // the job the workers run next
  int32_t m_nThreadNumber = 1;
  int32_t m_nUsedThreadNumber = 1;
  std::unique_ptr<RefinementThreadParameter[]> m_pThreadParameter;
  std::unique_ptr<PThreadControlShell[]> m_pThreadShell;
  PThreadPool* m_pThreadPool = nullptr;
  std::unique_ptr<VisitedHandler[]> m_pVisitedHandler;
  uint8_t* m_pCandidateCheckMap = nullptr;  // 0 where a candidate window holds no hole pixel and fits the picture
  float m_fExpTable[2000];
  std::vector<FillPoint> m_vBoundaryPoint;
  engutil::RandomGenerator m_RandomGenerator;
  // The shared ready list of the wave passes and its lock.
  std::deque<FillPoint> m_qAvailablePoint;
  PCritSec m_QueueLock;
  std::atomic<int64_t> m_nQueueTaken{0};
  std::atomic<int64_t> m_nQueueAdded{0};
  int32_t m_nAvailablePointTotal = 0;
  PSemaphore* m_pQueueSemaphore = nullptr;
  bool m_bSkipBlockVariance = false;       // GetBlockDistance adds no variance term
  int16_t* m_pInitialMVX = nullptr;        // offsets of the low-resolution block match
  int16_t* m_pInitialMVY = nullptr;
  FillRegion* m_pFillRegion = nullptr;     // the region being filled

  // ==== the shared patch search and level operations compiled for version 4 ====
  // Members that the shared operations (the candidate test, the wave
  // passes, the worker entry and its jobs, pixel synthesis, the level
  // operations) use and that the version-4 class above does not list; each
  // has the meaning the later versions' class gives it.
  static constexpr int32_t kNoLevelLimit = 2147483647;
  static constexpr int32_t kTaskUpdateVariance = 1;  // pBlockSet, nJobStart, nJobEnd, nJobStep
  static constexpr int32_t kTaskBoundaryRandom = 2;  // ready list: pBlockSet, nScanOrder
  static constexpr int32_t kTaskFastBoundary = 3;    // pBlockSet, nJobStart, nJobEnd, nJobStep
  static constexpr int32_t kTaskPropagate = 4;       // ready list: pBlockSet, nScanOrder
  static constexpr int32_t kTaskRefreshCost = 5;     // pBlockSet (rows by worker index)
  static constexpr int32_t kTaskRandomMatch = 6;     // ready list: ppImage, pBlockSet, nScanOrder, bJobFlag
  static constexpr int32_t kTaskMeanShift = 7;       // ppImage, bJobFlag2, pBlockSet, nJobStart, nJobStep
  static constexpr int32_t kTaskMotionBoundary = 8;  // ppImage, pBlockSet, nJobStart, nJobStep
  static constexpr int32_t kTaskLocalSearch = 9;     // ppImage, pBlockSet, nJobEnd, pVisited
  static constexpr int32_t kRandomDrawLimit = 64;

  // The wave passes with their switches: the threshold switch and the
  // (ignored) sub-sampling of the later versions' forms.
  void PatchPropagateMV(uint8_t** planes, BlockSet* set, FillScanOrder order, bool subsample);
  void PatchRandomMatch(uint8_t** planes, BlockSet* set, FillScanOrder order, bool useThreshold, bool subsample);
  void PatchMatchByRandomInBoundary(uint8_t** planes, BlockSet* set, FillScanOrder order);
  void PatchMatchByMVFastInBoundary(uint8_t** planes, BlockSet* set);
  void UpdateVarianceThreadKernel(BlockSet* set, int32_t start, int32_t end, int32_t step);
  void LocalSearchBestMV(uint8_t** planes, BlockSet* set);
  void CheckNeighborAvailable(BlockSet* set, int32_t x, int32_t y, FillScanOrder order, int32_t worker);
  void PatchRandomMatchThreadKernel(uint8_t** planes, BlockSet* set, FillScanOrder order, bool useThreshold,
                                    int32_t worker);
  void PatchPropagateMVThreadKernel(BlockSet* set, FillScanOrder order, int32_t worker);
  void PatchMatchByRandomInBoundaryThreadKernel(BlockSet* set, FillScanOrder order, int32_t worker);
  bool TakeReadyBlock(int32_t worker, FillPoint& point);
  void FailJob();
  // The ring kernel of the boundary random search.
  uint64_t RingCandidateCost(uint32_t distance, int32_t dx, int32_t dy) const;
  void OfferRingNeighbours(Block* block, BlockSet* set, int32_t x, int32_t y, FillScanOrder order);
  void SearchRingRandom(Block* block, BlockSet* set, int32_t x, int32_t y);
  // Pass preparation.
  void InitialMaskBoundaryMap();
  void InitializeAvailablePointQueue(BlockSet* set, FillScanOrder order);
  void InitializeAvailablePointQueueUnfriendlyPosition(BlockSet* set, FillScanOrder order);
  void InitializeAvailablePointQueueBoundaryPosition(BlockSet* set, FillScanOrder order);
  bool AddAvailablePoint(FillPoint point);
  // Patch statistics, penalties and acceptance.
  uint32_t GetBoundaryPenaltyKernel(uint8_t* const target[3], uint8_t* const source[3], const uint8_t* targetMask,
                                    const uint8_t* sourceMask, int32_t planeStride) const;
  static uint32_t GetMaskL2SADForRemap(uint8_t* const target[3], uint8_t* const reference[3],
                                       const uint8_t* targetMask, const uint8_t* referenceMask, int32_t planeStride,
                                       uint32_t bound);
  static int32_t GetBlockVariance(uint8_t* const planes[3], const uint8_t* mask, int32_t planeStride,
                                  int32_t maskStride);
  static int32_t GetNoMaskBlockVariance(uint8_t* const planes[3], int32_t planeStride, int32_t unused);
  uint32_t GetPropagatePenalty(int32_t x, int32_t y, int32_t dx, int32_t dy, uint32_t distance) const;
  void UpdateBlockVariance(BlockSet* set, int32_t x, int32_t y) const;
  void UpdateBlockVarianceInRefineBoundaryMV(BlockSet* set, int32_t x, int32_t y) const;
  void UpdateVarianceSADThreadKernel(BlockSet* set, int32_t first, int32_t step) const;
  float GetApproximateExpf(float x) const;
  void PrepareAvoidOutOfThinAir();
  void PrepareAvoidOutOfThinAirKernel(const float* variance, int32_t first, int32_t step);
  uint32_t GetBoundaryPenalty(BlockSet* set, int32_t x, int32_t y, int32_t dx, int32_t dy) const;
  void UpdateBoundaryPenalty(int32_t* map, const uint8_t* selection, int32_t width, int32_t height,
                             int32_t mapStride, BlockSet* set) const;
  void PropagateFromNeighbor(Block* block, BlockSet* set, int32_t x, int32_t y, FillPoint neighbor,
                             bool variancePenalty);
  void ChooseBoundaryMV(BlockSet* first, BlockSet* second, BlockSet* target);
  // Candidate search.
  void AssignRandomVectorPositionControl(Block* block, BlockSet* set, int32_t x, int32_t y);
  void AssignRandomVector2PositionControl(Block* block, BlockSet* set, int32_t x, int32_t y);
  void Propagate(Block* block, BlockSet* set, int32_t x, int32_t y, FillScanOrder order);
  void PropagateNotWait(Block* block, BlockSet* set, int32_t x, int32_t y, FillScanOrder order,
                        bool variancePenalty);
  void PropagateWait(Block* block, BlockSet* set, int32_t x, int32_t y, FillScanOrder order);
  void PatchMatchByMVFastInBoundaryKernel(BlockSet* set, int32_t first, int32_t end, int32_t step);
  void LocalPredictSearch(Block* block, BlockSet* set, FillPoint p, FillPoint m, VisitedHandler* visited);
  void BoundaryPredictSearch(Block* block, BlockSet* set, FillPoint p, FillPoint m, VisitedHandler* visited);
  void LocalSearchBestMVKernel(uint8_t* const planes[3], BlockSet* set, int32_t unused, int32_t count,
                               VisitedHandler* visited);
  void RefineLowToHighBoundaryMV(uint8_t* const* unusedPlanes, const uint8_t* mask, int32_t width, int32_t height,
                                 int32_t maskStride, BlockSet* set);
  // The band of the refine pass whose candidates also pay the boundary
  // penalty: m_pBoundaryRegionMap 255 on the hole's outer 8 pixels and on
  // the known band, 0 deeper inside and where no block exists; and
  // m_pBoundaryPenaltyMap, zeroed. Both level-sized (rows m_nStride).
  void PrepareBoundaryPenaltyBand(int32_t width, int32_t height);
  // Pixel synthesis and boundary smoothing.
#include "photo/fill/MultiScaleRefinementSynthesis.inc"
  // Offset maps and pixel operations.
#include "photo/fill/RefinementOffset.inc"
  bool InPass(int32_t x, int32_t y) const { return x >= 0 && x < m_nWidth && y >= 0 && y < m_nHeight; }
  bool CurrentSourceExcluded(const Block* block, int32_t x, int32_t y) const;
  uint32_t CurrentCost(const Block* block, int32_t x, int32_t y) const;
  refinement::PatchMask MaskWindow(const uint8_t* map, int32_t x, int32_t y) const;
  enum PropagateVariant { PROPAGATE_ANY, PROPAGATE_PRESENT, PROPAGATE_WAIT };
  void SeedBlockGenerator(engutil::RandomGenerator& generator, int32_t x, int32_t y) const;
  void PropagateInOrder(Block* block, BlockSet* set, int32_t x, int32_t y, FillScanOrder order,
                        PropagateVariant variant, bool variancePenalty);
  void PredictDescent(Block* block, BlockSet* set, FillPoint p, FillPoint start, VisitedHandler* visited,
                      int32_t half, int32_t offsets, int32_t moves);
  template <typename Absent>
  void SeedBlock(BlockSet* set, int32_t x, int32_t y, FillScanOrder order, Absent&& absent);
  void ClearQueue();
  // Writes the job into the records of the first `workers` used workers (0
  // or more than are used: all), runs them (one: on this thread), resets
  // the records.
  template <typename Fill>
  void RunWorkers(int32_t mode, Fill&& fill, int32_t workers = 0);
  void RunWorkerJob(RefinementThreadParameter& record);
  void RunReadyList(int32_t mode, bool threaded, uint8_t** planes, BlockSet* set, FillScanOrder order,
                    bool flag);
  void OpenQueue();
  void CloseQueue();
#include "photo/fill/MultiScaleRefinementWaveSteps.inc"
  void RunOverBand(int32_t mode, BlockSet* set);
  void RunRowJob(int32_t mode, uint8_t* const planes[3], BlockSet* set, bool flag);

  // State of the shared operations.
  bool m_bVersion5BoundaryPenalty = true;  // bBoundaryPenalty of the tuning record
  uint8_t* m_pPaddedMask = nullptr;
  uint8_t* m_pPendingMask = nullptr;
  uint8_t* m_pBoundarySmoothEdgeMap = nullptr;
  int32_t* m_pBoundaryPenaltyMap = nullptr;
  uint8_t* m_pBoundaryRegionMap = nullptr;
  double m_dTotalDistance = 0.0;
  int32_t m_nDistanceCount = 0;
  std::vector<FillSkinPriorityUnit> m_vSearchUnit;
  int64_t* m_pSearchCopyFrom = nullptr;
  std::atomic<int64_t> m_nSearchUnitNext{0};
  int32_t m_nRandomSeedBase = 0;
  std::atomic<bool> m_bJobFailed{false};
  uint8_t* m_ppVoteSource[3] = {nullptr, nullptr, nullptr};
  // ==== end of the shared patch search and level operations ====
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
