// The detector's construction and set-up: the parameter table, the workers
// and their hand-off of a pass, the one-time cascade load, and the time
// budget.
#include "photo/detection/face/PhotoFaceDetector.h"

#include <libgen.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "photo/detection/face/BoostFaceDefaults.h"
#include "engutil/host/CpuCount.h"
#include "photo/base/AmbrelConfig.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// The cascade's path: the folder that holds the working directory. Empty
// when the working directory cannot be read (a path of 1024 bytes or more).
std::string CascadePath() {
  char cwd[1024];
  if (!getcwd(cwd, sizeof cwd)) return std::string();
  return std::string(dirname(cwd)) + kBoostCascadeFile;
}

}  // namespace

BoostFaceDetector::BoostFaceDetector() {
  memcpy(m_params, kBoostDefaultParams, sizeof m_params);
  InitialThread();
}

BoostFaceDetector::~BoostFaceDetector() {
  FreeResources();
  // The shells go first: each joins its private thread, if it made one,
  // while the records it runs on are still there.
  m_workers.Close();
  m_pEvaluators.reset();
}

void BoostFaceDetector::InitialThread() {
  if (m_nThreadCount != 0) return;
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  m_workers.Make(count, &BoostFaceDetector::DetectFaceMultiCore, [this](ThreadParamDetectFace& p, int32_t i) {
    p.nThreadIndex = i;
    p.nPass = 0;
    p.pImage = nullptr;
    p.pDetector = this;
  });
  m_nThreadCount = count;
  m_workers.SetThreadPool(m_pThreadPool);
}

void BoostFaceDetector::InitializeDetector() {
  if (m_bInitialized) return;
  m_bInitialized = true;
  m_bCascadeAttached = false;
  m_pEvaluators.reset();
  m_pEvaluators = std::make_unique<CascadeClassifierShell[]>(size_t(3) * size_t(m_nThreadCount));
  const std::string path = CascadePath();
  const bool loaded = !path.empty() && m_cascade.LoadBinary(path.c_str(), kBoostCascadePoseMask, true) == 1;
  g_ambrel_config.bCascadeLoaded = loaded;
  if (!loaded) return;
  bool attached = true;
  for (int32_t i = 0; i < 3 * m_nThreadCount; ++i)
    attached = m_pEvaluators[i].AttachCascade(&m_cascade) && attached;
  // A file read but holding no stages binds nothing: nothing could be found.
  m_bCascadeAttached = attached;
}

void BoostFaceDetector::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  m_workers.SetThreadPool(pool);
}

int BoostFaceDetector::SetTimeConstraintInMs(int32_t ms) {
  PAutoLock lock(m_timeLock);
  m_nTimeConstraintMs = ms;
  return 1;
}

void BoostFaceDetector::SetParameters(int32_t nMinFaceSize, int32_t nMinNeighbors,
                                      float fScaleStep, BoostOrientation nOrientation,
                                      BoostPose nPose) {
  if (nOrientation < 0 || nOrientation >= kBoostOrientationCount || nPose < 0 ||
      nPose >= kBoostPoseCount)
    return;
  m_params[nOrientation][nPose] = BoostDetectParam{nMinFaceSize, nMinNeighbors, fScaleStep};
}

bool BoostFaceDetector::IsWithinTime() {
  PAutoLock lock(m_timeLock);
  const int64_t elapsedMs = (m_pfnClock() - m_startClock) / 1000;
  return elapsedMs < int64_t(m_nTimeConstraintMs);
}

bool BoostFaceDetector::m_fnRunPass(int32_t nPass, const IplImage* image) {
  for (int32_t i = 0; i < m_nThreadCount; ++i) {
    m_workers[i].nPass = nPass;
    m_workers[i].pImage = image;
    m_workers.Shells()[i].SignalBegin();
  }
  // A worker whose pass threw (or was refused) answers -1; every one is
  // still waited for.
  bool ok = true;
  for (int32_t i = 0; i < m_nThreadCount; ++i)
    if (m_workers.Shells()[i].WaitComplete(-1) != 0) ok = false;
  return ok;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
