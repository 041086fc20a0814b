// The multi-pose face detector: a boosted cascade evaluated window by window
// on fixed worker threads (one evaluator shell each), a two-pass search over
// a list of scales, the grouping of raw window hits into faces, a search of
// copies turned by plus and minus the rotate degree, and a one-face search
// cut into tasks per scale and orientation.
//
// One detection runs at a time: the entry points hold m_resourceLock for
// their whole run. The caller's thread signals every worker for a pass and
// waits for each in index order.
//
// The time budget counts wall-clock time since the detection began, from
// the monotonic clock (engutil/host/MonotonicClock.h), in whole seconds (a
// budget of 1500 ms runs out once 2 seconds have gone); a negative budget
// never runs out. The workers' processor time does not count: a caller's
// milliseconds are those of its own clock, however many workers run.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "engutil/threads/PThreadTool.h"
#include "engutil/image/QvImage.h"
#include "engutil/core/VariantSettings.h"
#include "engutil/face/BoostFaceClassifier.h"
#include "engutil/face/BoostFaceDetectorRecords.h"
#include "engutil/host/MonotonicClock.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

class BoostFaceDetector {
 public:
  // Starts one worker per hardware thread (none where the form runs the
  // passes on the calling thread); the cascades stay unloaded, or,
  // in a form with a built-in cascade (kFaceBuiltInCascade), are loaded
  // from it.
  explicit BoostFaceDetector(uint16_t nPoseMask);
  // Stops a running detection, waits for it and ends the workers.
  ~BoostFaceDetector();
  BoostFaceDetector(const BoostFaceDetector&) = delete;
  BoostFaceDetector& operator=(const BoostFaceDetector&) = delete;

  // ---- set-up ----

  // Loads a binary cascade file: the upright cascade with the pose mask,
  // the rotated one with settings::kRotatedCascadePoseMask (pose 2 only
  // unless the form says). 1 when both are loaded (also when they
  // already were, without reading the file), 0 otherwise; a later call
  // tries again. With a built-in cascade: 1, the cascades unchanged.
  uint8_t SetCascadePath(const char* path);
  // Copies both cascades of another loaded detector; 1 when this one now has
  // (or already had) them. With a built-in cascade: 1, nothing copied.
  uint8_t SetCascadeFromDetector(const BoostFaceDetector& other);
  // Orientation 0 to 2, pose 0 to 5; pose 5 changes nothing.
  void SetParameters(int32_t nMinFaceSize, int32_t nMinNeighbors, float fScaleStep,
                     BoostOrientation nOrientation, BoostPose nPose);
  // Above 90 ignored; any other value but 0 also turns the rotated search on.
  void SetRotateDegree(float fDegree);
  int32_t SetTimeConstraintInMs(int32_t ms);
  void SetDetectMode(BoostDetectorMode mode);
  // From any thread: whether a detection was running (it then stops at its
  // next budget check).
  uint8_t CancelFaceDetection();

  // Take no lock: call them between detections.
  int32_t AllocateResources(int32_t width, int32_t height);
  void FreeResources();

  // Bind the cascade of an orientation to workers' shells; true when every
  // shell asked for is bound. Any other orientation binds nothing.
  bool AttachCascade(int32_t nThreadIndex, BoostOrientation nOrientation);
  bool AttachCascades(BoostOrientation nOrientation);
  void DetachCascade(int32_t nThreadIndex);
  void DetachCascades();

  // Whether the detection may go on: no cancel, and the budget not spent.
  bool IsWithinBudget() const;

  // The debug mode: each orientation's raw detections grouped without
  // filtering, the turned copies' faces all kept, no final merge.
  void SetEnableDebugMode(bool bEnable) { m_bDebugMode = bEnable; }
  void GetEnableDebugMode(bool& bEnable) const { bEnable = m_bDebugMode; }

  // ---- one window, every stage (the debug operations) ----

  // The upright cascade's exhaustive walk of the window at (x, y) of the
  // current sum images at `dScale` into m_debugInfo (emptied first):
  // poseHits[p] 1 for a pose whose path passed every threshold, bestLength
  // and bestPose the longest run of passed entries from the root (the
  // first failed entry counted) and its pose, the lower pose of equals. A
  // window the variance test rejects leaves the lists empty and all 0.
  // 1, or 0 for null poseHits or a cascade that could not be bound.
  int32_t DetectSampleForDebug(int32_t* poseHits, int32_t& bestLength, int32_t& bestPose,
                               int32_t x, int32_t y, double dScale);
  // Entries of a pose's list of the last sample; 1 when positive, 0
  // (length unchanged) unless five lists are held.
  int32_t GetCascadeLength(int32_t& length, BoostPose nPose) const;
  // A pose's list of the last sample, entry k to element k of both arrays;
  // 1, or 0 unless five lists are held and both arrays given.
  int32_t GetPoseDebugInfo(float* pScores, float* pThresholds, BoostPose nPose) const;

  void ResetTimer() {}
  void DumpTimer() {}
  bool InitGPU() { return false; }
  void UninitGPU() {}

  // ---- detection (0 done, 1 cancelled or out of time, 2 refused or failed) ----

  // `faces` receives the faces of an 8-bit one-channel image; on 1, and on 2
  // once the detection had started, it is emptied; a refused call leaves it
  // as it was. A null constraint searches without one.
  int32_t DetectGreyImage(std::vector<BoostFace>& faces, const QvImage* image,
                          const BoostDetectConstraint* constraint, bool bSingleFace);
  // The same for a blue-green-red(-alpha) image of three or four channels.
  int32_t DetectColorImage(std::vector<BoostFace>& faces, const QvImage* image,
                           const BoostDetectConstraint* constraint);
  // One face inside the constraint's rectangle (when its four values are 0
  // or more), the lite form only of sizes near the rectangle's. The image's
  // region of interest is the whole image when it returns.
  int32_t DetectGreyImageForLive(std::vector<BoostFace>& faces, QvImage* image,
                                 const BoostDetectConstraint* constraint, bool bLite);

  // ---- grouping ----

  // Appends the faces grouped from sorted raw detections of one orientation.
  void RefineDetectResult(const std::vector<BoostFace>& rawFaces, std::vector<BoostFace>& faces,
                          BoostOrientation nOrientation, bool bUseMinNeighbors);
  // Appends the components not outweighed by an overlapping stronger one.
  void FilterOutSmallNeighborRectsFromGroup(std::vector<BoostFaceComponent>& kept,
                                            const std::vector<BoostFaceComponent>& components,
                                            BoostOrientation nOrientation) const;
  // Appends one face per group of the raw detections: no filter, no
  // absorption, no minimum (the debug mode's grouping).
  void RefineDetectResultDebugMode(const std::vector<BoostFace>& rawFaces,
                                   std::vector<BoostFace>& faces,
                                   BoostOrientation nOrientation) const;
  // Merges duplicates and drops faces inside or mostly under larger ones.
  void FilterOutNonFaces(std::vector<BoostFace>& faces);
  // Keeps the largest face (the first of equals).
  void SelectSingleFace(std::vector<BoostFace>& faces);

  // ---- search ----

  // Null sum pointers mean the detector's own. 1, or 0 when memory ran out.
  int32_t ComputeSumImages(const QvImage* image, BoostSum* pSum = nullptr,
                           BoostSum* pSqSum = nullptr, BoostSum* pTiltedSum = nullptr);
  // Both passes at every scale of one orientation; appends the grouped
  // faces. 1, or 0 when there is no image or the search could not be run.
  int32_t DetectFace(std::vector<BoostFace>& faces, const QvImage* image,
                     BoostOrientation nOrientation);
  // Fills m_scales and m_firstPassQueue for a window side and image size.
  // False (lists empty) when the orientation's scale step does not grow.
  bool BuildScaleList(int32_t nWindowSize, QvSize size, BoostOrientation nOrientation);
  // Scans one scale; the number of raw detections appended.
  int32_t DoDetectFace(QvRect& foundRect, bool& bInTime, int32_t nThreadIndex,
                       int32_t nWindowSize, double dScale, QvSize size, const QvRect* pSearchRect,
                       bool bCoarse, std::vector<BoostFace>& rawFaces,
                       const BoostSum* pSum = nullptr, const BoostSum* pSqSum = nullptr,
                       const BoostSum* pTiltedSum = nullptr, facedetect::ScanBand band = {});
  static void InsertIntoPendingScaleList(std::deque<BoostScaleInfo>& pending, int32_t nScaleIndex,
                                         const QvRect& rect);
  static void* Thread_DetectFace(void* param);
  int32_t Proc_DetectFaceFirstPass(TParam_DetectFace* param);
  int32_t Proc_DetectFaceSecondPass(TParam_DetectFace* param);
  // A worker's scan of one scale of m_scales in a pass (the passes' step).
  int32_t ScanScaleInPass(TParam_DetectFace* param, int32_t nScaleIndex, const QvRect* pRegion,
                          bool bCoarse, QvRect& found, facedetect::ScanBand band = {});
  // The bands the passes cut a scale of m_scales into for the workers.
  int32_t ScanBandsOf(const TParam_DetectFace* param, int32_t nScaleIndex, const QvRect* pRegion,
                      bool bCoarse) const;
  void ClearIntermediateResults();

  // ---- rotated search ----

  // The faces of the copies turned by minus and plus the rotate degree,
  // mapped into the image. 0 for no image or not one channel, else 1 (also
  // when it stopped early, keeping the faces mapped so far).
  int32_t DetectRotatedGreyImage(std::vector<BoostFace>& faces, const QvImage* image);
  // Paints the four empty corners of a canvas 60, 120, 180 and 240.
  static void FillRotatedImageCorners(QvImage* canvas, bool bPlus, int32_t nWidth,
                                      int32_t nHeight, QvPoint center, float fAngle);
  // Rotated faces overlapping an upright one by more than 30 % of their own
  // area join its combinedFaces; the others are appended.
  void CombineRotatedFacesIntoFaces(std::vector<BoostFace>& faces,
                                    const std::vector<BoostFace>& rotatedFaces) const;
  // Orientation 0 or 2 only.
  uint8_t AttachRotatedBuffer(QvImage* header, BoostOrientation nOrientation);
  // The turned copy of the image's region of interest in
  // m_pRotatedImages[orientation]: 1 made, 0 an empty canvas (no copy),
  // -1 a header or buffer that could not be made. `canvas` gets the size.
  int32_t PrepareRotatedImage(const QvImage* image, BoostOrientation nOrientation,
                              QvSize& canvas);
  // A face found on the canvas of an orientation, angle a in radians, put
  // back into the image as an upright box about its centre, clamped.
  static void MapRotatedFaceToImage(BoostFace& face, QvSize imageSize, QvSize canvasSize,
                                    float fAngle);
  // The angle in radians of an orientation's copy.
  float RotatedAngle(BoostOrientation nOrientation) const;

  // ---- single face ----

  // 1 when the search ran (or the budget stopped it), 0 for no image or a
  // sum image or rotated copy that could not be made.
  int32_t DetectSingleFace(std::vector<BoostFace>& faces, const QvImage* image);
  int32_t DetectSingleFaceLive(std::vector<BoostFace>& faces, const QvImage* image, bool bLite);
  int32_t PrepareRotatedImagesForDetectSingleFace(const QvImage* image, BoostSumSet& minus,
                                                  BoostSumSet& plus, QvSize& minusSize,
                                                  QvSize& plusSize);
  int32_t PrepareDetectTasksForDetectSingleFace(int32_t nUprightWindow, int32_t nRotatedWindow,
                                                QvSize size, QvSize minusSize, QvSize plusSize);
  int32_t PrepareDetectTasksForDetectSingleFaceLite(int32_t nUprightWindow,
                                                    int32_t nRotatedWindow, QvSize size,
                                                    QvSize minusSize, QvSize plusSize);
  void MergeFaceForSingleFaceDetection(int32_t nTaskIndex);
  void SetDetectedSingleFace(const std::vector<BoostFace>& faces, BoostOrientation nOrientation);
  int32_t Proc_DetectSingleFace(TParam_DetectFace* param);
  // Called by a worker after scanning a task and before merging it; for
  // tests that hold chosen tasks back. Set it between detections only.
  std::function<void(int32_t nTaskIndex)> m_afterTaskHook;

  // ---- state (the search's steps and the tests read it) ----

  QvImage* m_pRotatedImages[kOrientationCount] = {nullptr, nullptr, nullptr};
  BoostDetectorMode m_nDetectMode = 0;
  bool m_bDebugMode = false;
  PoseDebugLists m_debugInfo;  // the last debug sample, one list per pose
  CascadeClassifier m_rotatedCascade;  // pose 2 only; orientations 0 and 2
  CascadeClassifier m_uprightCascade;  // m_nPoseMask; orientation 1
  std::unique_ptr<CascadeClassifierShell[]> m_pShells;  // one per worker
  bool m_bCascadeLoaded = false;
  uint16_t m_nPoseMask;
  BoostDetectParam m_params[kOrientationCount][kBoostParamPoseCount];
  bool m_bRotatedSearch = false;
  float m_fRotateDegree = 0.0f;
  BoostSum m_sum{false};
  BoostSum m_sqsum{false};
  BoostSum m_tiltedSum{true};
  double* m_pSqSumScratch = nullptr;  // the squared sum before it is narrowed; owned
  int32_t m_nSqSumScratchWidth = 0;
  int32_t m_nSqSumScratchHeight = 0;
  uint8_t* m_pRotatedBuffers[2] = {nullptr, nullptr};  // orientation 0, then 2; owned
  int64_t m_nRotatedBufferSizes[2] = {0, 0};           // bytes
  BoostDetectConstraint m_constraint;
  PCritSec m_queueLock;     // taking from the queues
  PCritSec m_pendingLock;   // inserting into m_pendingScales
  PCritSec m_resultLock;    // appending a detection
  PCritSec m_resourceLock;  // one detection or cascade load at a time
  std::unique_ptr<PThreadControl[]> m_pThreadControls;
  std::unique_ptr<TParam_DetectFace[]> m_pThreadParams;
  int32_t m_nThreadCount = 1;
  std::vector<double> m_scales;
  std::deque<int32_t> m_firstPassQueue;
  std::deque<BoostScaleInfo> m_pendingScales;
  // The scale each pass is handing out in bands (under m_queueLock).
  facedetect::BandCursor<int32_t> m_firstPassBands;
  facedetect::BandCursor<BoostScaleInfo> m_secondPassBands;
  std::vector<BoostFace> m_rawFaces;
  BoostSearchContext m_searchContexts[kOrientationCount];
  std::vector<DetectSingleFaceInfo> m_singleFaceTasks;
  std::deque<int32_t> m_taskQueue;
  PCritSec m_taskLock;
  std::atomic<bool> m_bSingleFaceFound{false};
  std::vector<BoostFace> m_singleFaces;
  int32_t m_nTimeConstraintMs = 100000;
  MicrosecondClock m_pfnClock = &MonotonicMicroseconds;  // the budget's clock
  int64_t m_startClock = 0;  // m_pfnClock() microseconds
  int64_t m_endClock = 0;
  std::atomic<bool> m_bRunning{false};
  std::atomic<bool> m_bCancel{false};
  PCritSec m_stateLock;  // m_bRunning, m_bCancel and the clocks
  // A worker's pass ended by an exception: its detections are incomplete.
  std::atomic<bool> m_bWorkerFailed{false};

 private:
  // One detection on a grey image, m_resourceLock held: marks it running,
  // searches, filters and marks it ended.
  int32_t m_fnDetectLocked(std::vector<BoostFace>& faces, const QvImage* image,
                           const BoostDetectConstraint* constraint, bool bSingleFace,
                           bool bLite = false);
  // One pass on every worker, then the waits in index order; on the
  // calling thread where the form has no workers.
  void m_fnRunPass(int32_t nPass);
  // One worker cycle of its argument's pass; a failure sets
  // m_bWorkerFailed.
  void m_fnRunCycle(TParam_DetectFace* p);
  void m_fnRunOnCallingThread(TParam_DetectFace* p);
  // The sum images the workers' strip pass fills.
  SumStripJob m_sumStripJob;
  void m_fnFreeBuffers();
  int32_t m_fnDetectSingleFace(std::vector<BoostFace>& faces, const QvImage* image, bool bLite);
  int32_t m_fnPrepareTasks(int32_t nUprightWindow, int32_t nRotatedWindow, QvSize size,
                           QvSize minusSize, QvSize plusSize, bool bLite);
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
