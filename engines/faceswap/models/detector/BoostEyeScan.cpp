// The eye detector's scan: the sum images, the scale list and the two
// passes its workers run, through the steps it shares with the face
// detector (engutil/face/BoostFaceDetectorSteps.h). The eye search differs
// in its largest window (ten pixels under the image's shorter side), its
// shell per worker and orientation, its skip table and its budget, which
// counts raw processor-clock ticks.
#include <algorithm>
#include <ctime>

#include "engutil/face/BoostFaceDetectorSteps.h"
#include "faceswap/models/detector/BoostEyeDetector.h"

namespace yoska {

namespace facedetect = engutil::facedetect;

namespace {

// The largest window stays this far under the image's shorter side.
constexpr int32_t kLargestWindowMargin = 10;

}  // namespace

bool BoostEyeDetector::IsWithinBudget() const {
  const uint64_t now = static_cast<uint64_t>(m_pfnClock());
  return now - static_cast<uint64_t>(m_startClock) < static_cast<uint64_t>(int64_t{m_nTimeLimit});
}

int32_t BoostEyeDetector::ComputeSumImages(const QvImage* image) {
  return facedetect::ComputeSumImages(
      image, m_sum, m_sqsum, m_tiltedSum,
      facedetect::SqSumScratch{m_pSqSumScratch, m_nSqSumScratchWidth, m_nSqSumScratchHeight});
}

void BoostEyeDetector::BuildScaleList(QvSize size, BoostOrientation nOrientation) {
  const BoostDetectParam& param = m_params[nOrientation][2];
  facedetect::BuildScales(m_scales, m_scaleQueue, m_nBaseWindowSize,
                          std::min(size.width, size.height) - kLargestWindowMargin,
                          param.nMinFaceSize, param.fScaleStep, m_constraint);
}

void BoostEyeDetector::ED_InsertIntoPendingScaleList(std::deque<BoostScaleInfo>& pending,
                                                     int32_t nScaleIndex, const QvRect& rect) {
  facedetect::InsertPendingScale(pending, nScaleIndex, rect);
}

int32_t BoostEyeDetector::DetectFace(std::vector<BoostEye>& eyes, const QvImage* image,
                                     BoostOrientation nOrientation) {
  if (!image) return 0;
  // Without a cascade (a failed set-up) there is nothing to scan with; an
  // orientation outside the table would index past it.
  if (!m_bUsable || nOrientation < 0 || nOrientation >= engutil::kOrientationCount) return 0;
  m_nBaseWindowSize = std::max(m_cascade.m_nSampleWidth, m_cascade.m_nSampleHeight);
  m_nOrientation = nOrientation;
  BuildScaleList(QvSize{image->width, image->height}, nOrientation);
  const auto prepare = [image](TParam_DetectEye& p) { p.pImage = image; };
  bool failed = false;
  if (IsWithinBudget())
    failed = facedetect::RunWorkerPass(m_pThreadControls.get(), m_pThreadParams.get(),
                                       m_nThreadCount, 0, prepare);
  if (!failed && IsWithinBudget())
    failed = facedetect::RunWorkerPass(m_pThreadControls.get(), m_pThreadParams.get(),
                                       m_nThreadCount, 1, prepare);
  if (failed) m_bWorkerFailed = true;
  failed = m_bWorkerFailed;
  if (!failed && IsWithinBudget() && !m_candidates.empty())
    std::sort(m_candidates.begin(), m_candidates.end());
  if (!failed && IsWithinBudget()) RefineDetectResult(eyes, nOrientation);
  ClearIntermediateResults();
  return failed ? 0 : 1;
}

void* BoostEyeDetector::Thread_DetectFace(void* param) {
  TParam_DetectEye* p = static_cast<TParam_DetectEye*>(param);
  BoostEyeDetector* detector = p->pDetector;
  engutil::PThreadControl& control = detector->m_pThreadControls[p->nThreadIndex];
  while (control.WaitForStart()) {
    // A pass cut short by an exception (a candidate that could not be
    // appended) leaves a partial scan: the detection must fail, not report
    // it, and the caller's wait must still end.
    try {
      if (p->nPass != 0)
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

int32_t BoostEyeDetector::ScanScaleInPass(TParam_DetectEye* param, int32_t nScaleIndex,
                                        const QvRect* pRegion, bool bCoarse, QvRect& found,
                                        facedetect::ScanBand band) {
  bool inTime = true;
  return DoDetectFace(found, inTime, param->nThreadIndex,
                      m_scales[static_cast<size_t>(nScaleIndex)], param->pImage, pRegion,
                      bCoarse, band);
}

int32_t BoostEyeDetector::Proc_DetectFaceFirstPass(TParam_DetectEye* param) {
  facedetect::RunFirstPass(*this, param, m_scaleQueue, m_firstPassBands,
                           [](int32_t) { return 1; });
  return 1;
}

int32_t BoostEyeDetector::Proc_DetectFaceSecondPass(TParam_DetectEye* param) {
  facedetect::RunSecondPass(*this, param, m_secondPassBands,
                            [](const BoostScaleInfo&) { return 1; });
  return 1;
}

int32_t BoostEyeDetector::DoDetectFace(QvRect& foundRect, bool& bInTime, int32_t nThreadIndex,
                                       double dScale, const QvImage* image,
                                       const QvRect* pSearchRect, bool bCoarse,
                                       facedetect::ScanBand band) {
  engutil::CascadeClassifierShell& shell = m_pShells[3 * nThreadIndex + m_nOrientation];
  // Bands of one scale mostly come to the same worker one after another.
  shell.UpdateForScale(m_sum, m_sqsum, m_tiltedSum, dScale);
  const int32_t side = facedetect::RoundHalfEven(m_nBaseWindowSize * dScale);
  return facedetect::ScanScale(
      [&](int32_t* flags, int32_t& depth, int32_t& bestPose, int32_t x, int32_t y) {
        if (m_evaluateHook) m_evaluateHook(nThreadIndex, x, y, side);
        return shell.Evaluate(flags, depth, bestPose, x, y);
      },
      m_nBaseWindowSize, dScale, QvSize{image->width, image->height}, pSearchRect, bCoarse,
      g_threshold_enough_noneye, foundRect, bInTime, [this] { return IsWithinBudget(); },
      [&](const QvRect& window, const int32_t* flags) {
        return facedetect::AppendPoseHits(m_candidates, m_candidateLock, window, flags);
      },
      band);
}

}  // namespace yoska
