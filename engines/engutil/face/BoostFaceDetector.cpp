#include "engutil/face/BoostFaceDetector.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <type_traits>

#include "engutil/core/Common.h"
#include "engutil/face/BoostFaceDetectorSteps.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

const int32_t g_threshold_enough_nonface[kBoostPoseCount] = {7, 3, 2, 3, 7};

namespace {


// Minimum face size, minimum neighbours, scale step; by orientation, then pose.
const BoostDetectParam kDefaultParams[kOrientationCount][kBoostParamPoseCount] = {
    {{20, 3, 1.1f}, {36, 5, 1.21f}, {36, 4, 1.21f}, {36, 5, 1.21f}, {20, 3, 1.1f}, {20, 3, 1.1f}},
    {{20, 9, 1.1f}, {20, 4, 1.1f}, {20, 6, 1.1f}, {20, 4, 1.1f}, {20, 9, 1.1f}, {20, 3, 1.1f}},
    {{20, 3, 1.1f}, {36, 5, 1.21f}, {36, 4, 1.21f}, {36, 5, 1.21f}, {20, 3, 1.1f}, {20, 3, 1.1f}},
};

// The turned copies' cascade: pose 2 only unless the engine's form says.
constexpr uint16_t kRotatedPoseMask = static_cast<uint16_t>(settings::kRotatedCascadePoseMask);

}  // namespace

namespace {
using CascadeHook = std::remove_cv_t<decltype(settings::kFaceBuiltInCascade)>;
constexpr bool kBuiltInCascade = !std::is_same_v<CascadeHook, std::nullptr_t>;

// The hook's words; none without a hook (a function, so that the forms
// without one compile no call).
template <typename Hook>
const int32_t* BuiltInWords(Hook hook, int64_t* pWordCount) {
  if constexpr (std::is_same_v<Hook, std::nullptr_t>) {
    *pWordCount = 0;
    return nullptr;
  } else {
    return hook(pWordCount);
  }
}
}  // namespace

BoostFaceDetector::BoostFaceDetector(uint16_t nPoseMask) : m_nPoseMask(nPoseMask) {
  memcpy(m_params, kDefaultParams, sizeof m_params);
  // Where the form runs every pass on the calling thread, one set of
  // working state and no worker.
  const int hardware = settings::kFaceDetectorCallingThread ? 1 : GetHardwareThreadCount();
  m_nThreadCount = hardware < 2 ? 1 : hardware;
  m_pThreadControls = std::make_unique<PThreadControl[]>(static_cast<size_t>(m_nThreadCount));
  m_pThreadParams = std::make_unique<TParam_DetectFace[]>(static_cast<size_t>(m_nThreadCount));
  // The shells exist before any worker runs: a worker only reaches its own
  // once a pass is signalled, but the array must not move under it.
  m_pShells = std::make_unique<CascadeClassifierShell[]>(static_cast<size_t>(m_nThreadCount));
  for (int32_t i = 0; i < m_nThreadCount; ++i) {
    m_pThreadParams[i].nThreadIndex = i;
    m_pThreadParams[i].pDetector = this;
    if constexpr (!settings::kFaceDetectorCallingThread)
      m_pThreadControls[i].CreateThreadRun(&BoostFaceDetector::Thread_DetectFace,
                                           &m_pThreadParams[i]);
  }
  if constexpr (kBuiltInCascade) {
    // The same two loads SetCascadePath makes from a file, from the words
    // built into the engine, so that the detector can detect at once.
    m_nDetectMode = 0;
    int64_t words = 0;
    const int32_t* cascade = BuiltInWords<CascadeHook>(settings::kFaceBuiltInCascade, &words);
    const int upright = m_uprightCascade.LoadArray(cascade, words, m_nPoseMask, true);
    const int rotated = m_rotatedCascade.LoadArray(cascade, words, kRotatedPoseMask, true);
    m_bCascadeLoaded = upright == 1 && rotated == 1;
  }
}

BoostFaceDetector::~BoostFaceDetector() {
  {
    PAutoLock lock(m_stateLock);
    if (m_bRunning) m_bCancel = true;
  }
  while (m_bRunning) usleep(10000);
  PAutoLock lock(m_resourceLock);
  m_fnFreeBuffers();
  // Each worker is joined while the array is still in place: a worker that
  // has not yet run finds its control through it.
  for (int32_t i = 0; i < m_nThreadCount; ++i) m_pThreadControls[i].CloseThread();
  m_pThreadControls.reset();
  m_pThreadParams.reset();
  m_pShells.reset();
}

uint8_t BoostFaceDetector::SetCascadePath(const char* path) {
  PAutoLock lock(m_resourceLock);
  // Built-in cascades stay as the constructor loaded them. The lock waits
  // for a running detection: a load replaces the stages its workers read.
  if constexpr (kBuiltInCascade) return 1;
  if (m_bCascadeLoaded) return 1;
  const int upright = m_uprightCascade.LoadBinary(path, m_nPoseMask, true);
  const int rotated = m_rotatedCascade.LoadBinary(path, kRotatedPoseMask, true);
  m_bCascadeLoaded = upright == 1 && rotated == 1;
  return m_bCascadeLoaded ? 1 : 0;
}

uint8_t BoostFaceDetector::SetCascadeFromDetector(const BoostFaceDetector& other) {
  PAutoLock lock(m_resourceLock);
  if constexpr (kBuiltInCascade) return 1;
  if (!m_bCascadeLoaded && other.m_bCascadeLoaded) {
    // A copy cut short by memory leaves this detector unloaded.
    m_bCascadeLoaded = m_uprightCascade.Set(other.m_uprightCascade) &&
                       m_rotatedCascade.Set(other.m_rotatedCascade);
  }
  return m_bCascadeLoaded ? 1 : 0;
}

void BoostFaceDetector::SetParameters(int32_t nMinFaceSize, int32_t nMinNeighbors,
                                      float fScaleStep, BoostOrientation nOrientation,
                                      BoostPose nPose) {
  // Values outside the table would be written past m_params; pose 5 (all
  // poses) has no row of its own and leaves the table as it is.
  if (nOrientation < 0 || nOrientation >= kOrientationCount || nPose < 0 ||
      nPose >= kBoostPoseCount)
    return;
  m_params[nOrientation][nPose] = BoostDetectParam{nMinFaceSize, nMinNeighbors, fScaleStep};
}

void BoostFaceDetector::SetRotateDegree(float fDegree) {
  if (fDegree > 90.0f) return;
  m_fRotateDegree = fDegree;
  m_bRotatedSearch = fDegree != 0.0f;
}

int32_t BoostFaceDetector::SetTimeConstraintInMs(int32_t ms) {
  m_nTimeConstraintMs = ms;
  return 1;
}

void BoostFaceDetector::SetDetectMode(BoostDetectorMode mode) { m_nDetectMode = mode; }

uint8_t BoostFaceDetector::CancelFaceDetection() {
  PAutoLock lock(m_stateLock);
  if (!m_bRunning) return 0;
  m_bCancel = true;
  return 1;
}

bool BoostFaceDetector::IsWithinBudget() const {
  if (m_bCancel) return false;
  const uint64_t now = static_cast<uint64_t>(m_pfnClock());
  const uint64_t elapsedMs = ((now - static_cast<uint64_t>(m_startClock)) / 1000000u) * 1000u;
  return elapsedMs < static_cast<uint64_t>(int64_t{m_nTimeConstraintMs});
}

void BoostFaceDetector::m_fnFreeBuffers() { facedetect::FreeSearchBuffers(*this); }

void BoostFaceDetector::FreeResources() { m_fnFreeBuffers(); }

int32_t BoostFaceDetector::AllocateResources(int32_t width, int32_t height) {
  m_fnFreeBuffers();
  const int64_t w1 = int64_t{width} + 1, h1 = int64_t{height} + 1;
  bool ok = w1 > 0 && h1 > 0 && w1 * h1 <= INT32_MAX && m_sum.Allocate(width + 1, height + 1) &&
            m_sqsum.Allocate(width + 1, height + 1) &&
            m_tiltedSum.Allocate(width + 2, height + 2);
  if (ok) {
    m_pSqSumScratch = static_cast<double*>(
        AllocAlignedOrReport(static_cast<size_t>(w1 * h1) * sizeof(double)));
    ok = m_pSqSumScratch != nullptr;
  }
  if (!ok) {
    m_fnFreeBuffers();
    return 0;
  }
  m_nSqSumScratchWidth = width + 1;
  m_nSqSumScratchHeight = height + 1;
  return 1;
}

bool BoostFaceDetector::AttachCascade(int32_t nThreadIndex, BoostOrientation nOrientation) {
  // An index past the workers would name a shell past the array.
  if (nThreadIndex < 0 || nThreadIndex >= m_nThreadCount) return false;
  const CascadeClassifier* cascade = nullptr;
  if (nOrientation == kOrientationUpright)
    cascade = &m_uprightCascade;
  else if (nOrientation == kOrientationMinus || nOrientation == kOrientationPlus)
    cascade = &m_rotatedCascade;
  if (!cascade) return true;
  return m_pShells[nThreadIndex].AttachCascade(cascade);
}

bool BoostFaceDetector::AttachCascades(BoostOrientation nOrientation) {
  bool all = true;
  for (int32_t i = 0; i < m_nThreadCount; ++i) all = AttachCascade(i, nOrientation) && all;
  return all;
}

void BoostFaceDetector::DetachCascade(int32_t nThreadIndex) {
  if (nThreadIndex >= 0 && nThreadIndex < m_nThreadCount) m_pShells[nThreadIndex].DetachCascade();
}

void BoostFaceDetector::DetachCascades() {
  for (int32_t i = 0; i < m_nThreadCount; ++i) DetachCascade(i);
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
