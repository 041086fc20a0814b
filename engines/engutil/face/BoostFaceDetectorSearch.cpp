// The multi-scale search: the entry points, the sum images, the scale list
// and the two passes the workers run. The first pass visits every second
// scale, largest windows first, and every second position of a row (looking
// again beside each hit); a scale with hits queues the scales one and three
// steps away with the region of its hits, which the second pass scans at
// every position. Rounding is to nearest, ties to even.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <new>

#include "ImagePrimitives.h"
#include "engutil/BasicClass/Common.h"
#include "engutil/BasicClass/ImagePrimitiveCalls.h"
#include "engutil/face/BoostFaceDetector.h"
#include "engutil/face/BoostFaceDetectorSteps.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

using facedetect::RoundHalfEven;
using facedetect::TakeFront;
using facedetect::UsableRect;

constexpr int32_t kRowsPerBudgetCheck = 20;

// Sides of at least 0.
QvRect BoundingBox(const QvRect& a, const QvRect& b) {
  const int32_t x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  const int32_t right = std::max(a.x + a.width, b.x + b.width);
  const int32_t bottom = std::max(a.y + a.height, b.y + b.height);
  return QvRect{x, y, std::max(right - x, 0), std::max(bottom - y, 0)};
}

// `into` becomes `add` while it is empty.
void Cover(QvRect& into, const QvRect& add) { into = into.width == 0 ? add : BoundingBox(into, add); }

// The first index in [from, count) whose position round(i x d) reaches
// `limit`; `count` when none does.
int32_t FirstReaching(int32_t from, int32_t count, float step, int32_t limit) {
  for (int32_t i = from; i < count; ++i)
    if (RoundHalfEven(static_cast<double>(static_cast<float>(i) * step)) >= limit) return i;
  return count;
}

// Grows a sum image to at least width x height floats.
bool Reserve(BoostSum& sum, int32_t width, int32_t height) {
  if (sum.IsValidSize(width, height) && sum.pData) return true;
  return sum.Allocate(width, height);
}

}  // namespace

int32_t BoostFaceDetector::DetectGreyImage(std::vector<BoostFace>& faces, const QvImage* image,
                                           const BoostDetectConstraint* constraint,
                                           bool bSingleFace) {
  PAutoLock lock(m_resourceLock);
  if (!m_bCascadeLoaded || !image || image->channels != 1 || image->depth != 8) return 2;
  return m_fnDetectLocked(faces, image, constraint, bSingleFace);
}

int32_t BoostFaceDetector::DetectGreyImageForLive(std::vector<BoostFace>& faces, QvImage* image,
                                                  const BoostDetectConstraint* constraint,
                                                  bool bLite) {
  PAutoLock lock(m_resourceLock);
  if (!m_bCascadeLoaded || !image || image->channels != 1 || image->depth != 8) return 2;
  // The rotated copies are made of the region of interest only.
  if (constraint && UsableRect(constraint->rect)) qvSetImageROI(image, constraint->rect);
  const int32_t result = m_fnDetectLocked(faces, image, constraint, true, bLite);
  qvSetImageROI(image, QvRect{0, 0, image->width, image->height});
  return result;
}

int32_t BoostFaceDetector::DetectColorImage(std::vector<BoostFace>& faces, const QvImage* image,
                                            const BoostDetectConstraint* constraint) {
  if (!image || image->depth != 8 || (image->channels != 3 && image->channels != 4)) return 2;
  QvImagePtr grey(qvCreateImage(QvSize{image->width, image->height}, 8, 1));
  if (!grey) return 2;
  const int converted = image->channels == 3 ? ippiBGRToGray(image, grey.get())
                                             : ippiBGRAToGray(image, grey.get());
  if (converted != 0) return 2;
  PAutoLock lock(m_resourceLock);
  if (!m_bCascadeLoaded) return 2;
  return m_fnDetectLocked(faces, grey.get(), constraint, false);
}

int32_t BoostFaceDetector::m_fnDetectLocked(std::vector<BoostFace>& faces, const QvImage* image,
                                            const BoostDetectConstraint* constraint,
                                            bool bSingleFace, bool bLite) {
  {
    PAutoLock state(m_stateLock);
    m_bRunning = true;
    m_bCancel = false;
    m_startClock = static_cast<int64_t>(clock());
  }
  m_constraint = constraint ? *constraint : BoostDetectConstraint{};

  int32_t ok = 1;
  bool finished = false;
  // Results are codes: memory running out on this thread ends the
  // detection as a failure, and m_bRunning must be cleared whatever happens.
  try {
    if (bSingleFace) {
      if (IsWithinBudget()) ok = m_fnDetectSingleFace(faces, image, bLite);
    } else {
      if (IsWithinBudget()) ok = ComputeSumImages(image);
      if (ok == 1 && IsWithinBudget()) ok = DetectFace(faces, image, kOrientationUpright);
      if (ok == 1 && IsWithinBudget() && m_bRotatedSearch) {
        std::vector<BoostFace> rotated;
        ok = DetectRotatedGreyImage(rotated, image);
        if (ok == 1 && IsWithinBudget()) CombineRotatedFacesIntoFaces(faces, rotated);
      }
    }
    if (ok == 1 && IsWithinBudget()) {
      FilterOutNonFaces(faces);
      if (bSingleFace) SelectSingleFace(faces);
      finished = true;
    }
  } catch (const std::bad_alloc&) {
    ClearIntermediateResults();
    DetachCascades();
    ok = 0;
  }

  {
    PAutoLock state(m_stateLock);
    m_endClock = static_cast<int64_t>(clock());
    m_bRunning = false;
  }
  if (ok == 1 && finished) return 0;
  faces.clear();
  return ok == 1 ? 1 : 2;
}

int32_t BoostFaceDetector::ComputeSumImages(const QvImage* image, BoostSum* pSum,
                                            BoostSum* pSqSum, BoostSum* pTiltedSum) {
  if (!image || !image->imageData) return 0;
  BoostSum& sum = pSum ? *pSum : m_sum;
  BoostSum& sqsum = pSqSum ? *pSqSum : m_sqsum;
  BoostSum& tilted = pTiltedSum ? *pTiltedSum : m_tiltedSum;
  const int32_t w = image->width, h = image->height, s = image->rowStride;
  if ((int64_t{s} + 2) * (int64_t{h} + 2) > INT32_MAX) return 0;
  if (!Reserve(sum, s + 1, h + 1) || !Reserve(sqsum, s + 1, h + 1) ||
      !Reserve(tilted, s + 2, h + 2))
    return 0;
  if (m_nSqSumScratchWidth != s + 1 || m_nSqSumScratchHeight != h + 1 || !m_pSqSumScratch) {
    free(m_pSqSumScratch);
    m_pSqSumScratch = static_cast<double*>(
        AllocAlignedOrReport(static_cast<size_t>(int64_t{s + 1} * (h + 1)) * sizeof(double)));
    if (!m_pSqSumScratch) {
      m_nSqSumScratchWidth = m_nSqSumScratchHeight = 0;
      return 0;
    }
    m_nSqSumScratchWidth = s + 1;
    m_nSqSumScratchHeight = h + 1;
  }
  sum.nStep = w + 1;
  sqsum.nStep = w + 1;
  tilted.nStep = w + 2;
  tilted.ZeroBuffer(w + 2, h + 2);
  const IppiSize size{w, h};
  if (ippiSqrIntegral_8u32f64f_C1R(image->imageData, s, sum.pData, (w + 1) * 4, m_pSqSumScratch,
                                   (w + 1) * 8, size, 0, 0) != ippStsNoErr ||
      ippiTiltedIntegral_8u32f_C1R(image->imageData, s, tilted.pData, (w + 2) * 4, size, 0) !=
          ippStsNoErr)
    return 0;
  const int64_t count = int64_t{w + 1} * (h + 1);
  for (int64_t k = 0; k < count; ++k) sqsum.pData[k] = static_cast<float>(m_pSqSumScratch[k]);
  return 1;
}

bool BoostFaceDetector::BuildScaleList(int32_t nWindowSize, QvSize size,
                                       BoostOrientation nOrientation) {
  m_scales.clear();
  m_firstPassQueue.clear();
  int32_t largest = std::min(size.width, size.height);
  if (m_constraint.nMaxFaceSize >= 0) largest = std::min(largest, m_constraint.nMaxFaceSize);
  const BoostDetectParam& param = m_params[nOrientation][2];
  int32_t smallest = param.nMinFaceSize;
  if (m_constraint.nMinFaceSize >= 0) smallest = std::max(smallest, m_constraint.nMinFaceSize);
  const float step = param.fScaleStep;
  // A step of 1 or less (or not a number) would never leave either loop.
  if (!(step > 1.0f) || nWindowSize <= 0) return false;
  float first = 1.0f;
  while (static_cast<double>(smallest) >
         std::nearbyint(static_cast<double>(static_cast<float>(nWindowSize) * first)))
    first *= step;
  for (double s = first; largest > s * nWindowSize; s *= step) m_scales.push_back(s);
  for (size_t i = 0; i < m_scales.size(); i += 2)
    m_firstPassQueue.push_front(static_cast<int32_t>(i));
  return true;
}

void BoostFaceDetector::m_fnRunPass(int32_t nPass) {
  for (int32_t i = 0; i < m_nThreadCount; ++i) {
    m_pThreadParams[i].nPass = nPass;
    m_pThreadParams[i].bSingleFace = false;
    m_pThreadControls[i].SignalStart();
  }
  for (int32_t i = 0; i < m_nThreadCount; ++i)
    if (m_pThreadControls[i].m_bThreadCreated && m_pThreadControls[i].WaitCycleComplete() != 0)
      m_bWorkerFailed = true;
}

int32_t BoostFaceDetector::DetectFace(std::vector<BoostFace>& faces, const QvImage* image,
                                      BoostOrientation nOrientation) {
  if (!image) return 0;
  m_bWorkerFailed = false;
  // An unbound shell would find nothing and let a failure pass for a
  // picture without faces.
  if (!AttachCascades(nOrientation) || !m_pShells[0].m_pCascade) {
    DetachCascades();
    return 0;
  }
  const CascadeClassifier& cascade = *m_pShells[0].m_pCascade;
  const int32_t w0 = std::max(cascade.m_nSampleWidth, cascade.m_nSampleHeight);
  if (!BuildScaleList(w0, QvSize{image->width, image->height}, nOrientation)) {
    DetachCascades();
    return 0;
  }
  for (int32_t i = 0; i < m_nThreadCount; ++i) {
    m_pThreadParams[i].nWindowSize = w0;
    m_pThreadParams[i].pImage = image;
  }
  if (IsWithinBudget()) m_fnRunPass(0);
  if (IsWithinBudget()) m_fnRunPass(1);
  const bool failed = m_bWorkerFailed;
  if (!failed && IsWithinBudget()) std::sort(m_rawFaces.begin(), m_rawFaces.end());
  if (!failed && IsWithinBudget()) RefineDetectResult(m_rawFaces, faces, nOrientation, true);
  ClearIntermediateResults();
  DetachCascades();
  return failed ? 0 : 1;
}

void* BoostFaceDetector::Thread_DetectFace(void* param) {
  TParam_DetectFace* p = static_cast<TParam_DetectFace*>(param);
  BoostFaceDetector* detector = p->pDetector;
  PThreadControl& control = detector->m_pThreadControls[p->nThreadIndex];
  while (control.WaitForStart()) {
    // An exception let out would end this thread and leave the caller
    // waiting for a cycle that never completes.
    try {
      if (p->bSingleFace)
        detector->Proc_DetectSingleFace(p);
      else if (p->nPass != 0)
        detector->Proc_DetectFaceSecondPass(p);
      else
        detector->Proc_DetectFaceFirstPass(p);
    } catch (...) {
      detector->m_bWorkerFailed = true;
    }
    control.SignalComplete();
  }
  return nullptr;
}

int32_t BoostFaceDetector::Proc_DetectFaceFirstPass(TParam_DetectFace* param) {
  const QvSize size{param->pImage->width, param->pImage->height};
  for (;;) {
    int32_t index;
    if (!TakeFront(m_firstPassQueue, m_queueLock, index)) break;
    QvRect found{0, 0, 0, 0};
    bool inTime = true;
    const QvRect* search = UsableRect(m_constraint.rect) ? &m_constraint.rect : nullptr;
    const int32_t hits = DoDetectFace(found, inTime, param->nThreadIndex, param->nWindowSize,
                                      m_scales[static_cast<size_t>(index)], size, search, true,
                                      m_rawFaces);
    if (hits > 0) {
      PAutoLock lock(m_pendingLock);
      for (int32_t offset : {-1, 1, -3, 3})
        InsertIntoPendingScaleList(m_pendingScales, index + offset, found);
    }
    if (!IsWithinBudget()) break;
  }
  return 1;
}

int32_t BoostFaceDetector::Proc_DetectFaceSecondPass(TParam_DetectFace* param) {
  const QvSize size{param->pImage->width, param->pImage->height};
  for (;;) {
    BoostScaleInfo entry;
    if (!TakeFront(m_pendingScales, m_queueLock, entry)) break;
    if (entry.nScaleIndex < 0 || static_cast<size_t>(entry.nScaleIndex) >= m_scales.size())
      continue;
    QvRect found{0, 0, 0, 0};
    bool inTime = true;
    DoDetectFace(found, inTime, param->nThreadIndex, param->nWindowSize,
                 m_scales[static_cast<size_t>(entry.nScaleIndex)], size, &entry.rect, false,
                 m_rawFaces);
    if (!IsWithinBudget()) break;
  }
  return 1;
}

void BoostFaceDetector::InsertIntoPendingScaleList(std::deque<BoostScaleInfo>& pending,
                                                   int32_t nScaleIndex, const QvRect& rect) {
  for (BoostScaleInfo& entry : pending) {
    if (entry.nScaleIndex != nScaleIndex) continue;
    entry.rect = BoundingBox(entry.rect, rect);
    return;
  }
  pending.push_back(BoostScaleInfo{nScaleIndex, rect});
}

bool BoostFaceDetector::m_fnEvaluateWindow(int32_t nThreadIndex, int32_t x, int32_t y,
                                           int32_t nSide, QvRect& foundRect,
                                           std::vector<BoostFace>& rawFaces, int32_t& nCount,
                                           int32_t& nMaxCount, int32_t& nBestPose) {
  int32_t flags[kBoostPoseCount] = {};
  // A window the shell declines leaves these as a rejected flat window would.
  nMaxCount = 0;
  nBestPose = 2;
  if (m_pShells[nThreadIndex].Evaluate(flags, nMaxCount, nBestPose, x, y) < 1) return false;
  const QvRect window{x, y, nSide, nSide};
  Cover(foundRect, window);
  for (int32_t pose = 0; pose < kBoostPoseCount; ++pose) {
    if (!flags[pose]) continue;
    BoostFace face;
    face.rect = window;
    face.nNeighbors = 1;
    face.nPose = pose;
    face.nOrientation = kOrientationUpright;
    {
      PAutoLock lock(m_resultLock);
      rawFaces.push_back(std::move(face));
    }
    ++nCount;
  }
  return true;
}

int32_t BoostFaceDetector::DoDetectFace(QvRect& foundRect, bool& bInTime, int32_t nThreadIndex,
                                        int32_t nWindowSize, double dScale, QvSize size,
                                        const QvRect* pSearchRect, bool bCoarse,
                                        std::vector<BoostFace>& rawFaces, const BoostSum* pSum,
                                        const BoostSum* pSqSum, const BoostSum* pTiltedSum) {
  bInTime = true;
  m_pShells[nThreadIndex].Update(pSum ? *pSum : m_sum, pSqSum ? *pSqSum : m_sqsum,
                                 pTiltedSum ? *pTiltedSum : m_tiltedSum, dScale);
  const int32_t side = RoundHalfEven(nWindowSize * dScale);
  const float step = std::max(1.6f, static_cast<float>(dScale));
  const int32_t nx =
      static_cast<int32_t>(std::trunc(static_cast<float>(size.width - side - 1) / step)) + 1;
  const int32_t ny =
      static_cast<int32_t>(std::trunc(static_cast<float>(size.height - side - 1) / step)) + 1;
  int32_t i0 = 0, i1 = nx, j0 = 0, j1 = ny;
  if (pSearchRect) {
    const int32_t half = side / 2;
    i0 = FirstReaching(0, nx, step, std::max(0, pSearchRect->x - half));
    i1 = FirstReaching(i0, nx, step,
                       std::min(size.width, pSearchRect->x + pSearchRect->width + half));
    j0 = FirstReaching(0, ny, step, std::max(0, pSearchRect->y - half));
    j1 = FirstReaching(j0, ny, step,
                       std::min(size.height, pSearchRect->y + pSearchRect->height + half));
  }
  foundRect = QvRect{0, 0, 0, 0};
  const int32_t stride = bCoarse ? 2 : 1;
  int32_t count = 0;
  if (j0 >= j1) return 0;
  std::vector<int32_t> candidates;
  for (int32_t j = j0;;) {
    if (!IsWithinBudget()) {
      bInTime = false;
      return count;
    }
    for (int32_t row = 0; row < kRowsPerBudgetCheck; ++row) {
      const int32_t y = RoundHalfEven(static_cast<double>(static_cast<float>(j) * step));
      candidates.clear();
      for (int32_t i = i0; i < i1;) {
        const int32_t x = RoundHalfEven(static_cast<double>(static_cast<float>(i) * step));
        int32_t maxCount, bestPose;
        if (m_fnEvaluateWindow(nThreadIndex, x, y, side, foundRect, rawFaces, count, maxCount,
                               bestPose)) {
          if (candidates.empty() || candidates.back() != i - 1) candidates.push_back(i - 1);
          candidates.push_back(i + 1);
        } else if (maxCount <= g_threshold_enough_nonface[bestPose]) {
          i += stride;
        }
        i += stride;
      }
      if (bCoarse) {
        for (int32_t c : candidates) {
          if (c < i0 || c >= i1) continue;
          int32_t maxCount, bestPose;
          m_fnEvaluateWindow(nThreadIndex,
                             RoundHalfEven(static_cast<double>(static_cast<float>(c) * step)), y,
                             side, foundRect, rawFaces, count, maxCount, bestPose);
        }
      }
      if (++j >= j1) return count;
    }
  }
}

void BoostFaceDetector::ClearIntermediateResults() {
  m_rawFaces.clear();
  m_scales.clear();
  m_firstPassQueue.clear();
  m_pendingScales.clear();
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
