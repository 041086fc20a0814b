// The engine's boost face detector: a multi-pose cascade scanned over a
// geometric series of window sizes on the 8-bit grey picture of an IplImage,
// upright and on copies turned by -30 and +30 degrees, the raw window hits
// grouped into faces (BoostFaceGrouping). The subject detector of the stereo
// conversion and the smart-focus detector each own one.
//
// Set-up: construct, SetThreadPool, InitializeDetector (once: the cascade
// "Ambrel.cade" in the folder that holds the working directory), then one
// DetectGreyImage at a time. FreeResources before destruction releases the
// picture-sized buffers, which otherwise only grow.
//
// Time budget: wall-clock time from the monotonic clock
// (engutil/host/MonotonicClock.h), in signed milliseconds since
// DetectGreyImage started, compared with the budget under the time lock at
// every check; a budget of 0 or less is out of time. Every check re-reads
// the budget, so SetTimeConstraintInMs from another thread stops the scan at
// its next check. The workers' processor time does not count: the budget is
// the caller's milliseconds, however many workers run.
//
// Workers: one shell and one parameter record each, bound at construction;
// a pass signals every shell in index order and waits for each in that order.
// What a worker's pass throws is caught where it runs; the detection then
// answers 2 with an emptied list.
//
// Version 4's detector (settings::kFaceDedicatedWorkers; its set-up in
// variants/version4/photo/detection/face/PhotoFaceDetectorConstruct.cpp) runs the same
// search on dedicated workers made by the first InitializeDetector (no
// thread at construction; SetThreadPool only stores the pool), loads the
// cascade from the working directory itself, and counts its budget in
// microseconds of the same clock: the budget is spent once the clock minus
// the start is no longer below it, both as unsigned 64-bit numbers (the
// budget widened with its sign, so -1 never runs out and 0 is spent at
// once).
#pragma once

#include <opencv2/core/core_c.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <type_traits>
#include <vector>

#include "engutil/host/MonotonicClock.h"
#include "engutil/threads/DedicatedWorkers.h"
#include "engutil/threads/WorkerForms.h"
#include "photo/detection/face/BoostCascade.h"
#include "photo/detection/face/BoostFaceGrouping.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// Unless an engine's settings say otherwise, the detector's workers are
// shells bound at construction.
namespace settings {
namespace face_defaults {
inline constexpr bool kFaceDedicatedWorkers = false;
}  // namespace face_defaults
using namespace face_defaults;
}  // namespace settings

constexpr BoostOrientation kBoostOrientationMinus = 0;  // turned by -30 degrees
constexpr BoostOrientation kBoostOrientationPlus = 2;   // turned by +30 degrees

// By pose: a rejected window whose deepest pose went no further than this
// lets the scan skip the next column.
extern const int32_t g_threshold_enough_nonface[kBoostPoseCount];

class BoostFaceDetector;

// Buffers from the aligned system allocator.
struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};

// One worker's record.
struct ThreadParamDetectFace {
  int32_t nThreadIndex = -1;
  int32_t nPass = 0;  // 0 first pass, 1 second pass
  const IplImage* pImage = nullptr;
  BoostFaceDetector* pDetector = nullptr;
};

// A scale of the second pass and the picture region it searches there. The
// index may lie outside the scale list; the second pass skips such entries.
struct BoostScaleInfo {
  int32_t nScaleIndex = 0;
  CvRect region{0, 0, 0, 0};
};

// Merges `region` into the first entry of `nScaleIndex` (bounding rectangle),
// or appends a new entry.
void InsertIntoPendingScaleList(std::deque<BoostScaleInfo>& pending, int32_t nScaleIndex,
                                CvRect region);

class BoostFaceDetector : public BoostFaceGrouping {
 public:
  BoostFaceDetector();
  ~BoostFaceDetector();
  BoostFaceDetector(const BoostFaceDetector&) = delete;
  BoostFaceDetector& operator=(const BoostFaceDetector&) = delete;

  // ---- set-up ----

  // Once per detector (a failed load is not retried): the evaluators, the
  // cascade, and g_ambrel_config.bCascadeLoaded set to whether it was read.
  void InitializeDetector();
  void SetThreadPool(PThreadPool* pool);
  // From any thread; always 1.
  int SetTimeConstraintInMs(int32_t ms);
  // Orientation 0 to 2, pose 0 to 4; pose 5 (or anything else) is ignored.
  void SetParameters(int32_t nMinFaceSize, int32_t nMinNeighbors, float fScaleStep,
                     BoostOrientation nOrientation, BoostPose nPose);
  // When there are no workers: makes them as the constructor does (the
  // shells' form).
  void InitialThread();

  // ---- detection ----

  // 0 done, 1 out of time (faces emptied), 2 failed (faces emptied; left as
  // they were for a missing or multi-channel picture, and before a cascade
  // was loaded, when nothing is scanned).
  int DetectGreyImage(std::vector<BoostFace>& faces, const IplImage* image);
  // Whether the wall-clock time since the start clock is below the budget.
  bool IsWithinTime();

  // 1 done, 0 out of memory. Sums of the picture's rows: plain and squared
  // of width W + 1, tilted of width W + 2; buffers sized by the row step.
  int ComputeSumImages(const IplImage* image);
  // 1 when every buffer for a width x height picture is held; 0 (all
  // released) when memory ran out.
  int AllocateResources(int32_t width, int32_t height);
  void FreeResources();

  // ---- the scan of one orientation ----

  // Appends the orientation's faces; 0 for no picture or a failed worker,
  // else 1. Needs the picture's sum images.
  int DetectFace(std::vector<BoostFace>& faces, const IplImage* image,
                 BoostOrientation nOrientation);
  // Scans one scale (or one band of its rows): the number of raw hits
  // appended; `hitRegion` bounds the accepted windows, `completed` turns
  // false when the budget stopped it.
  int DoDetectFace(CvRect& hitRegion, bool& completed, int32_t nThreadIndex, double dScale,
                   const IplImage* image, const CvRect* searchRegion, bool bFirstPass,
                   engutil::facedetect::ScanBand band = {});
  static void* DetectFaceMultiCore(void* param);
  int Proc_DetectFaceFirstPass(ThreadParamDetectFace* param);
  int Proc_DetectFaceSecondPass(ThreadParamDetectFace* param);
  // Fills m_scales and m_firstPassQueue for the window size and picture.
  void BuildScaleList(int32_t nWindowSize, int32_t width, int32_t height,
                      BoostOrientation nOrientation);

  // ---- the turned passes ----

  // Faces of the pictures turned by -30 and +30 degrees, mapped back into
  // the picture. 0 for no picture or not one channel, else 1 (also when it
  // stopped early, with the faces mapped so far).
  int DetectRotatedGreyImage(std::vector<BoostFace>& faces, const IplImage* image);
  // Binds the orientation's pixel buffer (grown to row step x height) to the
  // header: 1, or 0 for no header, orientation 1, or out of memory.
  int AttachRotatedBuffer(IplImage* header, BoostOrientation nOrientation);
  // Paints the empty corners of a canvas made for a W x H picture with the
  // levels 60, 120, 180 and 240.
  static void PaintRotatedCorners(IplImage* canvas, BoostOrientation nOrientation, int32_t width,
                                  int32_t height, float fRad);
  // A canvas face put back into the W x H picture: an upright rectangle of
  // its size about its turned-back centre, clamped to the picture.
  static void MapRotatedFace(BoostFace& face, int32_t width, int32_t height, int32_t canvasWidth,
                             int32_t canvasHeight, float fRad);
  // The angle of an orientation's pass in radians (float, as the passes use it).
  static float RotatedRadians(BoostOrientation nOrientation);

  // ---- state (the steps and the tests read it) ----

  IplImage* m_pRotatedImages[kBoostOrientationCount] = {nullptr, nullptr, nullptr};
  CascadeClassifier m_cascade;
  std::unique_ptr<CascadeClassifierShell[]> m_pEvaluators;  // 3 per worker: [3 w + o]
  BoostSum m_sum{false};
  BoostSum m_sqsum{false};
  BoostSum m_tiltedSum{true};
  std::unique_ptr<double[], FreeDeleter> m_pSqSumDouble;  // as computed, before narrowing
  int64_t m_nSqSumDoubleCapacity = 0;        // elements
  std::unique_ptr<uint8_t[], FreeDeleter> m_pRotatedBuffers[2];  // orientation 0, then 2
  int32_t m_nRotatedBufferCapacities[2] = {0, 0};   // bytes
  PCritSec m_scaleQueueLock;
  PCritSec m_pendingListLock;
  PCritSec m_resultsLock;
  // One record and worker each: shells of the engine's pool, or version 4's
  // dedicated threads.
  using Workers = std::conditional_t<settings::kFaceDedicatedWorkers, engutil::DedicatedWorkers<ThreadParamDetectFace>,
                                     engutil::PoolShellWorkers<ThreadParamDetectFace>>;
  Workers m_workers;
  PThreadPool* m_pThreadPool = nullptr;
  int32_t m_nThreadCount = 0;
  bool m_bInitialized = false;
  bool m_bCascadeAttached = false;
  std::vector<double> m_scales;
  std::deque<int32_t> m_firstPassQueue;
  std::deque<BoostScaleInfo> m_pendingScales;
  // The scale each pass is handing out in row bands (under m_scaleQueueLock).
  engutil::facedetect::BandCursor<int32_t> m_firstPassBands;
  engutil::facedetect::BandCursor<BoostScaleInfo> m_secondPassBands;
  int32_t m_nWindowSize = 20;
  int32_t m_nOrientation = kBoostOrientationUpright;
  int32_t m_nTimeConstraintMs = 100000;
  engutil::MicrosecondClock m_pfnClock = &engutil::MonotonicMicroseconds;  // the budget's clock
  int64_t m_startClock = 0;  // m_pfnClock() when the detection began
  PCritSec m_timeLock;

 private:
  // Runs one pass on every worker; false when one of them failed.
  bool m_fnRunPass(int32_t nPass, const IplImage* image);
  // Evaluates one window; on a hit extends the region and appends the raw
  // hits of every flagged pose.
  bool m_fnEvaluateWindow(int32_t nThreadIndex, int32_t x, int32_t y, int32_t side,
                          CvRect& hitRegion, int32_t& count, int32_t& stageScore, int32_t& pose);
  void m_fnClearScan();
  void m_fnReleaseRotated();
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
