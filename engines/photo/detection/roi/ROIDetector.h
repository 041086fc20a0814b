// The subject (region-of-interest) detector of the 2D-to-3D stereo
// conversion. On the working picture of an ImageInfo it looks for faces;
// with faces it builds the subject from each face, its neck and torso
// (ProcessGrabCut), without faces from the picture's texture blocks, in
// both cases refined by a grab-cut and optionally blended with a colour
// model's ROI map. ProcessROI answers success and a strength 0 ... 255 that
// weights the ROI depth cue.
//
// Set-up: construct (the workers are made then, unless they are dedicated
// ones), SetParameter,
// SetBatchInfo, SetThreadPool, SetTimeout in any order, Initialize once per
// picture size, then ProcessROI as often as wanted.
//
// Budget: the remaining milliseconds, lowered from another thread through
// SetTimeout while a run is on; every read takes the lock.
//
// Workers: one record and one worker each; a stage writes the records and
// runs one job on every worker; workers write only their own record and
// disjoint rows of the maps. The calling thread prepares a model's table
// before the workers read it. Two forms (settings::kRoiDedicatedWorkers):
//  - work items of the engine's pool, made with the detector: a stage
//    signals every shell in index order and waits for each in that order
//    (a share handed back unrun runs on the calling thread);
//  - version 4's dedicated threads, made by the first Initialize and kept
//    whatever the later sizes (SetThreadPool only hands the pool on): a job
//    resets each done event and sets each start event in index order, then
//    waits for every done event; a worker whose job throws still signals
//    done, and the owner then sees std::bad_alloc.
//
// The map operations (ROIDetectorMaps.cpp) work on the detector's buffers
// and sizes and keep nothing between calls.
#pragma once

#include <opencv2/core/core_c.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <type_traits>
#include <vector>

#include "engutil/threads/WorkerForms.h"
#include "photo/detection/SegmentationNames.h"
#include "photo/detection/face/PhotoFaceDetector.h"
#include "photo/include/StereoRecords.h"
#include "photo/image/ImageInfo.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// Unless an engine's settings say otherwise, the detector's workers are
// work items of the engine's pool.
namespace settings {
namespace roi_defaults {
inline constexpr bool kRoiDedicatedWorkers = false;
}  // namespace roi_defaults
using namespace roi_defaults;
}  // namespace settings

// A remaining time budget in milliseconds that an owner lowers from
// another thread.
class ITimeoutReminder {
 public:
  ITimeoutReminder() = default;
  ITimeoutReminder(const ITimeoutReminder&) = delete;
  ITimeoutReminder& operator=(const ITimeoutReminder&) = delete;

  int32_t ReadRemainingTime() {
    PAutoLock lock(m_timeoutLock);
    return m_nRemainingTimeMs;
  }
  void StoreRemainingTime(int32_t ms) {
    PAutoLock lock(m_timeoutLock);
    m_nRemainingTimeMs = ms;
  }

 protected:
  ~ITimeoutReminder() = default;

  int32_t m_nRemainingTimeMs = 60000;
  PCritSec m_timeoutLock;
};

struct ROIDetectResult {
  bool ok = false;
  int32_t strength = 0;  // 0 ... 255
};

class ROIDetector : public ITimeoutReminder {
 public:
  static constexpr int kMaxComponents = 8;
  static constexpr int kBufferCount = 18;

  // One worker's record.
  struct ThreadParam {
    int32_t nIndex = 0;
    ROIDetector* pOwner = nullptr;
    float fRowMax = 0;  // likelihood pass: the largest value written
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // inclusive rectangle of a likelihood pass
    GMM* pModel = nullptr;
    int32_t nSampleCount = 0;  // accumulation pass
    double sums[kMaxComponents][3];
    double products[kMaxComponents][9];
    int32_t counts[kMaxComponents];
    float rowSums[kMaxComponents][3];
    float rowProducts[kMaxComponents][9];
  };

  // Throws std::bad_alloc.
  ROIDetector();
  ~ROIDetector();
  ROIDetector(const ROIDetector&) = delete;
  ROIDetector& operator=(const ROIDetector&) = delete;

  void SetParameter(AmbrelParameter parameter);
  void SetBatchInfo(BatchInfo* info);
  void SetThreadPool(PThreadPool* pool);
  // From any thread: the face detector's and the grab-cut's limits, then
  // the remaining budget (values of 0 or less stored as they are).
  void SetTimeout(int ms);
  // Once per picture size. Throws std::bad_alloc, leaving the detector
  // uninitialised (ProcessROI then answers {false, 0}) and every buffer
  // slot either held or null.
  void Initialize(ImageInfo* info);
  // Makes the workers when there are none (the constructor calls it for
  // pool work items, Initialize for dedicated threads). Throws
  // std::bad_alloc.
  void InitialThread();

  // roiMap: map height rows of grey stride bytes.
  ROIDetectResult ProcessROI(uint8_t* roiMap, bool* fromFaces);
  // The face stage alone: false when the face detector ran out of time.
  bool ProcessFaceDetection();
  // Leaves both outputs as they are.
  void GetFaceDetectionInfo(int& count, TqRect* rects);
  // The scene path alone: false where ProcessROI would fail.
  bool ProcessSceneGrabCut(uint8_t* roiMap);
  // The face path over m_faces; false when the budget or the grab-cut
  // failed (roiMap then not written).
  bool ProcessGrabCut(uint8_t* roiMap);

  // What ProcessROI does once the faces are in m_faces: the face path when
  // one has a positive width and height, else the scene path.
  ROIDetectResult ProcessFoundFaces(uint8_t* roiMap, bool* fromFaces);
  // roiMap from the segmentation and colorRoiMap as the switches say; with
  // both on, the strength-weighted blend of the face path or the scene
  // path's (roi + 3 colorRoi) / 4.
  void MixOutput(uint8_t* roiMap, bool byStrength);
  // The scene path's strength from the separation score.
  static int32_t SceneStrength(float score);
  // The face path's strength from the separation score and the seed sums.
  static int32_t SeedCoverageStrength(float score, int64_t covered, int64_t total);

  static void* ROIDetectMultiCore(void* record);

  // The 8 x 8 block grid of the grey plane.
  int32_t BlockColumns() const { return m_nGreyWidth / 8; }
  int32_t BlockRows() const { return m_nGreyHeight / 8; }
  int32_t BlockStride() const { return m_nGreyStride / 8; }

  // ---- map operations: W, H, S the map sizes, Wb, Hb, Sb the block grid ----

  // Means of the model's components from a 512-bin quantile walk over the
  // mask = 1 pixels of an inclusive rectangle.
  void BuildGmmUseHistogram(GMM* model, const uint8_t* mask, int top, int bottom, int left, int right);
  // Up to 10 passes over the mask = 1 pixels (mask rows maskStride apart);
  // answers the mean shift of the last pass.
  float LearnColorModel(GMM* model, const uint8_t* mask, int maskStride);
  // Likelihoods into probabilityMap over rect (rows start at x0 & ~15);
  // answers their maximum, also left in max.
  float GetColorProbabilityImage(GMM* model, float& max, TqRect rect);
  void SubSampleProbabilityImageLogMax(GMM* model, float* out, float& maxLog, TqRect rect);
  void GetNormalizeProbabilityLog(float* map, float logMax, TqRect rect);
  void GetWeightImage(uint8_t* weight, int top, int bottom, int left, int right, TqRect* window, int margin,
                      bool uniform);
  void CombinePositionWeight(float* prob, const uint8_t* weight, TqRect rect);
  void CombineColorModel(const float* prob, uint8_t* roi, TqRect rect);
  void CombineProbability(const uint8_t* src, uint8_t* dst, TqRect rect);
  void GetDistanceMapByRect(int32_t* dist, TqRect window, TqRect core);
  void EstimateForegroundRect(GMM* model, uint8_t* strong, uint8_t* weak, const float* prob, TqRect window,
                              TqRect core, TqRect* box);
  // seg: rows of grey stride bytes.
  float EvaluateSegmentation(const uint8_t* seg);
  // Block rectangles are half-open.
  void ComputeDetailMap(const uint8_t* grey, int stride, int threshold, TqRect blocks);
  void ErodeSmoothRegion(const uint8_t* grey, TqRect blocks);
  void CombineErosionMap(const uint8_t* src, uint8_t* dst);
  void GetForegroundMap(const uint8_t* blockAccum, const uint8_t* ignored, const uint8_t* weakPixels, TqRect box);
  void SetUnknownTrimap(const uint8_t* blocks);

  // The normalisation of one likelihood: clamp(ln p * 255 / logMax, 0,
  // 255), a NaN taken as 0.
  static float NormalizeLog(float p, float logMax);

  // ---- state ----

  int32_t m_nThreadMode = 0;  // 0 likelihood pass, 1 colour-model accumulation
  int32_t m_nThreadCount = 0;
  using Workers = std::conditional_t<settings::kRoiDedicatedWorkers, engutil::DedicatedRoundWorkers<ThreadParam>,
                                     engutil::PoolShellWorkers<ThreadParam>>;
  Workers m_workers;
  PThreadPool* m_pThreadPool = nullptr;
  ThreadParam& Param(int32_t i) { return m_workers[i]; }
  ImageInfo* m_pImageInfo = nullptr;
  int32_t m_nGreyWidth = 0, m_nGreyHeight = 0, m_nGreyStride = 0;
  int32_t m_nColorWidth = 0, m_nColorHeight = 0, m_nColorRowBytes = 0;
  int32_t m_nMapWidth = 0, m_nMapHeight = 0, m_nMapStride = 0;

  // The work buffers, in their allocation order (memory manager, 32-byte
  // aligned); null when not held.
  float* m_pSamplePlane0 = nullptr;
  float* m_pSamplePlane1 = nullptr;
  float* m_pSamplePlane2 = nullptr;
  float* m_pProbabilityMap = nullptr;
  uint8_t* m_pWeightMap = nullptr;
  uint8_t* m_pColorRoiMap = nullptr;
  uint8_t* m_pSampleMask = nullptr;
  int32_t* m_pDistanceMap = nullptr;
  uint8_t* m_pWeakSubjectMap = nullptr;
  uint8_t* m_pWeakAccumMap = nullptr;
  uint8_t* m_pBlockWeakMap = nullptr;
  uint8_t* m_pStrongAccumMap = nullptr;
  uint8_t* m_pBlockStrongMap = nullptr;
  uint8_t* m_pBlockAccumMap = nullptr;
  uint8_t* m_pBlockDetailMap = nullptr;
  uint8_t* m_pBlockRegionMap = nullptr;
  uint8_t* m_pColumnFlags = nullptr;
  uint8_t* m_pSeedMap = nullptr;

  // The calling thread's accumulators.
  double m_totalSums[kMaxComponents][3];
  double m_totalProducts[kMaxComponents][9];
  int32_t m_totalCounts[kMaxComponents];
  float m_mainSums[kMaxComponents][3];
  float m_mainProducts[kMaxComponents][9];
  int32_t m_mainCounts[kMaxComponents];

  BoostFaceDetector m_faceDetector;
  std::vector<BoostFace> m_faces;
  int32_t m_nFaceDetectResult = 2;
  Grabcut m_grabcut;
  int32_t m_nGrabcutIterations = 3;
  int32_t m_nRoiStrength = 0;
  AmbrelParameter m_parameter;
  BatchInfo* m_pBatchInfo = nullptr;
  ExpTableLookup m_expTable;
  bool m_bInitialized = false;  // every buffer held for the current sizes
  int32_t m_nLastLearnPasses = 0;  // passes of the last LearnColorModel

 private:
  void** BufferSlot(int index);
  int64_t BufferBytes(int index) const;
  void FreeBuffers();
  // Runs the current mode on every worker; throws std::bad_alloc when a
  // share ran out of memory (a dedicated worker's job failed in any way).
  void RunStage();
  void RunWorker(ThreadParam& param);
  bool StatisticsOn() const;
  void RecordFaceDetection(clock_t start, bool withCount, int32_t count);
  void RecordGrabcutTime(clock_t start);
  // Faces with a positive width and height.
  bool HasUsableFace() const;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
