// The version-4 detector's construction and set-up (the class is the shared
// photo/detection/face/PhotoFaceDetector.h with kFaceDedicatedWorkers; this
// file stands in for the shared PhotoFaceDetectorConstruct.cpp). What differs
// from the shared set-up: the dedicated workers are made by the first
// InitializeDetector and a pass is one round of them; the cascade is read
// from the working directory itself, not the folder holding it, and its
// evaluators are bound in the order 3j + 1, 3j + 2, 3j; the budget counts
// microseconds of the monotonic clock compared as unsigned 64-bit numbers.
#include "photo/detection/face/PhotoFaceDetector.h"

#include <unistd.h>

#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "photo/detection/face/BoostFaceDefaults.h"
#include "engutil/host/CpuCount.h"
#include "photo/base/AmbrelConfig.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// The cascade's path: the working directory joined with the file name.
// Empty when the working directory cannot be read or is longer than 1,024
// bytes; the load then fails rather than reading a cut path.
std::string CascadePath() {
  char cwd[1025];
  if (!getcwd(cwd, sizeof cwd)) return std::string();
  return std::string(cwd) + kBoostCascadeFile;
}

}  // namespace

BoostFaceDetector::BoostFaceDetector() { memcpy(m_params, kBoostDefaultParams, sizeof m_params); }

BoostFaceDetector::~BoostFaceDetector() {
  FreeResources();
  // Every thread ends before the records and evaluators it uses go.
  m_workers.Close();
  m_pEvaluators.reset();
}

void BoostFaceDetector::InitializeDetector() {
  if (m_bInitialized) return;
  m_bInitialized = true;
  m_bCascadeAttached = false;
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  m_workers.Make(
      count,
      [this](ThreadParamDetectFace& p, int32_t i) {
        p = ThreadParamDetectFace{};
        p.nThreadIndex = i;
        p.pDetector = this;
      },
      [](ThreadParamDetectFace& p) { DetectFaceMultiCore(&p); });
  m_nThreadCount = m_workers.Count();
  m_pEvaluators.reset(new (std::nothrow) CascadeClassifierShell[size_t(3) * size_t(m_nThreadCount)]);
  if (!m_pEvaluators) throw std::bad_alloc();
  const std::string path = CascadePath();
  const bool loaded = !path.empty() && m_cascade.LoadBinary(path.c_str(), kBoostCascadePoseMask, true) == 1;
  g_ambrel_config.bCascadeLoaded = loaded;
  if (!loaded) return;
  bool attached = true;
  for (int32_t j = 0; j < m_nThreadCount; ++j) {
    for (const int32_t k : {3 * j + 1, 3 * j + 2, 3 * j})
      attached = m_pEvaluators[k].AttachCascade(&m_cascade) && attached;
  }
  // A file read but holding no stages binds nothing: nothing could be found.
  m_bCascadeAttached = attached;
}

void BoostFaceDetector::SetThreadPool(PThreadPool* pool) { m_pThreadPool = pool; }

int BoostFaceDetector::SetTimeConstraintInMs(int32_t ms) {
  PAutoLock lock(m_timeLock);
  m_nTimeConstraintMs = ms;
  return 1;
}

void BoostFaceDetector::SetParameters(int32_t nMinFaceSize, int32_t nMinNeighbors, float fScaleStep,
                                      BoostOrientation nOrientation, BoostPose nPose) {
  if (nOrientation < 0 || nOrientation >= kBoostOrientationCount || nPose < 0 || nPose >= kBoostPoseCount)
    return;
  m_params[nOrientation][nPose] = BoostDetectParam{nMinFaceSize, nMinNeighbors, fScaleStep};
}

bool BoostFaceDetector::IsWithinTime() {
  PAutoLock lock(m_timeLock);
  const uint64_t elapsed = uint64_t(m_pfnClock()) - uint64_t(m_startClock);
  return elapsed < uint64_t(int64_t(m_nTimeConstraintMs));
}

bool BoostFaceDetector::m_fnRunPass(int32_t nPass, const IplImage* image) {
  for (int32_t i = 0; i < m_nThreadCount; ++i) {
    m_workers[i].nPass = nPass;
    m_workers[i].pImage = image;
  }
  // A worker that ran out of memory makes RunRound throw once every worker
  // is done; the caller answers that as a failed detection.
  try {
    return m_workers.RunRound();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
