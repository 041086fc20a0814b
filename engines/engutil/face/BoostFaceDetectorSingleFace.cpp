// The search for one face: one task per scale and orientation (the image and
// its two turned copies), largest windows first. Workers take tasks in list
// order and stop once the first task, in that order, whose hits group into a
// face is known. A task is examined only when it and every task before it
// are done, so the face does not depend on which worker finishes first.
#include <algorithm>
#include <cmath>

#include "engutil/face/BoostFaceDetector.h"
#include "engutil/face/BoostFaceDetectorSteps.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

// Windows are scanned as squares, so a cascade counts by the longer side of its sample: 20 x 24
// gives 24.
int32_t SampleSide(const CascadeClassifier& cascade) {
  return std::max(cascade.m_nSampleWidth, cascade.m_nSampleHeight);
}

}  // namespace

int32_t BoostFaceDetector::DetectSingleFace(std::vector<BoostFace>& faces, const QvImage* image) {
  return m_fnDetectSingleFace(faces, image, false);
}

int32_t BoostFaceDetector::DetectSingleFaceLive(std::vector<BoostFace>& faces,
                                                const QvImage* image, bool bLite) {
  return m_fnDetectSingleFace(faces, image, bLite);
}

// Returns 1 for a completed search with or without a face, `faces` being empty when there is none,
// and 0 for a failure, which m_fnDetectLocked turns into its code 2. The sum images of all three
// pictures come first, because their strips may run on the same workers that do the search
// afterwards.
int32_t BoostFaceDetector::m_fnDetectSingleFace(std::vector<BoostFace>& faces,
                                                const QvImage* image, bool bLite) {
  if (!image) return 0;
  // The workers read these tables through pointers in m_searchContexts, so the waits below have to
  // end before this function returns normally.
  BoostSumSet minus, plus;
  QvSize minusSize{0, 0}, plusSize{0, 0};
  const QvSize size{image->width, image->height};
  int32_t r = IsWithinBudget() ? ComputeSumImages(image) : 1;
  if (r == 1 && IsWithinBudget())
    r = PrepareRotatedImagesForDetectSingleFace(image, minus, plus, minusSize, plusSize);
  const int32_t wu = SampleSide(m_uprightCascade), wr = SampleSide(m_rotatedCascade);
  if (r == 1 && IsWithinBudget()) {
    if (bLite)
      PrepareDetectTasksForDetectSingleFaceLite(wu, wr, size, minusSize, plusSize);
    else
      PrepareDetectTasksForDetectSingleFace(wu, wr, size, minusSize, plusSize);
    r = 1;
  }
  // Cleared even if the search does not start: the copy into `faces` at the end would otherwise
  // hand back an earlier call's faces.
  m_singleFaces.clear();
  m_bSingleFaceFound = false;
  if (r == 1 && IsWithinBudget()) {
    // The contexts are filled before the first SignalStart, since the workers read them without a
    // lock.
    m_searchContexts[kOrientationMinus] =
        BoostSearchContext{minusSize, wr, &minus.sum, &minus.sqsum, &minus.tilted};
    m_searchContexts[kOrientationUpright] =
        BoostSearchContext{size, wu, &m_sum, &m_sqsum, &m_tiltedSum};
    m_searchContexts[kOrientationPlus] =
        BoostSearchContext{plusSize, wr, &plus.sum, &plus.sqsum, &plus.tilted};
    m_bWorkerFailed = false;
    for (int32_t i = 0; i < m_nThreadCount; ++i) {
      m_pThreadParams[i].nPass = 0;
      m_pThreadParams[i].bSingleFace = true;
      if constexpr (settings::kFaceDetectorCallingThread)
        m_fnRunOnCallingThread(&m_pThreadParams[i]);
      else
        m_pThreadControls[i].SignalStart();
    }
    for (int32_t i = 0; i < m_nThreadCount && !settings::kFaceDetectorCallingThread; ++i)
      if (m_pThreadControls[i].m_bThreadCreated && m_pThreadControls[i].WaitCycleComplete() != 0)
        m_bWorkerFailed = true;
    // m_fnRunCycle tests this flag before nPass, so it is put back once the search cycle is over.
    for (int32_t i = 0; i < m_nThreadCount; ++i) m_pThreadParams[i].bSingleFace = false;
    // Proc_DetectSingleFace detaches its own shell at its end, but an exception skips that step;
    // this call covers such a worker.
    DetachCascades();
    // A worker that failed left its task unfinished: what was recorded may
    // not be the first face in the list's order.
    if (m_bWorkerFailed) {
      m_singleFaces.clear();
      r = 0;
    }
  }
  // The rotated copies' sum images go with this search.
  for (BoostSearchContext& context : m_searchContexts) context = BoostSearchContext{};
  faces = m_singleFaces;
  return r;
}

// Each copy gets its own set of tables because tasks of all orientations are scanned side by side.
// DetectTurnedCopies can reuse the detector's own tables, as it finishes one copy before making
// the next.
int32_t BoostFaceDetector::PrepareRotatedImagesForDetectSingleFace(const QvImage* image,
                                                                   BoostSumSet& minus,
                                                                   BoostSumSet& plus,
                                                                   QvSize& minusSize,
                                                                   QvSize& plusSize) {
  if (!image) return 0;
  for (BoostOrientation o : {kOrientationMinus, kOrientationPlus}) {
    if (!IsWithinBudget()) return 0;
    QvSize& canvas = o == kOrientationMinus ? minusSize : plusSize;
    const int32_t made = PrepareRotatedImage(image, o, canvas);
    if (made < 0) return 0;
    if (made == 0) {
      if (o == kOrientationPlus) return 0;
      continue;
    }
    BoostSumSet& set = o == kOrientationMinus ? minus : plus;
    if (ComputeSumImages(m_pRotatedImages[o], &set.sum, &set.sqsum, &set.tilted) == 0) return 0;
  }
  return 1;
}

int32_t BoostFaceDetector::PrepareDetectTasksForDetectSingleFace(int32_t nUprightWindow,
                                                                 int32_t nRotatedWindow,
                                                                 QvSize size, QvSize minusSize,
                                                                 QvSize plusSize) {
  return m_fnPrepareTasks(nUprightWindow, nRotatedWindow, size, minusSize, plusSize, false);
}

int32_t BoostFaceDetector::PrepareDetectTasksForDetectSingleFaceLite(int32_t nUprightWindow,
                                                                     int32_t nRotatedWindow,
                                                                     QvSize size,
                                                                     QvSize minusSize,
                                                                     QvSize plusSize) {
  return m_fnPrepareTasks(nUprightWindow, nRotatedWindow, size, minusSize, plusSize, true);
}

int32_t BoostFaceDetector::m_fnPrepareTasks(int32_t nUprightWindow, int32_t nRotatedWindow,
                                            QvSize size, QvSize minusSize, QvSize plusSize,
                                            bool bLite) {
  // Indexed by orientation, so the order has to stay minus, upright, plus.
  const QvSize sizes[kOrientationCount] = {minusSize, size, plusSize};
  int32_t hi[kOrientationCount], lo[kOrientationCount];
  for (BoostOrientation o = 0; o < kOrientationCount; ++o) {
    // An image of 640 x 480 gives an upper limit of 470. A copy with an empty canvas gives -10,
    // below any window, and so adds no task.
    hi[o] = std::min(sizes[o].width, sizes[o].height) - 10;
    // A negative limit means no limit, while 0 is a real one: a maximum of 0 leaves no scale at
    // all.
    if (m_constraint.nMaxFaceSize >= 0) hi[o] = std::min(hi[o], m_constraint.nMaxFaceSize);
    lo[o] = m_params[o][2].nMinFaceSize;
    if (m_constraint.nMinFaceSize >= 0) lo[o] = std::max(lo[o], m_constraint.nMinFaceSize);
    // The lite search expects a face about as large as the rectangle: a shorter side of 100
    // narrows the windows to 80 up to 120, within the limits above. A side of 0 still counts as
    // usable and leaves no task.
    if (bLite && facedetect::UsableRect(m_constraint.rect)) {
      const float s =
          static_cast<float>(std::min(m_constraint.rect.width, m_constraint.rect.height));
      hi[o] = std::min(hi[o], facedetect::RoundHalfEven(1.2f * s));
      lo[o] = std::max(lo[o], facedetect::RoundHalfEven(0.8f * s));
    }
  }

  m_singleFaceTasks.clear();
  const int32_t stride = bLite ? 1 : 2;
  for (BoostOrientation o : {kOrientationUpright, kOrientationMinus, kOrientationPlus}) {
    const int32_t w = o == kOrientationUpright ? nUprightWindow : nRotatedWindow;
    const float q = m_params[o][2].fScaleStep;
    // A step of 1 or less (or not a number) would never leave either loop.
    if (!(q > 1.0f) || w <= 0) continue;
    // With w = 20, q = 1.1, lo = 24 and hi = 40, f goes 1, 1.1, 1.21, where the window rounds to
    // 24. The list then holds six scales, windows of about 24.2 to 39.0; the full search takes
    // indices 0, 2 and 4, windows 24, 29 and 35, and the lite search takes all six.
    float f = 1.0f;
    while (static_cast<double>(lo[o]) >
           std::nearbyint(static_cast<double>(static_cast<float>(w) * f)))
      f *= q;
    std::vector<double> scales;
    for (double s = f; hi[o] > s * w; s *= q) scales.push_back(s);
    for (size_t i = 0; i < scales.size(); i += static_cast<size_t>(stride)) {
      DetectSingleFaceInfo task;
      task.dScale = scales[i];
      // Serves as the sort key below. The scan works out its side again from dScale and the
      // context's nWindowSize, which is the unscaled sample side.
      task.nWindowSize = facedetect::RoundHalfEven(scales[i] * w);
      task.nOrientation = o;
      m_singleFaceTasks.push_back(std::move(task));
    }
  }
  // This order is also the order of preference for the answer. Equal windows go plus, upright,
  // minus; scales of one orientation that round to the same window stay in ascending order.
  std::stable_sort(m_singleFaceTasks.begin(), m_singleFaceTasks.end(),
                   [](const DetectSingleFaceInfo& a, const DetectSingleFaceInfo& b) {
                     if (a.nWindowSize != b.nWindowSize) return a.nWindowSize > b.nWindowSize;
                     return a.nOrientation > b.nOrientation;
                   });
  m_taskQueue.clear();
  for (size_t k = 0; k < m_singleFaceTasks.size(); ++k)
    m_taskQueue.push_back(static_cast<int32_t>(k));
  return 1;
}

int32_t BoostFaceDetector::Proc_DetectSingleFace(TParam_DetectFace* param) {
  const int32_t t = param->nThreadIndex;
  BoostOrientation previous = -1;
  for (;;) {
    int32_t k;
    if (!facedetect::TakeFront(m_taskQueue, m_queueLock, k)) break;
    // The reference stays valid because the task list is not resized while workers run; the queue
    // hands each index to one worker.
    DetectSingleFaceInfo& task = m_singleFaceTasks[static_cast<size_t>(k)];
    const BoostOrientation o = task.nOrientation;
    if (o != previous && !AttachCascade(t, o)) {
      // An unbound shell finds nothing: the task would pass for one without
      // a face.
      m_bWorkerFailed = true;
      break;
    }
    previous = o;
    const BoostSearchContext& context = m_searchContexts[o];
    QvRect found{0, 0, 0, 0};
    bool inTime = true;
    // Hits arrive in task.faces; `found` and `inTime` are not read, and the budget is asked again
    // after the merge. The scan is coarse, with no second pass over neighbouring scales.
    DoDetectFace(found, inTime, t, context.nWindowSize, task.dScale, context.size,
                 facedetect::UsableRect(m_constraint.rect) ? &m_constraint.rect : nullptr, true,
                 task.faces, context.pSum, context.pSqSum, context.pTiltedSum);
    if (m_afterTaskHook) m_afterTaskHook(k);
    MergeFaceForSingleFaceDetection(k);
    // A worker that sees the flag late just scans one more task, whose merge leaves the answer
    // alone.
    if (m_bSingleFaceFound || !IsWithinBudget()) break;
  }
  DetachCascade(t);
  return 1;
}

// Say task 2 ends first, with hits: it is marked and left, as 0 is not done. Task 0 ends empty and
// the walk stops at 1. When 1 ends empty, the walk goes on to 2 and groups its hits. Each task is
// thus grouped at most once.
void BoostFaceDetector::MergeFaceForSingleFaceDetection(int32_t nTaskIndex) {
  PAutoLock lock(m_taskLock);
  if (nTaskIndex < 0 || static_cast<size_t>(nTaskIndex) >= m_singleFaceTasks.size()) return;
  // Marked under the lock after the scan has finished, so that whichever worker walks the list may
  // read this task's hits.
  m_singleFaceTasks[static_cast<size_t>(nTaskIndex)].bDone = true;
  if (m_bSingleFaceFound) return;
  for (int32_t j = 0; j < nTaskIndex; ++j)
    if (!m_singleFaceTasks[static_cast<size_t>(j)].bDone) return;
  for (size_t j = static_cast<size_t>(nTaskIndex); j < m_singleFaceTasks.size(); ++j) {
    const DetectSingleFaceInfo& task = m_singleFaceTasks[j];
    if (j > static_cast<size_t>(nTaskIndex) && !task.bDone) return;
    if (task.faces.empty()) continue;
    std::vector<BoostFace> grouped;
    RefineDetectResult(task.faces, grouped, task.nOrientation, false);
    // Hits that form no group count as no face, and the walk moves on to the next task.
    if (!grouped.empty()) {
      SetDetectedSingleFace(grouped, task.nOrientation);
      return;
    }
  }
}

void BoostFaceDetector::SetDetectedSingleFace(const std::vector<BoostFace>& faces,
                                              BoostOrientation nOrientation) {
  // Runs under the merge's m_taskLock. Workers use the flag only to stop; the faces are read by
  // the calling thread after its waits.
  m_bSingleFaceFound = true;
  m_singleFaces = faces;
  if (nOrientation != kOrientationMinus && nOrientation != kOrientationPlus) return;
  const float angle = RotatedAngle(nOrientation);
  // Mapping follows grouping, so hits are grouped in the coordinates of the canvas they were found
  // on. The upright context supplies the image size, so the contexts must still be set here.
  for (BoostFace& f : m_singleFaces)
    MapRotatedFaceToImage(f, m_searchContexts[kOrientationUpright].size,
                          m_searchContexts[nOrientation].size, angle);
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
