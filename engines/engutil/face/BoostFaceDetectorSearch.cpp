// The multi-scale search: the entry points, the sum images, the scale list
// and the two passes the workers run. The first pass visits every second
// scale, largest windows first, and every second position of a row (looking
// again beside each hit); a scale with hits queues the scales one and three
// steps away with the region of its hits, which the second pass scans at
// every position. Rounding is to nearest, ties to even unless the form
// says (settings::kFaceRoundsHalfAway).
// The steps are those of engutil/face/BoostFaceDetectorSteps.h, which the
// face-swap engine's eye detector takes too.
#include <algorithm>
#include <new>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/face/BoostFaceDetector.h"
#include "engutil/face/BoostFaceDetectorSteps.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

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
  if (constraint && facedetect::UsableRect(constraint->rect)) qvSetImageROI(image, constraint->rect);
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
    m_startClock = m_pfnClock();
  }
  m_constraint = constraint ? *constraint : BoostDetectConstraint{};

  int32_t ok = 1;
  bool finished = false;
  // Results are codes: memory running out on this thread (or any other
  // exception) ends the detection as a failure, and m_bRunning must be
  // cleared whatever happens.
  try {
    if (bSingleFace) {
      if (IsWithinBudget()) ok = m_fnDetectSingleFace(faces, image, bLite);
    } else {
      if (IsWithinBudget()) ok = ComputeSumImages(image);
      if (ok == 1 && IsWithinBudget()) ok = DetectFace(faces, image, kOrientationUpright);
      if (ok == 1 && IsWithinBudget() && m_bRotatedSearch) {
        std::vector<BoostFace> rotated;
        ok = DetectRotatedGreyImage(rotated, image);
        if (ok == 1 && IsWithinBudget()) {
          if (m_bDebugMode)
            faces.insert(faces.end(), rotated.begin(), rotated.end());
          else
            CombineRotatedFacesIntoFaces(faces, rotated);
        }
      }
    }
    if (ok == 1 && IsWithinBudget()) {
      if (!m_bDebugMode) FilterOutNonFaces(faces);
      if (bSingleFace) SelectSingleFace(faces);
      finished = true;
    }
  } catch (...) {
    // Memory, or anything a primitive below let escape: the detection
    // fails, and the running flag below is cleared all the same (a
    // destructor waits on it).
    ClearIntermediateResults();
    DetachCascades();
    ok = 0;
  }

  {
    PAutoLock state(m_stateLock);
    m_endClock = m_pfnClock();
    m_bRunning = false;
  }
  if (ok == 1 && finished) return 0;
  faces.clear();
  return ok == 1 ? 1 : 2;
}

int32_t BoostFaceDetector::ComputeSumImages(const QvImage* image, BoostSum* pSum,
                                            BoostSum* pSqSum, BoostSum* pTiltedSum) {
  // A picture of a few hundred thousand pixels takes less time than waking
  // the workers.
  constexpr int64_t kPixelsPerStrip = 1 << 18;
  const int64_t pixels = image ? int64_t{image->width} * image->height : 0;
  const int32_t strips = pixels >= kPixelsPerStrip * 2 ? m_nThreadCount : 1;
  const auto runStrips = [this](const SumStripJob& job, int32_t n) {
    if (n != m_nThreadCount || n < 2) return facedetect::SerialStrips{}(job, n);
    m_sumStripJob = job;
    m_bWorkerFailed = false;
    m_fnRunPass(kPassSumStrips);
    m_sumStripJob = {};
    return !m_bWorkerFailed;
  };
  return facedetect::ComputeSumImages(
      image, pSum ? *pSum : m_sum, pSqSum ? *pSqSum : m_sqsum,
      pTiltedSum ? *pTiltedSum : m_tiltedSum,
      facedetect::SqSumScratch{m_pSqSumScratch, m_nSqSumScratchWidth, m_nSqSumScratchHeight},
      m_uprightCascade.ReadsTilted() || m_rotatedCascade.ReadsTilted(), strips, runStrips);
}

bool BoostFaceDetector::BuildScaleList(int32_t nWindowSize, QvSize size,
                                       BoostOrientation nOrientation) {
  const BoostDetectParam& param = m_params[nOrientation][2];
  return facedetect::BuildScales(m_scales, m_firstPassQueue, nWindowSize,
                                 std::min(size.width, size.height) - settings::kFaceScaleLimitMargin,
                                 param.nMinFaceSize,
                                 param.fScaleStep, m_constraint);
}

void BoostFaceDetector::m_fnRunPass(int32_t nPass) {
  if constexpr (settings::kFaceDetectorCallingThread) {
    m_pThreadParams[0].nPass = nPass;
    m_pThreadParams[0].bSingleFace = false;
    m_fnRunOnCallingThread(&m_pThreadParams[0]);
    return;
  }
  if (facedetect::RunWorkerPass(m_pThreadControls.get(), m_pThreadParams.get(), m_nThreadCount,
                                nPass, [](TParam_DetectFace& p) { p.bSingleFace = false; }))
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
  // Width, y, x, then pose: the workers append in any order, and the
  // grouping's answer follows the order of the candidates.
  if (!failed && IsWithinBudget())
    std::sort(m_rawFaces.begin(), m_rawFaces.end(), [](const BoostFace& a, const BoostFace& b) {
      if (a < b || b < a) return a < b;
      return a.nPose < b.nPose;
    });
  if (!failed && IsWithinBudget()) {
    if (m_bDebugMode)
      RefineDetectResultDebugMode(m_rawFaces, faces, nOrientation);
    else
      RefineDetectResult(m_rawFaces, faces, nOrientation, true);
  }
  ClearIntermediateResults();
  DetachCascades();
  return failed ? 0 : 1;
}

void* BoostFaceDetector::Thread_DetectFace(void* param) {
  TParam_DetectFace* p = static_cast<TParam_DetectFace*>(param);
  BoostFaceDetector* detector = p->pDetector;
  PThreadControl& control = detector->m_pThreadControls[p->nThreadIndex];
  while (control.WaitForStart()) {
    detector->m_fnRunCycle(p);
    control.SignalComplete();
  }
  return nullptr;
}

void BoostFaceDetector::m_fnRunCycle(TParam_DetectFace* p) {
  // An exception let out would end a worker and leave the caller waiting
  // for a cycle that never completes.
  try {
    if (p->bSingleFace)
      Proc_DetectSingleFace(p);
    else if (p->nPass == kPassSumStrips)
      facedetect::SumImageStrip(m_sumStripJob, p->nThreadIndex, m_nThreadCount);
    else if (p->nPass != 0)
      Proc_DetectFaceSecondPass(p);
    else
      Proc_DetectFaceFirstPass(p);
  } catch (...) {
    m_bWorkerFailed = true;
  }
}

void BoostFaceDetector::m_fnRunOnCallingThread(TParam_DetectFace* p) { m_fnRunCycle(p); }

int32_t BoostFaceDetector::ScanScaleInPass(TParam_DetectFace* param, int32_t nScaleIndex,
                                         const QvRect* pRegion, bool bCoarse, QvRect& found,
                                         facedetect::ScanBand band) {
  bool inTime = true;
  return DoDetectFace(found, inTime, param->nThreadIndex, param->nWindowSize,
                      m_scales[static_cast<size_t>(nScaleIndex)],
                      QvSize{param->pImage->width, param->pImage->height}, pRegion, bCoarse,
                      m_rawFaces, nullptr, nullptr, nullptr, band);
}

int32_t BoostFaceDetector::ScanBandsOf(const TParam_DetectFace* param, int32_t nScaleIndex,
                                       const QvRect* pRegion, bool bCoarse) const {
  const facedetect::ScanGrid grid = facedetect::ScanGridOf(
      param->nWindowSize, m_scales[static_cast<size_t>(nScaleIndex)],
      QvSize{param->pImage->width, param->pImage->height}, pRegion);
  return facedetect::ScanBandCount(grid, bCoarse, m_nThreadCount);
}

int32_t BoostFaceDetector::Proc_DetectFaceFirstPass(TParam_DetectFace* param) {
  const QvRect* region = facedetect::UsableRect(m_constraint.rect) ? &m_constraint.rect : nullptr;
  facedetect::RunFirstPass(*this, param, m_firstPassQueue, m_firstPassBands,
                           [&](int32_t index) { return ScanBandsOf(param, index, region, true); });
  return 1;
}

int32_t BoostFaceDetector::Proc_DetectFaceSecondPass(TParam_DetectFace* param) {
  facedetect::RunSecondPass(*this, param, m_secondPassBands, [&](const BoostScaleInfo& entry) {
    return ScanBandsOf(param, entry.nScaleIndex, &entry.rect, false);
  });
  return 1;
}

void BoostFaceDetector::InsertIntoPendingScaleList(std::deque<BoostScaleInfo>& pending,
                                                   int32_t nScaleIndex, const QvRect& rect) {
  facedetect::InsertPendingScale(pending, nScaleIndex, rect);
}

int32_t BoostFaceDetector::DoDetectFace(QvRect& foundRect, bool& bInTime, int32_t nThreadIndex,
                                        int32_t nWindowSize, double dScale, QvSize size,
                                        const QvRect* pSearchRect, bool bCoarse,
                                        std::vector<BoostFace>& rawFaces, const BoostSum* pSum,
                                        const BoostSum* pSqSum, const BoostSum* pTiltedSum,
                                        facedetect::ScanBand band) {
  CascadeClassifierShell& shell = m_pShells[nThreadIndex];
  // A scale's bands mostly come to the same workers one after another.
  shell.UpdateForScale(pSum ? *pSum : m_sum, pSqSum ? *pSqSum : m_sqsum,
                       pTiltedSum ? *pTiltedSum : m_tiltedSum, dScale);
  return facedetect::ScanScale(
      [&shell](int32_t* flags, int32_t& depth, int32_t& bestPose, int32_t x, int32_t y) {
        return shell.Evaluate(flags, depth, bestPose, x, y);
      },
      nWindowSize, dScale, size, pSearchRect, bCoarse, g_threshold_enough_nonface,
      foundRect, bInTime, [this] { return IsWithinBudget(); },
      [&](const QvRect& window, const int32_t* flags) {
        return facedetect::AppendPoseHits(rawFaces, m_resultLock, window, flags);
      },
      band);
}

void BoostFaceDetector::ClearIntermediateResults() {
  m_rawFaces.clear();
  m_scales.clear();
  m_firstPassQueue.clear();
  m_pendingScales.clear();
  m_firstPassBands = {};
  m_secondPassBands = {};
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
