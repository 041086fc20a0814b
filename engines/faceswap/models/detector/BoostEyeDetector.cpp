/*
 * Sets up and tears down the eye detector's workers, cascade and shells, and manages the settings,
 * buffers and lists that a detection works on. The constructor allocates the per-worker arrays,
 * starts the threads, then loads the cascade and binds the shells; the detector counts as usable
 * when all of these succeed. The setters store values without taking a lock, so they belong
 * between detections. Sum images and scratch are replaced as one set, and the destructor releases
 * buffers first, then joins the workers, then drops their arrays.
 */
#include "faceswap/models/detector/BoostEyeDetector.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engutil/core/Common.h"
#include "engutil/face/BoostFaceDetectorSteps.h"
#include "faceswap/models/detector/EyeCascadeArray.h"

namespace yoska {

const int32_t g_eye_pose_priority[engutil::kBoostPoseCount] = {0, 1, 2, 1, 0};
const int32_t g_threshold_enough_noneye[engutil::kBoostPoseCount] = {7, 3, 2, 3, 7};

namespace {

// Minimum eye size, minimum neighbours, scale step; by orientation, then pose.
const BoostDetectParam kDefaultEyeParams[engutil::kOrientationCount][engutil::kBoostParamPoseCount] = {
    {{20, 3, 1.1f}, {36, 5, 1.21f}, {36, 4, 1.21f}, {36, 5, 1.21f}, {20, 3, 1.1f}, {20, 3, 1.1f}},
    {{20, 1, 1.1f}, {20, 4, 1.1f}, {20, 6, 1.1f}, {20, 4, 1.1f}, {20, 9, 1.1f}, {20, 3, 1.1f}},
    {{20, 3, 1.1f}, {36, 5, 1.21f}, {36, 4, 1.21f}, {36, 5, 1.21f}, {20, 3, 1.1f}, {20, 3, 1.1f}},
};

constexpr uint16_t kEyePoseMask = 1;  // pose 0 only: the built-in cascade's one label

// Every orientation but minus maps to slot 1, upright included, so a caller must rule upright out
// first, as AttachRotatedBuffer does.
int32_t RotatedSlot(BoostOrientation orientation) {
  return orientation == engutil::kOrientationMinus ? 0 : 1;
}

}  // namespace

BoostEyeDetector::BoostEyeDetector() {
  memcpy(m_params, kDefaultEyeParams, sizeof m_params);
  const int hardware = engutil::GetHardwareThreadCount();
  // A reported count of 0 or 1 gives one worker; 8 gives 8 workers and 24 shells.
  m_nThreadCount = hardware < 2 ? 1 : hardware;
  const size_t workers = static_cast<size_t>(m_nThreadCount);
  // A missing array leaves the detector without workers: it never scans,
  // and every detection answers 2.
  m_pThreadControls.reset(new (std::nothrow) engutil::PThreadControl[workers]);
  m_pThreadParams.reset(new (std::nothrow) TParam_DetectEye[workers]);
  // The shells exist before any worker runs, so that the array never moves
  // under one.
  m_pShells.reset(new (std::nothrow) engutil::CascadeClassifierShell[3 * workers]);
  if (!m_pThreadControls || !m_pThreadParams || !m_pShells) {
    m_pThreadControls.reset();
    m_pThreadParams.reset();
    m_pShells.reset();
    // With a count of zero the destructor's join loop never touches the null control array.
    m_nThreadCount = 0;
    return;
  }
  bool started = true;
  for (int32_t j = 0; j < m_nThreadCount; ++j) {
    m_pThreadParams[j].nThreadIndex = j;
    m_pThreadParams[j].pDetector = this;
    // The call stands left of the && so that each worker is still started after an earlier one
    // failed.
    started = m_pThreadControls[j].CreateThreadRun(&BoostEyeDetector::Thread_DetectFace,
                                                   &m_pThreadParams[j]) == 0 &&
              started;
  }
  const bool loaded =
      m_cascade.LoadArray(eye_cascade_array, eye_cascade_array_words, kEyePoseMask, true) == 1;
  bool bound = loaded;
  for (int32_t k = 0; bound && k < 3 * m_nThreadCount; ++k)
    bound = m_pShells[k].AttachCascade(&m_cascade);
  m_nDetectMode = 0;
  m_nBaseWindowSize = 20;
  m_nOrientation = engutil::kOrientationUpright;
  m_bUsable = started && bound;
}

BoostEyeDetector::~BoostEyeDetector() {
  FreeResources();
  // Each worker is joined while the arrays are still in place: a worker that
  // has not yet run finds its control and argument through them.
  for (int32_t j = 0; j < m_nThreadCount; ++j) m_pThreadControls[j].CloseThread();
  m_pThreadControls.reset();
  m_pThreadParams.reset();
  m_pShells.reset();
}

void BoostEyeDetector::SetRotateDegree(float fDegree) {
  // A refused angle leaves the earlier angle and switch in place.
  if (fDegree > 90.0f) return;
  m_fRotateDegree = fDegree;
  m_bRotatedSearch = fDegree != 0.0f;
}

void BoostEyeDetector::SetParameters(int32_t nMinSize, int32_t nMinNeighbors, float fScaleStep,
                                     BoostOrientation nOrientation, BoostPose nPose) {
  // The table has kBoostParamPoseCount columns but the check stops at kBoostPoseCount, so the last
  // column keeps its default.
  if (nOrientation < 0 || nOrientation >= engutil::kOrientationCount || nPose < 0 || nPose >= engutil::kBoostPoseCount)
    return;
  m_params[nOrientation][nPose] = BoostDetectParam{nMinSize, nMinNeighbors, fScaleStep};
}

int32_t BoostEyeDetector::SetTimeConstraintInMs(int32_t limit) {
  // Stored unscaled and compared with the clock's own unit: with the default microsecond clock,
  // 100000 is a tenth of a second.
  m_nTimeLimit = limit;
  return 1;
}

void BoostEyeDetector::FreeResources() { engutil::facedetect::FreeSearchBuffers(*this); }

int32_t BoostEyeDetector::AllocateResources(int32_t width, int32_t height) {
  FreeResources();
  // Widened before adding, so the largest width cannot overflow. For 640 x 480 the plain sums are
  // 641 x 481 and the tilted one 642 x 482, or 309444 elements, which is the product checked
  // against the limit.
  const int64_t w1 = int64_t{width} + 1, h1 = int64_t{height} + 1;
  // The sum images index their elements in 32 bits.
  bool ok = w1 > 0 && h1 > 0 && (w1 + 1) * (h1 + 1) <= INT32_MAX &&
            m_sum.Allocate(width + 1, height + 1) && m_sqsum.Allocate(width + 1, height + 1) &&
            m_tiltedSum.Allocate(width + 2, height + 2);
  if (ok) {
    m_pSqSumScratch = static_cast<double*>(
        engutil::AllocAlignedOrReport(static_cast<size_t>(w1 * h1) * sizeof(double)));
    ok = m_pSqSumScratch != nullptr;
    m_nSqSumScratchWidth = static_cast<int32_t>(w1);
    m_nSqSumScratchHeight = static_cast<int32_t>(h1);
  }
  if (!ok) FreeResources();
  return ok ? 1 : 0;
}

int32_t BoostEyeDetector::AttachRotatedBuffer(QvImage* header, BoostOrientation nOrientation) {
  if (nOrientation != engutil::kOrientationMinus && nOrientation != engutil::kOrientationPlus)
    return 0;
  const int32_t slot = RotatedSlot(nOrientation);
  return engutil::facedetect::AttachGrowingBuffer(header, m_pRotatedBuffers[slot],
                                                  m_nRotatedBufferSizes[slot])
             ? 1
             : 0;
}

void BoostEyeDetector::ClearIntermediateResults() {
  // No lock is taken, so no pass may be running. The queued entries refer to m_scales by index, so
  // lists and queues must be emptied together.
  m_candidates.clear();
  m_scales.clear();
  m_scaleQueue.clear();
  m_pendingScales.clear();
  m_firstPassBands = {};
  m_secondPassBands = {};
}

}  // namespace yoska
