// The detector's set-up, its buffers, the sum images, the time budget and
// the detection entry point.
#include "photo/detection/face/BoostFaceDetector.h"

#include <libgen.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "ImagePrimitives.h"
#include "engutil/BasicClass/Common.h"
#include "photo/frame/AmbrelConfig.h"
#include "photo/frame/CpuCount.h"

namespace photo {
inline namespace VX_PHOTO_NS {

const int32_t g_threshold_enough_nonface[kBoostPoseCount] = {7, 3, 2, 3, 7};

namespace {

// Minimum face size, minimum neighbours, scale step; by orientation, then
// pose (the sixth column is read by no step).
const BoostDetectParam kDefaultParams[kBoostOrientationCount][kBoostParamPoseCount] = {
    {{20, 3, 1.1f}, {36, 5, 1.21f}, {36, 4, 1.21f}, {36, 5, 1.21f}, {20, 3, 1.1f}, {20, 3, 1.1f}},
    {{20, 9, 1.1f}, {20, 4, 1.1f}, {20, 4, 1.1f}, {20, 4, 1.1f}, {20, 9, 1.1f}, {20, 3, 1.1f}},
    {{20, 3, 1.1f}, {36, 5, 1.21f}, {36, 4, 1.21f}, {36, 5, 1.21f}, {20, 3, 1.1f}, {20, 3, 1.1f}},
};

// Poses 1, 2 and 3.
constexpr uint16_t kPoseMask = 14;
constexpr char kCascadeFile[] = "/Ambrel.cade";

// The cascade's path: the folder that holds the working directory. Empty
// when the working directory cannot be read (a path of 1024 bytes or more).
std::string CascadePath() {
  // dirname may cut its argument in place, so it works on this local buffer. A working directory
  // of /opt/app/bin gives /opt/app/Ambrel.cade.
  char cwd[1024];
  if (!getcwd(cwd, sizeof cwd)) return std::string();
  return std::string(dirname(cwd)) + kCascadeFile;
}

}  // namespace

BoostFaceDetector::BoostFaceDetector() {
  // Each detector gets its own copy, so SetParameters changes this one and leaves the defaults as
  // they are.
  memcpy(m_params, kDefaultParams, sizeof m_params);
  InitialThread();
}

BoostFaceDetector::~BoostFaceDetector() {
  FreeResources();
  // The shells go first: each joins its private thread, if it made one,
  // while the records it runs on are still there.
  m_pShells.reset();
  m_pThreadParams.reset();
  m_pEvaluators.reset();
}

void BoostFaceDetector::InitialThread() {
  if (m_nThreadCount != 0) return;
  const int32_t count = g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(
      count, &BoostFaceDetector::DetectFaceMultiCore,
      [this](ThreadParamDetectFace& p, int32_t i) {
        p.nThreadIndex = i;
        p.nPass = 0;
        p.pImage = nullptr;
        p.pDetector = this;
      },
      m_pThreadParams, m_pShells);
  // Stored only after MakeWorkers returns: if that throws, the detector still counts no workers,
  // and SetThreadPool touches no shell.
  m_nThreadCount = count;
  for (int32_t i = 0; i < m_nThreadCount; ++i) m_pShells[i].SetThreadPool(m_pThreadPool);
}

void BoostFaceDetector::InitializeDetector() {
  if (m_bInitialized) return;
  // Set before the load, so a failed load is not repeated by a later call; m_bCascadeAttached then
  // stays false and DetectGreyImage answers 2.
  m_bInitialized = true;
  m_bCascadeAttached = false;
  m_pEvaluators.reset();
  // Sized by the worker count, so InitialThread must have run first. With 4 workers this makes 12
  // evaluators, three for each.
  m_pEvaluators = std::make_unique<CascadeClassifierShell[]>(size_t(3) * size_t(m_nThreadCount));
  const std::string path = CascadePath();
  const bool loaded = !path.empty() && m_cascade.LoadBinary(path.c_str(), kPoseMask, true) == 1;
  g_ambrel_config.bCascadeLoaded = loaded;
  if (!loaded) return;
  bool attached = true;
  // The call stands to the left of &&, so every evaluator is given the cascade even after one has
  // failed, while a single failure keeps the result false.
  for (int32_t i = 0; i < 3 * m_nThreadCount; ++i)
    attached = m_pEvaluators[i].AttachCascade(&m_cascade) && attached;
  // A file read but holding no stages binds nothing: nothing could be found.
  m_bCascadeAttached = attached;
}

// The pool is stored as well as handed on, so that workers made later by InitialThread get it too.
void BoostFaceDetector::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  for (int32_t i = 0; i < m_nThreadCount; ++i) m_pShells[i].SetThreadPool(pool);
}

int BoostFaceDetector::SetTimeConstraintInMs(int32_t ms) {
  PAutoLock lock(m_timeLock);
  m_nTimeConstraintMs = ms;
  return 1;
}

void BoostFaceDetector::SetParameters(int32_t nMinFaceSize, int32_t nMinNeighbors,
                                      float fScaleStep, BoostOrientation nOrientation,
                                      BoostPose nPose) {
  // Pose 5 has a column in the table but is refused here, like an index that would write outside
  // it.
  if (nOrientation < 0 || nOrientation >= kBoostOrientationCount || nPose < 0 ||
      nPose >= kBoostPoseCount)
    return;
  m_params[nOrientation][nPose] = BoostDetectParam{nMinFaceSize, nMinNeighbors, fScaleStep};
}

bool BoostFaceDetector::IsWithinTime() {
  PAutoLock lock(m_timeLock);
  // clock() counts the processor time of the whole process, so workers running at once add up.
  // With CLOCKS_PER_SEC at 1000000, 2500000 ticks make 2500 ms. The comparison is strict: a budget
  // of 2500 is then spent, and a budget of 0 is spent at once.
  const int64_t elapsedMs =
      (int64_t(clock()) - int64_t(m_startClock)) * 1000 / int64_t(CLOCKS_PER_SEC);
  return elapsedMs < int64_t(m_nTimeConstraintMs);
}

// Scans upright, then turned, then filters, checking the budget before each step. Answers 0 when
// done, 1 when out of time and 2 on failure. Running out of time or failing in a step empties the
// list, so no partial result is handed out; the two early returns leave it as it came.
int BoostFaceDetector::DetectGreyImage(std::vector<BoostFace>& faces, const IplImage* image) {
  if (!image || image->nChannels != 1) return 2;
  // Without a cascade the window size is unknown and nothing could be found.
  if (!m_bCascadeAttached) return 2;
  {
    PAutoLock lock(m_timeLock);
    m_startClock = clock();
  }
  bool failed = false;
  if (IsWithinTime() && ComputeSumImages(image) == 0) failed = true;
  if (!failed && IsWithinTime() && DetectFace(faces, image, kBoostOrientationUpright) == 0)
    failed = true;
  if (!failed && IsWithinTime()) {
    std::vector<BoostFace> rotated;
    if (DetectRotatedGreyImage(rotated, image) == 0)
      failed = true;
    else if (IsWithinTime())
      CombineRotatedFacesIntoFaces(faces, rotated);
  }
  if (failed) {
    faces.clear();
    return 2;
  }
  if (IsWithinTime()) {
    FilterOutNonFaces(faces);
    return 0;
  }
  faces.clear();
  return 1;
}

// Capacity follows the row step, while the sums are packed by width. A picture of width 100, step
// 104 and height 80 reserves 105 * 81 = 8505 plain elements and fills 101 * 81 = 8181 of them.
int BoostFaceDetector::ComputeSumImages(const IplImage* image) {
  if (!image || !image->imageData) return 0;
  const int32_t w = image->width, h = image->height, s = image->widthStep;
  // Element counts formed in 64 bits: a size whose count does not fit the
  // buffers' 32-bit capacities is out of memory, not a wrapped small one.
  const int64_t plain = (int64_t(s) + 1) * (int64_t(h) + 1);
  const int64_t tilted = (int64_t(s) + 2) * (int64_t(h) + 2);
  if (w <= 0 || h <= 0 || s < w || tilted > INT32_MAX) return 0;

  if (m_sum.nCapacity < plain && !m_sum.Allocate(s + 1, h + 1)) return 0;
  // One capacity test stands for both the float and the double buffer, so they are replaced
  // together. If the second allocation fails, the first is freed too, and neither is left without
  // the other.
  if (m_sqsum.nCapacity < plain) {
    m_sqsum.Free();
    m_pSqSumDouble.reset();
    m_nSqSumDoubleCapacity = 0;
    if (!m_sqsum.Allocate(s + 1, h + 1)) return 0;
    m_pSqSumDouble.reset(static_cast<double*>(
        engutil::AllocAlignedOrReport(size_t(plain) * sizeof(double), 32)));
    if (!m_pSqSumDouble) {
      m_sqsum.Free();
      return 0;
    }
    m_nSqSumDoubleCapacity = plain;
  }
  if (m_tiltedSum.nCapacity < tilted && !m_tiltedSum.Allocate(s + 2, h + 2)) return 0;

  m_sum.nStep = w + 1;
  m_sqsum.nStep = w + 1;
  m_tiltedSum.nStep = w + 2;
  // The buffer is reused from picture to picture, so an element the tilted sum does not write
  // would otherwise keep an old value.
  memset(m_tiltedSum.pData, 0, size_t(int64_t(w + 2) * (h + 2)) * sizeof(float));
  const auto* src = reinterpret_cast<const Ipp8u*>(image->imageData);
  const IppiSize size{w, h};
  ippiSqrIntegral_8u32f64f_C1R(src, s, m_sum.pData, (w + 1) * 4, m_pSqSumDouble.get(),
                               (w + 1) * 8, size, 0, 0);
  ippiTiltedIntegral_8u32f_C1R(src, s, m_tiltedSum.pData, (w + 2) * 4, size, 0);
  const int64_t count = int64_t(w + 1) * (h + 1);
  for (int64_t k = 0; k < count; ++k) m_sqsum.pData[k] = float(m_pSqSumDouble.get()[k]);
  return 1;
}

int BoostFaceDetector::AllocateResources(int32_t width, int32_t height) {
  FreeResources();
  const int64_t plain = (int64_t(width) + 1) * (int64_t(height) + 1);
  const int64_t tilted = (int64_t(width) + 2) * (int64_t(height) + 2);
  // Tested before the allocations, whose int32_t arguments width + 1 and width + 2 could overflow
  // for a huge width. The && chain then stops at the first buffer that cannot be had.
  bool ok = width > 0 && height > 0 && tilted <= INT32_MAX;
  ok = ok && m_sum.Allocate(width + 1, height + 1) && m_sqsum.Allocate(width + 1, height + 1) &&
       m_tiltedSum.Allocate(width + 2, height + 2);
  if (ok) {
    m_pSqSumDouble.reset(static_cast<double*>(
        engutil::AllocAlignedOrReport(size_t(plain) * sizeof(double), 32)));
    m_nSqSumDoubleCapacity = m_pSqSumDouble ? plain : 0;
    ok = m_pSqSumDouble != nullptr;
  }
  if (ok) return 1;
  FreeResources();
  return 0;
}

void BoostFaceDetector::FreeResources() {
  m_sum.Free();
  m_sqsum.Free();
  m_tiltedSum.Free();
  m_pSqSumDouble.reset();
  m_nSqSumDoubleCapacity = 0;
  m_fnReleaseRotated();
}

void BoostFaceDetector::m_fnReleaseRotated() {
  for (int k = 0; k < 2; ++k) {
    m_pRotatedBuffers[k].reset();
    m_nRotatedBufferCapacities[k] = 0;
  }
  // The reference lets cvReleaseImageHeader set the stored pointer to null, so a second release
  // finds nothing to do.
  for (IplImage*& header : m_pRotatedImages)
    if (header) cvReleaseImageHeader(&header);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
