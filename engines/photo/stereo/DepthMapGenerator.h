// The working-size depth map of the 2D-to-3D stereo conversion: the slope,
// geometry and focus cues, the subject detector and the local detail map,
// each run at most once per picture (the subject detection again when its
// two switches change), the subject detection under a time budget that the
// generator's own timer thread counts down every 10 ms, then the weighted
// fusion, closing, slope term, convergence shift and smoothing into
// ImageInfo::smallMap. Larger depth values are nearer.
//
// Threads: the caller runs every operation; SetTimeout may come from any
// thread. The timer thread only reads the time-out (under the lock) and
// pushes the remaining allowance into the subject detector; lock order is
// generator, then detector. Per-pixel steps run on N pool workers, one
// record and one shell each, on disjoint row bands.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engutil/morphology/MorphologyTool.h"
#include "photo/detection/roi/ROIDetector.h"
#include "photo/include/StereoRecords.h"
#include "photo/stereo/DepthCue.h"
#include "photo/stereo/DepthMapGeneratorSimd.h"
#include "photo/stereo/FocusDepthCue.h"
#include "photo/stereo/GeometryDepthCue.h"
#include "photo/image/ImageInfo.h"
#include "photo/stereo/LocalAdjuster.h"
#include "photo/stereo/SlopeDepthCue.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class DepthMapGenerator {
 public:
  // One worker's record; the step fields are rewritten before every step.
  struct ThreadParam {
    int32_t nIndex = 0;
    DepthMapGenerator* pOwner = nullptr;
    int32_t nStride = 0, nRows = 0;                            // steps 1-3
    float fGeometryWeight = 0, fFocusWeight = 0, fSubjectWeight = 0, fLocalWeight = 0;  // step 1
    float fRowBase = 0, fRowStep = 0, fLocalFloor = 0, fGeometryFloor = 0;
    int32_t nLocalOffset = 0;
    const uint8_t* pGeometry = nullptr;
    const uint8_t* pFocus = nullptr;
    const uint8_t* pSubject = nullptr;
    const uint8_t* pLocal = nullptr;
    uint8_t* pDepth = nullptr;                                 // steps 1-3
    int32_t nBandMin = 255, nBandMax = 0;                      // step 2, by the worker
    float fSlopeWeight = 0;                                    // step 2
    const uint8_t* pSlope = nullptr;
    int32_t nShift = 0;                                        // step 3
    int32_t nAvgWidth = 0, nAvgRows = 0, nSrcStride = 0, nDstStride = 0;  // step 4
    const uint8_t* pAvgSrc = nullptr;
    uint8_t* pAvgDst = nullptr;
  };

  // How often each producer ran since construction (for inspection).
  struct ProducerRuns {
    int32_t slope = 0, geometry = 0, focus = 0, subject = 0, local = 0;
  };

  // Starts the timer thread and makes the workers. Throws std::bad_alloc.
  DepthMapGenerator();
  ~DepthMapGenerator();
  DepthMapGenerator(const DepthMapGenerator&) = delete;
  DepthMapGenerator& operator=(const DepthMapGenerator&) = delete;

  void SetParameter(AmbrelParameter parameter);
  void SetBatchInfo(BatchInfo* info);
  void SetThreadPool(PThreadPool* pool);
  // Once per picture; throws std::bad_alloc (every buffer then held or null).
  void Initialize(ImageInfo* info);
  void SetTimeout(int ms);
  int GetTimeout();
  // Runs the pipeline into smallMap of the ImageInfo given to Initialize.
  void GetDepthMap();

  bool IsFullProcess() const;
  bool IsHighQuality() const { return m_subjectResult.bValid; }
  void GetDepthCueBuffer(uint8_t** map, int32_t* width, int32_t* height, DepthCueType cue);
  void GetColorModelDebug(HistogramUnit** list, int32_t* count, ColorModelDebugMode mode);
  void GetSlopeInfo(int32_t** profile, int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t* height);
  void GetFaceDetectionInfo(int& count, TqRect* rects);
  void CalculateCloseParameter();
  void InitialThread();

  static void* RemindTimeout(void* generator);
  static void* DepthMapGeneratorMultiCore(void* record);

  // The pixel steps.
  void FuseDepthCue(uint8_t* depth);
  void PostProcessDepth(uint8_t* depth);
  void EnhanceEdgeDepth(uint8_t* depth);
  void ComputeGradient(uint8_t* plane, uint8_t* gradient, int32_t width, int32_t rows, int32_t stride);
  void Average5x1(const uint8_t* src, uint8_t* dst);
  void AnisotropicSmoothDepthVertical(uint8_t* depth);
  void Average5x5(const uint8_t* src, uint8_t* dst);
  void AnisotropicSmoothDepth(uint8_t* depth);
  void DilateDepthMapUsingOnePixelRightMask(uint8_t* depth, int32_t count);

  // Band of worker `index` of `workers` over n rows: [first, last].
  static void RowBand(int32_t n, int32_t workers, int32_t index, int32_t& first, int32_t& last);
  // Truncation toward zero that saturates to the int32 range (NaN gives 0).
  static int32_t TruncSaturate(float v);
  // The convergence shift for the range [m, M] and ratio r, within -256 ... 256.
  static int32_t LevelShift(int32_t m, int32_t M, float r);

  // The form of the per-pixel rows: the processor's (DepthRowForm) from
  // construction; both give the same maps.
  void SetRowForm(RowForm form) { m_rowForm = form; }
  RowForm GetRowForm() const { return m_rowForm; }

  // Inspection.
  int32_t WorkerCount() const { return m_nThreadCount; }
  int32_t CloseSize() const { return m_nCloseSize; }
  int32_t CurrentStep() const { return m_nStep; }
  bool FaceFound() const { return m_bFaceFound; }
  bool TimerRunning() const { return m_bTimerRunning; }
  ProducerRuns Runs() const { return m_runs; }
  float SlopeWeightUsed() const { return m_fSlopeWeightUsed; }
  ROIDetector& SubjectDetector() { return m_roiDetector; }
  // Tests set producer results and the face flag through it.
  friend struct DepthMapGeneratorProbe;

  // Test hook: the next constructions behave as if the timer thread could
  // not be started.
  static std::atomic<bool> s_failTimerStart;

 private:
  void CountDown();
  bool StatisticsOn() const;
  void RunStep(int32_t step);
  void RunShare(ThreadParam& record);
  void FreeBuffers();

  PThreadControl m_timer;
  ROIDetector m_roiDetector;
  LocalAdjuster m_localAdjuster;
  GeometryDepthCue m_geometryCue;
  SlopeDepthCue m_slopeCue;
  FocusDepthCue m_focusCue;
  uint8_t* m_pGradient = nullptr;
  int16_t* m_pDiffRows = nullptr;
  int16_t* m_pSmoothRows = nullptr;
  int32_t m_nWidth = 0, m_nHeight = 0, m_nStride = 0, m_nRows = 0;
  int32_t m_nSlopeWeight = 0, m_nSubjectWeight = 0, m_nLocalWeight = 0, m_nFocusWeight = 0, m_nGeometryWeight = 0;
  bool m_bSlopeDone = true, m_bGeometryDone = true, m_bFocusDone = true;
  bool m_bLastSubjectCue = true, m_bLastSubjectBlend = true;
  bool m_bSubjectDone = true;
  bool m_bLocalDone = true;
  float m_fConvergenceRatio = 0;
  bool m_bFaceFound = false;
  int32_t m_nCloseSize = 0;
  int16_t* m_pRowSums = nullptr;
  uint8_t* m_pPaddedRows = nullptr;
  uint8_t* m_pSlopeMap = nullptr;
  uint8_t* m_pFocusMap = nullptr;
  uint8_t* m_pSubjectMap = nullptr;
  uint8_t* m_pLocalMap = nullptr;
  uint8_t* m_pGeometryMap = nullptr;
  ImageInfo* m_pImageInfo = nullptr;
  AmbrelParameter m_parameter;
  BatchInfo* m_pBatchInfo = nullptr;
  int32_t m_nTimeout = 60000;
  std::atomic<bool> m_bSubjectFinished{true};
  DepthCueResult m_slopeResult, m_geometryResult, m_focusResult, m_subjectResult, m_localResult;
  engutil::MorphologyTool m_morphology;
  PCritSec m_lock;
  std::atomic<int32_t> m_nStep{0};
  int32_t m_nThreadCount = 0;
  bool m_bTimerRunning = false;
  ProducerRuns m_runs;
  RowForm m_rowForm = DepthRowForm();
  float m_fSlopeWeightUsed = 0;
  std::unique_ptr<ThreadParam[]> m_pThreadParam;
  std::unique_ptr<PThreadControlShell[]> m_pShells;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
