// The grab-cut: refines a trimap of certain and unknown pixels of the
// working picture into a foreground mask by alternating colour-model fits
// (a five-component mixture for each side) and graph cuts, coarse to fine on
// N x N pixel blocks, under a time budget in milliseconds.
//
// Per picture: Initialize, the trimap (SetTrimap, SetForegroundRect), the
// budget, ProcessGrabcut, GetSegmentationResult (255 foreground, 0
// background). While the cut runs the labels are 0 foreground, 1
// background; the matting finish (refinement mode 1) recodes them 255/0.
//
// Threads: one call at a time on the caller's thread, except
// SetTimeConstraintMs, which may come from any thread while ProcessGrabcut
// runs (m_lock guards the budget). The pixel work runs on one worker per
// suggested thread (SegmentationWorkers.h: work items of the engine's pool
// made with the object, or, with kSegmentationDedicatedWorkers, threads of
// its own made by the first Initialize, parked between jobs and closed
// first on destruction); the cut inside ImageGraph.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engutil/morphology/MorphologyTool.h"
#include "engutil/threads/PThreadTool.h"
#include "engutil/core/VariantSettings.h"
#include "engutil/segmentation/ExpTableLookup.h"
#include "engutil/segmentation/GMM.h"
#include "engutil/segmentation/GrabcutModelTables.h"
#include "engutil/segmentation/GrabcutRecords.h"
#include "engutil/segmentation/ImageGraph.h"
#include "engutil/segmentation/SegmentationPicture.h"
#include "engutil/segmentation/SegmentationWorkers.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

class Grabcut {
 public:
  // The smoothness weights of one node, to the nodes up-left, above,
  // up-right and to the right.
  struct EdgeEnergy {
    float fUpLeft;
    float fUp;
    float fUpRight;
    float fRight;
  };

  // No picture yet, no budget, the workers made unless the first Initialize
  // makes them. Throws std::bad_alloc.
  Grabcut();
  ~Grabcut();
  Grabcut(const Grabcut&) = delete;
  Grabcut& operator=(const Grabcut&) = delete;

  // Makes the workers when there are none.
  void InitialThread();
  // 1 (the default): the matting finish (ApplyMatting) ends a run and the
  // result is the mask as it left it; any other value: the labels recoded
  // 255/0.
  void SetRefinementMode(int32_t mode) { m_nRefinementMode = mode; }
  // From any thread; counts from the start of the running call.
  void SetTimeConstraintMs(int ms);
  void SetThreadPool(PThreadPool* pool);
  // Binds the working picture and its float planes and prepares the
  // buffers, models and edge energies; no budget afterwards. Each old buffer
  // is freed (and its pointer nulled) before its successor is taken, so
  // that after std::bad_alloc a new Initialize or the destructor frees
  // nothing twice.
  void Initialize(const SegmentationPicture& picture, GrabcutMode mode);

  // Inclusive corners in either order, clipped to the picture.
  void SetTrimap(int x1, int y1, int x2, int y2, TrimapValue value);
  // Inclusive left, top, right, bottom; nothing unless inside the picture.
  void SetForegroundRect(SegmentationRect rect);
  // The background band: a dilation by N of the non-zero trimap, written
  // into the zero pixels.
  void SetTrimapBoundary();

  void BuildGmmUseHistogram();
  void BuildGmm();
  void SetGMMInitial(GMM* source, signed char foreground);
  void CreateGmmTable();
  void DoExpectationStep();
  void AssignModelRow(float* blue, float* green, float* red, uint8_t* labels, int16_t* components, GMM* foreground,
                      GMM* background);
  void DoMaximizationStep();
  void LearnGmm();

  void ComputeBeta();
  // The node row `row` (a multiple of N); the pointers address its first
  // pixel.
  void ComputeSmoothnessRow(float* blue, float* green, float* red, EdgeEnergy* energy, int row);
  void InitializeGraph();
  // The labels from the last cut; the number of pixels that changed.
  int UpdateSegmentation();
  // One iteration; the changed labels, 0 when the budget ran out.
  int RefineOnce();
  bool ProcessGrabcut(int iterations, bool coarseToFine);
  // The same with the protect weighting on or off (kGrabcutProtectPlane;
  // ignored without it). The protect depth is measured when the run seeds
  // the models and is 0 otherwise, which makes the factor 1. Under
  // kSegmentationReportsFailure false when not initialised or when the cut
  // ran out of memory (the labels then as the last whole iteration left
  // them, in the cut's 0/1 coding).
  bool ProcessGrabcut(int iterations, bool coarseToFine, bool useProtect);
  // Frees the graph's nodes and the planes; the models, workers and tables
  // stay. Nothing is bound afterwards.
  void Uninitialize();
  // Back to the state after Initialize on the same picture without
  // reallocating: labels, trimap, protect plane and models anew, beta and
  // the edge energies at step 1. Nothing before Initialize. Throws
  // std::bad_alloc (the models).
  void Prepare();
  bool HaveTime();
  int GetRemainTime();

  void GetSegmentationResult(uint8_t* out, int width, int height, int stride);

  // Mask refinements, on the caller's thread, allocating nothing.
  void ApplyMatting();
  void RefineSegmentByColorModel();
  void DoFastMedianFilter();
  void RefineSegmentBoundary();

  static void* GrabcutMultiCore(void* record);
  GrabcutThreadParam& WorkerRecord(int32_t i) { return m_workers[i]; }

  using Workers = SegmentationWorkers<GrabcutThreadParam>;
  int32_t m_nTaskCode = GRABCUT_TASK_NONE;
  int32_t m_nThreadCount = 0;  // 0 until the workers are made
  Workers m_workers;
  PThreadPool* m_pThreadPool = nullptr;  // not owned; handed to the graph
  bool m_bModelReady = false;
  uint8_t* m_pImage = nullptr;
  float* m_pfRed = nullptr;
  float* m_pfGreen = nullptr;
  float* m_pfBlue = nullptr;
  uint8_t* m_pMask = nullptr;
  uint8_t* m_pMaskScratch = nullptr;
  TrimapValue* m_pTrimap = nullptr;
  TrimapValue* m_pTrimapScratch = nullptr;
  EdgeEnergy* m_pEdgeEnergy = nullptr;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nStride = 0;
  int32_t m_nAlignedHeight = 0;
  int32_t m_nImageStride = 0;
  // Both set by Initialize (the dedicated workers' form leaves them 0 until then).
  int32_t m_nBlockSize = Workers::kMadeOnFirstInitialize ? 0 : 1;
  int32_t m_nCoarseLevel = Workers::kMadeOnFirstInitialize ? 0 : 3;
  bool m_bCoarseToFine = true;
  GrabcutMode m_mode = GRABCUT_MODE_DEFAULT;
  int32_t m_nRefinementMode = 1;  // the photo engines' parameter default
  GMM* m_pForegroundGmm = nullptr;
  GMM* m_pBackgroundGmm = nullptr;
  ImageGraph m_graph;
  float m_fBeta = 0;
  int32_t m_nGamma = 50;
  int32_t m_nHardWeight = 401;
  ExpTableLookup m_expTable;
  GMMTable* m_pGmmTables = nullptr;  // kGrabcutTableCount tables
  int64_t m_nStartTimeMs = 0;
  int32_t m_nTimeLimitMs = 2147483647;
  PCritSec m_lock;
  MorphologyTool m_morphology;
  // kGrabcutProtectPlane: 255 on definite background and where nothing was
  // labelled, 0 on other labelled pixels; after the gradient bound the
  // distance in pixels from the background region, counted down from 255.
  uint8_t* m_pProtect = nullptr;
  int32_t m_nProtectDepth = 0;  // 255 - the smallest bounded protect value
  bool m_bUseProtect = false;
  // The last finish left the mask recoded 255/0 (kGrabcutRepeatableRun).
  bool m_bMaskRecoded = false;
  // The cut of the running call could not be made (kSegmentationReportsFailure).
  bool m_bCutFailed = false;
  // Iterations begun since construction, for tests of the early stop.
  int64_t m_nIterationsRun = 0;

 private:
  // The parts of a run around its iterations: the start time, the
  // coarse-to-fine flag and the seeding (false when the budget is spent
  // before or after it); the finish and the hole filling (false, with
  // nothing done, when it is spent; false, the holes not filled and the cut
  // failed, when the fill's buffers cannot be had).
  bool BeginRun(bool coarseToFine);
  bool FinishRun();
  // Steps 4a to 4e of a run: the changed labels; `outOfTime` set when a
  // budget test failed (nothing further done then).
  int RunIteration(bool& outOfTime);
  // Runs m_nTaskCode = task on every worker (SegmentationWorkers::Run).
  void RunTask(int32_t task);
  void RunWorker(GrabcutThreadParam& param);
  // Initialize before beta and the workers: the model tables, the sizes,
  // the planes, the morphology tool, new models and the level counters.
  void InitializeBuffers(const SegmentationPicture& picture, GrabcutMode mode);
  // The planes' start values, new models and the level counters.
  void ResetLabelsAndModels();
  void AssignComponentRows();
  void ReleaseBuffers();
  void ReleaseTables();
  // The colour decision of one pixel: 255 when the background density is
  // below the foreground's, else 0.
  uint8_t ColourDecision(int x, int y) const;
  // Boundary re-decision on the labels copied into the scratch mask.
  void RedecideBoundary();
  // The source-cost factor of unknown pixel p: 1 without protect weighting
  // or with a depth too small to grade (g = 0), else 0.7 ... 1.
  float ProtectFactor(size_t p) const;
  // The gradient bound of the protect plane and the depth it leaves; false,
  // nothing measured, when the gradient's buffers cannot be had.
  bool MeasureProtectDepth();
  // A recoded mask back to the cut's labels (255 -> 0, 0 -> 1).
  void RestoreCutLabels();
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
