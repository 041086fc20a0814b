// The eye detector: the face detector's cascade machinery (cascade, shells,
// sum images, the grouping rules of engutil/face/HitGrouping.h) on the
// engine's built-in eye cascade, with its own parameter defaults, records
// and fixed worker threads (three evaluator shells each, one per
// orientation).
//
// Detection calls on one detector must not overlap: the workers, lists and
// sum images are shared by the whole detection. The time limit counts
// microseconds of wall-clock time, from the monotonic clock
// (engutil/host/MonotonicClock.h); the workers' processor time does not
// count.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "engutil/threads/PThreadTool.h"
#include "engutil/image/QvImage.h"
#include "engutil/face/BoostFaceClassifier.h"
#include "engutil/face/BoostFaceDetectorRecords.h"
#include "engutil/host/MonotonicClock.h"
#include "engutil/face/HitGrouping.h"

namespace yoska {

using engutil::BoostDetectConstraint;
using engutil::BoostDetectorMode;
using engutil::BoostDetectParam;
using engutil::BoostOrientation;
using engutil::BoostPose;
using engutil::BoostScaleInfo;
using engutil::BoostSum;
using engutil::QvImage;
using engutil::QvRect;
using engutil::QvSize;

// One eye candidate or result. Raw candidates sort by width, then y, then x.
struct BoostEye {
  QvRect rect{0, 0, 0, 0};         // in the image searched
  QvRect rotatedRect{0, 0, 0, 0};  // in the rotated copy it was found in; zero when upright
  int32_t nNeighbors = 1;          // 1 for a raw hit, the merged hits' sum after grouping
  int32_t nPose = 0;               // the accepting leaf's pose, 0 to 4
  int32_t nOrientation = engutil::kOrientationUpright;

  bool operator<(const BoostEye& other) const {
    if (rect.width != other.rect.width) return rect.width < other.rect.width;
    if (rect.y != other.rect.y) return rect.y < other.rect.y;
    return rect.x < other.rect.x;
  }
};

// Similar raw hits of one pose; an empty component has pose 2.
using BoostEyeComponent = engutil::grouping::FaceComponent<BoostEye>;

// The similar-rectangle rule of the grouping: both areas non-zero, the
// overlap more than 60 % of each, or more than 50 % of each when the one it
// covers more of lies within the other (edges may touch). Percentages are
// truncated integers.
inline bool IsSimilarEyeRect(const QvRect& a, const QvRect& b) {
  return engutil::grouping::IsSameFace(a, b);
}

class BoostEyeDetector;

// The argument of one worker thread.
struct TParam_DetectEye {
  int32_t nThreadIndex = -1;
  int32_t nPass = 0;  // 0 first pass, 1 second pass
  const QvImage* pImage = nullptr;
  BoostEyeDetector* pDetector = nullptr;
};

// By pose: 2 ranks highest when groups of different poses are merged.
extern const int32_t g_eye_pose_priority[engutil::kBoostPoseCount];
// By pose: a window whose cascade depth is not above this for its best pose
// also lets the scan skip the next position.
extern const int32_t g_threshold_enough_noneye[engutil::kBoostPoseCount];

class BoostEyeDetector {
 public:
  // Starts one worker per reported hardware thread and loads the built-in
  // eye cascade (pose 0 kept). Arrays that cannot be had leave the detector
  // unusable (IsUsable false): every detection then answers 2.
  BoostEyeDetector();
  // Stops and joins the workers and frees every buffer.
  ~BoostEyeDetector();
  BoostEyeDetector(const BoostEyeDetector&) = delete;
  BoostEyeDetector& operator=(const BoostEyeDetector&) = delete;

  // ---- settings (never fail; out-of-range values are ignored) ----

  // Above 90 ignored; anything else but 0 (NaN included) turns the rotated
  // search on at that angle.
  void SetRotateDegree(float fDegree);
  // Orientation 0 to 2, pose 0 to 4.
  void SetParameters(int32_t nMinSize, int32_t nMinNeighbors, float fScaleStep,
                     BoostOrientation nOrientation, BoostPose nPose);
  // In processor-clock ticks; always 1.
  int32_t SetTimeConstraintInMs(int32_t limit);
  void SetDetectMode(BoostDetectorMode mode) { m_nDetectMode = mode; }
  void ResetTimer() {}
  void DumpTimer() {}
  int32_t InitGPU() { return 0; }
  void UninitGPU() {}

  // The worker, parameter and shell arrays exist and the cascade is bound.
  bool IsUsable() const { return m_bUsable; }

  // ---- buffers ----

  // Sum images for a width x height image; 1, or 0 with nothing held.
  int32_t AllocateResources(int32_t width, int32_t height);
  void FreeResources();
  // Gives the header of orientation 0 or 2 the orientation's rotated buffer
  // (grown to stride x height bytes when smaller); 1, or 0 for a null header,
  // another orientation or a buffer that cannot be had.
  int32_t AttachRotatedBuffer(QvImage* header, BoostOrientation nOrientation);
  // Empties the candidates, the scales and both queues.
  void ClearIntermediateResults();

  // ---- grouping (all percentages truncated 32-bit integers) ----

  // Appends one eye per group of the sorted candidates of an orientation
  // that survives the filter and reaches its pose's minimum neighbours.
  void RefineDetectResult(std::vector<BoostEye>& eyes, BoostOrientation nOrientation);
  // Appends, in order, the components not outweighed by an overlapping
  // stronger one.
  void FilterOutSmallNeighborRectsFromGroup(std::vector<BoostEyeComponent>& kept,
                                            const std::vector<BoostEyeComponent>& components,
                                            BoostOrientation nOrientation) const;
  // Appends the rotated results that no upright one (as on entry) covers by
  // more than 30 % of their own area.
  void CombineRotatedFacesIntoFaces(std::vector<BoostEye>& eyes,
                                    const std::vector<BoostEye>& rotated) const;
  // Merges similar results, drops nested ones and smaller mostly covered ones.
  void FilterOutNonFaces(std::vector<BoostEye>& eyes);

  // ---- detection (0 done; 1 out of time, the list emptied; 2 refused, or
  // failed with the list emptied) ----

  // Appends the eyes of an 8-bit one-channel image. A null constraint
  // searches without one. Refused (2, the list untouched): no image, not
  // grey, or an unusable detector.
  int32_t DetectGreyImage(std::vector<BoostEye>& eyes, const QvImage* image,
                          const BoostDetectConstraint* constraint = nullptr);
  // The same for a blue-green-red(-alpha) image of three or four channels.
  int32_t DetectColorImage(std::vector<BoostEye>& eyes, const QvImage* image,
                           const BoostDetectConstraint* constraint = nullptr);
  // Both eyes of a face image: its top-left quarter, and the top-left
  // quarter of its left-right mirror (results put back at x' = 2 (W / 2) -
  // x - width), each with a budget of its own. Codes: 2 over 1 over 0;
  // on 1 and 2 the list is emptied.
  int32_t DetectGreyFaceImage(std::vector<BoostEye>& eyes, const QvImage* face);
  // The eyes of the copies turned by minus and plus the rotate degree,
  // mapped into the image (`eyes` emptied first). 0 for no image or not one
  // channel, else 1, also when it stopped early.
  int32_t DetectRotatedGreyImage(std::vector<BoostEye>& eyes, const QvImage* image);

  // ---- search ----

  // Whether time is left: m_pfnClock() - m_startClock below
  // m_nTimeLimit, compared as unsigned (a negative limit never runs out).
  bool IsWithinBudget() const;
  // The sum images of a grey image; 1, or 0 when a buffer cannot be had.
  int32_t ComputeSumImages(const QvImage* image);
  // m_scales and m_scaleQueue for an image of `size` scanned in an
  // orientation (m_constraint applies).
  void BuildScaleList(QvSize size, BoostOrientation nOrientation);
  // Both passes at every scale of one orientation on the workers; appends
  // the refined eyes. 0 for no image or a pass whose worker failed, else 1.
  int32_t DetectFace(std::vector<BoostEye>& eyes, const QvImage* image,
                     BoostOrientation nOrientation);
  // Scans one scale with worker nThreadIndex's shell of m_nOrientation; the
  // number of raw hits appended to m_candidates, foundRect their union.
  int32_t DoDetectFace(QvRect& foundRect, bool& bInTime, int32_t nThreadIndex, double dScale,
                       const QvImage* image, const QvRect* pSearchRect, bool bCoarse,
                       engutil::facedetect::ScanBand band = {});
  static void ED_InsertIntoPendingScaleList(std::deque<BoostScaleInfo>& pending,
                                            int32_t nScaleIndex, const QvRect& rect);

  // ---- worker entry ----

  // Waits for each start signal and runs the pass its argument names; what
  // the pass throws marks the detection failed.
  static void* Thread_DetectFace(void* param);
  int32_t Proc_DetectFaceFirstPass(TParam_DetectEye* param);
  int32_t Proc_DetectFaceSecondPass(TParam_DetectEye* param);
  // A worker's scan of one scale of m_scales in a pass (the passes' step).
  int32_t ScanScaleInPass(TParam_DetectEye* param, int32_t nScaleIndex, const QvRect* pRegion,
                          bool bCoarse, QvRect& found, engutil::facedetect::ScanBand band = {});

  // Called on the worker before each window is evaluated (worker, x, y,
  // side); for tests. Set it between detections only.
  std::function<void(int32_t nThreadIndex, int32_t x, int32_t y, int32_t nSide)> m_evaluateHook;

  // ---- state, in the order the detector keeps it (the scan's steps and the
  // tests read it) ----

  QvImage* m_pRotatedImages[engutil::kOrientationCount] = {nullptr, nullptr, nullptr};
  BoostDetectorMode m_nDetectMode = 0;
  engutil::CascadeClassifier m_cascade;
  // Three per worker: entry 3 x worker + orientation.
  std::unique_ptr<engutil::CascadeClassifierShell[]> m_pShells;
  BoostDetectParam m_params[engutil::kOrientationCount][engutil::kBoostParamPoseCount];
  bool m_bRotatedSearch = false;
  float m_fRotateDegree = 0.0f;  // degrees
  BoostSum m_sum{false};
  BoostSum m_sqsum{false};
  BoostSum m_tiltedSum{true};
  double* m_pSqSumScratch = nullptr;  // the squared sum before it is narrowed; owned
  int32_t m_nSqSumScratchWidth = 0;
  int32_t m_nSqSumScratchHeight = 0;
  uint8_t* m_pRotatedBuffers[2] = {nullptr, nullptr};  // orientation 0, then 2; owned
  int64_t m_nRotatedBufferSizes[2] = {0, 0};           // bytes
  BoostDetectConstraint m_constraint;
  engutil::PCritSec m_queueLock;      // taking from either queue
  engutil::PCritSec m_pendingLock;    // inserting into m_pendingScales
  engutil::PCritSec m_candidateLock;  // appending to m_candidates
  std::unique_ptr<engutil::PThreadControl[]> m_pThreadControls;
  std::unique_ptr<TParam_DetectEye[]> m_pThreadParams;
  int32_t m_nThreadCount = 0;
  std::vector<double> m_scales;
  std::deque<int32_t> m_scaleQueue;
  std::deque<BoostScaleInfo> m_pendingScales;
  // Whole scales: an eye search runs over a face's small region.
  engutil::facedetect::BandCursor<int32_t> m_firstPassBands;
  engutil::facedetect::BandCursor<BoostScaleInfo> m_secondPassBands;
  std::vector<BoostEye> m_candidates;
  int32_t m_nBaseWindowSize = 20;
  BoostOrientation m_nOrientation = engutil::kOrientationUpright;
  int32_t m_nTimeLimit = 100000;  // microseconds
  engutil::MicrosecondClock m_pfnClock = &engutil::MonotonicMicroseconds;  // the limit's clock
  int64_t m_startClock = 0;

  // A worker's pass ended by an exception: the detection's hits are
  // incomplete.
  std::atomic<bool> m_bWorkerFailed{false};

 private:
  // Steps 2 on of a grey detection: clock, constraint, the scans, the
  // filtering and the result code.
  int32_t m_fnDetect(std::vector<BoostEye>& eyes, const QvImage* grey,
                     const BoostDetectConstraint* constraint);

  bool m_bUsable = false;
};

}  // namespace yoska
